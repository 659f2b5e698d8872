#include "compare/DecodeQueue.h"

#include <chrono>
#include <system_error>
#include <utility>

namespace velmora {

struct DecodeQueue::Job {
    enum class State { kQueued, kRunning, kDone, kCancelled };

    std::string path;

    // Guarded by the queue's mutex.
    State state = State::kQueued;
    PictureCharge charge;  // moves into the picture once decoded
    Picture picture;
    std::exception_ptr error;
};

DecodeQueue::DecodeQueue(PictureSource source, unsigned threads, std::function<void()> waiting)
    : source_(std::move(source)), waiting_(std::move(waiting)) {
    try {
        for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { WorkerLoop(); });
    } catch (const std::system_error&) {
        // Fewer workers: the awaiting thread decodes whatever no worker has taken.
    }
}

DecodeQueue::~DecodeQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        soon_.clear();
        later_.clear();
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
        (urgency == Urgency::kSoon ? soon_ : later_).push_back(job);
    }
    workAvailable_.notify_one();
    return job;
}

void DecodeQueue::Cancel(const std::shared_ptr<Job>& job) {
    PictureCharge released;
    std::lock_guard lock(mutex_);
    if (job->state != Job::State::kQueued) return;
    job->state = Job::State::kCancelled;
    released = std::move(job->charge);
}

Picture DecodeQueue::Await(const std::shared_ptr<Job>& job) {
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
    return job->picture;
}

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

void DecodeQueue::WorkerLoop() {
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            workAvailable_.wait(lock,
                                [&] { return stopping_ || !soon_.empty() || !later_.empty(); });
            if (stopping_) return;
            std::deque<std::shared_ptr<Job>>& next = soon_.empty() ? later_ : soon_;
            job = std::move(next.front());
            next.pop_front();
            if (job->state != Job::State::kQueued) continue;
            job->state = Job::State::kRunning;
        }
        Decode(*job);
    }
}

}  // namespace velmora
