#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compare/ComparisonRun.h"

namespace velmora {

// Pictures for the comparison run, each decoded once while it is needed.
//
// The windows of a run follow from the list's keys alone, so the supply plans
// them when it is created and knows which entries will be compared, in the
// order of their first use (ascending index). Worker threads decode those
// entries ahead of the run into a cache that holds at most `cacheBytes` of
// decoded pictures, sized from each entry's size text: a run of consecutive
// planned entries, from the current window on as far as the room allows. An
// entry leaves the cache once the run's head has passed it, since no later
// window reaches back.
//
// A window larger than the cache keeps its last entries cached, which every
// row of the window and the windows after it need again; the others are
// decoded once per request, as the one-decode-per-pair run does, by the
// workers a few requests ahead of the run. Entries that only such a window
// streams are not decoded ahead into the cache. A picture whose decoded size
// exceeds what its entry promises is not kept; it is decoded on each request.
//
// A request waits for its worker rather than taking queued work on itself, so
// that a window can go on handling messages meanwhile; only when no worker
// thread could be started does the requesting thread decode the queue.
//
// Requests arrive in the plain run's order and each answers with the same
// bitmap (or raises the same error) as decoding on the spot would, so the
// run's results, callbacks and point of failure stay those of the plain run.
// Errors of the workers travel to the requesting thread as data. Every worker
// is joined when the supply goes away, also while an error unwinds the run.
class CachedPictureSupply : public PictureSupply {
  public:
    CachedPictureSupply(const std::vector<std::string>& entries, const ComparisonSettings& settings,
                        PictureSource source, std::uint64_t cacheBytes, unsigned threads,
                        std::function<void()> waiting = {});
    ~CachedPictureSupply() override;

    CachedPictureSupply(const CachedPictureSupply&) = delete;
    CachedPictureSupply& operator=(const CachedPictureSupply&) = delete;

    const Bitmap& Picture(Slot slot, std::size_t index) override;
    void HeadReached(std::size_t head) override;
    void WindowStarted(const ComparisonWindow& window) override;

  private:
    struct Job;
    struct StreamRequest {
        Slot slot;
        std::size_t index;
        std::shared_ptr<Job> job;
    };

    struct PlannedWindow {
        std::size_t first = 0;  // positions in needed_
        std::size_t end = 0;
        ComparisonWindow window;
    };

    void PlanWindows(const ComparisonSettings& settings);
    void PlanPrefetchLimits();
    // The position in needed_ of the first planned entry at or after `index`.
    std::size_t PositionFrom(std::size_t index) const;
    // The furthest end of a cached run starting at `from`, and the earliest
    // start of one ending at `to`, within the cache's room.
    std::size_t FurthestEnd(std::size_t from) const;
    std::size_t EarliestStart(std::size_t to) const;
    // Makes positions [from, to) the cached ones: drops the others, hands the
    // new ones to the workers.
    void CacheRange(std::size_t from, std::size_t to);
    void Drop(std::size_t from, std::size_t to);
    void Request(std::size_t from, std::size_t to);
    bool IsCached(std::size_t index) const;
    void TopUpStream();
    std::shared_ptr<Job> Submit(std::size_t index, bool keep, std::uint64_t bytes);
    void Cancel(const std::shared_ptr<Job>& job);
    // The job's bitmap once decoded (null when it was not kept); raises its error.
    std::shared_ptr<const Bitmap> Await(const std::shared_ptr<Job>& job);
    void Decode(Job& job);
    const Bitmap& DecodeHere(Slot slot, std::size_t index);
    const Bitmap& Hold(Slot slot, std::shared_ptr<const Bitmap> bitmap);
    void WorkerLoop();
    std::string PathOf(std::size_t index) const;

    const std::vector<std::string>& entries_;
    PictureSource source_;
    std::uint64_t cacheBytes_;
    std::function<void()> waiting_;

    // Owned by the requesting thread.
    std::vector<std::size_t> needed_;           // entries some window compares, ascending
    std::vector<std::uint64_t> bytesBefore_;    // decoded bytes of needed_[0 .. p), 0 when unknown
    std::vector<std::shared_ptr<Job>> cached_;  // by position in needed_
    std::vector<PlannedWindow> windows_;
    // While window k is the next to start, the cache reaches no further than
    // prefetchLimit_[k]: the first position that a later window larger than
    // the cache would only stream.
    std::vector<std::size_t> prefetchLimit_;
    std::size_t nextWindow_ = 0;
    std::size_t cachedFrom_ = 0;  // the cached positions are
    std::size_t cachedTo_ = 0;    // [cachedFrom_, cachedTo_)
    std::unique_ptr<PictureRequestWalk> streamWalk_;
    std::deque<StreamRequest> stream_;
    std::size_t streamAhead_ = 2;
    std::shared_ptr<const Bitmap> held_[2];

    // Shared with the workers.
    std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable jobDone_;
    std::deque<std::shared_ptr<Job>> streamQueue_;  // needed soonest: served first
    std::deque<std::shared_ptr<Job>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace velmora
