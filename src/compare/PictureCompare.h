#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "signature/Bitmap.h"
#include "signature/PixelDifference.h"

// Judging whether two reduced pictures show the same picture, and the record
// of a matching pair.
namespace velmora {

// ColorDistance, MatchAllowance and the pixel measure: signature/PixelDifference.h.

// Walks A row by row, left to right, adding up the distances above `sameColor`
// between each pixel of A and the pixel of B at the same place, and stops as
// soon as the sum exceeds the allowance. Only A's size counts: a place outside
// B reads as the colour with all bits set.
bool PicturesMatch(const Bitmap& a, const Bitmap& b, std::int32_t sameColor,
                   std::int32_t diffColorVol);

// The record of a matching pair: the larger file first, `earlier` (the path of
// the entry with the lower index) first when both have the same size; each
// path in comma-text form. Raises velmora::Error when a size cannot be taken.
std::string MakeDuplicateRecord(const std::string& earlier, const std::string& later);

// True when both paths name one file: the same path, or the same device and
// inode (hard links, symbolic links, "a/../a" spellings).
bool NameSameFile(const std::string& path1, const std::string& path2);

// "i と j をﾁｪｯｸ中" with both 0-based indices grouped by thousands.
std::string PairStatusText(std::size_t i, std::size_t j);

}  // namespace velmora
