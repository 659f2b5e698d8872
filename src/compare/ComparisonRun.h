#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/Settings.h"
#include "signature/Bitmap.h"
#include "util/TextOrder.h"

// The comparison run: walks the sorted file list in windows of entries whose
// keys lie close together and compares the pairs of each window that no
// earlier window covered, collecting the records of matching pairs.
namespace velmora {

struct ComparisonSettings {
    std::int32_t sameColor = kDefaultSameColor;
    std::int32_t sameWindow = kDefaultSameWindow;
    std::int32_t diffColorVol = kDefaultDiffColorVol;
};

// Loads the reduced picture of the file `path` into `bitmap`, raising an error
// when it cannot. In the cached mode it is called from worker threads, several
// at a time.
using PictureSource = std::function<void(const std::string& path, Bitmap& bitmap)>;

// Called on the thread that runs the comparison, in the run's order.
struct ComparisonProgress {
    // A new head entry: before its window is formed.
    std::function<void(std::size_t head)> headSelected;
    // The pair (i, j), once both pictures are at hand and before they are judged.
    std::function<void(std::size_t i, std::size_t j)> pairStep;
    // In the cached mode, while the run waits for a picture that a worker is
    // still decoding: about every 50 ms, so that a window can handle messages.
    std::function<void()> waiting;
};

enum class DecodeMode {
    // Picture A once per row of a window, picture B once per pair.
    kOncePerPair,
    // Each picture of a window once, from a memory-bounded cache that worker
    // threads fill ahead of the comparison.
    kCached,
};

struct DecodeOptions {
    DecodeMode mode = DecodeMode::kCached;
    // The most the cache holds in decoded pictures.
    std::uint64_t cacheBytes = static_cast<std::uint64_t>(kDefaultPictureCacheMegabytes) << 20;
    // Decoding threads of the cached mode; 0 means one per processor.
    unsigned threads = 0;
};

// The key that ends the window of `headEntry`: its size text, ":", and the
// signature plus sameColor × sameWindow, zero-padded to 5 after its sign.
// Raises ConversionError when the entry holds no signature.
std::string BoundKey(std::string_view headEntry, const ComparisonSettings& settings);

// One window handed to CompareRange: entries first to last; those before
// split were compared with each other by an earlier window.
struct ComparisonWindow {
    std::size_t first = 0;
    std::size_t split = 0;
    std::size_t last = 0;
};

// The run's walk over the list, without comparing: head, split and scan.
class WindowWalk {
  public:
    explicit WindowWalk(const std::vector<std::string>& entries, ComparisonSettings settings)
        : entries_(entries), settings_(settings) {}

    // The next head, or false when the walk is over.
    bool NextHead(std::size_t* head) const;
    // Forms the current head's window and moves on to the next head. Returns
    // false when the window holds a single entry. Raises ConversionError.
    bool FormWindow(ComparisonWindow* window);

  private:
    void AdvanceHead();

    const std::vector<std::string>& entries_;
    ComparisonSettings settings_;
    std::size_t head_ = 0;
    std::size_t split_ = 0;
    std::size_t scan_ = 0;
};

// Where the pictures of a window's entries come from.
class PictureSupply {
  public:
    // A is held for a row of pairs, B changes with every pair.
    enum class Slot { kA, kB };

    virtual ~PictureSupply() = default;
    // The reduced picture of entry `index`, valid until the next call for the
    // same slot. Raises the picture source's error.
    virtual const Bitmap& Picture(Slot slot, std::size_t index) = 0;
    // The run has moved to head `head`: no entry before it is needed again.
    virtual void HeadReached(std::size_t /*head*/) {}
    // The run is about to compare `window`.
    virtual void WindowStarted(const ComparisonWindow& /*window*/) {}
};

// The order in which CompareRange asks for pictures: first stage, old entries
// against new ones, then second stage, new entries among themselves; within a
// stage row by row, the row's A first and then its B's.
class PictureRequestWalk {
  public:
    explicit PictureRequestWalk(const ComparisonWindow& window);
    // The next request, or false when the window asks for no more.
    bool Next(PictureSupply::Slot* slot, std::size_t* index);

  private:
    ComparisonWindow window_;
    bool secondStage_ = false;
    std::size_t row_ = 0;
    std::size_t column_ = 0;
    bool rowStarted_ = false;
};

// Everything one run works with.
struct ComparisonContext {
    const std::vector<std::string>& entries;
    ComparisonSettings settings;
    PictureSupply& pictures;
    const ComparisonProgress& progress;
    SortedStringList& duplicates;
};

// Compares the pairs of `window` that no earlier window covered and adds the
// record of each matching pair to the duplicates; a pair whose two entries
// name one file is never recorded. Errors escape with the records found so far kept.
void CompareRange(const ComparisonContext& context, const ComparisonWindow& window);

// The whole run over the sorted `entries`. An error (a picture that cannot be
// decoded, an entry without a signature, a file whose size cannot be taken)
// ends it there; the records found before stay in `duplicates`, which the run
// does not empty.
void RunComparison(const std::vector<std::string>& entries, const ComparisonSettings& settings,
                   const PictureSource& source, const DecodeOptions& options,
                   const ComparisonProgress& progress, SortedStringList& duplicates);

}  // namespace velmora
