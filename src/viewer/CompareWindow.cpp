#include "viewer/CompareWindow.h"

namespace velmora {

TFViewGraph::TFViewGraph(QWidget* parent) : QDialog(parent) {
    setObjectName("FViewGraph");
    setWindowTitle(QStringLiteral("画像比較ｳｨﾝﾄﾞｳ"));
    resize(640, 365);
}

}  // namespace velmora
