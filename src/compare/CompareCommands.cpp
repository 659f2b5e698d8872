// The main window's comparison run.
#include "app/Dialogs.h"
#include "app/MainWindow.h"

namespace velmora {

void TFMain::MRDiffCheckClick() {
    ShowPlainMessage(this, QStringLiteral("この機能はまだ使えません"));
}

}  // namespace velmora
