#include "compare/PictureCache.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <exception>
#include <limits>
#include <system_error>

#include "filelist/ListEntry.h"

namespace velmora {
namespace {

// The bytes of the reduced picture that an entry's size text promises
// (ceil(W/8) by ceil(H/8) pixels), or 0 when the text is no "WxH".
std::uint64_t ReducedPictureBytes(std::string_view entry) {
    const std::string_view size = EntrySize(entry);
    const std::size_t cross = size.find('x');
    if (cross == std::string_view::npos) return 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    const auto parse = [](std::string_view text, std::uint64_t* value) {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
        return !text.empty() && error == std::errc() && end == text.data() + text.size() &&
               *value > 0 && *value <= 0xFFFFFFu;
    };
    if (!parse(size.substr(0, cross), &width) || !parse(size.substr(cross + 1), &height)) return 0;
    return ((width + 7) / 8) * ((height + 7) / 8) * sizeof(std::uint32_t);
}

}  // namespace

struct CachedPictureSupply::Job {
    enum class State { kQueued, kRunning, kDone, kCancelled };

    std::string path;
    bool keep = false;            // a cached picture, rather than one handed over once
    std::uint64_t keepBytes = 0;  // a cached picture larger than this is not kept

    // Guarded by the supply's mutex.
    State state = State::kQueued;
    std::shared_ptr<const Bitmap> bitmap;
    std::exception_ptr error;
};

CachedPictureSupply::CachedPictureSupply(const std::vector<std::string>& entries,
                                         const ComparisonSettings& settings, PictureSource source,
                                         std::uint64_t cacheBytes, unsigned threads,
                                         std::function<void()> waiting)
    : entries_(entries),
      source_(std::move(source)),
      cacheBytes_(cacheBytes),
      waiting_(std::move(waiting)) {
    PlanWindows(settings);
    bytesBefore_.reserve(needed_.size() + 1);
    bytesBefore_.push_back(0);
    for (const std::size_t index : needed_) {
        bytesBefore_.push_back(bytesBefore_.back() + ReducedPictureBytes(entries_[index]));
    }
    cached_.resize(needed_.size());
    PlanPrefetchLimits();

    if (needed_.empty()) return;
    unsigned count = threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
    count = static_cast<unsigned>(std::min<std::size_t>(count, needed_.size()));
    streamAhead_ = std::max<std::size_t>(2, 2 * static_cast<std::size_t>(count));
    try {
        for (unsigned i = 0; i < count; ++i) workers_.emplace_back([this] { WorkerLoop(); });
    } catch (const std::system_error&) {
        // Fewer workers: the requesting thread decodes whatever no worker has taken.
    }
    CacheRange(0, std::min(FurthestEnd(0), prefetchLimit_[0]));
}

CachedPictureSupply::~CachedPictureSupply() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        streamQueue_.clear();
        queue_.clear();
    }
    workAvailable_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void CachedPictureSupply::PlanWindows(const ComparisonSettings& settings) {
    WindowWalk walk(entries_, settings);
    std::size_t covered = 0;  // entries before it are planned
    std::size_t head = 0;
    try {
        while (walk.NextHead(&head)) {
            ComparisonWindow window;
            if (!walk.FormWindow(&window)) continue;
            const std::size_t from = std::max(covered, std::min(window.first, window.split));
            for (std::size_t index = from; index <= window.last; ++index) needed_.push_back(index);
            covered = std::max(covered, window.last + 1);
            windows_.push_back(PlannedWindow{0, 0, window});
        }
    } catch (const std::exception&) {
        // The run meets the same error at the same head; nothing after it is needed.
    }
    for (PlannedWindow& planned : windows_) {
        planned.first = PositionFrom(std::min(planned.window.first, planned.window.split));
        planned.end = PositionFrom(planned.window.last) + 1;
    }
}

void CachedPictureSupply::PlanPrefetchLimits() {
    prefetchLimit_.assign(windows_.size() + 1, needed_.size());
    for (std::size_t k = windows_.size(); k-- > 0;) {
        std::size_t limit = prefetchLimit_[k + 1];
        const PlannedWindow& planned = windows_[k];
        if (bytesBefore_[planned.end] - bytesBefore_[planned.first] > cacheBytes_) {
            // Earlier windows need the entries before `gap`; the window itself
            // caches only those from EarliestStart on.
            const std::size_t gap = std::max(k > 0 ? windows_[k - 1].end : 0, planned.first);
            if (gap < EarliestStart(planned.end)) limit = std::min(limit, gap);
        }
        prefetchLimit_[k] = limit;
    }
}

