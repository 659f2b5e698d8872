// The main window's attribute and sort commands.
#include "app/Dialogs.h"
#include "app/MainWindow.h"

namespace velmora {

void TFMain::MEGraphicsAttributeClick() {
    ShowPlainMessage(this, QStringLiteral("この機能はまだ使えません"));
}

void TFMain::MESortOfGraphAttributeClick() {
    ShowPlainMessage(this, QStringLiteral("この機能はまだ使えません"));
}

}  // namespace velmora
