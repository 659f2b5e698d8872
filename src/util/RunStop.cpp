#include "util/RunStop.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace velmora {
namespace {

// The threads FinishInBackground started. Finished ones are joined as new
// ones come, so a long session of stops keeps few of them.
class BackgroundWork {
  public:
    static BackgroundWork& Shared() {
        // Never destroyed, and waited for at exit before the static objects
        // made earlier (the decoder's memory gate among them) go away.
        static BackgroundWork* shared = [] {
            auto* work = new BackgroundWork;
            std::atexit([] { Shared().WaitAll(); });
            return work;
        }();
        return *shared;
    }

    void Start(std::function<void()> finish) {
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread thread;
        try {
            thread = std::thread([finish = std::move(finish), done]() mutable {
                finish();
                finish = nullptr;  // what it holds goes away on this thread too
                done->store(true);
            });
        } catch (const std::system_error&) {
            finish();
            return;
        }
        std::vector<std::thread> finished;
        {
            std::lock_guard lock(mutex_);
            for (std::size_t i = 0; i < running_.size();) {
                if (running_[i].done->load()) {
                    finished.push_back(std::move(running_[i].thread));
                    running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(i));
                } else {
                    ++i;
                }
            }
            running_.push_back(Running{std::move(thread), std::move(done)});
        }
        for (std::thread& old : finished) old.join();
    }

    void WaitAll() {
        std::vector<Running> running;
        {
            std::lock_guard lock(mutex_);
            running.swap(running_);
        }
        for (Running& work : running) work.thread.join();
    }

  private:
    struct Running {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    std::mutex mutex_;
    std::vector<Running> running_;
};

}  // namespace

void ThrowIfStopped(const RunStop* stop) {
    if (stop != nullptr && stop->Requested()) throw RunStopped();
}

void FinishInBackground(std::function<void()> finish) {
    BackgroundWork::Shared().Start(std::move(finish));
}

void WaitForBackgroundWork() {
    BackgroundWork::Shared().WaitAll();
}

}  // namespace velmora
