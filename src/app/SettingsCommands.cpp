// The main window's commands that open the settings dialog.
#include "app/MainWindow.h"
#include "settings/SettingsDialog.h"

namespace velmora {
namespace {

// Fills the dialog from the running settings, shows it on `page`, and takes
// the four values back, in the same order, only when it closed with OK.
void RunDiffSetting(TFMain& main, QWidget* TFDiffSetting::*page) {
    TFDiffSetting* dialog = main.FDiffSetting();
    if (dialog == nullptr) return;
    dialog->SetSettingsFile(main.SettingsFile());
    dialog->SetValues(DialogValuesOf(main.Settings));
    if (dialog->RunModal(dialog->*page) != QDialog::Accepted) return;
    TakeDialogValues(main.Settings, dialog->Values());
}

}  // namespace

void TFMain::MSDIffSettingClick() {
    RunDiffSetting(*this, &TFDiffSetting::TSDiff);
}

void TFMain::F1Click() {
    RunDiffSetting(*this, &TFDiffSetting::TSFolder);
}

}  // namespace velmora
