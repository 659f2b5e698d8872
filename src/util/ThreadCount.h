#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

// How many worker threads a parallel stage of the program starts.
namespace velmora {

// No stage starts more threads than this, whatever is asked for.
inline constexpr unsigned kMaxWorkerThreads = 256;

// The number of worker threads for a requested count: 0 means one per core
// available to the process (its CPU affinity, which a container or taskset may
// narrow below the machine's count); at most kMaxWorkerThreads.
unsigned WorkerThreadCount(unsigned requested);

// Calls `part` on consecutive ranges [begin, end) that together cover
// [0, count) once, on up to `threads` threads at once (the calling thread
// among them), and returns when all are done. For many small independent
// system calls, such as a stat of each file of a list. A range whose thread
// cannot be started runs on the calling thread; `part` must not throw.
// Consecutive calls share threads kept for them (see ThreadCount.cpp).
void ForRangesInParallel(std::size_t count, unsigned threads,
                         const std::function<void(std::size_t begin, std::size_t end)>& part);

// Writes a byte of each memory page of [data, data + bytes) on up to
// `threads` threads. The first touch of fresh memory costs more than its fill
// on some machines, on the thread that touches it; so a large table that is
// filled on one thread has its pages touched on all first.
void TouchPagesInParallel(void* data, std::size_t bytes, unsigned threads);

// Resizes the empty `table` to `count` value-initialized elements, its fresh
// pages touched on up to `threads` threads first (TouchPagesInParallel).
template <typename T>
void ResizeTouchedInParallel(std::vector<T>& table, std::size_t count, unsigned threads) {
    table.reserve(count);
    TouchPagesInParallel(table.data(), count * sizeof(T), threads);
    table.resize(count);
}

// Runs `task` on a thread of its own while the calling thread calls `waiting`
// about every `interval`, and returns when the task is done, raising what it
// raised. For a long step that a window's thread would otherwise wait for
// without handling its messages; a task done within `interval` never sees
// `waiting` called. Without `waiting`, or when no thread can be started, the
// task runs on the calling thread. Should `waiting` raise, the task is still
// waited for before that goes on.
void RunWhileWaiting(const std::function<void()>& task, const std::function<void()>& waiting,
                     std::chrono::milliseconds interval = std::chrono::milliseconds(10));

// A task run on a thread of its own while its owner goes on, or on the
// calling thread when no thread can be started. Wait() and the destructor
// wait for it; Start() waits for the one before. The task must not throw.
class TaskBeside {
  public:
    TaskBeside() = default;
    explicit TaskBeside(std::function<void()> task) { Start(std::move(task)); }
    ~TaskBeside() { Wait(); }
    TaskBeside(const TaskBeside&) = delete;
    TaskBeside& operator=(const TaskBeside&) = delete;

    void Start(std::function<void()> task);
    void Wait();

  private:
    std::thread thread_;
};

}  // namespace velmora
