#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compare/ComparisonPlan.h"
#include "compare/DuplicateCollector.h"
#include "compare/PictureSupply.h"
#include "util/RunProgress.h"
#include "util/RunStop.h"
#include "util/TextOrder.h"

// The comparison run: walks the sorted file list in windows of entries whose
// keys lie close together and compares the pairs of each window that no
// earlier window covered, collecting the records of matching pairs.
namespace velmora {

// Called on the thread that runs the comparison, in the run's order.
struct ComparisonProgress {
    // A new head entry: before its window is formed.
    std::function<void(std::size_t head)> headSelected;
    // The pair (i, j), once both pictures are at hand and before they are judged.
    std::function<void(std::size_t i, std::size_t j)> pairStep;
    // When given, stands in for pairStep over a stretch of decided pairs that
    // do not match: the pairs (i, first) to (i, end - 1), in one call.
    std::function<void(std::size_t i, std::size_t first, std::size_t end)> pairSteps;
    // When given with pairSteps, stands in for its calls over a window whose
    // every pair is a decided non-match: the window's `pairs` pairs, from its
    // first row's to (last - 1, last), in one call.
    std::function<void(const ComparisonWindow& window, std::uint64_t pairs)> windowSteps;
    // A matching pair has been recorded (the list takes the records when the
    // run ends).
    std::function<void()> recorded;
    // In the cached mode, while the run waits for a picture that a worker is
    // still decoding: about every 50 ms, so that a window can handle messages;
    // also while the run plans its work over a long list, before its first
    // head, and while it hands over the records of a long run at its end.
    std::function<void()> waiting;
    // When given and requested, the run ends with RunStopped: before the next
    // head or pair is judged, or within 50 ms while it waits for a worker.
    const RunStop* stop = nullptr;
    // When given, SearchDuplicatesWith meters the run's work in it
    // (PlannedComparisonWork): shared, as a decode a stop left running may
    // still add to it.
    std::shared_ptr<RunWork> work;
};

// Verdicts of an earlier run handed to this one, and where the verdicts of
// the pairs this run judges by their pictures go.
struct PairVerdicts {
    DecidedPairs decided;
    // Called with the verdict of each pair judged by its pictures, on the
    // thread that runs the comparison.
    std::function<void(std::size_t i, std::size_t j, bool match)> judged;
};

// Everything one run works with.
struct ComparisonContext {
    const std::vector<PictureEntry>& entries;
    ComparisonSettings settings;
    PictureSupply& pictures;
    const ComparisonProgress& progress;
    DuplicateCollector& duplicates;
    PairVerdicts* verdicts = nullptr;
    // Over the verdicts' decided pairs, for a run that compares its windows in order.
    DecidedCursors* cursors = nullptr;
};

// Compares the pairs of `window` that no earlier window covered, asking for
// their pictures in the order of PictureRequestWalk, and hands each matching
// pair to the duplicates, which record it unless its two entries name one
// file. A decided pair takes its known verdict in its place, with the same
// progress step and record; decided non-matches next to each other in a row
// take one pairSteps call when the progress has it. Errors escape with the records found so far
// kept.
void CompareRange(const ComparisonContext& context, const ComparisonWindow& window);

// The whole run over the sorted `entries`. An error (a picture that cannot be
// decoded or does not fit the picture memory beside its pair, an entry without
// a signature, a file whose size cannot be taken) ends it there; the records
// found before stay in `duplicates`, which the run does not empty. So do they
// when the run is stopped; a decode still running then finishes in the
// background and its picture is dropped. With `verdicts`, decided pairs are
// judged without pictures, and neither the run nor its picture cache decodes
// a picture that only decided pairs need. The records go into `duplicates`
// at once when the run ends, in the list's order; with `compared`, so do
// the pairs' identities as the run saw them (DuplicateCollector::MoveInto).
void RunComparison(const std::vector<PictureEntry>& entries, const ComparisonSettings& settings,
                   const PictureSource& source, const DecodeOptions& options,
                   const ComparisonProgress& progress, SortedStringList& duplicates,
                   PairVerdicts* verdicts = nullptr, ComparedPairs* compared = nullptr);
// The same over the lines of the sorted list, each read once.
void RunComparison(const std::vector<std::string>& entries, const ComparisonSettings& settings,
                   const PictureSource& source, const DecodeOptions& options,
                   const ComparisonProgress& progress, SortedStringList& duplicates,
                   PairVerdicts* verdicts = nullptr, ComparedPairs* compared = nullptr);

}  // namespace velmora