std::string CachedPictureSupply::PathOf(std::size_t index) const {
    return std::string(EntryPath(entries_[index]));
}

std::size_t CachedPictureSupply::PositionFrom(std::size_t index) const {
    return static_cast<std::size_t>(std::lower_bound(needed_.begin(), needed_.end(), index) -
                                    needed_.begin());
}

std::size_t CachedPictureSupply::FurthestEnd(std::size_t from) const {
    const std::uint64_t start = bytesBefore_[from];
    const std::uint64_t limit = cacheBytes_ > std::numeric_limits<std::uint64_t>::max() - start
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : start + cacheBytes_;
    const auto end = std::upper_bound(bytesBefore_.begin() + static_cast<std::ptrdiff_t>(from),
                                      bytesBefore_.end(), limit);
    return static_cast<std::size_t>(end - bytesBefore_.begin()) - 1;
}

std::size_t CachedPictureSupply::EarliestStart(std::size_t to) const {
    const std::uint64_t end = bytesBefore_[to];
    const std::uint64_t lowest = end > cacheBytes_ ? end - cacheBytes_ : 0;
    return static_cast<std::size_t>(
        std::lower_bound(bytesBefore_.begin(),
                         bytesBefore_.begin() + static_cast<std::ptrdiff_t>(to), lowest) -
        bytesBefore_.begin());
}

void CachedPictureSupply::CacheRange(std::size_t from, std::size_t to) {
    Drop(cachedFrom_, std::min(cachedTo_, from));
    Drop(std::max(cachedFrom_, to), cachedTo_);
    Request(from, std::min(to, cachedFrom_));
    Request(std::max(from, cachedTo_), to);
    cachedFrom_ = from;
    cachedTo_ = to;
}

void CachedPictureSupply::Drop(std::size_t from, std::size_t to) {
    for (std::size_t position = from; position < to; ++position) {
        if (std::shared_ptr<Job>& job = cached_[position]) {
            Cancel(job);
            job.reset();
        }
    }
}

void CachedPictureSupply::Request(std::size_t from, std::size_t to) {
    for (std::size_t position = from; position < to; ++position) {
        const std::uint64_t bytes = bytesBefore_[position + 1] - bytesBefore_[position];
        // An entry of unknown size is not cached; it is decoded on request.
        if (bytes != 0) cached_[position] = Submit(needed_[position], true, bytes);
    }
}

bool CachedPictureSupply::IsCached(std::size_t index) const {
    const std::size_t position = PositionFrom(index);
    return position < needed_.size() && needed_[position] == index && position >= cachedFrom_ &&
           position < cachedTo_;
}

std::shared_ptr<CachedPictureSupply::Job> CachedPictureSupply::Submit(std::size_t index, bool keep,
                                                                      std::uint64_t bytes) {
    auto job = std::make_shared<Job>();
    job->path = PathOf(index);
    job->keep = keep;
    job->keepBytes = bytes;
    {
        std::lock_guard lock(mutex_);
        (keep ? queue_ : streamQueue_).push_back(job);
    }
    workAvailable_.notify_one();
    return job;
}

void CachedPictureSupply::Cancel(const std::shared_ptr<Job>& job) {
    std::lock_guard lock(mutex_);
    if (job->state == Job::State::kQueued) job->state = Job::State::kCancelled;
}

void CachedPictureSupply::HeadReached(std::size_t head) {
    const std::size_t from = std::max(cachedFrom_, PositionFrom(head));
    const std::size_t to = std::min(FurthestEnd(from), std::max(from, prefetchLimit_[nextWindow_]));
    if (from != cachedFrom_ || to != cachedTo_) CacheRange(from, to);
}

