#include "compare/ProvenPairs.h"

#include <algorithm>

#include "compare/PictureMemory.h"
#include "util/ThreadCount.h"

namespace velmora {
namespace {

// The last column of each row's pairs, by row (the row itself when it has
// none): the windows' entries from `first` to `last` pair each row with every
// later entry up to `last`, and a later window reaches no less far, so a
// row's pairs are those with the columns after it up to the last of the last
// window it is in.
std::vector<std::size_t> LastColumns(const std::vector<PictureEntry>& entries,
                                     const ComparisonSettings& settings) {
    std::vector<std::size_t> last(entries.size());
    for (std::size_t row = 0; row < last.size(); ++row) last[row] = row;
    for (const ComparisonWindow& window : PlanWindows(entries, settings)) {
        for (std::size_t row = window.first; row < window.last; ++row) {
            last[row] = std::max(last[row], window.last);
        }
    }
    return last;
}

// Both pictures fit the limit together, as a decided pair's must.
bool PairFits(std::uint64_t a, std::uint64_t b, std::uint64_t limit) {
    return a != 0 && b != 0 && a <= limit && b <= limit - a;
}

}  // namespace

DecidedPairs WithProvenNonMatches(const std::vector<PictureEntry>& entries,
                                  const ComparisonSettings& settings,
                                  const std::vector<PixelSummary>& summaries,
                                  const DecidedPairs& decided, std::uint64_t pairBytesLimit,
                                  unsigned threads, std::size_t* proven) {
    const auto summaryOf = [&](std::size_t index) -> const PixelSummary* {
        return index < summaries.size() && summaries[index].present ? &summaries[index] : nullptr;
    };
    const std::vector<std::size_t> lastColumn = LastColumns(entries, settings);
    // Columns as the decided words hold them: below 2^31.
    constexpr std::size_t kColumns = std::size_t{1} << 31;
    std::vector<std::vector<std::uint32_t>> found(entries.size());
    ForRangesInParallel(
        entries.size(), WorkerThreadCount(threads), [&](std::size_t begin, std::size_t end) {
            for (std::size_t row = begin; row < end; ++row) {
                const PixelSummary* a = summaryOf(row);
                if (a == nullptr) continue;
                const std::uint64_t bytesA = ReducedPictureBytes(entries[row]);
                for (std::size_t column = row + 1; column <= lastColumn[row] && column < kColumns;
                     ++column) {
                    const PixelSummary* b = summaryOf(column);
                    if (b == nullptr ||
                        !PairFits(bytesA, ReducedPictureBytes(entries[column]), pairBytesLimit) ||
                        decided.Find(row, column) ||
                        !ProvesNoMatch(*a, *b, settings.sameColor, settings.diffColorVol)) {
                        continue;
                    }
                    found[row].push_back(static_cast<std::uint32_t>(column));
                }
            }
        });

    DecidedPairs combined;
    std::size_t added = 0;
    std::vector<DecidedPair> row;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        row.clear();
        for (const std::uint32_t word : decided.Row(index)) {
            row.push_back(DecidedPair{index, word >> 1, (word & 1u) != 0});
        }
        for (const std::uint32_t column : found[index]) {
            row.push_back(DecidedPair{index, column, false});
        }
        added += found[index].size();
        std::vector<std::uint32_t>().swap(found[index]);
        if (!row.empty()) combined.AddRow(index, row);
    }
    if (proven != nullptr) *proven = added;
    return combined;
}

}  // namespace velmora
