#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "settings/Settings.h"
#include "signature/Bitmap.h"
#include "util/CommaText.h"
#include "util/FileId.h"

// Judging whether two reduced pictures show the same picture, and the record
// of a matching pair.
namespace velmora {

// |blue1 - blue2| + |green1 - green2| + |red1 - red2|: 0 to 765. Bits 24-31 take no part.
int ColorDistance(std::uint32_t color1, std::uint32_t color2);

// How much colour distance above the tolerance a pair may add up and still
// match: (pixels of A × diffColorVol) div 10000, rounded down. The default
// rate 10 gives pixels div 1000; a negative rate gives a negative allowance,
// so no picture with a pixel matches.
std::int64_t MatchAllowance(const Bitmap& a, std::int32_t diffColorVol);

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
