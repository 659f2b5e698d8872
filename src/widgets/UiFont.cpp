/*
 * Builds the interface font from a list of family names that Qt tries in order.
 */
#include "widgets/UiFont.h"

#include <QStringList>

namespace velmora {

QFont UiFont() {
    QFont font;
    font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
                      QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic"),
                      QStringLiteral("Noto Sans CJK JP"), QStringLiteral("VL PGothic"),
                      QStringLiteral("TakaoPGothic")});
    // A size in pixels, unlike one in points, does not follow the screen's DPI.
    font.setPixelSize(12);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

}  // namespace velmora
