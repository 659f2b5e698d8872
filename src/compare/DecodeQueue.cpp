/*
 * Decodes pictures on worker threads for callers that submit, await or cancel jobs. A job enters
 * as soon or unscouted; workers read the headers of the unscouted ones, file them as expensive or
 * cheap, and take work in the order soon, expensive, cheap. One mutex guards the deques, job
 * states and counters, and is let go during header reads, decodes and the waiting callback. A
 * job's state, not its place in a deque, decides whether it may still start, so outdated or double
 * entries do no harm.
 */
#include "compare/DecodeQueue.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <utility>

#include "signature/JpegDecoder.h"

namespace velmora {

// Shared by the caller and the queue. The state goes from kQueued to kRunning to kDone, or from
// kQueued to kCancelled; a cancelled job never becomes kDone, so it must not be awaited.
struct DecodeQueue::Job {
    enum class State { kQueued, kRunning, kDone, kCancelled };

    std::string path;

    // Guarded by the queue's mutex.
    State state = State::kQueued;
    std::uint64_t shareBytes = 0;  // of the whole-image share, once scouted
    bool ahead = false;            // a cheap job started and not yet awaited nor cancelled
    PictureCharge charge;          // moves into the picture once decoded
    Picture picture;
    std::exception_ptr error;
};

// The bound on cheap jobs follows the threads asked for, not those that started: 4 gives 128, and
// 0 still gives 32.
DecodeQueue::DecodeQueue(PictureSource source, unsigned threads, std::function<void()> waiting,
                         std::uint64_t maxBitmapBytes)
    : source_(std::move(source)),
      waiting_(std::move(waiting)),
      maxBitmapBytes_(maxBitmapBytes),
      wholeImageShare_(WholeImageShare(maxBitmapBytes)),
      aheadLimit_(kAheadPerWorker * std::max(1u, threads)) {
    try {
        for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { WorkerLoop(); });
    } catch (const std::system_error&) {
        // Fewer workers: the awaiting thread decodes whatever no worker has taken.
    }
}

