#pragma once

#include <QDialog>

namespace velmora {

// The folder picker FDirectory: the user picks the folder to scan.
class TFDirectory : public QDialog {
    Q_OBJECT
  public:
    explicit TFDirectory(QWidget* parent = nullptr);
};

}  // namespace velmora
