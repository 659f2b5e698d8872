#include "compare/PictureCompare.h"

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

std::string MakeDuplicateRecord(const std::string& earlier, const std::string& later) {
    const std::int64_t earlierSize = FileSizeOf(earlier);
    return DuplicateRecordText(OrderedPair(earlier, earlierSize, later, FileSizeOf(later)));
}

std::string PairStatusText(std::size_t i, std::size_t j) {
    return GroupThousands(static_cast<std::int64_t>(i)) + " と " +
           GroupThousands(static_cast<std::int64_t>(j)) + " をﾁｪｯｸ中";
}

}  // namespace velmora
