#pragma once

#include <QDialog>

namespace velmora {

// The settings dialog FDiffSetting: judgement values and folders.
class TFDiffSetting : public QDialog {
    Q_OBJECT
  public:
    explicit TFDiffSetting(QWidget* parent = nullptr);
};

}  // namespace velmora
