#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "compare/ComparisonPlan.h"
#include "settings/Settings.h"
#include "signature/Bitmap.h"
#include "signature/JpegDecoder.h"

namespace velmora {

// Loads the reduced picture of the file `path` into `bitmap`, raising an error
// when it cannot. In the cached mode it is called from worker threads, several
// at a time.
using PictureSource = std::function<void(const std::string& path, Bitmap& bitmap)>;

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
    // Decoding threads of the cached mode; 0 means one per core available.
    unsigned threads = 0;
    // The most that all decoded pictures the run holds take together: its
    // pair, the cache and the pictures decoded ahead. A pair that does not fit
    // ends the run with a DecodeError. The MaxPictureMegabytes setting, as
    // is `maxBitmapBytes`.
    std::uint64_t pictureBytesLimit = kDefaultMaxBitmapBytes;
    // The decoder's limit for each picture (signature/JpegDecoder.h).
    std::uint64_t maxBitmapBytes = kDefaultMaxBitmapBytes;
};

// Where the pictures of a window's entries come from. The run asks in the
// order of PictureRequestWalk.
class PictureSupply {
  public:
    using Slot = PictureSlot;

    virtual ~PictureSupply() = default;
    // The reduced picture of entry `index`, valid until the next call for the
    // same slot; a call for A starts a new row and ends B's picture too.
    // Raises the picture source's error, or DecodeError when the picture does
    // not fit the supply's memory beside the row's A.
    virtual const Bitmap& Picture(Slot slot, std::size_t index) = 0;
    // The run has moved to head `head`: no entry before it is needed again,
    // nor any picture handed out before.
    virtual void HeadReached(std::size_t /*head*/) {}
    // The run is about to compare `window`.
    virtual void WindowStarted(const ComparisonWindow& /*window*/) {}
};

}  // namespace velmora
