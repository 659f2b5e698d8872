#include "compare/RunUpdate.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <tuple>
#include <utility>

#include "util/TextOrder.h"
#include "util/ThreadCount.h"

namespace velmora {
namespace {

// Places are kept in 32 bits.
constexpr std::size_t kPlaceLimit = 0xFFFFFFFF;

// The run's windows over `entries` as it walks them, with its last head and
// the last pair it steps, which its outcome notes.
struct WalkShape {
    std::vector<ComparisonWindow> windows;
    std::optional<std::size_t> lastHead;
    std::optional<RunOutcome::Pair> lastPair;
};

WalkShape ShapeOfWalk(const std::vector<PictureEntry>& entries, const ComparisonSettings& settings,
                      unsigned threads) {
    WalkShape shape;
    shape.windows = PlanWindows(entries, settings, threads);
    shape.lastHead = LastHead(entries);
    // A window's walk ends with the last row that has pairs, and its last column.
    for (auto window = shape.windows.rbegin(); window != shape.windows.rend(); ++window) {
        if (window->split > window->last) continue;
        shape.lastPair = RunOutcome::Pair{window->last - 1, window->last};
        break;
    }
    return shape;
}

// By entry j: the first entry the run compares with it as the later of a
// pair, so that it compares (i, j) for lowest[j] <= i < j; j itself when it
// compares it with none before it. Each entry is new in one window at most,
// which pairs it with every entry from the window's first (or its split, if
// that is lower) on; so the windows can be taken on several threads.
std::vector<std::uint32_t> LowestOfWindows(const std::vector<ComparisonWindow>& windows,
                                           std::size_t count, unsigned threads,
                                           std::vector<std::size_t>* windowOf) {
    std::vector<std::uint32_t> lowest(count);
    if (windowOf != nullptr) windowOf->resize(count);
    ForRangesInParallel(count, threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t j = begin; j < end; ++j) lowest[j] = static_cast<std::uint32_t>(j);
        if (windowOf == nullptr) return;
        for (std::size_t j = begin; j < end; ++j) (*windowOf)[j] = 0;
    });
    ForRangesInParallel(windows.size(), threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t w = begin; w < end; ++w) {
            const ComparisonWindow& window = windows[w];
            for (std::size_t j = window.split; j <= window.last && j < count; ++j) {
                lowest[j] = static_cast<std::uint32_t>(std::min(window.first, window.split));
                if (windowOf != nullptr) (*windowOf)[j] = w;
            }
        }
    });
    return lowest;
}

// The pairs of later entry j that a run after an earlier one asks to be
// judged: with every entry from lowest[j] on, for a new or changed j; else
// with the new and changed entries from lowest[j] on, and the unchanged ones
// placed before the earlier run's lowest of j (none while the windows' bound
// keys grow with their heads' keys). Asked for ascending j, with a cursor per
// run of them: among the entries that have pairs, both runs' lowest grow with
// the entry, so each bound mostly moves on a few steps from where it was.
class AskedPairs {
  public:
    struct Cursor {
        std::size_t freshLow = 0;   // in fresh: the first at or after lowest[j]
        std::size_t freshEnd = 0;   // the first at or after j
        std::size_t rankLow = 0;    // in unchanged: the first at or after lowest[j]
        std::size_t rankBelow = 0;  // the first at or after j
        // In unchangedBefore: the first at or after the earlier run's lowest.
        std::size_t rankEarlier = 0;
    };

    AskedPairs(std::span<const std::uint32_t> lowest, std::span<const std::size_t> earlierPlaces,
               std::span<const std::uint32_t> earlierLowest, const std::vector<std::size_t>& fresh,
               const std::vector<std::size_t>& unchanged,
               const std::vector<std::size_t>& unchangedBefore)
        : lowest_(lowest),
          earlierPlaces_(earlierPlaces),
          earlierLowest_(earlierLowest),
          fresh_(fresh),
          unchanged_(unchanged),
          unchangedBefore_(unchangedBefore) {}

