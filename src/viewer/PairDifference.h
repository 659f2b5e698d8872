#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "signature/JpegDecoder.h"

// The comparison window's difference view without the window: both files of
// a pair decoded as the comparison decodes them (1/8), and the pixels of the
// left picture whose colour distance to the right one exceeds the tolerance,
// by the comparison's own measure (signature/PixelDifference).
namespace velmora {

struct PairDifference {
    int width = 0;  // the left picture at 1/8, which the mask covers
    int height = 0;
    std::int64_t pixels = 0;         // pixels above the tolerance
    std::int64_t allowance = 0;      // MatchAllowance of the left picture
    std::vector<std::uint8_t> mask;  // width × height, 1 where a pixel differs
};

// With `upright`, each picture turned upright by its Exif orientation first.
// Raises DecodeError when either file cannot be decoded.
PairDifference MeasurePairDifference(const std::string& left, const std::string& right,
                                     std::int32_t sameColor, std::int32_t diffColorVol,
                                     std::uint64_t maxBitmapBytes = kDefaultMaxBitmapBytes,
                                     bool upright = false);

// "差分 123 / 許容 480 画素", both figures grouped by thousands.
std::string DifferenceText(const PairDifference& difference);

}  // namespace velmora
