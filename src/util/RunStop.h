#pragma once

#include <atomic>
#include <exception>
#include <functional>

// Stopping a long run (the attribute computation, the comparison run) from
// outside it: a window's stop button, a signal handler. The run looks at the
// flag between entries or pairs and while it waits for a worker, and leaves
// by raising RunStopped.
namespace velmora {

class RunStop {
  public:
    // A lock-free store, so a signal handler may call it.
    void Request() noexcept { requested_.store(true); }
    bool Requested() const noexcept { return requested_.load(); }
    void Reset() noexcept { requested_.store(false); }

  private:
    static_assert(std::atomic<bool>::is_always_lock_free);
    std::atomic<bool> requested_{false};
};

// What leaves a run that was asked to stop. It is no error: whoever asked for
// the stop catches it.
class RunStopped : public std::exception {
  public:
    const char* what() const noexcept override { return "the run was stopped"; }
};

// Raises RunStopped when `stop` is given and has been requested.
void ThrowIfStopped(const RunStop* stop);

// Runs `finish` on a thread of its own, so that a stopped run need not wait
// for it: typically joining workers that are still inside a decode whose
// result nobody wants any more. Without a thread to spare it runs at once.
// Everything handed over is waited for before the program's own static
// objects go away at exit.
void FinishInBackground(std::function<void()> finish);

// Waits until everything handed to FinishInBackground so far has ended.
void WaitForBackgroundWork();

}  // namespace velmora
