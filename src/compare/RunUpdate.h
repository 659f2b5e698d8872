#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cache/ResultCache.h"
#include "compare/ComparisonPlan.h"
#include "compare/RunOutcome.h"
#include "filelist/ListEntry.h"

// A run after some files of a library changed, came or went, made from the
// last run over the same folders: the files still as they were keep their
// attributes, their places in the sorted list and the verdicts of the pairs
// that run compared; only the other files are read, and only the pairs that
// run did not judge between files as they are now are judged. What comes
// out is the memo a whole run over the same files would have made.
namespace velmora {

// The verdicts (PicturesMatch) of `pairs`, in their order, or nothing when
// they cannot be had as a run would have them (a picture that does not
// decode, or does not fit the run's limit): a whole run then takes over and
// meets the same failure in its place.
using PairsJudge =
    std::function<std::optional<std::vector<bool>>(std::span<const RunOutcome::Pair> pairs)>;

// Marks an entry of a sorted list that is not in the earlier one.
inline constexpr std::size_t kNewEntry = static_cast<std::size_t>(-1);

// By entry j of the sorted `entries`: the first entry the run compares with j
// as the later of a pair, so that it compares (i, j) for lowest[j] <= i < j;
// j itself when it compares it with none before it. Found on up to
// `threads` threads.
std::vector<std::uint32_t> LowestCompared(const std::vector<PictureEntry>& entries,
                                          const ComparisonSettings& settings, unsigned threads = 1);

// The outcome of a comparison run over the sorted `entries`, given an earlier
// run's `earlier` outcome over a list whose LowestCompared is
// `earlierLowest` and, by entry, the place in that list of the same file
// unchanged (kNewEntry for the others; the places ascend with the entries).
// A pair of two unchanged files that both runs compare keeps its earlier
// verdict; `judge` is asked for every other pair the run compares, all at
// once, in the order of their later entry and then their earlier one.
// Nothing when `judge` gives nothing or an entry holds no signature. The
// work is done on up to `threads` threads; `lowestNow`, when given, receives
// the LowestCompared of `entries`.
std::optional<RunOutcome> UpdatedOutcome(const std::vector<PictureEntry>& entries,
                                         std::span<const std::size_t> earlierPlaces,
                                         std::span<const std::uint32_t> earlierLowest,
                                         const RunOutcome& earlier,
                                         const ComparisonSettings& settings,
                                         const PairsJudge& judge, unsigned threads = 1,
                                         std::vector<std::uint32_t>* lowestNow = nullptr);

// The attributes of the scanned files at `scanIndices`, in their order, as
// the attribute run gives them (0 by 0 with the drop cause for a file left
// out), or nothing.
using ChangedAttributes = std::function<std::optional<std::vector<CachedAttribute>>(
    std::span<const std::size_t> scanIndices)>;

// The verdicts of `pairs` of the sorted list `entries`, whose entry k is the
// scanned file `scanIndices[k]`; as PairsJudge.
using SortedPairsJudge = std::function<std::optional<std::vector<bool>>(
    const std::vector<PictureEntry>& entries, std::span<const std::uint32_t> scanIndices,
    std::span<const RunOutcome::Pair> pairs)>;

struct UpdatedRun {
    RunMemo memo;
    std::vector<std::string> sorted;  // the sorted list's lines
    // Their entries, viewing the lines: valid while `sorted` keeps its
    // strings, moved or not (a moved vector keeps its elements in place).
    std::vector<PictureEntry> entries;
    std::vector<std::uint32_t> lowest;  // their LowestCompared, for the next last run
};

// The memo of a whole run over the scanned `paths` (usedDay `today`) from
// `last`, the last run over the same folders, and `unchangedFrom`, as
// UnchangedFiles gives it. Nothing when `last` is of another day, or the
// attributes or verdicts cannot be had.
std::optional<UpdatedRun> UpdateLastRun(const LastRun& last,
                                        std::span<const std::uint32_t> unchangedFrom,
                                        std::span<const std::string> paths,
                                        const ComparisonSettings& settings, std::int64_t today,
                                        const ChangedAttributes& attributes,
                                        const SortedPairsJudge& judge, unsigned threads = 1);

}  // namespace velmora
