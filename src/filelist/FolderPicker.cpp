#include "filelist/FolderPicker.h"

namespace velmora {

TFDirectory::TFDirectory(QWidget* parent) : QDialog(parent) {
    setObjectName("FDirectory");
    setWindowTitle(QStringLiteral("ﾌｫﾙﾀﾞ指定"));
    setFixedSize(181, 254);
}

}  // namespace velmora