void CachedPictureSupply::WindowStarted(const ComparisonWindow& window) {
    for (const StreamRequest& request : stream_) Cancel(request.job);
    stream_.clear();
    streamWalk_.reset();

    // The run forms the windows it was planned with; any other window is
    // served by decoding on request.
    if (nextWindow_ >= windows_.size()) return;
    const PlannedWindow& planned = windows_[nextWindow_++];
    if (planned.window.first != window.first || planned.window.split != window.split ||
        planned.window.last != window.last) {
        return;
    }
    const std::size_t first = planned.first;
    const std::size_t end = planned.end;
    if (bytesBefore_[end] - bytesBefore_[first] <= cacheBytes_) {
        CacheRange(first, std::min(FurthestEnd(first), std::max(end, prefetchLimit_[nextWindow_])));
    } else {
        // Keep the window's last entries: each row of it needs them, and so
        // do the windows after it.
        CacheRange(EarliestStart(end), end);
    }
    if (first < cachedFrom_ || end > cachedTo_) {
        streamWalk_ = std::make_unique<PictureRequestWalk>(window);
        TopUpStream();
    }
}

void CachedPictureSupply::TopUpStream() {
    if (!streamWalk_) return;
    Slot slot = Slot::kA;
    std::size_t index = 0;
    while (stream_.size() < streamAhead_ && streamWalk_->Next(&slot, &index)) {
        if (!IsCached(index)) stream_.push_back({slot, index, Submit(index, false, 0)});
    }
}

const Bitmap& CachedPictureSupply::Picture(Slot slot, std::size_t index) {
    if (IsCached(index)) {
        if (const std::shared_ptr<Job>& job = cached_[PositionFrom(index)]) {
            if (std::shared_ptr<const Bitmap> bitmap = Await(job)) {
                return Hold(slot, std::move(bitmap));
            }
        }
        return DecodeHere(slot, index);
    }
    if (!stream_.empty() && stream_.front().index == index && stream_.front().slot == slot) {
        const std::shared_ptr<Job> job = std::move(stream_.front().job);
        stream_.pop_front();
        TopUpStream();
        if (std::shared_ptr<const Bitmap> bitmap = Await(job)) return Hold(slot, std::move(bitmap));
    }
    return DecodeHere(slot, index);
}

std::shared_ptr<const Bitmap> CachedPictureSupply::Await(const std::shared_ptr<Job>& job) {
    std::unique_lock lock(mutex_);
    if (job->state == Job::State::kQueued && workers_.empty()) {
        job->state = Job::State::kRunning;
        lock.unlock();
        Decode(*job);
        lock.lock();
    }
    const auto done = [&] { return job->state == Job::State::kDone; };
    if (waiting_) {
        while (!jobDone_.wait_for(lock, std::chrono::milliseconds(50), done)) {
            lock.unlock();
            waiting_();
            lock.lock();
        }
    } else {
        jobDone_.wait(lock, done);
    }
    if (job->error) std::rethrow_exception(job->error);
    return job->bitmap;
}

void CachedPictureSupply::Decode(Job& job) {
    auto bitmap = std::make_shared<Bitmap>();
    std::exception_ptr error;
    try {
        source_(job.path, *bitmap);
    } catch (...) {
        error = std::current_exception();
    }
    if (error || (job.keep && bitmap->ByteSize() > job.keepBytes)) bitmap.reset();
    {
        std::lock_guard lock(mutex_);
        job.bitmap = std::move(bitmap);
        job.error = error;
        job.state = Job::State::kDone;
    }
    jobDone_.notify_all();
}

const Bitmap& CachedPictureSupply::DecodeHere(Slot slot, std::size_t index) {
    auto bitmap = std::make_shared<Bitmap>();
    source_(PathOf(index), *bitmap);
    return Hold(slot, std::move(bitmap));
}

const Bitmap& CachedPictureSupply::Hold(Slot slot, std::shared_ptr<const Bitmap> bitmap) {
    std::shared_ptr<const Bitmap>& held = held_[slot == Slot::kA ? 0 : 1];
    held = std::move(bitmap);
    return *held;
}

void CachedPictureSupply::WorkerLoop() {
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            workAvailable_.wait(
                lock, [&] { return stopping_ || !streamQueue_.empty() || !queue_.empty(); });
            if (stopping_) return;
            std::deque<std::shared_ptr<Job>>& next = streamQueue_.empty() ? queue_ : streamQueue_;
            job = std::move(next.front());
            next.pop_front();
            if (job->state != Job::State::kQueued) continue;
            job->state = Job::State::kRunning;
        }
        Decode(*job);
    }
}

}  // namespace velmora
