/*
 * Decides pixel by pixel whether two reduced pictures count as the same, and puts the files of a
 * matching pair in the order kept, removed. The pixel walk ends at the first pixel that takes the
 * sum past A's allowance, so very different pictures are settled early. For the order, a protected
 * folder outweighs the keep rule and the keep rule outweighs size, a tie at one step passing to
 * the next. MakeDuplicateRecord goes by size alone and turns the pair into text.
 */
#include "compare/PictureCompare.h"

#include <sys/stat.h>

#include <algorithm>

#include "util/CommaText.h"
#include "util/FileDir.h"
#include "util/TextHelpers.h"

namespace velmora {

bool PicturesMatch(const Bitmap& a, const Bitmap& b, std::int32_t sameColor,
                   std::int32_t diffColorVol) {
    const std::int64_t allowance = MatchAllowance(a, diffColorVol);
    const int width = a.Width();
    const int height = a.Height();
    // An A without pixels matches whatever B is, and this is tested before the allowance, so it
    // holds even when the allowance is negative.
    if (width <= 0 || height <= 0) return true;
    // The excess only grows, so after the first pixel the pair can match only
    // while it has not yet passed the allowance.
    if (allowance < 0) return false;

    const std::int64_t tolerance = sameColor;
    std::int64_t excess = 0;
    const auto addPixel = [&](std::uint32_t colorA, std::uint32_t colorB) {
        excess += PixelExcess(colorA, colorB, tolerance);
        return excess <= allowance;
    };
    const int sharedWidth = std::min(width, b.Width());
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* rowA = a.Row(y);
        int x = 0;
        if (y < b.Height()) {
            const std::uint32_t* rowB = b.Row(y);
            for (; x < sharedWidth; ++x) {
                if (!addPixel(rowA[x], rowB[x])) return false;
            }
        }
        // Takes the columns right of B, or the whole row when y is below B's last row, because x
        // is then still 0.
        for (; x < width; ++x) {
            if (!addPixel(rowA[x], 0xFFFFFFFFu)) return false;
        }
    }
    return true;
}

DuplicatePair OrderedPair(const std::string& earlier, std::int64_t earlierSize,
                          const std::string& later, std::int64_t laterSize) {
    if (earlierSize < laterSize) return DuplicatePair{later, earlier};
    return DuplicatePair{earlier, later};
}

DuplicatePair OrderedPair(const PairFile& earlier, const PairFile& later, KeepRule rule) {
    const auto keep = [&](bool laterFirst) {
        return laterFirst ? DuplicatePair{later.path, earlier.path}
                          : DuplicatePair{earlier.path, later.path};
    };
    if (earlier.inProtectedFolder != later.inProtectedFolder) {
        return keep(later.inProtectedFolder);
    }
    // Negative: the earlier file is kept, positive: the later one, 0: a tie.
    std::int64_t preferLater = 0;
    switch (rule) {
        case KeepRule::kLarger:
            break;
        case KeepRule::kOlder:
        case KeepRule::kNewer:
            if (earlier.modifiedNs && later.modifiedNs &&
                *earlier.modifiedNs != *later.modifiedNs) {
                // With kOlder and times 9 (earlier) and 5 (later), laterIsOlder is true and equals
                // the rule test, giving 1: the later file is kept. With kNewer the same times give
                // -1.
                const bool laterIsOlder = *later.modifiedNs < *earlier.modifiedNs;
                preferLater = laterIsOlder == (rule == KeepRule::kOlder) ? 1 : -1;
            }
            break;
        case KeepRule::kShorterPath:
            // Lengths are in bytes, not characters: 20 against 12 gives 8, so the later, shorter
            // path is kept.
            preferLater = static_cast<std::int64_t>(earlier.path.size()) -
                          static_cast<std::int64_t>(later.path.size());
            break;
    }
    if (preferLater != 0) return keep(preferLater > 0);
    return OrderedPair(earlier.path, earlier.size, later.path, later.size);
}

std::optional<std::int64_t> ModifiedNsOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 +
           status.st_mtim.tv_nsec;
}

std::string MakeDuplicateRecord(const std::string& earlier, const std::string& later) {
    const std::int64_t earlierSize = FileSizeOf(earlier);
    return DuplicateRecordText(OrderedPair(earlier, earlierSize, later, FileSizeOf(later)));
}

std::string PairStatusText(std::size_t i, std::size_t j) {
    return GroupThousands(static_cast<std::int64_t>(i)) + " と " +
           GroupThousands(static_cast<std::int64_t>(j)) + " をﾁｪｯｸ中";
}

}  // namespace velmora
