// The main window's commands that open the settings dialog.
#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "settings/SettingsDialog.h"

namespace velmora {

void TFMain::MSDIffSettingClick() {
    ShowPlainMessage(this, QStringLiteral("この機能はまだ使えません"));
}

void TFMain::F1Click() {
    ShowPlainMessage(this, QStringLiteral("この機能はまだ使えません"));
}

}  // namespace velmora
