#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "util/ThreadCount.h"

namespace velmora {
namespace {

TEST(ThreadCount, RequestedCountUpToTheMaximum) {
    EXPECT_EQ(WorkerThreadCount(1), 1u);
    EXPECT_EQ(WorkerThreadCount(3), 3u);
    EXPECT_EQ(WorkerThreadCount(kMaxWorkerThreads), kMaxWorkerThreads);
    EXPECT_EQ(WorkerThreadCount(100000), kMaxWorkerThreads);
}

// 0 follows the CPU affinity, as taskset or a container's CPU set narrow it,
// not the machine's processor count. Narrowed here on a thread of its own.
TEST(ThreadCount, ZeroMeansTheCoresThisProcessMayRunOn) {
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(WorkerThreadCount(0), static_cast<unsigned>(CPU_COUNT(&all)));

    int firstCpu = 0;
    while (!CPU_ISSET(firstCpu, &all)) ++firstCpu;
    unsigned narrowed = 0;
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(firstCpu, &one);
        if (::sched_setaffinity(0, sizeof one, &one) == 0) narrowed = WorkerThreadCount(0);
    }).join();
    EXPECT_EQ(narrowed, 1u);
}

}  // namespace
TEST(ThreadCount, RangesInParallelCoverEachItemOnce) {
    for (const std::size_t count : {0u, 1u, 511u, 512u, 5000u, 100003u}) {
        for (const unsigned threads : {0u, 1u, 3u, 7u, 64u}) {
            std::vector<std::atomic<int>> seen(count);
            ForRangesInParallel(count, threads, [&](std::size_t begin, std::size_t end) {
                EXPECT_LE(begin, end);
                for (std::size_t k = begin; k < end; ++k) ++seen[k];
            });
            std::size_t wrong = 0;
            for (const std::atomic<int>& times : seen) wrong += times.load() != 1;
            EXPECT_EQ(wrong, 0u) << count << " items on " << threads << " threads";
        }
    }
}

// Calls one after another share kept threads, and calls made at once from
// several threads, or from within a part, run beside them; each call still
// covers its items once, and its parts are done when it returns.
TEST(ThreadCount, RangesInParallelAtOnceAndWithinEachOther) {
    const auto covered = [](std::size_t count, unsigned threads, bool nested) {
        std::vector<std::atomic<int>> seen(count);
        ForRangesInParallel(count, threads, [&](std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k < end; ++k) ++seen[k];
            if (nested) {
                std::vector<std::atomic<int>> inner(2048);
                ForRangesInParallel(inner.size(), 4, [&](std::size_t b, std::size_t e) {
                    for (std::size_t k = b; k < e; ++k) ++inner[k];
                });
                for (const std::atomic<int>& times : inner) EXPECT_EQ(times.load(), 1);
            }
        });
        std::size_t wrong = 0;
        for (const std::atomic<int>& times : seen) wrong += times.load() != 1;
        return wrong == 0;
    };
    std::atomic<int> failed{0};
    std::vector<std::thread> callers;
    for (int caller = 0; caller < 4; ++caller) {
        callers.emplace_back([&, caller] {
            for (int call = 0; call < 40; ++call) {
                if (!covered(5000 + static_cast<std::size_t>(call), 8, call % 8 == caller)) {
                    ++failed;
                }
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(failed.load(), 0);
}

TEST(ThreadCount, TablesResizedAfterTheirPagesAreTouchedHoldValueInitializedElements) {
    std::vector<std::uint64_t> numbers;
    ResizeTouchedInParallel(numbers, 300'001, 8);
    ASSERT_EQ(numbers.size(), 300'001u);
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), 0u), 300'001);
    std::vector<std::string> texts;
    ResizeTouchedInParallel(texts, 70'000, 3);
    ASSERT_EQ(texts.size(), 70'000u);
    EXPECT_TRUE(
        std::all_of(texts.begin(), texts.end(), [](const auto& text) { return text.empty(); }));
}

// The task runs on another thread while the caller's thread is called back,
// and its results, or its error, are there when the call returns; an error
// of the callback goes on only once the task has ended, so that nothing the
// task uses is gone while it runs.
TEST(ThreadCount, WhileWaitingTheCallerIsCalledBackUntilTheTaskEnds) {
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id ranOn = caller;
    int waited = 0;
    std::vector<int> made;
    RunWhileWaiting(
        [&] {
            ranOn = std::this_thread::get_id();
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            made.assign(1000, 7);
        },
        [&] {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            ++waited;
        },
        std::chrono::milliseconds(5));
    EXPECT_NE(ranOn, caller);
    EXPECT_GE(waited, 2);
    EXPECT_EQ(made, std::vector<int>(1000, 7));

    EXPECT_THROW(RunWhileWaiting([] { throw std::runtime_error("task"); }, [] {}),
                 std::runtime_error);

    std::atomic<bool> ended{false};
    bool endedFirst = false;
    try {
        RunWhileWaiting(
            [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
                ended = true;
            },
            [] { throw std::logic_error("waiting"); }, std::chrono::milliseconds(1));
    } catch (const std::logic_error&) {
        endedFirst = ended.load();
    }
    EXPECT_TRUE(endedFirst);
}

}  // namespace velmora
