#include "compare/ComparisonRun.h"

#include <memory>

#include "compare/PictureCache.h"
#include "compare/PictureCompare.h"
#include "filelist/ListEntry.h"
#include "util/TextHelpers.h"

namespace velmora {
namespace {

// Decodes picture A once per row and picture B once per pair, into two
// bitmaps reused for the whole run.
class DecodingPictureSupply : public PictureSupply {
  public:
    DecodingPictureSupply(const std::vector<std::string>& entries, const PictureSource& source)
        : entries_(entries), source_(source) {}

    const Bitmap& Picture(Slot slot, std::size_t index) override {
        Bitmap& bitmap = slot == Slot::kA ? a_ : b_;
        source_(std::string(EntryPath(entries_[index])), bitmap);
        return bitmap;
    }

  private:
    const std::vector<std::string>& entries_;
    const PictureSource& source_;
    Bitmap a_;
    Bitmap b_;
};

void RunPairStep(const ComparisonContext& context, const Bitmap& a, std::size_t i, std::size_t j) {
    const Bitmap& b = context.pictures.Picture(PictureSupply::Slot::kB, j);
    if (context.progress.pairStep) context.progress.pairStep(i, j);
    if (!PicturesMatch(a, b, context.settings.sameColor, context.settings.diffColorVol)) return;
    const std::string earlier(EntryPath(context.entries[i]));
    const std::string later(EntryPath(context.entries[j]));
    // The same file listed twice (a folder scanned twice, a hard or symbolic
    // link) is no duplicate: deleting the second path would lose the picture.
    if (NameSameFile(earlier, later)) return;
    context.duplicates.Add(MakeDuplicateRecord(earlier, later));
}

}  // namespace

std::string BoundKey(std::string_view headEntry, const ComparisonSettings& settings) {
    const std::int64_t bound = static_cast<std::int64_t>(settings.sameColor) * settings.sameWindow +
                               EntrySignature(headEntry);
    std::string key(EntrySize(headEntry));
    key += ':';
    key += ZeroPad(std::to_string(bound), 5);
    return key;
}

bool WindowWalk::NextHead(std::size_t* head) const {
    if (head_ + 1 >= entries_.size()) return false;
    *head = head_;
    return true;
}

bool WindowWalk::FormWindow(ComparisonWindow* window) {
    const std::string bound = BoundKey(entries_[head_], settings_);
    while (scan_ < entries_.size() && CompareKeyBytes(EntryKey(entries_[scan_]), bound) <= 0) {
        ++scan_;
    }
    const bool formed = scan_ > head_ + 1;
    if (formed) *window = ComparisonWindow{head_, split_, scan_ - 1};
    split_ = scan_;
    AdvanceHead();
    return formed;
}

void WindowWalk::AdvanceHead() {
    const std::string_view key = EntryKey(entries_[head_]);
    do {
        ++head_;
        if (head_ + 1 >= entries_.size()) break;
    } while (EntryKey(entries_[head_]) == key);
}

PictureRequestWalk::PictureRequestWalk(const ComparisonWindow& window)
    : window_(window), row_(window.first) {}

bool PictureRequestWalk::Next(PictureSupply::Slot* slot, std::size_t* index) {
    for (;;) {
        const std::size_t rowEnd = secondStage_ ? window_.last : window_.split;
        if (row_ >= rowEnd) {
            if (secondStage_) return false;
            secondStage_ = true;
            row_ = window_.split;
            rowStarted_ = false;
            continue;
        }
        if (!rowStarted_) {
            rowStarted_ = true;
            column_ = secondStage_ ? row_ + 1 : window_.split;
            *slot = PictureSupply::Slot::kA;
            *index = row_;
            return true;
        }
        if (column_ <= window_.last) {
            *slot = PictureSupply::Slot::kB;
            *index = column_++;
            return true;
        }
        ++row_;
        rowStarted_ = false;
    }
}

void CompareRange(const ComparisonContext& context, const ComparisonWindow& window) {
    for (std::size_t i = window.first; i < window.split; ++i) {
        const Bitmap& a = context.pictures.Picture(PictureSupply::Slot::kA, i);
        for (std::size_t j = window.split; j <= window.last; ++j) RunPairStep(context, a, i, j);
    }
    for (std::size_t i = window.split; i < window.last; ++i) {
        const Bitmap& a = context.pictures.Picture(PictureSupply::Slot::kA, i);
        for (std::size_t j = i + 1; j <= window.last; ++j) RunPairStep(context, a, i, j);
    }
}

void RunComparison(const std::vector<std::string>& entries, const ComparisonSettings& settings,
                   const PictureSource& source, const DecodeOptions& options,
                   const ComparisonProgress& progress, SortedStringList& duplicates) {
    std::unique_ptr<PictureSupply> pictures;
    if (options.mode == DecodeMode::kCached) {
        pictures = std::make_unique<CachedPictureSupply>(
            entries, settings, source, options.cacheBytes, options.threads, progress.waiting);
    } else {
        pictures = std::make_unique<DecodingPictureSupply>(entries, source);
    }
    const ComparisonContext context{entries, settings, *pictures, progress, duplicates};
    WindowWalk walk(entries, settings);
    std::size_t head = 0;
    while (walk.NextHead(&head)) {
        pictures->HeadReached(head);
        if (progress.headSelected) progress.headSelected(head);
        ComparisonWindow window;
        if (walk.FormWindow(&window)) {
            pictures->WindowStarted(window);
            CompareRange(context, window);
        }
    }
}

}  // namespace velmora
