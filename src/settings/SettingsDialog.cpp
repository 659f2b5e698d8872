#include "settings/SettingsDialog.h"

namespace velmora {

TFDiffSetting::TFDiffSetting(QWidget* parent) : QDialog(parent) {
    setObjectName("FDiffSetting");
    setWindowTitle(QStringLiteral("設定"));
    setFixedSize(326, 157);
}

}  // namespace velmora
