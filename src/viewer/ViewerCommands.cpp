// The main window's commands of the comparison viewer and the screen fitting.
#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "viewer/CompareWindow.h"

namespace velmora {

void TFMain::MRViewWindowClick() {
    ShowPlainMessage(this, QStringLiteral("この機能はまだ使えません"));
}

void TFMain::MSWindowAdjustSizeClick() {
    ShowPlainMessage(this, QStringLiteral("この機能はまだ使えません"));
}

void TFMain::MSWindowAdjustMoveClick() {
    ShowPlainMessage(this, QStringLiteral("この機能はまだ使えません"));
}

}  // namespace velmora
