/*
 * Decodes both files of a pair, counts and masks the pixels that differ, and formats the count
 * beside the allowance as text.
 */
#include "viewer/PairDifference.h"

#include <utility>

#include "signature/Bitmap.h"
#include "signature/ExifOrientation.h"
#include "signature/PixelDifference.h"
#include "util/TextHelpers.h"

namespace velmora {

PairDifference MeasurePairDifference(const std::string& left, const std::string& right,
                                     std::int32_t sameColor, std::int32_t diffColorVol,
                                     std::uint64_t maxBitmapBytes, bool upright) {
    Bitmap a;
    Bitmap b;
    LoadReducedPicture(left, a, maxBitmapBytes);
    LoadReducedPicture(right, b, maxBitmapBytes);
    // Turned before measuring, because the size and mask below follow the turned left picture: a
    // quarter turn makes 400 × 300 into 300 × 400.
    if (upright) {
        a = TurnedBitmap(a, UprightTurn(ReadExifOrientation(left)));
        b = TurnedBitmap(b, UprightTurn(ReadExifOrientation(right)));
    }
    PixelDifference measured = MeasureDifference(a, b, sameColor, true);
    PairDifference result;
    result.width = a.Width();
    result.height = a.Height();
    result.pixels = measured.pixels;
    // Taken from the left picture alone, so swapping the files can change it.
    result.allowance = MatchAllowance(a, diffColorVol);
    result.mask = std::move(measured.mask);
    return result;
}

// Gives no verdict; the reader compares the two figures.
std::string DifferenceText(const PairDifference& difference) {
    return "差分 " + GroupThousands(difference.pixels) + " / 許容 " +
           GroupThousands(difference.allowance) + " 画素";
}

}  // namespace velmora
