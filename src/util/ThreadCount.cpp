#include "util/ThreadCount.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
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
