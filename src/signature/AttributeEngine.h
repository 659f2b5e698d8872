#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "signature/JpegDecoder.h"
#include "signature/PixelSummary.h"
#include "signature/ScaledKey.h"
#include "util/RunStop.h"

// The attribute computation for a whole file list: the header reads, size
// probes and 1/8 decodes of upcoming entries run on worker threads, while the
// calling thread takes the results strictly in list order. The result is byte
// for byte the one a single thread gives.
namespace velmora {

// Why a file's entry was dropped, for a report to the user; the list is the
// same whatever the cause.
enum class DropCause {
    kNone,          // not dropped
    kUnreadable,    // cannot be opened: missing, no permission, not a regular file
    kUndecodable,   // not a JPEG file libjpeg accepts, or its data are broken
    kColorSpace,    // a CMYK or YCCK picture
    kTooManyScans,  // more scans than the decoder takes
    kTooLarge,      // its decode would pass the memory limit
};

// The image attribute of one file as the attribute command learns it: the
// size from GetPictureSize and the signature from ComputeColorSignature; a
// picture whose signature cannot be computed gets 0 by 0.
struct PictureAttribute {
    int width = 0;
    int height = 0;
    int signature = 0;
    DropCause cause = DropCause::kNone;  // set when width and height are 0
    // Decoded with libjpeg's warnings (data cut short or corrupt): kept for
    // the list all the same.
    bool warned = false;
    // Computed from the same reduced picture when the run asks for keys.
    ScaledKey key{};
    // Computed from the same reduced picture when the run asks for summaries.
    PixelSummary summary{};
    // The reduced picture itself, when the run keeps pictures and it found room.
    std::shared_ptr<const Bitmap> reduced{};

    // An entry whose attribute has width and height 0 is dropped from the list.
    bool Dropped() const { return width == 0 && height == 0; }
    bool operator==(const PictureAttribute&) const = default;
};

// The attribute of the file `path`, decoded within `maxBitmapBytes`
// (signature/JpegDecoder.h). Never raises: every error of the file gives 0 by
// 0, with the cause.
// With `withKey`, the attribute also carries the picture's ScaledKey; with
// `withSummary`, its PixelSummary; with `kept`, its reduced picture while
// `kept` has room for it.
PictureAttribute ComputePictureAttribute(const std::string& path,
                                         std::uint64_t maxBitmapBytes = kDefaultMaxBitmapBytes,
                                         bool withKey = false, bool withSummary = false,
                                         ReducedPictures* kept = nullptr);

// How a run computes the attributes: on `threads` workers (0: one per core;
// 1: on the calling thread alone), each decode within `maxBitmapBytes` (the
// MaxPictureMegabytes setting). A thread count alone stands for the options
// with the decoder's default limit.
struct AttributeOptions {
    AttributeOptions(unsigned threadCount = 0, std::uint64_t bitmapBytes = kDefaultMaxBitmapBytes)
        : threads(threadCount), maxBitmapBytes(bitmapBytes) {}
    unsigned threads;
    std::uint64_t maxBitmapBytes;
    // When given, each computed attribute carries its picture's ScaledKey,
    // and AttributeEntries keeps the key of each entry it keeps here, by path.
    ScaledKeys* keys = nullptr;
    // Each computed attribute carries its picture's PixelSummary.
    bool summaries = false;
    // When given, AttributeEntries keeps here the reduced picture of each
    // entry it keeps, within the pictures' budget.
    ReducedPictures* pictures = nullptr;
    // The entries are a few of their folders' files (those that changed
    // since a run over them): a store finds each one's row by itself rather
    // than reading its folders' rows.
    bool fewOfTheirFolders = false;
    // The rows the run computed stay pending in the store for its caller's
    // Flush (which may run beside other work) instead of being written at its
    // end; whether the store still works after that Flush is then the
    // caller's to check.
    bool leaveWritesPending = false;
    // Given each PixelSummary AttributeEntriesWith computes and stores (not
    // one the store already held), with the entry's index, on the calling
    // thread.
    std::function<void(std::size_t index, const PixelSummary& summary)> summaryComputed;
};

// Whether the attribute is one that the file's bytes decide, the same on
// every read of them: a picture decoded without warnings, or a drop for what
// the file holds (not for a failed read or for memory). Only such an
// attribute may be remembered for the file.
bool DecidedByTheFile(const PictureAttribute& attribute);

// What each entry costs to compute (by index, one for each entry; its file's
// bytes) and the running sum of the costs of the entries computed so far,
// which grows on whichever thread computed them, also ahead of the delivery
// in order. An entry whose attribute is known adds nothing.
struct AttributeCosts {
    std::span<const std::uint64_t> cost;
    std::atomic<std::uint64_t>* done = nullptr;

