// The main window's delete run.
#include "app/Dialogs.h"
#include "app/MainWindow.h"

namespace velmora {

void TFMain::MRDeleteFileClick() {
    ShowPlainMessage(this, QStringLiteral("この機能はまだ使えません"));
}

}  // namespace velmora
