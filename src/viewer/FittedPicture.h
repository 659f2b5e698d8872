#pragma once

#include <cstdint>
#include <string>

#include "signature/Bitmap.h"
#include "signature/ExifOrientation.h"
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

// What drawing a file into a box takes, from its header: the full size, where
// it goes, and the scale to decode it at with the bitmap that gives.
struct FittedDecode {
    PictureSize full;  // as shown: the stored sides swapped for a quarter-turn orientation
    TRect target;      // FitPicture with the full size; empty: nothing to decode
    DecodeScale scale = DecodeScale::kFull;
    std::uint64_t bitmapBytes = 0;  // 0 when the target is empty
};

// Probes `path` and fits it into `box` by the alignments, as it shows when
// stored with the Exif `orientation`. Raises DecodeError for a missing or
// unreadable file, and for a picture over `maxBitmapBytes`.
FittedDecode PlanFittedDecode(const std::string& path, const TRect& box, TFitAlign vertical,
                              TFitAlign horizontal,
                              std::uint64_t maxBitmapBytes = kDefaultMaxBitmapBytes,
                              int orientation = kUprightOrientation);

struct FittedPicture {
    Bitmap bitmap;  // the decoded picture, at least as large as `target`
    TRect target;   // where it goes, from FitPicture with the full picture size
};

// Probes `path`, fits the full picture size into `box` by the alignments and
// decodes at the smallest covering scale. A box too small to show anything
// leaves the bitmap empty; the file is still probed. Raises DecodeError for a
// missing or unreadable file, and for a picture over `maxBitmapBytes`.
FittedPicture LoadFittedPicture(const std::string& path, const TRect& box, TFitAlign vertical,
                                TFitAlign horizontal,
                                std::uint64_t maxBitmapBytes = kDefaultMaxBitmapBytes);

}  // namespace velmora
