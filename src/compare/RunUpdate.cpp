#include "compare/RunUpdate.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <mutex>
#include <tuple>
#include <utility>

#include "util/TextOrder.h"
#include "util/ThreadCount.h"

namespace velmora {
namespace {

// The run's windows over `entries` as it walks them, with its last head and
// the last pair it steps, which its outcome notes.
struct WalkShape {
    std::vector<ComparisonWindow> windows;
    std::optional<std::size_t> lastHead;
    std::optional<RunOutcome::Pair> lastPair;
};

WalkShape ShapeOfWalk(const std::vector<PictureEntry>& entries,
                      const ComparisonSettings& settings) {
    WalkShape shape;
    WindowWalk walk(entries, settings);
    std::size_t head = 0;
    while (walk.NextHead(&head)) {
        shape.lastHead = head;
        ComparisonWindow window;
        if (!walk.FormWindow(&window)) continue;
        shape.windows.push_back(window);
        // A window's walk ends with the last row that has pairs, and its last column.
        if (window.split <= window.last)
            shape.lastPair = RunOutcome::Pair{window.last - 1, window.last};
    }
    return shape;
}

// By entry j: the first entry the run compares with it as the later of a
// pair, so that it compares (i, j) for lowest[j] <= i < j; j itself when it
// compares it with none before it. Each entry is new in one window at most,
// which pairs it with every entry from the window's first (or its split, if
// that is lower) on.
std::vector<std::size_t> LowestCompared(const std::vector<ComparisonWindow>& windows,
                                        std::size_t count, std::vector<std::size_t>* windowOf) {
    std::vector<std::size_t> lowest(count);
    for (std::size_t j = 0; j < count; ++j) lowest[j] = j;
    if (windowOf != nullptr) windowOf->assign(count, 0);
    for (std::size_t w = 0; w < windows.size(); ++w) {
        const ComparisonWindow& window = windows[w];
        for (std::size_t j = window.split; j <= window.last && j < count; ++j) {
            lowest[j] = std::min(window.first, window.split);
            if (windowOf != nullptr) (*windowOf)[j] = w;
        }
    }
    return lowest;
}

// Runs `beside` on a thread of its own while this thread runs `here`, and
// raises what either raised once both are done. Without a thread, one after
// the other.
void RunBeside(const std::function<void()>& beside, const std::function<void()>& here) {
    std::exception_ptr besideFailure;
    std::exception_ptr hereFailure;
    {
        const TaskBeside task([&] {
            try {
                beside();
            } catch (...) {
                besideFailure = std::current_exception();
            }
        });
        try {
            here();
        } catch (...) {
            hereFailure = std::current_exception();
        }
    }
    if (hereFailure) std::rethrow_exception(hereFailure);
    if (besideFailure) std::rethrow_exception(besideFailure);
}

bool AllSigned(const std::vector<PictureEntry>& entries) {
    return std::all_of(entries.begin(), entries.end(),
                       [](const PictureEntry& entry) { return entry.signature.has_value(); });
}

}  // namespace

std::optional<RunOutcome> UpdatedOutcome(const std::vector<PictureEntry>& entries,
                                         std::span<const std::size_t> earlierPlaces,
                                         const std::vector<PictureEntry>& earlierEntries,
                                         const RunOutcome& earlier,
                                         const ComparisonSettings& settings,
                                         const PairsJudge& judge, unsigned threads) {
    if (earlierPlaces.size() != entries.size() || !AllSigned(entries) ||
        !AllSigned(earlierEntries)) {
        return std::nullopt;
    }
    // The two lists' walks, the earlier one beside this one.
    std::vector<std::size_t> earlierLowest;
    const auto walkEarlier = [&] {
        earlierLowest = LowestCompared(ShapeOfWalk(earlierEntries, settings).windows,
                                       earlierEntries.size(), nullptr);
    };
    std::optional<std::vector<std::size_t>> lowestNow;
    std::vector<std::size_t> windowOf;
    WalkShape shape;
    const auto walkNow = [&] {
        shape = ShapeOfWalk(entries, settings);
        lowestNow = LowestCompared(shape.windows, entries.size(), &windowOf);
    };
    if (WorkerThreadCount(threads) > 1) {
        RunBeside(walkEarlier, walkNow);
    } else {
        walkEarlier();
        walkNow();
    }
    const std::vector<std::size_t>& lowest = *lowestNow;

    // The unchanged entries' places now and before, both ascending, and the others'.
    std::vector<std::size_t> unchanged;
    std::vector<std::size_t> unchangedBefore;
    std::vector<std::size_t> fresh;
    std::vector<std::size_t> placeNow(earlierEntries.size(), kNewEntry);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const std::size_t before = earlierPlaces[k];
        if (before == kNewEntry) {
            fresh.push_back(k);
            continue;
        }
        if (before >= earlierEntries.size() ||
            (!unchangedBefore.empty() && before <= unchangedBefore.back())) {
            return std::nullopt;
        }
        unchanged.push_back(k);
        unchangedBefore.push_back(before);
        placeNow[before] = k;
    }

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
    // then written in their places. `emit` takes each pair of later entry j.
    const auto pairsOf = [&](std::size_t j, std::vector<std::size_t>& rows, const auto& emit) {
        const std::size_t low = lowest[j];
        if (low == j) return;
        if (earlierPlaces[j] == kNewEntry) {
            for (std::size_t i = low; i < j; ++i) emit(i);
            return;
        }
        rows.clear();
        const auto freshFrom = std::lower_bound(fresh.begin(), fresh.end(), low);
        for (auto at = freshFrom; at != fresh.end() && *at < j; ++at) rows.push_back(*at);
        // Unchanged entries placed before the earlier run's lowest of j: none
        // while the windows' bound keys grow with their heads' keys.
        const std::size_t firstRank = static_cast<std::size_t>(
            std::lower_bound(unchanged.begin(), unchanged.end(), low) - unchanged.begin());
        const std::size_t endRank = static_cast<std::size_t>(
            std::lower_bound(unchangedBefore.begin(), unchangedBefore.end(),
                             earlierLowest[earlierPlaces[j]]) -
            unchangedBefore.begin());
        const std::size_t freshRows = rows.size();
        for (std::size_t rank = firstRank; rank < endRank && unchanged[rank] < j; ++rank) {
            rows.push_back(unchanged[rank]);
        }
        std::inplace_merge(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(freshRows),
                           rows.end());
        for (const std::size_t i : rows) emit(i);
    };
    const unsigned workers = WorkerThreadCount(threads);
    std::mutex countsMutex;
    std::vector<std::pair<std::size_t, std::size_t>> starts;  // range begin, its pairs
    ForRangesInParallel(entries.size(), workers, [&](std::size_t begin, std::size_t end) {
        std::vector<std::size_t> rows;
        std::size_t count = 0;
        for (std::size_t j = begin; j < end; ++j) {
            pairsOf(j, rows, [&](std::size_t) { ++count; });
        }
        const std::lock_guard<std::mutex> lock(countsMutex);
        starts.emplace_back(begin, count);
    });
    std::sort(starts.begin(), starts.end());
    std::size_t total = 0;
    for (auto& [begin, count] : starts) total += std::exchange(count, total);
    std::vector<RunOutcome::Pair> asked(total);
    ForRangesInParallel(entries.size(), workers, [&](std::size_t begin, std::size_t end) {
        std::vector<std::size_t> rows;
        std::size_t at = std::lower_bound(starts.begin(), starts.end(),
                                          std::pair<std::size_t, std::size_t>(begin, 0))
                             ->second;
        for (std::size_t j = begin; j < end; ++j) {
            pairsOf(j, rows, [&](std::size_t i) { asked[at++] = RunOutcome::Pair{i, j}; });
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
    return outcome;
}

std::optional<UpdatedRun> UpdateLastRun(const LastRun& last,
                                        std::span<const std::uint32_t> unchangedFrom,
                                        std::span<const std::string> paths,
                                        const ComparisonSettings& settings, std::int64_t today,
                                        const ChangedAttributes& attributes,
                                        const SortedPairsJudge& judge, unsigned threads) {
    const RunMemo& before = last.memo;
    if (before.usedDay != today || unchangedFrom.size() != paths.size()) return std::nullopt;
    const unsigned workers = WorkerThreadCount(threads);

    UpdatedRun run;
    RunMemo& memo = run.memo;
    memo.usedDay = today;
    memo.attributes.resize(paths.size());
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
        for (std::size_t a = begin; a < end; ++a) {
            std::size_t low = 0;
            std::size_t high = kept.size();
            while (low < high) {
                const std::size_t middle = low + (high - low) / 2;
                if (less(added[a].first, lineOf(kept[middle].scanIndex))) {
                    high = middle;
                } else {
                    low = middle + 1;
                }
            }
            keptBefore[a] = low;
        }
    });
    const std::size_t count = kept.size() + added.size();
    run.sorted.resize(count);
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

    // The last run's list by its keys alone: its windows are all it tells. An
    // unchanged file's entry there has the key of its entry now.
    std::vector<PictureEntry> entries(run.sorted.size());
    std::vector<PictureEntry> earlierEntries(before.order.size());
    std::vector<std::uint8_t> taken(before.order.size());
    ForRangesInParallel(entries.size(), workers, [&](std::size_t begin, std::size_t end) {
        for (std::size_t at = begin; at < end; ++at) {
            entries[at] = ReadPictureEntry(run.sorted[at]);
            if (earlierPlaces[at] == kNewEntry) continue;
            earlierEntries[earlierPlaces[at]] = entries[at];
            taken[earlierPlaces[at]] = 1;
        }
    });
    std::vector<std::string> goneLines;  // of the files that changed or went
    std::vector<std::size_t> gonePlaces;
    for (std::size_t place = 0; place < before.order.size(); ++place) {
        if (taken[place] != 0) continue;
        const CachedAttribute& attribute = before.attributes[before.order[place]];
        goneLines.push_back(
            MakeAttributedEntry(attribute.width, attribute.height, attribute.signature, ""));
        gonePlaces.push_back(place);
    }
    for (std::size_t k = 0; k < goneLines.size(); ++k) {
        earlierEntries[gonePlaces[k]] = ReadPictureEntry(goneLines[k]);
    }
    const std::optional<RunOutcome> outcome = UpdatedOutcome(
        entries, earlierPlaces, earlierEntries, before.outcome, settings,
        [&](std::span<const RunOutcome::Pair> pairs) { return judge(entries, memo.order, pairs); },
        workers);
    if (!outcome) return std::nullopt;
    memo.outcome = *outcome;
    return run;
}

}  // namespace velmora
