#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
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
// decoded pictures, sized from each entry's size text. An entry stays cached
// until the run's head has passed it, since no later window reaches back.
//
// A window larger than the cache keeps its leading entries cached; the rest
// are decoded once per request, as the one-decode-per-pair run does, by the
// workers a few requests ahead of the run. A picture whose decoded size
// disagrees with its entry is never cached; it is decoded on each request.
//
// Requests arrive in the plain run's order and each answers with the same
// bitmap (or raises the same error) as decoding on the spot would, so the
// run's results, callbacks and point of failure stay those of the plain run.
// Errors of the workers travel to the requesting thread as data. Every worker
// is joined when the supply goes away, also while an error unwinds the run.
class CachedPictureSupply : public PictureSupply {
  public:
    CachedPictureSupply(const std::vector<std::string>& entries, const ComparisonSettings& settings,
                        PictureSource source, std::uint64_t cacheBytes, unsigned threads);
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

    void PlanWindows(const ComparisonSettings& settings);
    void FillCache();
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

    // Owned by the requesting thread.
    std::vector<std::size_t> needed_;           // entries some window compares, ascending
    std::vector<std::uint64_t> bytes_;          // their decoded size, 0 when unknown
    std::vector<std::shared_ptr<Job>> cached_;  // by position in needed_
    std::size_t evicted_ = 0;                   // positions before it are gone
    std::size_t filled_ = 0;                    // positions before it were handed to the cache
    std::uint64_t cachedBytes_ = 0;             // of the positions evicted_ to filled_
    std::size_t streamFrom_ = 0;                // the current window's first uncached entry
    std::unique_ptr<PictureRequestWalk> streamWalk_;
    std::deque<StreamRequest> stream_;
    std::size_t streamAhead_ = 2;
    std::shared_ptr<const Bitmap> held_[2];

    // Shared with the workers.
    std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable jobDone_;
    std::deque<std::shared_ptr<Job>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace velmora
