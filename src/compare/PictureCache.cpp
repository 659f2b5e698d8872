/*
 * Hands the comparison run its pictures while worker threads decode ahead of it. HeadReached and
 * WindowStarted move a cached range of plan positions; a window that range does not cover also
 * gets a walk over its requests, which feeds a short line of jobs. Picture numbers the run's
 * requests, and that number finds the job the walk made for the same request. Whatever has no
 * usable job is decoded on the spot.
 */
#include "compare/PictureCache.h"

#include <algorithm>
#include <utility>

#include "util/ThreadCount.h"

namespace velmora {
namespace {

// The picture memory left once the run's own pair has room: what the cache
// and the pictures decoded ahead share.
std::uint64_t AheadRoom(const CachePlan& plan, const DecodeOptions& options) {
    const std::uint64_t pair = plan.LargestPairBytes();
    // With a limit of 100 and a largest pair of 30, 70 is left. A pair above the limit gives 0, as
    // the unsigned subtraction would wrap.
    return options.pictureBytesLimit > pair ? options.pictureBytesLimit - pair : 0;
}

}  // namespace

// Member order matters here: the plan sizes the budget, and the budget's limit caps the policy.
CachedPictureSupply::CachedPictureSupply(const std::vector<PictureEntry>& entries,
                                         const ComparisonSettings& settings, PictureSource source,
                                         const DecodeOptions& options,
                                         std::function<void()> waiting, const DecidedPairs* decided)
    : entries_(entries),
      source_(std::move(source)),
      decided_(decided),
      cursors_(decided != nullptr ? std::optional<DecidedCursors>(std::in_place, *decided)
                                  : std::nullopt),
      plan_(entries, settings, decided),
      aheadMemory_(AheadRoom(plan_, options)),
      policy_(plan_, std::min(options.cacheBytes, aheadMemory_.Limit())),
      held_(entries, options.pictureBytesLimit),
      cached_(plan_.Size()) {
    const unsigned workers = static_cast<unsigned>(
        std::min<std::size_t>(WorkerThreadCount(options.threads), plan_.Size()));
    queue_ =
        std::make_unique<DecodeQueue>(source_, workers, std::move(waiting), options.maxBitmapBytes);
    // Two jobs per worker, so 3 workers look 6 requests ahead; with none the look-ahead is still
    // 2.
    aheadCount_ = std::max<std::size_t>(2, 2 * queue_->Workers());
    // The queue must exist by now, since moving the cache submits jobs.
    if (plan_.Size() != 0) MoveCache(policy_.First());
}

CachedPictureSupply::~CachedPictureSupply() = default;

std::string CachedPictureSupply::PathOf(std::size_t index) const {
    return std::string(entries_[index].path);
}

void CachedPictureSupply::MoveCache(CacheRange range) {
    if (range == cachedRange_) return;
    // Drops come before requests so that freed room can serve the new positions. Going from 10..20
    // to 15..25 (ends excluded) drops 10..15 and requests 20..25; the other two calls get empty
    // ranges, and jobs in 15..20 stay.
    Drop(cachedRange_.from, std::min(cachedRange_.to, range.from));
    Drop(std::max(cachedRange_.from, range.to), cachedRange_.to);
    Request(range.from, std::min(range.to, cachedRange_.from));
    Request(std::max(range.from, cachedRange_.to), range.to);
    cachedRange_ = range;
}

void CachedPictureSupply::Drop(std::size_t from, std::size_t to) {
    for (std::size_t position = from; position < to; ++position) {
        if (Job& job = cached_[position]) {
            queue_->Cancel(job);
            job.reset();
        }
    }
}

void CachedPictureSupply::Request(std::size_t from, std::size_t to) {
    for (std::size_t position = from; position < to; ++position) {
        // An entry of unknown size is not cached, nor one whose room is still
        // held by a picture decoded ahead or dropped; each is decoded on request.
        const std::uint64_t bytes = plan_.BytesAt(position);
        if (bytes == 0) continue;
        if (std::optional<PictureCharge> charge = aheadMemory_.TryTake(bytes)) {
            cached_[position] = queue_->Submit(PathOf(plan_.EntryAt(position)), std::move(*charge),
                                               DecodeQueue::Urgency::kLater);
        }
    }
}

// Tells only that the entry's position lies in the cached range. Its job may still be null where
// Request skipped it, so callers must check.
bool CachedPictureSupply::IsCached(std::size_t index) const {
    const std::size_t position = plan_.PositionFrom(index);
    return position < plan_.Size() && plan_.EntryAt(position) == index &&
           position >= cachedRange_.from && position < cachedRange_.to;
}

void CachedPictureSupply::HeadReached(std::size_t head) {
    held_.Release();
    MoveCache(policy_.AtHead(head, cachedRange_, nextWindow_));
}

void CachedPictureSupply::WindowStarted(const ComparisonWindow& window) {
    // Also restarts the request count, so that the run's numbers and the new walk's both begin at
    // 0.
    ClearAhead();
    // The run forms the windows it was planned with; any other window is
    // served by decoding on request.
    if (nextWindow_ >= plan_.Windows().size()) return;
    const std::size_t k = nextWindow_++;
    const CachePlan::Window& planned = plan_.Windows()[k];
    if (planned.window != window) return;
    // The range must be settled before the look-ahead starts, as TopUpAhead skips what the cache
    // covers.
    MoveCache(policy_.AtWindow(k));
    const bool asksNothing = decided_ != nullptr && decided_->AllDecidedNonMatches(window);
    if (!asksNothing && (planned.first < cachedRange_.from || planned.end > cachedRange_.to)) {
        aheadWalk_ =
            std::make_unique<PictureRequestWalk>(window, decided_, cursors_ ? &*cursors_ : nullptr);
        TopUpAhead();
    }
}

void CachedPictureSupply::ClearAhead() {
    for (const AheadRequest& ahead : ahead_) queue_->Cancel(ahead.job);
    ahead_.clear();
    aheadWalk_.reset();
    pendingAhead_.reset();
    walked_ = 0;
    requests_ = 0;
}

void CachedPictureSupply::TopUpAhead() {
    while (aheadWalk_ && ahead_.size() < aheadCount_) {
        if (!pendingAhead_) {
            PictureRequest request;
            if (!aheadWalk_->Next(&request)) {
                aheadWalk_.reset();
                return;
            }
            pendingAhead_ = AheadRequest{walked_++, request, nullptr};
        }
        const std::size_t index = pendingAhead_->request.index;
        const std::uint64_t bytes = ReducedPictureBytes(entries_[index]);
        // Requests the run has made already, or that the cache serves, need nothing.
        if (pendingAhead_->sequence < requests_ || IsCached(index) || bytes == 0) {
            pendingAhead_.reset();
            continue;
        }
        std::optional<PictureCharge> charge = aheadMemory_.TryTake(bytes);
        // No room until the run takes a picture decoded ahead or lets one go.
        if (!charge) return;
        pendingAhead_->job =
            queue_->Submit(PathOf(index), std::move(*charge), DecodeQueue::Urgency::kSoon);
        ahead_.push_back(std::move(*pendingAhead_));
        pendingAhead_.reset();
    }
}

const Bitmap& CachedPictureSupply::Picture(Slot slot, std::size_t index) {
    const std::size_t sequence = requests_++;
    held_.Prepare(slot, index);
    return held_.Hold(slot, index, Obtain(slot, index, sequence));
}

velmora::Picture CachedPictureSupply::Obtain(Slot slot, std::size_t index, std::size_t sequence) {
    if (IsCached(index)) {
        if (const Job& job = cached_[plan_.PositionFrom(index)]) {
            // An empty result falls through to a decode on this thread, which gives the picture or
            // raises its error.
            if (velmora::Picture picture = queue_->Await(job)) return picture;
        }
        return DecodeForRun(source_, PathOf(index));
    }
    // Jobs for requests the run has already passed are cancelled, leaving the front at this
    // request or a later one.
    while (!ahead_.empty() && ahead_.front().sequence < sequence) {
        queue_->Cancel(ahead_.front().job);
        ahead_.pop_front();
    }
    Job job;
    if (!ahead_.empty() && ahead_.front().sequence == sequence &&
        ahead_.front().request.slot == slot && ahead_.front().request.index == index) {
        job = std::move(ahead_.front().job);
        ahead_.pop_front();
    }
    // Refilled after the job is taken and before the wait, so workers have further requests to
    // decode while the run waits for this one.
    TopUpAhead();
    if (job) {
        if (velmora::Picture picture = queue_->Await(job)) return picture;
    }
    return DecodeForRun(source_, PathOf(index));
}

}  // namespace velmora