    std::size_t Count(std::size_t j, Cursor& cursor) const {
        const std::size_t low = lowest_[j];
        if (low == j) return 0;
        if (earlierPlaces_[j] == kNewEntry) return j - low;
        const std::size_t unchangedEnd = MoveTo(j, cursor);
        return cursor.freshEnd - cursor.freshLow +
               (unchangedEnd > cursor.rankLow ? unchangedEnd - cursor.rankLow : 0);
    }

    // Calls `emit` with each earlier entry of j's asked pairs, ascending.
    template <typename Emit>
    void Each(std::size_t j, Cursor& cursor, const Emit& emit) const {
        const std::size_t low = lowest_[j];
        if (low == j) return;
        if (earlierPlaces_[j] == kNewEntry) {
            for (std::size_t i = low; i < j; ++i) emit(i);
            return;
        }
        const std::size_t unchangedEnd = MoveTo(j, cursor);
        std::size_t f = cursor.freshLow;
        std::size_t u = cursor.rankLow;
        while (f < cursor.freshEnd || u < unchangedEnd) {
            if (u >= unchangedEnd || (f < cursor.freshEnd && fresh_[f] < unchanged_[u])) {
                emit(fresh_[f++]);
            } else {
                emit(unchanged_[u++]);
            }
        }
    }

  private:
    // Moves the cursor's bounds to unchanged j, and gives the end of its
    // unchanged rows among the unchanged entries.
    std::size_t MoveTo(std::size_t j, Cursor& cursor) const {
        const std::size_t low = lowest_[j];
        Advance(fresh_, low, cursor.freshLow);
        Advance(fresh_, j, cursor.freshEnd);
        Advance(unchanged_, low, cursor.rankLow);
        Advance(unchanged_, j, cursor.rankBelow);
        const std::size_t before = earlierPlaces_[j];
        const std::size_t earlierLow = earlierLowest_[before];
        // Compared with none before it then: every unchanged row is asked.
        if (earlierLow == before) return cursor.rankBelow;
        Advance(unchangedBefore_, earlierLow, cursor.rankEarlier);
        return std::min(cursor.rankEarlier, cursor.rankBelow);
    }

    // Moves `at` to the first of `sorted` at or after `value`: a few steps
    // on, else a search.
    static void Advance(const std::vector<std::size_t>& sorted, std::size_t value,
                        std::size_t& at) {
        constexpr int kSteps = 16;
        if (at > 0 && sorted[at - 1] >= value) at = 0;
        for (int step = 0; step < kSteps; ++step) {
            if (at == sorted.size() || sorted[at] >= value) return;
            ++at;
        }
        at = static_cast<std::size_t>(
            std::lower_bound(sorted.begin() + static_cast<std::ptrdiff_t>(at), sorted.end(),
                             value) -
            sorted.begin());
    }

    std::span<const std::uint32_t> lowest_;
    std::span<const std::size_t> earlierPlaces_;
    std::span<const std::uint32_t> earlierLowest_;
    const std::vector<std::size_t>& fresh_;
    const std::vector<std::size_t>& unchanged_;
    const std::vector<std::size_t>& unchangedBefore_;
};

bool AllSigned(const std::vector<PictureEntry>& entries) {
    return std::all_of(entries.begin(), entries.end(),
                       [](const PictureEntry& entry) { return entry.signature.has_value(); });
}

}  // namespace

std::vector<std::uint32_t> LowestCompared(const std::vector<PictureEntry>& entries,
                                          const ComparisonSettings& settings, unsigned threads) {
    const unsigned workers = WorkerThreadCount(threads);
    return LowestOfWindows(PlanWindows(entries, settings, workers), entries.size(), workers,
                           nullptr);
}

