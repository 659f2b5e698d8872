#include "compare/ProvenPairs.h"

#include <algorithm>

#include "compare/PictureMemory.h"
#include "util/ThreadCount.h"

namespace velmora {
namespace {

// The pairs of one row within one window: (row, column) for each column of
// [from, to].
struct RowSpan {
    std::size_t row = 0;
    std::size_t from = 0;
    std::size_t to = 0;
};

// The rows of the pairs that each window adds, in row order.
std::vector<RowSpan> NewPairRows(const std::vector<PictureEntry>& entries,
                                 const ComparisonSettings& settings) {
    std::vector<RowSpan> spans;
    for (const ComparisonWindow& window : PlanWindows(entries, settings)) {
        if (window.split > window.last) continue;
        for (std::size_t row = window.first; row < window.split; ++row) {
            spans.push_back(RowSpan{row, window.split, window.last});
        }
        for (std::size_t row = window.split; row < window.last; ++row) {
            spans.push_back(RowSpan{row, row + 1, window.last});
        }
    }
    std::stable_sort(spans.begin(), spans.end(),
                     [](const RowSpan& x, const RowSpan& y) { return x.row < y.row; });
    return spans;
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
    std::vector<RowSpan> spans = NewPairRows(entries, settings);
    std::erase_if(spans, [&](const RowSpan& span) { return summaryOf(span.row) == nullptr; });
    // Columns as the decided words hold them: below 2^31.
    constexpr std::size_t kColumns = std::size_t{1} << 31;
    std::vector<std::vector<std::uint32_t>> found(spans.size());
    ForRangesInParallel(
        spans.size(), WorkerThreadCount(threads), [&](std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k < end; ++k) {
                const RowSpan& span = spans[k];
                const PixelSummary& a = *summaryOf(span.row);
                const std::uint64_t bytesA = ReducedPictureBytes(entries[span.row]);
                for (std::size_t column = span.from; column <= span.to && column < kColumns;
                     ++column) {
                    const PixelSummary* b = summaryOf(column);
                    if (b == nullptr ||
                        !PairFits(bytesA, ReducedPictureBytes(entries[column]), pairBytesLimit) ||
                        decided.Find(span.row, column) ||
                        !ProvesNoMatch(a, *b, settings.sameColor, settings.diffColorVol)) {
                        continue;
                    }
                    found[k].push_back(static_cast<std::uint32_t>(column));
                }
            }
        });

    DecidedPairs combined;
    std::size_t added = 0;
    std::vector<DecidedPair> row;
    std::size_t k = 0;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        row.clear();
        for (const std::uint32_t word : decided.Row(index)) {
            row.push_back(DecidedPair{index, word >> 1, (word & 1u) != 0});
        }
        for (; k < spans.size() && spans[k].row == index; ++k) {
            for (const std::uint32_t column : found[k]) {
                row.push_back(DecidedPair{index, column, false});
            }
            added += found[k].size();
        }
        if (!row.empty()) combined.AddRow(index, row);
    }
    if (proven != nullptr) *proven = added;
    return combined;
}

}  // namespace velmora
