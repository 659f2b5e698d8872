#pragma once

#include <cstdint>
#include <string>

#include "signature/Bitmap.h"
#include "signature/JpegDecoder.h"
#include "viewer/Display.h"

// A picture decoded for drawing into a box. Since a picture is never drawn
// larger than its full size and usually much smaller, it is decoded at the
// smallest of libjpeg's scales that still covers the fitted rectangle: what is
// drawn is then the same as a full decode scaled down, at a fraction of the
// time and memory.
namespace velmora {

// The smallest scale (1/8, 1/4, 1/2, else full) whose decoded size, ceil(W/d)
// by ceil(H/d), is at least `fittedWidth` by `fittedHeight`.
DecodeScale SmallestCoveringScale(PictureSize full, int fittedWidth, int fittedHeight);

// The bytes of the bitmap a decode of a `full` picture at `scale` gives.
std::uint64_t ScaledBitmapBytes(PictureSize full, DecodeScale scale);

struct FittedPicture {
    Bitmap bitmap;  // the decoded picture, at least as large as `target`
    TRect target;   // where it goes, from FitPicture with the full picture size
};

// Probes `path`, fits the full picture size into `box` by the alignments and
// decodes at the smallest covering scale. A box too small to show anything
// leaves the bitmap empty; the file is still probed. Raises DecodeError for a
// missing or unreadable file.
FittedPicture LoadFittedPicture(const std::string& path, const TRect& box, TFitAlign vertical,
                                TFitAlign horizontal);

}  // namespace velmora
