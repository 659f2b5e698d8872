#include "compare/ComparisonRun.h"

#include <memory>

#include "compare/PictureCache.h"
#include "compare/PictureCompare.h"
#include "compare/PictureMemory.h"
#include "filelist/ListEntry.h"

namespace velmora {
namespace {

// Decodes picture A once per row and picture B once per pair.
class DecodingPictureSupply : public PictureSupply {
  public:
    DecodingPictureSupply(const std::vector<std::string>& entries, const PictureSource& source,
                          const DecodeOptions& options)
        : entries_(entries), source_(source), held_(entries, options.pictureBytesLimit) {}

    const Bitmap& Picture(Slot slot, std::size_t index) override {
        held_.Prepare(slot, index);
        return held_.Hold(slot, index,
                          DecodeForRun(source_, std::string(EntryPath(entries_[index]))));
    }

  private:
    const std::vector<std::string>& entries_;
    const PictureSource& source_;
    HeldPair held_;
};

void RunPairStep(const ComparisonContext& context, const Bitmap& a, const Bitmap& b, std::size_t i,
                 std::size_t j) {
    if (context.progress.pairStep) context.progress.pairStep(i, j);
    ThrowIfStopped(context.progress.stop);
    if (!PicturesMatch(a, b, context.settings.sameColor, context.settings.diffColorVol)) return;
    const std::string earlier(EntryPath(context.entries[i]));
    const std::string later(EntryPath(context.entries[j]));
    // The same file listed twice (a folder scanned twice, a hard or symbolic
    // link) is no duplicate: deleting the second path would lose the picture.
    if (NameSameFile(earlier, later)) return;
    context.duplicates.Add(MakeDuplicateRecord(earlier, later));
}

}  // namespace

void CompareRange(const ComparisonContext& context, const ComparisonWindow& window) {
    PictureRequestWalk walk(window);
    PictureRequest request;
    const Bitmap* a = nullptr;
    while (walk.Next(&request)) {
        const Bitmap& picture = context.pictures.Picture(request.slot, request.index);
        if (request.slot == PictureSlot::kA) {
            a = &picture;
        } else {
            RunPairStep(context, *a, picture, request.row, request.index);
        }
    }
}

void RunComparison(const std::vector<std::string>& entries, const ComparisonSettings& settings,
                   const PictureSource& source, const DecodeOptions& options,
                   const ComparisonProgress& progress, SortedStringList& duplicates) {
    std::function<void()> waiting = progress.waiting;
    if (progress.stop != nullptr) {
        waiting = [&progress] {
            if (progress.waiting) progress.waiting();
            ThrowIfStopped(progress.stop);
        };
    }
    std::unique_ptr<PictureSupply> pictures;
    if (options.mode == DecodeMode::kCached) {
        pictures = std::make_unique<CachedPictureSupply>(entries, settings, source, options,
                                                         std::move(waiting));
    } else {
        pictures = std::make_unique<DecodingPictureSupply>(entries, source, options);
    }
    const ComparisonContext context{entries, settings, *pictures, progress, duplicates};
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
                CompareRange(context, window);
            }
        }
    } catch (const RunStopped&) {
        // The supply joins its workers as it goes; in the background, since
        // one may be deep in a large decode. Its own copy of the source and
        // the decoded pictures are all the workers touch.
        FinishInBackground([abandoned = pictures.release()] { delete abandoned; });
        throw;
    }
}

}  // namespace velmora
