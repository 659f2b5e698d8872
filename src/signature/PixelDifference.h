#pragma once

#include <cstdint>
#include <vector>

#include "signature/Bitmap.h"

// The pixel measure of the comparison: how far two colours lie apart, which
// pixels of two reduced pictures count as different, and how much difference
// a pair may hold and still match. The comparison run and the comparison
// window's difference view both use it, so what the window shows is what the
// run judged.
namespace velmora {

// |blue1 - blue2| + |green1 - green2| + |red1 - red2|: 0 to 765. Bits 24-31 take no part.
int ColorDistance(std::uint32_t color1, std::uint32_t color2);

// The colour distance above the tolerance: what one pixel adds to a pair's excess.
inline std::int64_t PixelExcess(std::uint32_t colorA, std::uint32_t colorB,
                                std::int64_t sameColor) {
    const int distance = ColorDistance(colorA, colorB);
    return distance > sameColor ? distance - sameColor : 0;
}

// How much colour distance above the tolerance a pair may add up and still
// match: (pixels of A × diffColorVol) div 10000, rounded down. The default
// rate 10 gives pixels div 1000; a negative rate gives a negative allowance,
// so no picture with a pixel matches.
std::int64_t MatchAllowance(const Bitmap& a, std::int32_t diffColorVol);
// The same for a picture of `pixels` pixels.
std::int64_t MatchAllowance(std::int64_t pixels, std::int32_t diffColorVol);

// The colour of B at A's place (x, y): all bits set outside B.
inline std::uint32_t CounterpartColor(const Bitmap& b, int x, int y) {
    return b.PixelOrAllBits(x, y);
}

// Every pixel of A against B, without stopping early.
struct PixelDifference {
    std::int64_t pixels = 0;  // pixels whose distance exceeds the tolerance
    std::int64_t excess = 0;  // the sum the comparison weighs against the allowance
    // One byte per pixel of A, row by row: 1 where the pixel differs. Empty
    // unless asked for.
    std::vector<std::uint8_t> mask;
};

// Walks all of A, as the comparison does but to the end. `withMask` fills the mask.
PixelDifference MeasureDifference(const Bitmap& a, const Bitmap& b, std::int32_t sameColor,
                                  bool withMask = false);

}  // namespace velmora
