#include "compare/ProvenPairs.h"

#include <algorithm>
#include <mutex>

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
    // What each thread decides of its rows: each row's words in turn, the
    // known verdicts among the proven ones, ready for the decided pairs.
    std::vector<DecidedRowBlock> blocks;
    std::size_t added = 0;
    std::mutex blocksMutex;
    ForRangesInParallel(
        entries.size(), WorkerThreadCount(threads), [&](std::size_t begin, std::size_t end) {
            DecidedRowBlock block;
            std::size_t provenHere = 0;
            block.first = begin;
            block.counts.assign(end - begin, 0);
            std::vector<std::uint32_t>& words = block.words;
            for (std::size_t row = begin; row < end; ++row) {
                const std::span<const std::uint32_t> known = decided.Row(row);
                const std::size_t before = words.size();
                const PixelSummary* a = summaryOf(row);
                const std::uint64_t bytesA = ReducedPictureBytes(entries[row]);
                const std::size_t last = a != nullptr ? lastColumn[row] : row;
                auto next = known.begin();
                for (std::size_t column = row + 1; column <= last && column < kColumns; ++column) {
                    const std::uint32_t word = static_cast<std::uint32_t>(column << 1);
                    while (next != known.end() && *next < word) words.push_back(*next++);
                    if (next != known.end() && (*next >> 1) == column) continue;
                    const PixelSummary* b = summaryOf(column);
                    if (b == nullptr ||
                        !PairFits(bytesA, ReducedPictureBytes(entries[column]), pairBytesLimit) ||
                        !ProvesNoMatch(*a, *b, settings.sameColor, settings.diffColorVol)) {
                        continue;
                    }
                    words.push_back(word);
                    ++provenHere;
                }
                words.insert(words.end(), next, known.end());
                block.counts[row - begin] = static_cast<std::uint32_t>(words.size() - before);
            }
            // Kept as they are from here on: no room left over from growing.
            words.shrink_to_fit();
            std::lock_guard lock(blocksMutex);
            blocks.push_back(std::move(block));
            added += provenHere;
        });

    DecidedPairs combined;
    combined.AddRowBlocks(std::move(blocks), WorkerThreadCount(threads));
    if (proven != nullptr) *proven = added;
    return combined;
}

}  // namespace velmora
