#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// How far a long run has got, and the time it has left, estimated from its
// rate so far. The attribute command counts entries done out of entries, the
// comparison run pairs judged out of pairs planned.
namespace velmora {

class RunProgress {
  public:
    using Clock = std::chrono::steady_clock;

    explicit RunProgress(std::uint64_t total, Clock::time_point start = Clock::now())
        : total_(total), start_(start) {}

    // `done` only grows; a smaller value is ignored.
    void SetDone(std::uint64_t done);
    std::uint64_t Done() const { return done_; }
    std::uint64_t Total() const { return total_; }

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
    Clock::time_point start_;
};

// The window's text of the time left: "残り 約45秒", "残り 約3分05秒",
// "残り 約2時間07分"; "残り時間 計算中" while it is not known.
std::string TimeLeftText(std::optional<std::chrono::seconds> left);

}  // namespace velmora
