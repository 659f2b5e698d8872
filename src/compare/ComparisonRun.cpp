#include "compare/ComparisonRun.h"

#include <memory>
#include <optional>

#include "compare/PictureCache.h"
#include "compare/PictureCompare.h"
#include "compare/PictureMemory.h"
#include "util/ThreadCount.h"

namespace velmora {
namespace {

// Decodes picture A once per row and picture B once per pair.
class DecodingPictureSupply : public PictureSupply {
  public:
    DecodingPictureSupply(const std::vector<PictureEntry>& entries, const PictureSource& source,
                          const DecodeOptions& options)
        : entries_(entries), source_(source), held_(entries, options.pictureBytesLimit) {}

    const Bitmap& Picture(Slot slot, std::size_t index) override {
        held_.Prepare(slot, index);
        return held_.Hold(slot, index, DecodeForRun(source_, std::string(entries_[index].path)));
    }

  private:
    const std::vector<PictureEntry>& entries_;
    const PictureSource& source_;
    HeldPair held_;
};

// The pair step once the pair's verdict is at hand: from its pictures, after
// the progress step, or known before the run.
template <typename Judge>
void RunPairStep(const ComparisonContext& context, std::size_t i, std::size_t j, Judge judge) {
    if (context.progress.pairStep) context.progress.pairStep(i, j);
    ThrowIfStopped(context.progress.stop);
    if (judge() && context.duplicates.Add(i, j) && context.progress.recorded) {
        context.progress.recorded();
    }
}

// The steps CompareRange makes over a window of decided non-matches when the
// progress takes stretches, without a picture: one call for the whole window
// where the progress takes windows, else one stretch for each row's pairs.
void StepDecidedWindow(const ComparisonContext& context, const ComparisonWindow& window) {
    if (context.progress.windowSteps) {
        const std::uint64_t firstRows = window.split - window.first;
        const std::uint64_t columns = window.last - window.split + 1;
        context.progress.windowSteps(window, firstRows * columns + columns * (columns - 1) / 2);
        ThrowIfStopped(context.progress.stop);
        return;
    }
    for (std::size_t row = window.first; row < window.split; ++row) {
        context.progress.pairSteps(row, window.split, window.last + 1);
        ThrowIfStopped(context.progress.stop);
    }
    for (std::size_t row = window.split; row < window.last; ++row) {
        context.progress.pairSteps(row, row + 1, window.last + 1);
        ThrowIfStopped(context.progress.stop);
    }
}

}  // namespace

void CompareRange(const ComparisonContext& context, const ComparisonWindow& window) {
    PairVerdicts* verdicts = context.verdicts;
    PictureRequestWalk walk(window, verdicts != nullptr ? &verdicts->decided : nullptr,
                            verdicts != nullptr ? context.cursors : nullptr);
    PictureRequest request;
    bool decided = false;
    const Bitmap* a = nullptr;
    while (walk.NextStep(&request, &decided)) {
        const std::size_t i = request.row;
        const std::size_t j = request.index;
        if (decided) {
            if (!walk.DecidedMatch() && context.progress.pairSteps) {
                context.progress.pairSteps(i, j, walk.SkipDecidedNonMatches());
                ThrowIfStopped(context.progress.stop);
                continue;
            }
            RunPairStep(context, i, j, [&] { return walk.DecidedMatch(); });
            continue;
        }
        const Bitmap& picture = context.pictures.Picture(request.slot, j);
        if (request.slot == PictureSlot::kA) {
            a = &picture;
            continue;
        }
        RunPairStep(context, i, j, [&] {
            const bool match = PicturesMatch(*a, picture, context.settings.sameColor,
                                             context.settings.diffColorVol);
            if (verdicts != nullptr && verdicts->judged) verdicts->judged(i, j, match);
            return match;
        });
    }
}

void RunComparison(const std::vector<std::string>& entries, const ComparisonSettings& settings,
                   const PictureSource& source, const DecodeOptions& options,
                   const ComparisonProgress& progress, SortedStringList& duplicates,
                   PairVerdicts* verdicts, ComparedPairs* compared) {
    RunComparison(ReadPictureEntries(entries), settings, source, options, progress, duplicates,
                  verdicts, compared);
}

void RunComparison(const std::vector<PictureEntry>& entries, const ComparisonSettings& settings,
                   const PictureSource& source, const DecodeOptions& options,
                   const ComparisonProgress& progress, SortedStringList& duplicates,
                   PairVerdicts* verdicts, ComparedPairs* compared) {
    std::function<void()> waiting = progress.waiting;
    if (progress.stop != nullptr) {
        waiting = [&progress] {
            if (progress.waiting) progress.waiting();
            ThrowIfStopped(progress.stop);
        };
    }
    std::unique_ptr<PictureSupply> pictures;
    std::optional<DecidedCursors> cursors;
    // The cache's plan over a long list takes a while: the progress waits
    // meanwhile (RunWhileWaiting), so that a window handles its messages.
    RunWhileWaiting(
        [&] {
            if (options.mode == DecodeMode::kCached) {
                pictures = std::make_unique<CachedPictureSupply>(
                    entries, settings, source, options, std::move(waiting),
                    verdicts != nullptr ? &verdicts->decided : nullptr);
            } else {
                pictures = std::make_unique<DecodingPictureSupply>(entries, source, options);
            }
            if (verdicts != nullptr) cursors.emplace(verdicts->decided);
        },
        progress.waiting);
    DuplicateCollector found(entries, settings.keepRule, settings.protectedFolders);
    // A progress that takes stretches steps a window of decided non-matches
    // row by row, without walking its pairs.
    const bool stepDecidedWindows = verdicts != nullptr && progress.pairSteps;
    const ComparisonContext context{
        entries, settings, *pictures, progress, found, verdicts, cursors ? &*cursors : nullptr};
    WindowWalk walk(entries, settings);
    std::size_t head = 0;
    try {
        while (walk.NextHead(&head)) {
            pictures->HeadReached(head);
            if (progress.headSelected) progress.headSelected(head);
            ThrowIfStopped(progress.stop);
            ComparisonWindow window;
            if (walk.FormWindow(&window)) {
                pictures->WindowStarted(window);
                if (stepDecidedWindows && verdicts->decided.AllDecidedNonMatches(window)) {
                    StepDecidedWindow(context, window);
                } else {
                    CompareRange(context, window);
                }
            }
        }
    } catch (const RunStopped&) {
        found.MoveInto(duplicates, compared);
        // The supply joins its workers as it goes; in the background, since
        // one may be deep in a large decode. Its own copy of the source and
        // the decoded pictures are all the workers touch.
        FinishInBackground([abandoned = pictures.release()] { delete abandoned; });
        throw;
    } catch (...) {
        found.MoveInto(duplicates, compared);
        throw;
    }
    // The records sorted into the list and the cache let go: over a long run
    // a while, which the progress waits through as through the plan.
    RunWhileWaiting(
        [&] {
            found.MoveInto(duplicates, compared);
            pictures.reset();
        },
        progress.waiting);
}

}  // namespace velmora
