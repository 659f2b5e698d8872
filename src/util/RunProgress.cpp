/*
 * Keeps one counter for steps and one for cost, and derives a finished share and a remaining time
 * from them. The share looks at steps alone, while the time estimate uses cost as soon as a
 * nonzero cost total is set. Nothing here locks, so threads sharing one object must take turns.
 */
#include "util/RunProgress.h"

#include <algorithm>
#include <limits>

#include "util/TextHelpers.h"

namespace velmora {

void RunProgress::SetDone(std::uint64_t done) {
    done_ = std::max(done_, std::min(done, total_));
}

void RunProgress::SetWork(std::uint64_t done, std::uint64_t total) {
    workTotal_ = total;
    workDone_ = std::max(workDone_, std::min(done, total));
}

std::uint32_t RunProgress::Scaled(std::uint32_t scale) const {
    if (total_ == 0 || done_ >= total_) return scale;
    // Tests by division whether the product fits, since multiplying first could already wrap
    // around. For 1 of 3 steps on a scale of 100 the result is 33.
    if (done_ <= std::numeric_limits<std::uint64_t>::max() / scale) {
        return static_cast<std::uint32_t>(done_ * scale / total_);
    }
    // total × scale does not fit 64 bits; the share in floating point.
    const double fraction = static_cast<double>(done_) / static_cast<double>(total_);
    // Rounding to double can make the fraction 1.0 just before the end; the cap keeps an
    // unfinished run below full scale.
    return std::min(scale - 1, static_cast<std::uint32_t>(fraction * scale));
}

std::optional<std::chrono::seconds> RunProgress::TimeLeft(Clock::time_point now) const {
    const auto elapsed = std::chrono::duration<double>(now - start_);
    if (elapsed < std::chrono::seconds(1)) return std::nullopt;
    // Steps decide the end even when cost is being followed, so a cost count that lags behind
    // cannot leave time on a finished run.
    if (total_ > 0 && done_ >= total_) return std::chrono::seconds(0);
    const bool weighed = workTotal_ > 0;
    const std::uint64_t done = weighed ? workDone_ : done_;
    const std::uint64_t total = weighed ? workTotal_ : total_;
    if (done == 0) return std::nullopt;
    // With 10 seconds gone and 4 of 10 units done, this gives 10 × 6 / 4 = 15 seconds.
    const double left =
        elapsed.count() * static_cast<double>(total - done) / static_cast<double>(done);
    // Capped far beyond any real run, so the conversion cannot overflow.
    const double capped = std::min(left, 1e9);
    auto seconds = static_cast<std::int64_t>(capped);
    if (static_cast<double>(seconds) < capped) ++seconds;
    return std::chrono::seconds(seconds);
}

std::string TimeLeftText(std::optional<std::chrono::seconds> left) {
    if (!left) return "残り時間 計算中";
    const std::int64_t total = left->count();
    const std::int64_t hours = total / 3600;
    const std::int64_t minutes = total / 60 % 60;
    const std::int64_t seconds = total % 60;
    if (hours > 0) {
        return "残り 約" + std::to_string(hours) + "時間" + ZeroPad(std::to_string(minutes), 2) +
               "分";
    }
    if (minutes > 0) {
        return "残り 約" + std::to_string(minutes) + "分" + ZeroPad(std::to_string(seconds), 2) +
               "秒";
    }
    return "残り 約" + std::to_string(seconds) + "秒";
}

}  // namespace velmora
