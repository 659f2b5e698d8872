#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "settings/Settings.h"
#include "signature/Bitmap.h"
#include "signature/PixelDifference.h"
#include "util/CommaText.h"
#include "util/FileId.h"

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

// A matching pair in its record's order: the larger file kept, `earlier` (the
// path of the entry with the lower index) kept when both have the same size.
DuplicatePair OrderedPair(const std::string& earlier, std::int64_t earlierSize,
                          const std::string& later, std::int64_t laterSize);

// What the record's order may depend on of one file of a pair.
struct PairFile {
    const std::string& path;
    std::int64_t size = 0;                   // FileSizeOf
    std::optional<std::int64_t> modifiedNs;  // nanoseconds since the epoch, if known
    bool inProtectedFolder = false;
};

// A matching pair in its record's order: a file in a protected folder is kept
// over one that is not; otherwise `rule` decides, and ties fall back to
// OrderedPair's order. The rule never decides whether the pair is recorded.
DuplicatePair OrderedPair(const PairFile& earlier, const PairFile& later, KeepRule rule);

// The modification time of `path` in nanoseconds since the epoch (links
// followed), or nothing when it cannot be examined.
std::optional<std::int64_t> ModifiedNsOf(const std::string& path);

// The record of a matching pair, ordered by the files' sizes (FileSizeOf) as
// OrderedPair orders it; each path in comma-text form. Raises velmora::Error
// when a size cannot be taken.
std::string MakeDuplicateRecord(const std::string& earlier, const std::string& later);

// "i と j をﾁｪｯｸ中" with both 0-based indices grouped by thousands.
std::string PairStatusText(std::size_t i, std::size_t j);

}  // namespace velmora
