#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "signature/Bitmap.h"
#include "signature/ExifOrientation.h"
#include "signature/JpegDecoder.h"

// Thumbnails of many files, decoded at 1/8 on worker threads in the order the
// owner needs them: the owner says which files it shows (Want), most urgent
// first, whenever that changes; the workers decode those not yet done and
// drop the rest of an earlier wish. Finished thumbnails are kept up to a
// number, the least recently wanted going first; what a decode learnt of the
// file (its size, libjpeg's warnings, an error) is kept for every file.
//
// Commands and queries come from the owner's thread; the callback runs on a
// worker after each thumbnail and must only hand the news on.
namespace velmora {

struct ThumbnailState {
    bool known = false;  // decoded (or failed) at least once
    PictureSize full;    // the picture's own size, as shown (upright when the queue turns)
    int orientation = kUprightOrientation;  // the file's, when the queue turns pictures upright
    // libjpeg decoded it only with warnings (corrupt data, such as a
    // truncated file whose rest it filled with grey).
    bool damaged = false;
    std::string error;  // the decoder's message when it failed
    // What the owner's prepare function made of the 1/8 picture; null when
    // not (or no longer) held.
    std::shared_ptr<const void> image;
};

struct ThumbnailQueueOptions {
    // 0: one per core, at most 8, leaving one core to the owner.
    int workers = 0;
    // Thumbnails held at most.
    std::size_t keep = 4096;
    std::uint64_t maxBitmapBytes = kDefaultMaxBitmapBytes;
    // Runs on the worker: turns the 1/8 picture into what the owner draws.
    std::function<std::shared_ptr<const void>(const Bitmap& reduced, PictureSize full)> prepare;
};

class ThumbnailQueue {
  public:
    using ReadyCallback = std::function<void(std::size_t file)>;

    explicit ThumbnailQueue(ThumbnailQueueOptions options = {}, ReadyCallback onReady = {});
    // Waits for the decodes running; no callback comes after it.
    ~ThumbnailQueue();
    ThumbnailQueue(const ThumbnailQueue&) = delete;
    ThumbnailQueue& operator=(const ThumbnailQueue&) = delete;

    // The files, numbered by their place; forgets every thumbnail and wish.
    void SetFiles(std::vector<std::string> paths);
    // The files shown now, most urgent first; replaces the earlier wish.
    void Want(const std::vector<std::size_t>& files);
    ThumbnailState Get(std::size_t file) const;
    // The largest picture a decode may take (MaxPictureMegabytes), for later decodes.
    void SetPictureLimit(std::uint64_t bytes);
    // Whether later decodes turn pictures upright by their Exif orientation.
    void SetUpright(bool on);

    // Blocks until nothing wanted waits and no callback runs (tests and tools).
    void WaitUntilIdle() const;
    std::uint64_t Decodes() const;
    int Workers() const { return static_cast<int>(workers_.size()); }

  private:
    struct Slot {
        ThumbnailState state;
        bool busy = false;
        std::uint64_t lastWanted = 0;  // the wish it was last in, for eviction
    };

    void Work();
    // The next wanted file neither held nor being decoded; false for none.
    bool NextFile(std::size_t& file);
    void Evict();
    bool Idle() const;

    ReadyCallback onReady_;
    std::function<std::shared_ptr<const void>(const Bitmap&, PictureSize)> prepare_;
    std::size_t keep_;
    std::uint64_t maxBitmapBytes_;
    bool upright_ = false;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> paths_;
    std::vector<Slot> slots_;
    std::vector<std::size_t> wanted_;
    std::size_t wantedNext_ = 0;  // the wish's files before it are held or busy
    std::uint64_t wish_ = 0;
    std::uint64_t generation_ = 0;
    std::size_t held_ = 0;
    std::uint64_t decodes_ = 0;
    int running_ = 0;  // decodes and callbacks under way
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace velmora
