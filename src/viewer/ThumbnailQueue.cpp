/*
 * Runs a pool of worker threads that take file numbers from the current wish, decode outside the
 * lock and store the result in the file's slot. One mutex guards the slots, the wish and the
 * counters, and one condition variable serves both workers waiting for files and WaitUntilIdle.
 * SetFiles comes first, since Want drops numbers that have no slot. A decode that outlives its set
 * of files is recognised by generation_ and thrown away.
 */
#include "viewer/ThumbnailQueue.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <utility>

namespace velmora {

ThumbnailQueue::ThumbnailQueue(ThumbnailQueueOptions options, ReadyCallback onReady)
    : onReady_(std::move(onReady)),
      prepare_(std::move(options.prepare)),
      keep_(std::max<std::size_t>(1, options.keep)),
      maxBitmapBytes_(options.maxBitmapBytes) {
    int workers = options.workers;
    if (workers <= 0) {
        const int cores = static_cast<int>(std::thread::hardware_concurrency());
        // hardware_concurrency may return 0 when the count is unknown; the clamp then still gives
        // one worker. Four cores give 3 workers, sixteen give 8.
        workers = std::clamp(cores - 1, 1, 8);
    }
    // The threads start in the body, when the members they use are already initialised.
    for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
}

ThumbnailQueue::~ThumbnailQueue() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so a worker cannot test the flag, miss the notification and then
        // sleep through the join below.
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void ThumbnailQueue::SetFiles(std::vector<std::string> paths) {
    {
        std::lock_guard lock(mutex_);
        paths_ = std::move(paths);
        slots_.assign(paths_.size(), Slot());
        wanted_.clear();
        wantedNext_ = 0;
        held_ = 0;
        // Decodes under way carry the old number and drop their results. running_ is left alone,
        // as those workers still count themselves out.
        ++generation_;
    }
    changed_.notify_all();
}

void ThumbnailQueue::Want(const std::vector<std::size_t>& files) {
    {
        std::lock_guard lock(mutex_);
        ++wish_;
        wanted_.clear();
        for (const std::size_t file : files) {
            if (file >= slots_.size()) continue;
            // The stamp marks the file as part of the newest wish, which Evict spares; older
            // stamps give the order of eviction.
            slots_[file].lastWanted = wish_;
            wanted_.push_back(file);
        }
        wantedNext_ = 0;
    }
    changed_.notify_all();
}

ThumbnailState ThumbnailQueue::Get(std::size_t file) const {
    std::lock_guard lock(mutex_);
    if (file >= slots_.size()) return {};
    return slots_[file].state;
}

void ThumbnailQueue::SetPictureLimit(std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    maxBitmapBytes_ = bytes;
}

bool ThumbnailQueue::NextFile(std::size_t& file) {
    while (wantedNext_ < wanted_.size()) {
        const std::size_t candidate = wanted_[wantedNext_];
        const Slot& slot = slots_[candidate];
        // An evicted thumbnail is known but has neither image nor error, so it is decoded again
        // when wanted. A failed file is not retried, and without a prepare function one decode is
        // enough.
        const bool done = slot.state.known &&
                          (slot.state.image != nullptr || !slot.state.error.empty() || !prepare_);
        if (!slot.busy && !done) {
            file = candidate;
            ++wantedNext_;
            return true;
        }
        ++wantedNext_;
    }
    return false;
}

void ThumbnailQueue::Evict() {
    if (held_ <= keep_) return;
    // The least recently wanted first; those of the current wish stay.
    std::vector<std::size_t> heldFiles;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i].state.image != nullptr && slots_[i].lastWanted != wish_)
            heldFiles.push_back(i);
    }
    std::sort(heldFiles.begin(), heldFiles.end(), [this](std::size_t a, std::size_t b) {
        return slots_[a].lastWanted < slots_[b].lastWanted;
    });
    // Down to nine tenths, so that eviction runs once per many thumbnails.
    const std::size_t target = keep_ - keep_ / 10;
    for (const std::size_t i : heldFiles) {
        if (held_ <= target) break;
        slots_[i].state.image.reset();
        --held_;
    }
}

bool ThumbnailQueue::Idle() const {
    // Files being decoded have already been passed by wantedNext_, so only this counter shows
    // them.
    if (running_ > 0) return false;
    for (std::size_t i = wantedNext_; i < wanted_.size(); ++i) {
        const Slot& slot = slots_[wanted_[i]];
        if (!slot.state.known ||
            (prepare_ && slot.state.image == nullptr && slot.state.error.empty())) {
            return false;
        }
    }
    return true;
}

void ThumbnailQueue::WaitUntilIdle() const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return Idle(); });
}

void ThumbnailQueue::SetUpright(bool on) {
    std::lock_guard lock(mutex_);
    upright_ = on;
}

std::uint64_t ThumbnailQueue::Decodes() const {
    std::lock_guard lock(mutex_);
    return decodes_;
}

void ThumbnailQueue::Work() {
    // Below the owner's thread: a window that scrolls while thumbnails load
    // keeps its frames; the workers take the cores it leaves. Linux applies
    // a nice value to the one thread named.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
    std::unique_lock lock(mutex_);
    for (;;) {
        std::size_t file = 0;
        // The predicate also takes the file: NextFile moves wantedNext_ past it. busy must be set
        // before the lock is released, or a new wish could give the same file to a second worker.
        changed_.wait(lock, [&] { return stopping_ || NextFile(file); });
        if (stopping_) return;
        slots_[file].busy = true;
        ++running_;
        ++decodes_;
        // Copied under the lock, because the owner may replace the paths or settings during the
        // decode.
        const std::string path = paths_[file];
        const std::uint64_t generation = generation_;
        const std::uint64_t limit = maxBitmapBytes_;
        const bool upright = upright_;
        lock.unlock();

        ThumbnailState state;
        state.known = true;
        try {
            Bitmap reduced;
            state.full = ProbeJpegSize(path, limit);
            state.damaged = LoadReducedPicture(path, reduced, limit) > 0;
            if (upright) {
                state.orientation = ReadExifOrientation(path);
                const PictureTurn turn = UprightTurn(state.orientation);
                // The probed size is that of the stored picture; a quarter turn exchanges its
                // sides, so 4000 x 3000 is reported as 3000 x 4000.
                if (turn.SwapsSides()) std::swap(state.full.width, state.full.height);
                if (turn != PictureTurn{}) reduced = TurnedBitmap(reduced, turn);
            }
            if (prepare_) state.image = prepare_(reduced, state.full);
        } catch (const std::exception& failure) {
            state.error = failure.what();
            state.image.reset();
        }

        lock.lock();
        const bool current = generation == generation_ && file < slots_.size();
        if (current) {
            Slot& slot = slots_[file];
            // Only for the current set: after SetFiles this number may belong to another file,
            // which another worker may be decoding.
            slot.busy = false;
            if (state.image != nullptr) ++held_;
            slot.state = std::move(state);
            Evict();
        }
        if (current && onReady_) {
            // The callback runs unlocked so that it can call Get without deadlock. running_ still
            // includes it, which keeps WaitUntilIdle waiting until it returns.
            lock.unlock();
            onReady_(file);
            lock.lock();
        }
        --running_;
        changed_.notify_all();
    }
}

}  // namespace velmora
