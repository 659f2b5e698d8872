#pragma once

#include <cstddef>
#include <functional>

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
void ForRangesInParallel(std::size_t count, unsigned threads,
                         const std::function<void(std::size_t begin, std::size_t end)>& part);

}  // namespace velmora
