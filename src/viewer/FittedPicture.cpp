/*
 * Finds how coarsely a JPEG can be decoded and still cover the rectangle it is drawn into, then
 * decodes it so. The plan needs just the probed size and gives rectangle, scale and bitmap bytes;
 * the load follows that plan and reads pixels when the rectangle is not empty.
 */
#include "viewer/FittedPicture.h"

#include <utility>

namespace velmora {
namespace {

// Rounds up: 1001 at 1/8 gives (1001 + 7) / 8 = 126, where plain division would give 125.
int DecodedSide(int fullSide, int denominator) {
    return (fullSide + denominator - 1) / denominator;
}

}  // namespace

DecodeScale SmallestCoveringScale(PictureSize full, int fittedWidth, int fittedHeight) {
    // Coarsest first, so the first hit is the smallest. For 4000 x 3000 shown at 800 x 600, 1/8
    // gives 500 x 375, too small; 1/4 gives 1000 x 750 and is taken.
    for (const DecodeScale scale :
         {DecodeScale::kEighth, DecodeScale::kQuarter, DecodeScale::kHalf}) {
        const int denominator = static_cast<int>(scale);
        if (DecodedSide(full.width, denominator) >= fittedWidth &&
            DecodedSide(full.height, denominator) >= fittedHeight) {
            return scale;
        }
    }
    return DecodeScale::kFull;
}

FittedDecode PlanFittedDecode(const std::string& path, const TRect& box, TFitAlign vertical,
                              TFitAlign horizontal, std::uint64_t maxBitmapBytes, int orientation) {
    FittedDecode plan;
    plan.full = ProbeJpegSize(path, maxBitmapBytes);
    // A decode covers the shown size on either side, turned or not.
    if (UprightTurn(orientation).SwapsSides()) std::swap(plan.full.width, plan.full.height);
    plan.target = FitPicture(plan.full.width, plan.full.height, box, vertical, horizontal);
    if (plan.target.IsEmpty()) return plan;
    plan.scale = SmallestCoveringScale(plan.full, plan.target.Width(), plan.target.Height());
    const int denominator = static_cast<int>(plan.scale);
    // Widened to 64 bits before multiplying, so large sides cannot overflow.
    plan.bitmapBytes =
        std::uint64_t{static_cast<std::uint32_t>(DecodedSide(plan.full.width, denominator))} *
        static_cast<std::uint32_t>(DecodedSide(plan.full.height, denominator)) *
        sizeof(std::uint32_t);
    return plan;
}

FittedPicture LoadFittedPicture(const std::string& path, const TRect& box, TFitAlign vertical,
                                TFitAlign horizontal, std::uint64_t maxBitmapBytes) {
    const FittedDecode plan = PlanFittedDecode(path, box, vertical, horizontal, maxBitmapBytes);
    FittedPicture picture;
    picture.target = plan.target;
    if (!plan.target.IsEmpty()) LoadScaledPicture(path, plan.scale, picture.bitmap, maxBitmapBytes);
    return picture;
}

}  // namespace velmora
