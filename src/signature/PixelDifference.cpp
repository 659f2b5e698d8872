/*
 * Adds up how far the colours of two reduced pictures lie beyond a tolerance, and turns a rate
 * into the excess a pair may hold. MeasureDifference walks A row by row and looks up B's colour at
 * each place, so A's size alone sets which pixels count. The functions share no state.
 */
#include "signature/PixelDifference.h"

#include <cstdlib>

namespace velmora {
namespace {

int ChannelDistance(std::uint32_t color1, std::uint32_t color2, int shift) {
    // Both channels become int before the subtraction; left unsigned, 10 - 20 would wrap round.
    return std::abs(static_cast<int>((color1 >> shift) & 0xFFu) -
                    static_cast<int>((color2 >> shift) & 0xFFu));
}

// Floor division, so that a negative product stays below zero.
std::int64_t DivideRoundingDown(std::int64_t dividend, std::int64_t divisor) {
    const std::int64_t quotient = dividend / divisor;
    // Plain division truncates towards zero: 100 pixels at rate -10 give -1000 / 10000 = 0, an
    // allowance that a pair without excess would meet. Rounded down it is -1.
    return (dividend % divisor != 0 && (dividend < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

}  // namespace

int ColorDistance(std::uint32_t color1, std::uint32_t color2) {
    return ChannelDistance(color1, color2, 16) + ChannelDistance(color1, color2, 8) +
           ChannelDistance(color1, color2, 0);
}

std::int64_t MatchAllowance(const Bitmap& a, std::int32_t diffColorVol) {
    return MatchAllowance(static_cast<std::int64_t>(a.Width()) * a.Height(), diffColorVol);
}

std::int64_t MatchAllowance(std::int64_t pixels, std::int32_t diffColorVol) {
    return DivideRoundingDown(pixels * diffColorVol, 10000);
}

PixelDifference MeasureDifference(const Bitmap& a, const Bitmap& b, std::int32_t sameColor,
                                  bool withMask) {
    PixelDifference result;
    const int width = a.Width();
    const int height = a.Height();
    if (withMask) result.mask.assign(static_cast<std::size_t>(width) * height, 0);
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* rowA = a.Row(y);
        for (int x = 0; x < width; ++x) {
            // Above the tolerance is exactly where a pixel adds to the excess.
            const std::int64_t excess = PixelExcess(rowA[x], CounterpartColor(b, x, y), sameColor);
            if (excess == 0) continue;
            ++result.pixels;
            result.excess += excess;
            if (withMask) result.mask[static_cast<std::size_t>(y) * width + x] = 1;
        }
    }
    return result;
}

}  // namespace velmora
