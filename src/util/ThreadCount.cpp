#include "util/ThreadCount.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace velmora {
namespace {

unsigned CoresAvailable() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

// Threads kept for ForRangesInParallel. Starting a thread, or waking one
// that sleeps, takes a millisecond or more on some machines, which is more
// than many a call's whole work; so a worker that finished a call looks for
// the next one for a moment before it sleeps. One call at a time uses the
// pool; another meanwhile, or one made from a part, starts threads of its own.
class RangePool {
  public:
    static RangePool& Instance() {
        // Never destroyed: its threads run until the process ends.
        static RangePool* const pool = new RangePool;
        return *pool;
    }

    // Calls part(k) for each k in [0, parts) on the pool's threads and this
    // one, or returns false at once when the pool is in use.
    bool Run(std::size_t parts, const std::function<void(std::size_t)>& part) {
        if (t_inWorker || taken_.exchange(true, std::memory_order_acquire)) return false;
        AddWorkers(parts - 1);
        Job job{part, parts};
        current_.store(&job);
        generation_.fetch_add(1);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (sleeping_ > 0) wake_.notify_all();
        }
        std::exception_ptr failure;
        Work(job, &failure);
        while (job.done.load(std::memory_order_acquire) < parts) std::this_thread::yield();
        // No worker may still look at the job once it is gone.
        current_.store(nullptr);
        while (inJob_.load() > 0) std::this_thread::yield();
        taken_.store(false, std::memory_order_release);
        if (failure) std::rethrow_exception(failure);
        return true;
    }

  private:
    struct Job {
        const std::function<void(std::size_t)>& part;
        std::size_t parts;
        std::atomic<std::size_t> next{0};
        std::atomic<std::size_t> done{0};
    };

    // How long a worker looks for the next call before it sleeps.
    static constexpr std::chrono::microseconds kLinger{3000};

    // Takes parts until none is left. A part that raises still counts as
    // done; with `failure` the first error is kept there and the parts go
    // on, without it the error leaves (a worker's ends the process, as a
    // thread's would).
    static void Work(Job& job, std::exception_ptr* failure) {
        for (std::size_t k; (k = job.next.fetch_add(1)) < job.parts;) {
            try {
                job.part(k);
            } catch (...) {
                if (failure == nullptr) throw;
                if (!*failure) *failure = std::current_exception();
            }
            job.done.fetch_add(1, std::memory_order_release);
        }
    }

    void AddWorkers(std::size_t wanted) {
        wanted = std::min<std::size_t>(wanted, kMaxWorkerThreads - 1);
        while (workers_ < wanted) {
            try {
                std::thread(&RangePool::Serve, this).detach();
            } catch (const std::system_error&) {
                return;  // the calling thread takes the parts left
            }
            ++workers_;
        }
    }

    void Serve() {
        t_inWorker = true;
        std::uint64_t seen = generation_.load();
        for (;;) {
            const auto lingerEnd = std::chrono::steady_clock::now() + kLinger;
            while (generation_.load() == seen) {
                if (std::chrono::steady_clock::now() < lingerEnd) {
                    std::this_thread::yield();
                    continue;
                }
                std::unique_lock<std::mutex> lock(mutex_);
                ++sleeping_;
                wake_.wait(lock, [&] { return generation_.load() != seen; });
                --sleeping_;
            }
            seen = generation_.load();
            // Counted in before the job is looked at, so that its caller,
            // which clears it first and then waits for the count, never
            // leaves a worker with a job that is gone.
            inJob_.fetch_add(1);
            if (Job* job = current_.load()) Work(*job, nullptr);
            inJob_.fetch_sub(1);
        }
    }

    static thread_local bool t_inWorker;
    std::atomic<bool> taken_{false};
    std::atomic<Job*> current_{nullptr};
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<unsigned> inJob_{0};
    std::size_t workers_ = 0;  // changed only by the caller that holds the pool
    std::mutex mutex_;
    std::condition_variable wake_;
    unsigned sleeping_ = 0;  // guarded by mutex_
};

thread_local bool RangePool::t_inWorker = false;

}  // namespace

unsigned WorkerThreadCount(unsigned requested) {
    return std::min(requested != 0 ? requested : CoresAvailable(), kMaxWorkerThreads);
}

void ForRangesInParallel(std::size_t count, unsigned threads,
                         const std::function<void(std::size_t begin, std::size_t end)>& part) {
    // Below this many items a range is not worth a thread.
    constexpr std::size_t kLeastPerThread = 512;
    const std::size_t parts = std::max<std::size_t>(
        1, std::min<std::size_t>(std::max(1u, threads), count / kLeastPerThread));
    const auto begin = [&](std::size_t k) { return count * k / parts; };
    if (parts == 1) {
        part(0, count);
        return;
    }
    if (RangePool::Instance().Run(parts, [&](std::size_t k) { part(begin(k), begin(k + 1)); })) {
        return;
    }
    std::vector<std::thread> started;
    started.reserve(parts - 1);
    for (std::size_t k = 1; k < parts; ++k) {
        try {
            started.emplace_back(part, begin(k), begin(k + 1));
        } catch (const std::system_error&) {
            part(begin(k), begin(k + 1));
        }
    }
    part(0, begin(1));
    for (std::thread& thread : started) thread.join();
}

void TouchPagesInParallel(void* data, std::size_t bytes, unsigned threads) {
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const std::size_t page = pageSize > 0 ? static_cast<std::size_t>(pageSize) : 4096;
    unsigned char* const first = static_cast<unsigned char*>(data);
    ForRangesInParallel(bytes / page, threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) first[k * page] = 0;
    });
}

void RunWhileWaiting(const std::function<void()>& task, const std::function<void()>& waiting,
                     std::chrono::milliseconds interval) {
    if (!waiting) {
        task();
        return;
    }
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr failure;
    std::thread worker;
    try {
        worker = std::thread([&] {
            try {
                task();
            } catch (...) {
                failure = std::current_exception();
            }
            const std::lock_guard lock(mutex);
            done = true;
            finished.notify_one();
        });
    } catch (const std::system_error&) {
        task();
        return;
    }
    const auto finishedWithin = [&] {
        std::unique_lock lock(mutex);
        return finished.wait_for(lock, interval, [&] { return done; });
    };
    try {
        while (!finishedWithin()) waiting();
    } catch (...) {
        worker.join();
        throw;
    }
    worker.join();
    if (failure) std::rethrow_exception(failure);
}

void TaskBeside::Start(std::function<void()> task) {
    Wait();
    try {
        thread_ = std::thread(task);
    } catch (const std::system_error&) {
        task();
    }
}

void TaskBeside::Wait() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace velmora