DecodeQueue::~DecodeQueue() {
    {
        // The flag is set under the mutex so that a worker about to wait cannot miss it; decodes
        // already running finish before the joins return.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        soon_.clear();
        unscouted_.clear();
        later_.clear();
        expensive_.clear();
    }
    workAvailable_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

std::shared_ptr<DecodeQueue::Job> DecodeQueue::Submit(std::string path, PictureCharge charge,
                                                      Urgency urgency) {
    auto job = std::make_shared<Job>();
    job->path = std::move(path);
    job->charge = std::move(charge);
    {
        std::lock_guard lock(mutex_);
        (urgency == Urgency::kSoon ? soon_ : unscouted_).push_back(job);
    }
    workAvailable_.notify_one();
    return job;
}

void DecodeQueue::Cancel(const std::shared_ptr<Job>& job) {
    // Declared outside the locked block, so that whatever giving back the charge does runs after
    // the mutex is released.
    PictureCharge released;
    {
        std::lock_guard lock(mutex_);
        // A claimed job is already running or decoded: it is not interrupted, but its place among
        // the cheap ones frees up, which may let a sleeping worker start another.
        if (!Claim(*job)) {
            if (job->state != Job::State::kQueued) return;
            job->state = Job::State::kCancelled;
            released = std::move(job->charge);
            return;
        }
    }
    workAvailable_.notify_one();
}

bool DecodeQueue::Claim(Job& job) {
    if (!job.ahead) return false;
    job.ahead = false;
    --aheadJobs_;
    return true;
}

Picture DecodeQueue::Await(const std::shared_ptr<Job>& job) {
    std::unique_lock lock(mutex_);
    if (Claim(*job)) workAvailable_.notify_one();
    if (job->state == Job::State::kQueued && workers_.empty()) {
        job->state = Job::State::kRunning;
        lock.unlock();
        Decode(*job);
        lock.lock();
    }
    // The job may also stay in the deque it was in; whichever entry comes up second is skipped by
    // its state. Taken from soon_, it counts neither towards the share nor among the cheap jobs
    // ahead.
    if (job->state == Job::State::kQueued) {
        // Wanted now: ahead of everything queued, whatever it costs.
        soon_.push_front(job);
        lock.unlock();
        workAvailable_.notify_one();
        lock.lock();
    }
    const auto done = [&] { return job->state == Job::State::kDone; };
    // A timed wait reads the clock even for a picture that is ready, and the
    // run asks for one at every pair.
    if (waiting_ && !done()) {
        while (!jobDone_.wait_for(lock, std::chrono::milliseconds(50), done)) {
            lock.unlock();
            waiting_();
            lock.lock();
        }
    } else {
        jobDone_.wait(lock, done);
    }
    if (job->error) std::rethrow_exception(job->error);
    return job->picture;
}

// Runs on a worker or on the awaiting thread. The caller must have set kRunning first, since
// Cancel takes the charge of a job still kQueued.
void DecodeQueue::Decode(Job& job) {
    PictureCharge charge;
    {
        std::lock_guard lock(mutex_);
        charge = std::move(job.charge);
    }
    Picture picture;
    std::exception_ptr error;
    try {
        picture = DecodeCharged(source_, job.path, std::move(charge));
    } catch (...) {
        error = std::current_exception();
    }
    {
        std::lock_guard lock(mutex_);
        job.picture = std::move(picture);
        job.error = error;
        job.state = Job::State::kDone;
    }
    jobDone_.notify_all();
}

namespace {

// The first job of `jobs` still queued; the others before it are let go.
std::shared_ptr<DecodeQueue::Job> PopQueued(std::deque<std::shared_ptr<DecodeQueue::Job>>& jobs) {
    while (!jobs.empty()) {
        std::shared_ptr<DecodeQueue::Job> job = std::move(jobs.front());
        jobs.pop_front();
        if (job->state == DecodeQueue::Job::State::kQueued) return job;
    }
    return nullptr;
}

}  // namespace

std::shared_ptr<DecodeQueue::Job> DecodeQueue::TakeExpensive(std::uint64_t* shareBytes) {
    for (auto it = expensive_.begin(); it != expensive_.end();) {
        const std::shared_ptr<Job> job = *it;
        if (job->state != Job::State::kQueued) {
            it = expensive_.erase(it);
            continue;
        }
        // A job larger than the whole share still runs when no share is in use; otherwise it would
        // wait forever. With a share of 100 and 60 in use, a job of 50 is passed over and a later
        // one of 40 is taken.
        if (job->shareBytes == 0 || wholeImageBytes_ == 0 ||
            wholeImageBytes_ + job->shareBytes <= wholeImageShare_) {
            expensive_.erase(it);
            *shareBytes = job->shareBytes;
            return job;
        }
        ++it;
    }
    return nullptr;
}

std::shared_ptr<DecodeQueue::Job> DecodeQueue::NextJob(std::uint64_t* shareBytes) {
    *shareBytes = 0;
    if (std::shared_ptr<Job> job = PopQueued(soon_)) return job;
    if (std::shared_ptr<Job> job = TakeExpensive(shareBytes)) return job;
    // Cheap jobs start only as far ahead of the awaiting thread as keeps the
    // workers busy: one decoded long before it is needed holds its memory
    // and saves no time.
    if (aheadJobs_ >= aheadLimit_) return nullptr;
    // The count includes cheap jobs already decoded, so only Await or Cancel makes room for
    // another, not the end of a decode.
    std::shared_ptr<Job> job = PopQueued(later_);
    if (job) {
        job->ahead = true;
        ++aheadJobs_;
    }
    return job;
}

void DecodeQueue::Scout(std::unique_lock<std::mutex>& lock) {
    constexpr std::size_t kChunk = 8;
    std::vector<std::shared_ptr<Job>> chunk;
    while (!unscouted_.empty() && chunk.size() < kChunk) {
        chunk.push_back(std::move(unscouted_.front()));
        unscouted_.pop_front();
    }
    // While its headers are read the chunk is in no deque, and other workers can scout the next
    // one: 20 jobs make chunks of 8, 8 and 4.
    lock.unlock();
    std::vector<DecodeCost> costs;
    costs.reserve(chunk.size());
    for (const std::shared_ptr<Job>& job : chunk) {
        costs.push_back(ProbeDecodeCost(job->path, DecodeScale::kEighth, maxBitmapBytes_));
    }
    lock.lock();
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        if (chunk[i]->state != Job::State::kQueued) continue;
        chunk[i]->shareBytes = costs[i].ShareBytes();
        (costs[i].Expensive() ? expensive_ : later_).push_back(std::move(chunk[i]));
    }
    lock.unlock();
    workAvailable_.notify_all();
    lock.lock();
}

void DecodeQueue::WorkerLoop() {
    for (;;) {
        std::shared_ptr<Job> job;
        std::uint64_t shareBytes = 0;
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                if (stopping_) return;
                // Headers first: an expensive job found early starts early.
                if (soon_.empty() && !unscouted_.empty()) {
                    Scout(lock);
                    continue;
                }
                job = NextJob(&shareBytes);
                if (job) break;
                workAvailable_.wait(lock);
            }
            // Taking the job, marking it and adding its share happen under one lock, so no second
            // worker starts it and the next share test already counts it.
            job->state = Job::State::kRunning;
            wholeImageBytes_ += shareBytes;
        }
        Decode(*job);
        if (shareBytes > 0) {
            {
                std::lock_guard lock(mutex_);
                wholeImageBytes_ -= shareBytes;
            }
            workAvailable_.notify_all();
        }
    }
}

}  // namespace velmora
