#pragma once

// How many worker threads a parallel stage of the program starts.
namespace velmora {

// No stage starts more threads than this, whatever is asked for.
inline constexpr unsigned kMaxWorkerThreads = 256;

// The number of worker threads for a requested count: 0 means one per core
// available to the process (its CPU affinity, which a container or taskset may
// narrow below the machine's count); at most kMaxWorkerThreads.
unsigned WorkerThreadCount(unsigned requested);

}  // namespace velmora
