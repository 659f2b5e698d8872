#pragma once

#include <QFont>

namespace velmora {

// "ＭＳ Ｐゴシック" at 12 pixels, falling back to an installed Japanese Gothic
// font so the Japanese texts never show as boxes.
QFont UiFont();

}  // namespace velmora
