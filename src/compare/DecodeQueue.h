#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compare/PictureMemory.h"
#include "compare/PictureSupply.h"

namespace velmora {

// Worker threads that decode pictures ahead of the comparison run. A job's
// picture, or its error, travels to the thread that awaits it as data; every
// worker is joined when the queue goes away, also while an error unwinds the
// run. Jobs are served in order, those submitted as soon needs first.
class DecodeQueue {
  public:
    struct Job;
    enum class Urgency { kSoon, kLater };

    // Starts up to `threads` workers; fewer when the system refuses more. With
    // none at all, the awaiting thread decodes a job itself. `waiting` is called
    // about every 50 ms while a job is awaited.
    DecodeQueue(PictureSource source, unsigned threads, std::function<void()> waiting);
    ~DecodeQueue();
    DecodeQueue(const DecodeQueue&) = delete;
    DecodeQueue& operator=(const DecodeQueue&) = delete;

    std::size_t Workers() const { return workers_.size(); }

    // Queues the decoding of `path`; its picture carries `charge`.
    std::shared_ptr<Job> Submit(std::string path, PictureCharge charge, Urgency urgency);
    // A job not yet started is never decoded, and its charge goes back.
    void Cancel(const std::shared_ptr<Job>& job);
    // The job's picture once decoded, null when it was not kept (larger than
    // its charge); raises its error.
    Picture Await(const std::shared_ptr<Job>& job);

  private:
    void Decode(Job& job);
    void WorkerLoop();

    PictureSource source_;
    std::function<void()> waiting_;

    std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable jobDone_;
    std::deque<std::shared_ptr<Job>> soon_;  // served first
    std::deque<std::shared_ptr<Job>> later_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;  // last: started once everything above exists
};

}  // namespace velmora