    void Add(std::size_t index) const {
        if (done != nullptr && index < cost.size()) done->fetch_add(cost[index]);
    }
};

// Receives each file's attribute, on the calling thread, in list order.
// Returning false stops the run; no further result is delivered.
using AttributeSink = std::function<bool(std::size_t index, const PictureAttribute& attribute)>;

// Computes the attribute of every path with `options` and hands them to `sink` in order, index 0
// first. Workers run at most a bounded number of entries ahead of the sink.
// `paths[i]` must stay unchanged until the result of entry i has been
// delivered; entries after it are read by the workers meanwhile.
//
// `waiting` (optional) is called on the calling thread, about every 50 ms,
// while the next result in order is still being computed, so that a window
// can keep handling its messages.
//
// When the sink or `waiting` raises, the workers are stopped and joined
// before the exception leaves this function; so they are on every other way
// out.
//
// `stop` (optional) is looked at before each entry and, while a result is
// awaited, at least every 50 ms; once it is requested RunStopped leaves at
// once. A worker still inside a decode then finishes it in the background
// and its result is dropped; no worker reads `paths` after the return. With
// `stop` given, even a single worker runs on a thread of its own.
//
// An entry whose attribute `known` holds (by index, when not empty) is not
// computed: the workers take the others, and the sink gets every entry in
// order, each known one as soon as the entries before it are delivered.
//
// `costs` (optional) meters the work as it is done.
void ComputeAttributes(std::span<const std::string> paths, const AttributeOptions& options,
                       const AttributeSink& sink, const std::function<void()>& waiting = {},
                       const RunStop* stop = nullptr,
                       std::span<const std::optional<PictureAttribute>> known = {},
                       const AttributeCosts* costs = nullptr);

// Called before each entry is worked on, with the index that entry has in the
// list after the drops so far, and with worker threads again while it waits.
using AttributeProgress = std::function<void(std::size_t index)>;

// Told of each dropped entry, on the calling thread, in list order.
using AttributeDropReport = std::function<void(const std::string& path, DropCause cause)>;

// The attribute command's work on a list of plain entries (file paths): each
// entry whose picture can be read becomes its attributed entry
// ("WWWWxHHHH:SSSSS?path"), every other one is dropped, and `dropped` (when
// given) is told of it; the order stays. The list is rewritten in place. If
// `progress` raises, the exception leaves the list as far as it got: the
// entries before the current one rewritten or dropped, the current one and
// the rest unchanged; so does RunStopped once `stop` is requested.
//
// With `remembered`, the entries whose attribute it knows are not computed
// again; the list, the progress and the drop reports stay the same.
// `costs` (optional) meters the work as ComputeAttributes does.
struct RememberedAttributes {
    // By entry index; empty, or one for each entry.
    std::vector<std::optional<PictureAttribute>> known;
    // Each attribute the run computed, with the entry's index and text, on the
    // calling thread in list order.
    std::function<void(std::size_t index, const std::string& entry,
                       const PictureAttribute& attribute)>
        computed;
};
void AttributeEntries(std::vector<std::string>& entries, const AttributeOptions& options,
                      const AttributeProgress& progress = {},
                      const AttributeDropReport& dropped = {}, const RunStop* stop = nullptr,
                      const RememberedAttributes* remembered = nullptr,
                      const AttributeCosts* costs = nullptr);

// The same on a copy: the new list.
std::vector<std::string> AttributedEntries(std::vector<std::string> entries,
                                           const AttributeOptions& options,
                                           const AttributeProgress& progress = {});

}  // namespace velmora
