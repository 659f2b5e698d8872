/*
 * Checks how the progress of a run becomes a remaining time, a scaled value and a text, and how a
 * run is stopped or finished on another thread. The time estimates come from a table; each row
 * gets a progress object of its own and a moment counted from a fixed start, so no estimate waits
 * for real time. The stop test drives one flag through request and reset, and the background test
 * holds its work back with a promise until the caller has been seen to go on.
 */
#include "util/RunProgress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <thread>

#include "util/RunStop.h"

namespace velmora {
namespace {

using std::chrono::seconds;
using Clock = RunProgress::Clock;

struct TimeLeftCase {
    const char* name;
    std::uint64_t total;
    std::uint64_t done;
    Clock::duration elapsed;
    std::optional<seconds> left;
    std::uint64_t workDone = 0;  // with a whole cost, the estimate follows the cost
    std::uint64_t workTotal = 0;
};

class TimeLeftAtRateSoFar : public ::testing::TestWithParam<TimeLeftCase> {};

TEST_P(TimeLeftAtRateSoFar, Estimate) {
    const TimeLeftCase& c = GetParam();
    const Clock::time_point start{};
    RunProgress progress(c.total, start);
    progress.SetDone(c.done);
    if (c.workTotal > 0) progress.SetWork(c.workDone, c.workTotal);
    EXPECT_EQ(progress.TimeLeft(start + c.elapsed), c.left);
}

// The estimate is the time gone times what is left over what is done, rounded up: 10 s * 75 / 25
// gives 30 s, and 1 s * 1 / 2 gives 1 s. With a work total the same sum runs on work, so 2 s * 750
// / 250 gives 6 s although no step is counted. Nothing done, or less than a second gone, gives no
// estimate.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeLeftAtRateSoFar,
    ::testing::ValuesIn(std::vector<TimeLeftCase>{
        {"quarterAfterTenSeconds", 100, 25, seconds(10), seconds(30)},
        {"roundedUp", 3, 2, seconds(1), seconds(1)},
        {"nothingDoneYet", 100, 0, seconds(5), std::nullopt},
        {"underASecond", 100, 50, std::chrono::milliseconds(999), std::nullopt},
        {"allDone", 100, 100, seconds(7), seconds(0)},
        {"pairsBeyond32Bits", 10'000'000'000ULL, 2'500'000'000ULL, seconds(60), seconds(180)},
        {"crawlCapped", std::numeric_limits<std::uint64_t>::max(), 1, seconds(3600),
         seconds(1'000'000'000)},
        // Costly files finished first: 2 of 100 steps counted, half the bytes done.
        {"weighedByCost", 100, 2, seconds(5), seconds(5), 500, 1000},
        // Workers busy before the first step is counted in order.
        {"workBeforeTheFirstStep", 100, 0, seconds(2), seconds(6), 250, 1000},
        {"noWorkYet", 100, 5, seconds(3), std::nullopt, 0, 1000},
        {"workDoneCapped", 100, 50, seconds(4), seconds(0), 2000, 1000},
        {"allStepsDoneWithWorkLeft", 100, 100, seconds(4), seconds(0), 900, 1000},
    }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunProgress, DoneOnlyGrowsAndStaysWithinTheTotal) {
    RunProgress progress(10);
    progress.SetDone(4);
    progress.SetDone(3);
    EXPECT_EQ(progress.Done(), 4u);
    progress.SetDone(12);
    EXPECT_EQ(progress.Done(), 10u);
}

TEST(RunProgress, ScaledReachesTheScaleOnlyWhenDone) {
    RunProgress progress(3);
    EXPECT_EQ(progress.Scaled(1000), 0u);
    progress.SetDone(1);
    EXPECT_EQ(progress.Scaled(1000), 333u);
    progress.SetDone(2);
    EXPECT_EQ(progress.Scaled(1000), 666u);
    progress.SetDone(3);
    EXPECT_EQ(progress.Scaled(1000), 1000u);

    // One short of a huge total is not shown as finished.
    RunProgress huge(std::numeric_limits<std::uint64_t>::max());
    // The two numbers have the same nearest double, so a ratio taken in floating point would come
    // out as finished, and multiplying by 1000 first would overflow 64 bits.
    huge.SetDone(std::numeric_limits<std::uint64_t>::max() - 1);
    EXPECT_EQ(huge.Scaled(1000), 999u);
    EXPECT_EQ(RunProgress(0).Scaled(1000), 1000u);
}

TEST(RunProgress, TimeLeftTexts) {
    EXPECT_EQ(TimeLeftText(std::nullopt), "残り時間 計算中");
    EXPECT_EQ(TimeLeftText(seconds(0)), "残り 約0秒");
    EXPECT_EQ(TimeLeftText(seconds(45)), "残り 約45秒");
    EXPECT_EQ(TimeLeftText(seconds(60)), "残り 約1分00秒");
    EXPECT_EQ(TimeLeftText(seconds(185)), "残り 約3分05秒");
    EXPECT_EQ(TimeLeftText(seconds(3600 * 2 + 7 * 60 + 59)), "残り 約2時間07分");
}

TEST(RunStop, ThrowsOnlyOnceRequested) {
    RunStop stop;
    EXPECT_NO_THROW(ThrowIfStopped(nullptr));
    EXPECT_NO_THROW(ThrowIfStopped(&stop));
    stop.Request();
    EXPECT_THROW(ThrowIfStopped(&stop), RunStopped);
    stop.Reset();
    EXPECT_NO_THROW(ThrowIfStopped(&stop));
}

// The caller goes on at once while the work ends on its own thread; waiting
// for the background work waits for it.
TEST(RunStop, BackgroundWorkRunsBesideTheCallerAndIsWaitedFor) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> finished{false};
    // The work blocks until the promise is set, so the flag is still false below however the
    // threads are scheduled. It writes to a local by reference, so the wait must come before the
    // test returns.
    FinishInBackground([released, &finished] {
        released.wait();
        finished.store(true);
    });
    EXPECT_FALSE(finished.load());
    release.set_value();
    WaitForBackgroundWork();
    EXPECT_TRUE(finished.load());
}

}  // namespace
}  // namespace velmora