std::optional<RunOutcome> UpdatedOutcome(const std::vector<PictureEntry>& entries,
                                         std::span<const std::size_t> earlierPlaces,
                                         std::span<const std::uint32_t> earlierLowest,
                                         const RunOutcome& earlier,
                                         const ComparisonSettings& settings,
                                         const PairsJudge& judge, unsigned threads,
                                         std::vector<std::uint32_t>* lowestNow) {
    if (earlierPlaces.size() != entries.size() || entries.size() >= kPlaceLimit ||
        !AllSigned(entries)) {
        return std::nullopt;
    }
    const unsigned workers = WorkerThreadCount(threads);
    std::vector<std::size_t> windowOf;
    const WalkShape shape = ShapeOfWalk(entries, settings, workers);
    std::vector<std::uint32_t> lowest =
        LowestOfWindows(shape.windows, entries.size(), workers, &windowOf);

    // The unchanged entries' places now and before, both ascending, and the
    // others'. Counted by ranges of entries on all threads, then written in
    // their places.
    struct Counted {
        std::size_t begin = 0;
        std::size_t fresh = 0;
        std::size_t firstBefore = kNewEntry;  // of its unchanged entries
        std::size_t lastBefore = kNewEntry;
        bool ascending = true;
    };
    std::mutex countedMutex;
    std::vector<Counted> counts;
    ForRangesInParallel(entries.size(), workers, [&](std::size_t begin, std::size_t end) {
        Counted counted{begin};
        for (std::size_t k = begin; k < end; ++k) {
            const std::size_t before = earlierPlaces[k];
            if (before == kNewEntry) {
                ++counted.fresh;
                continue;
            }
            if (before >= earlierLowest.size() ||
                (counted.lastBefore != kNewEntry && before <= counted.lastBefore)) {
                counted.ascending = false;
            }
            if (counted.firstBefore == kNewEntry) counted.firstBefore = before;
            counted.lastBefore = before;
        }
        const std::lock_guard<std::mutex> lock(countedMutex);
        counts.push_back(counted);
    });
    std::sort(counts.begin(), counts.end(),
              [](const Counted& x, const Counted& y) { return x.begin < y.begin; });
    std::size_t lastBefore = kNewEntry;
    std::size_t freshCount = 0;
    for (Counted& counted : counts) {
        if (!counted.ascending || (counted.firstBefore != kNewEntry && lastBefore != kNewEntry &&
                                   counted.firstBefore <= lastBefore)) {
            return std::nullopt;
        }
        if (counted.lastBefore != kNewEntry) lastBefore = counted.lastBefore;
        freshCount += std::exchange(counted.fresh, freshCount);  // now where its own go
    }
    std::vector<std::size_t> fresh(freshCount);
    std::vector<std::size_t> unchanged(entries.size() - freshCount);
    std::vector<std::size_t> unchangedBefore(unchanged.size());
    std::vector<std::size_t> placeNow(earlierLowest.size(), kNewEntry);
    ForRangesInParallel(entries.size(), workers, [&](std::size_t begin, std::size_t end) {
        const Counted& counted = *std::partition_point(
            counts.begin(), counts.end(), [&](const Counted& c) { return c.begin < begin; });
        std::size_t freshAt = counted.fresh;
        std::size_t unchangedAt = begin - counted.fresh;
        for (std::size_t k = begin; k < end; ++k) {
            const std::size_t before = earlierPlaces[k];
            if (before == kNewEntry) {
                fresh[freshAt++] = k;
                continue;
            }
            unchanged[unchangedAt] = k;
            unchangedBefore[unchangedAt++] = before;
            placeNow[before] = k;
        }
    });

    RunOutcome outcome;
    outcome.lastHead = shape.lastHead;
    outcome.lastPair = shape.lastPair;
    // The earlier matches between unchanged files that the run compares again.
    for (const auto& [p, q] : earlier.recorded) {
        if (p >= placeNow.size() || q >= placeNow.size()) return std::nullopt;
        const std::size_t i = placeNow[p];
        const std::size_t j = placeNow[q];
        if (i != kNewEntry && j != kNewEntry && lowest[j] <= i) outcome.recorded.emplace_back(i, j);
    }
    // Every other pair the run compares: one of a new or changed file, or one
    // the earlier run did not compare; by their later entry, then the earlier.
    // Found for ranges of later entries on several threads: counted first,
    // then written in their places.
    const AskedPairs pairsOf{lowest, earlierPlaces, earlierLowest,
                             fresh,  unchanged,     unchangedBefore};
    std::mutex countsMutex;
    std::vector<std::pair<std::size_t, std::size_t>> starts;  // range begin, its pairs
    ForRangesInParallel(entries.size(), workers, [&](std::size_t begin, std::size_t end) {
        AskedPairs::Cursor rows;
        std::size_t count = 0;
        for (std::size_t j = begin; j < end; ++j) count += pairsOf.Count(j, rows);
        const std::lock_guard<std::mutex> lock(countsMutex);
        starts.emplace_back(begin, count);
    });
    std::sort(starts.begin(), starts.end());
    std::size_t total = 0;
    for (auto& [begin, count] : starts) total += std::exchange(count, total);
    std::vector<RunOutcome::Pair> asked(total);
    ForRangesInParallel(entries.size(), workers, [&](std::size_t begin, std::size_t end) {
        AskedPairs::Cursor rows;
        std::size_t at = std::lower_bound(starts.begin(), starts.end(),
                                          std::pair<std::size_t, std::size_t>(begin, 0))
                             ->second;
        for (std::size_t j = begin; j < end; ++j) {
            pairsOf.Each(j, rows, [&](std::size_t i) { asked[at++] = RunOutcome::Pair{i, j}; });
        }
    });
    if (!asked.empty()) {
        const std::optional<std::vector<bool>> verdicts = judge(asked);
        if (!verdicts || verdicts->size() != asked.size()) return std::nullopt;
        for (std::size_t k = 0; k < asked.size(); ++k) {
            if ((*verdicts)[k]) outcome.recorded.push_back(asked[k]);
        }
    }
    // In the order the run records them: window by window, row by row (the
    // rows of old entries come before those of new ones).
    const auto walkOrder = [&](const RunOutcome::Pair& pair) {
        return std::make_tuple(windowOf[pair.second], pair.first, pair.second);
    };
    std::sort(outcome.recorded.begin(), outcome.recorded.end(),
              [&](const RunOutcome::Pair& x, const RunOutcome::Pair& y) {
                  return walkOrder(x) < walkOrder(y);
              });
    if (lowestNow != nullptr) *lowestNow = std::move(lowest);
    return outcome;
}

