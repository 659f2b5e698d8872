#pragma once

#include <condition_variable>
#include <cstdint>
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
// run. Jobs submitted as soon needs, and jobs being awaited, come first.
//
// Of the jobs for later, the workers read each file's header before its
// decode, in chunks, as soon as they are submitted: expensive decodes (several
// scans, very many pixels) then start at once, so that they do not end the
// run on a few cores, while the whole-image buffers of those running at one
// time stay within WholeImageShare, while cheap jobs keep the other workers
// busy. The cheap jobs go in the order submitted, at most a few per worker
// ahead of the jobs awaited: one decoded sooner only takes memory.
class DecodeQueue {
  public:
    struct Job;
    enum class Urgency { kSoon, kLater };

    // Starts up to `threads` workers; fewer when the system refuses more. With
    // none at all, the awaiting thread decodes a job itself. `waiting` is called
    // about every 50 ms while a job is awaited. `maxBitmapBytes` is the
    // decoder's limit (signature/JpegDecoder.h), of which the whole-image
    // share is taken.
    DecodeQueue(PictureSource source, unsigned threads, std::function<void()> waiting,
                std::uint64_t maxBitmapBytes = kDefaultMaxBitmapBytes);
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
    // Under the mutex: the next job to decode, with the share it holds.
    std::shared_ptr<Job> NextJob(std::uint64_t* shareBytes);
    // The first expensive job that fits the share beside those running.
    std::shared_ptr<Job> TakeExpensive(std::uint64_t* shareBytes);
    // Under the mutex: ends the job's count among the cheap ones started
    // ahead, when it has one; true then.
    bool Claim(Job& job);
    // Reads the headers of the first unscouted jobs and files them as cheap
    // or expensive; takes and gives back the lock.
    void Scout(std::unique_lock<std::mutex>& lock);

    PictureSource source_;
    std::function<void()> waiting_;

    std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable jobDone_;
    std::deque<std::shared_ptr<Job>> soon_;       // served first, also the awaited ones
    std::deque<std::shared_ptr<Job>> unscouted_;  // for later, header not yet read
    std::deque<std::shared_ptr<Job>> later_;      // cheap, in the order submitted
    std::deque<std::shared_ptr<Job>> expensive_;  // in the order submitted
    std::uint64_t maxBitmapBytes_;
    std::uint64_t wholeImageShare_;
    // Cheap jobs started and not yet awaited nor cancelled, and their bound:
    // per worker about as much work as one expensive decode, so that the
    // workers stay busy while the awaiting thread waits for one.
    static constexpr std::size_t kAheadPerWorker = 32;
    std::size_t aheadJobs_ = 0;
    const std::size_t aheadLimit_;
    std::uint64_t wholeImageBytes_ = 0;  // held by the expensive decodes running
    bool stopping_ = false;
    std::vector<std::thread> workers_;  // last: started once everything above exists
};

}  // namespace velmora
