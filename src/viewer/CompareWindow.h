#pragma once

#include <QDialog>

namespace velmora {

// The comparison window FViewGraph: duplicate pairs side by side.
class TFViewGraph : public QDialog {
    Q_OBJECT
  public:
    explicit TFViewGraph(QWidget* parent = nullptr);
};

}  // namespace velmora
