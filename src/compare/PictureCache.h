#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compare/CachePlan.h"
#include "compare/ComparisonPlan.h"
#include "compare/DecodeQueue.h"
#include "compare/PictureMemory.h"
#include "compare/PictureSupply.h"

namespace velmora {

// Pictures for the comparison run, each decoded once while it is needed.
//
// The windows of a run follow from the list's keys alone, so the supply plans
// them when it is created (CachePlan) and worker threads (DecodeQueue) decode
// the planned entries ahead of the run into a cache whose content CachePolicy
// chooses within `cacheBytes`. The entries of a window larger than the cache
// are decoded once per request, as the one-decode-per-pair run does, by the
// workers a few requests ahead of the run, following the window's request
// order. A picture whose decoded size exceeds what its entry promises is
// neither kept nor handed over ahead; it is decoded on each request.
//
// Every decoded picture the supply holds stays within `pictureBytesLimit`:
// room for the run's own pair (the two largest promised pictures) is kept
// free; the rest bounds the pictures decoded ahead, of which the cache takes
// at most `cacheBytes`, at the start of each window, and the window's
// requests what is left. A picture that finds no room is decoded on request.
//
// A request waits for its worker rather than taking queued work on itself, so
// that a window can go on handling messages meanwhile; only when no worker
// thread could be started does the requesting thread decode the queue.
//
// With `decided` pairs, the plan and the look-ahead follow the requests that
// the run makes (PictureRequestWalk): no picture is decoded ahead that only
// decided pairs need.
//
// Each request answers with the same bitmap (or raises the same error) as
// decoding on the spot would, so the run's results, callbacks and point of
// failure stay those of the plain run.
class CachedPictureSupply : public PictureSupply {
  public:
    CachedPictureSupply(const std::vector<PictureEntry>& entries,
                        const ComparisonSettings& settings, PictureSource source,
                        const DecodeOptions& options, std::function<void()> waiting = {},
                        const DecidedPairs* decided = nullptr);
    ~CachedPictureSupply() override;

    CachedPictureSupply(const CachedPictureSupply&) = delete;
    CachedPictureSupply& operator=(const CachedPictureSupply&) = delete;

    const Bitmap& Picture(Slot slot, std::size_t index) override;
    void HeadReached(std::size_t head) override;
    void WindowStarted(const ComparisonWindow& window) override;

  private:
    using Job = std::shared_ptr<DecodeQueue::Job>;
    // The request of the current window at `sequence` (counted from 0).
    struct AheadRequest {
        std::size_t sequence = 0;
        PictureRequest request;
        Job job;
    };

    velmora::Picture Obtain(Slot slot, std::size_t index, std::size_t sequence);
    // Makes `range` the cached positions: drops the others, hands the new
    // ones to the workers.
    void MoveCache(CacheRange range);
    void Drop(std::size_t from, std::size_t to);
    void Request(std::size_t from, std::size_t to);
    bool IsCached(std::size_t index) const;
    void ClearAhead();
    void TopUpAhead();
    std::string PathOf(std::size_t index) const;

    const std::vector<PictureEntry>& entries_;
    PictureSource source_;
    const DecidedPairs* decided_;
    std::optional<DecidedCursors> cursors_;  // over decided_, for the look-ahead's walks
    CachePlan plan_;
    PictureBudget aheadMemory_;
    CachePolicy policy_;
    HeldPair held_;

    std::vector<Job> cached_;  // by position in the plan
    CacheRange cachedRange_;
    std::size_t nextWindow_ = 0;

    // The current window's requests decoded ahead of the run.
    std::unique_ptr<PictureRequestWalk> aheadWalk_;
    std::optional<AheadRequest> pendingAhead_;  // walked, not yet handed over
    std::deque<AheadRequest> ahead_;
    std::size_t walked_ = 0;    // requests aheadWalk_ has given
    std::size_t requests_ = 0;  // requests the run has made
    std::size_t aheadCount_ = 2;

    std::unique_ptr<DecodeQueue> queue_;  // last: its workers stop first
};

}  // namespace velmora
