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
    // What one thread proves of its rows: the columns of each row in turn.
    struct Proven {
        std::size_t begin = 0;
        std::vector<std::uint32_t> columns;
        std::vector<std::uint32_t> counts;  // by row from `begin`
    };
    std::vector<Proven> parts;
    std::mutex partsMutex;
    ForRangesInParallel(
        entries.size(), WorkerThreadCount(threads), [&](std::size_t begin, std::size_t end) {
            Proven part;
            part.begin = begin;
            part.counts.assign(end - begin, 0);
            for (std::size_t row = begin; row < end; ++row) {
                const PixelSummary* a = summaryOf(row);
                if (a == nullptr) continue;
                const std::uint64_t bytesA = ReducedPictureBytes(entries[row]);
                const std::size_t before = part.columns.size();
                for (std::size_t column = row + 1; column <= lastColumn[row] && column < kColumns;
                     ++column) {
                    const PixelSummary* b = summaryOf(column);
                    if (b == nullptr ||
                        !PairFits(bytesA, ReducedPictureBytes(entries[column]), pairBytesLimit) ||
                        decided.Find(row, column) ||
                        !ProvesNoMatch(*a, *b, settings.sameColor, settings.diffColorVol)) {
                        continue;
                    }
                    part.columns.push_back(static_cast<std::uint32_t>(column));
                }
                part.counts[row - begin] = static_cast<std::uint32_t>(part.columns.size() - before);
            }
            std::lock_guard lock(partsMutex);
            parts.push_back(std::move(part));
        });
    std::sort(parts.begin(), parts.end(),
              [](const Proven& x, const Proven& y) { return x.begin < y.begin; });

    // Row by row, the known verdicts with the proven ones; each thread's part
    // goes once its rows are in.
    DecidedPairs combined;
    std::size_t added = 0;
    std::vector<DecidedPair> row;
    for (Proven& part : parts) {
        std::size_t at = 0;
        for (std::size_t k = 0; k < part.counts.size(); ++k) {
            const std::size_t index = part.begin + k;
            row.clear();
            for (const std::uint32_t word : decided.Row(index)) {
                row.push_back(DecidedPair{index, word >> 1, (word & 1u) != 0});
            }
            for (const std::size_t end = at + part.counts[k]; at < end; ++at) {
                row.push_back(DecidedPair{index, part.columns[at], false});
            }
            added += part.counts[k];
            if (!row.empty()) combined.AddRow(index, row);
        }
        part = Proven();
    }
    if (proven != nullptr) *proven = added;
    return combined;
}

}  // namespace velmora
