#include "viewer/FittedPicture.h"

namespace velmora {
namespace {

int DecodedSide(int fullSide, int denominator) {
    return (fullSide + denominator - 1) / denominator;
}

}  // namespace

DecodeScale SmallestCoveringScale(PictureSize full, int fittedWidth, int fittedHeight) {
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

std::uint64_t ScaledBitmapBytes(PictureSize full, DecodeScale scale) {
    const int denominator = static_cast<int>(scale);
    return std::uint64_t{static_cast<std::uint32_t>(DecodedSide(full.width, denominator))} *
           static_cast<std::uint32_t>(DecodedSide(full.height, denominator)) *
           sizeof(std::uint32_t);
}

FittedPicture LoadFittedPicture(const std::string& path, const TRect& box, TFitAlign vertical,
                                TFitAlign horizontal) {
    const PictureSize size = ProbeJpegSize(path);
    FittedPicture picture;
    picture.target = FitPicture(size.width, size.height, box, vertical, horizontal);
    if (picture.target.IsEmpty()) return picture;
    const DecodeScale scale =
        SmallestCoveringScale(size, picture.target.Width(), picture.target.Height());
    LoadScaledPicture(path, scale, picture.bitmap);
    return picture;
}

}  // namespace velmora