std::optional<UpdatedRun> UpdateLastRun(const LastRun& last,
                                        std::span<const std::uint32_t> unchangedFrom,
                                        std::span<const std::string> paths,
                                        const ComparisonSettings& settings, std::int64_t today,
                                        const ChangedAttributes& attributes,
                                        const SortedPairsJudge& judge, unsigned threads) {
    const RunMemo& before = last.memo;
    if (before.usedDay != today || unchangedFrom.size() != paths.size() ||
        last.lowest.size() != before.order.size()) {
        return std::nullopt;
    }
    const unsigned workers = WorkerThreadCount(threads);

    UpdatedRun run;
    RunMemo& memo = run.memo;
    memo.usedDay = today;
    ResizeTouchedInParallel(memo.attributes, paths.size(), workers);
    std::vector<std::size_t> changed;
    // By the last run's scan index: the scan index now of the same file unchanged.
    std::vector<std::uint32_t> scannedNow(before.attributes.size(), kChangedFile);
    for (std::size_t k = 0; k < paths.size(); ++k) {
        const std::uint32_t from = unchangedFrom[k];
        if (from == kChangedFile) {
            changed.push_back(k);
            continue;
        }
        if (from >= before.attributes.size()) return std::nullopt;
        memo.attributes[k] = before.attributes[from];
        scannedNow[from] = static_cast<std::uint32_t>(k);
    }
    if (!changed.empty()) {
        const std::optional<std::vector<CachedAttribute>> found = attributes(changed);
        if (!found || found->size() != changed.size()) return std::nullopt;
        for (std::size_t k = 0; k < changed.size(); ++k) {
            const CachedAttribute& attribute = (*found)[k];
            // A kept picture of 0 by 0 is no memo's.
            if (attribute.dropCause == 0 && attribute.width == 0 && attribute.height == 0) {
                return std::nullopt;
            }
            memo.attributes[changed[k]] = attribute;
        }
    }

    // The unchanged pictures keep the last run's order among themselves; the
    // changed ones are sorted and merged in. Lines of distinct paths are
    // never equal, so the list order is the one a sort of all would give.
    struct Placed {
        std::uint32_t scanIndex;
        std::size_t earlierPlace;
    };
    std::vector<Placed> kept;
    kept.reserve(before.order.size());
    for (std::size_t place = 0; place < before.order.size(); ++place) {
        const std::uint32_t now = scannedNow[before.order[place]];
        if (now != kChangedFile) kept.push_back(Placed{now, place});
    }
    const auto lineOf = [&](std::uint32_t scanIndex) {
        const CachedAttribute& attribute = memo.attributes[scanIndex];
        return MakeAttributedEntry(attribute.width, attribute.height, attribute.signature,
                                   paths[scanIndex]);
    };
    std::vector<std::pair<std::string, std::uint32_t>> added;
    for (const std::size_t index : changed) {
        if (memo.attributes[index].dropCause != 0) continue;
        added.emplace_back(lineOf(static_cast<std::uint32_t>(index)),
                           static_cast<std::uint32_t>(index));
    }
    const ListTextLess less;
    std::sort(added.begin(), added.end(),
              [&](const auto& x, const auto& y) { return less(x.first, y.first); });
    // Each added line goes after the kept lines it does not sort before,
    // found by a search (the kept lines are many, the added few); then every
    // line is made in its place. Both on all threads.
    std::vector<std::size_t> keptBefore(added.size());
    ForRangesInParallel(added.size(), workers, [&](std::size_t begin, std::size_t end) {
        std::string probe;  // a kept line, made in the same room each time
        for (std::size_t a = begin; a < end; ++a) {
            std::size_t low = 0;
            std::size_t high = kept.size();
            while (low < high) {
                const std::size_t middle = low + (high - low) / 2;
                const std::uint32_t scanIndex = kept[middle].scanIndex;
                const CachedAttribute& attribute = memo.attributes[scanIndex];
                AssignAttributedEntry(probe, attribute.width, attribute.height, attribute.signature,
                                      paths[scanIndex]);
                if (less(added[a].first, probe)) {
                    high = middle;
                } else {
                    low = middle + 1;
                }
            }
            keptBefore[a] = low;
        }
    });
    const std::size_t count = kept.size() + added.size();
    ResizeTouchedInParallel(run.sorted, count, workers);
    memo.order.resize(count);
    std::vector<std::size_t> earlierPlaces(count, kNewEntry);
    for (std::size_t a = 0; a < added.size(); ++a) {
        run.sorted[keptBefore[a] + a] = std::move(added[a].first);
        memo.order[keptBefore[a] + a] = added[a].second;
    }
    ForRangesInParallel(kept.size(), workers, [&](std::size_t begin, std::size_t end) {
        // The added lines before kept line k: those placed after at most k kept ones.
        std::size_t before = static_cast<std::size_t>(
            std::upper_bound(keptBefore.begin(), keptBefore.end(), begin) - keptBefore.begin());
        for (std::size_t k = begin; k < end; ++k) {
            while (before < keptBefore.size() && keptBefore[before] <= k) ++before;
            const std::size_t at = k + before;
            run.sorted[at] = lineOf(kept[k].scanIndex);
            memo.order[at] = kept[k].scanIndex;
            earlierPlaces[at] = kept[k].earlierPlace;
        }
    });

    std::vector<PictureEntry>& entries = run.entries;
    ResizeTouchedInParallel(entries, run.sorted.size(), workers);
    ForRangesInParallel(entries.size(), workers, [&](std::size_t begin, std::size_t end) {
        for (std::size_t at = begin; at < end; ++at) entries[at] = ReadPictureEntry(run.sorted[at]);
    });
    const std::optional<RunOutcome> outcome = UpdatedOutcome(
        entries, earlierPlaces, last.lowest, before.outcome, settings,
        [&](std::span<const RunOutcome::Pair> pairs) { return judge(entries, memo.order, pairs); },
        workers, &run.lowest);
    if (!outcome) return std::nullopt;
    memo.outcome = *outcome;
    return run;
}

}  // namespace velmora
