#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// How far a long run has got, and the time it has left, estimated from its
// rate so far. The attribute command counts entries done out of entries, the
// comparison run pairs judged out of pairs planned. Steps differ in cost (a
// large file or picture takes many times a small one, and workers may finish
// costly entries long before they are counted in order), so the time left
// follows the cost of the work done where the run tells it.
namespace velmora {

// The cost of a run's work in all and done so far, in the run's own unit
// (a file's bytes, a pair's pixels). Workers add to `done` as they finish.
struct RunWork {
    std::atomic<std::uint64_t> total{0};
    std::atomic<std::uint64_t> done{0};
};

class RunProgress {
  public:
    using Clock = std::chrono::steady_clock;

    explicit RunProgress(std::uint64_t total, Clock::time_point start = Clock::now())
        : total_(total), start_(start) {}

    // `done` only grows; a smaller value is ignored.
    void SetDone(std::uint64_t done);
    std::uint64_t Done() const { return done_; }
    std::uint64_t Total() const { return total_; }

    // The cost of the work done out of its whole cost; once a whole cost is
    // set, the time left follows it instead of the steps. `done` only grows.
    void SetWork(std::uint64_t done, std::uint64_t total);

    // How far the run has got on a scale of 0 to `scale`, rounded down; a run
    // with nothing to do counts as finished.
    std::uint32_t Scaled(std::uint32_t scale) const;

    // The time left at `now` if the rest goes at the rate so far, rounded up
    // to whole seconds. None while the rate means little: before a second has
    // passed or anything is done.
    std::optional<std::chrono::seconds> TimeLeft(Clock::time_point now) const;

  private:
    std::uint64_t total_;
    std::uint64_t done_ = 0;
    std::uint64_t workTotal_ = 0;
    std::uint64_t workDone_ = 0;
    Clock::time_point start_;
};

// The window's text of the time left: "残り 約45秒", "残り 約3分05秒",
// "残り 約2時間07分"; "残り時間 計算中" while it is not known.
std::string TimeLeftText(std::optional<std::chrono::seconds> left);

}  // namespace velmora
