#include "compare/DecodeQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "signature/JpegDecoder.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"

namespace velmora {
namespace {

// Jobs for later: cheap baseline files with four progressive ones submitted
// last. Under a limit whose whole-image share fits one progressive decode,
// the workers start the progressive files before the cheap jobs submitted
// ahead of them, never run two at once, and every job gets its picture.
TEST(DecodeQueue, ExpensiveJobsStartEarlyWithinTheWholeImageShare) {
    test::TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 60; ++i) {
        const bool progressive = i >= 56;
        const std::string path = dir.File((progressive ? "p" : "c") + std::to_string(i) + ".jpg");
        test::JpegOptions options;
        options.width = progressive ? 640 : 16;
        options.height = progressive ? 480 : 16;
        options.progressive = progressive;
        test::WriteJpeg(path, options);
        paths.push_back(path);
    }
    // The share, 1/4 of the limit, holds one 640 x 480 whole-image buffer (900 KB).
    const std::uint64_t limit = std::uint64_t{6} << 20;

    std::mutex mutex;
    std::vector<std::string> started;
    int expensiveRunning = 0;
    int mostExpensive = 0;
    const PictureSource source = [&](const std::string& path, Bitmap& bitmap) {
        const bool progressive = path.find("/p") != std::string::npos;
        {
            std::lock_guard lock(mutex);
            started.push_back(path);
            if (progressive) mostExpensive = std::max(mostExpensive, ++expensiveRunning);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(progressive ? 30 : 5));
        LoadReducedPicture(path, bitmap, limit);
        std::lock_guard lock(mutex);
        if (progressive) --expensiveRunning;
    };
    PictureBudget budget(std::uint64_t{1} << 30);
    {
        DecodeQueue queue(source, 3, {}, limit);
        std::vector<std::shared_ptr<DecodeQueue::Job>> jobs;
        for (const std::string& path : paths) {
            jobs.push_back(queue.Submit(path, std::move(*budget.TryTake(std::uint64_t{1} << 20)),
                                        DecodeQueue::Urgency::kLater));
        }
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            EXPECT_NE(queue.Await(jobs[i]), nullptr) << paths[i];
        }
    }
    ASSERT_EQ(started.size(), paths.size());
    const auto firstProgressive = std::find_if(started.begin(), started.end(), [](const auto& p) {
        return p.find("/p") != std::string::npos;
    });
    EXPECT_LT(firstProgressive - started.begin(), 20) << "started after most cheap jobs";
    EXPECT_EQ(mostExpensive, 1);
}

// A job the run awaits goes ahead of everything queued for later.
TEST(DecodeQueue, AwaitedJobGoesFirst) {
    test::TempDir dir;
    std::mutex mutex;
    std::vector<std::string> order;
    const PictureSource source = [&](const std::string& path, Bitmap& bitmap) {
        {
            std::lock_guard lock(mutex);
            order.push_back(path);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        bitmap.Resize(1, 1);
    };
    PictureBudget budget(std::uint64_t{1} << 30);
    DecodeQueue queue(source, 1, {});
    std::vector<std::shared_ptr<DecodeQueue::Job>> jobs;
    for (int i = 0; i < 30; ++i) {
        jobs.push_back(queue.Submit(dir.File(std::to_string(i)), std::move(*budget.TryTake(64)),
                                    DecodeQueue::Urgency::kLater));
    }
    ASSERT_NE(queue.Await(jobs[29]), nullptr);
    std::lock_guard lock(mutex);
    EXPECT_LT(order.size(), 10u) << "the awaited job waited for those submitted before it";
}

// Cheap jobs for later start only a few per worker ahead of the awaiting
// thread: the workers stop far short of the queue's end until a job is
// awaited or cancelled, each of which lets one more start, and every job
// still gets its picture.
TEST(DecodeQueue, CheapJobsStartOnlyAFewAheadOfTheAwaited) {
    test::TempDir dir;
    std::mutex mutex;
    std::set<std::string> started;
    const PictureSource source = [&](const std::string& path, Bitmap& bitmap) {
        {
            std::lock_guard lock(mutex);
            started.insert(path);
        }
        bitmap.Resize(1, 1);
    };
    const auto startedSoFar = [&] {
        std::lock_guard lock(mutex);
        return started.size();
    };
    // What the workers start once they have settled.
    const auto settled = [&] {
        std::size_t count = startedSoFar();
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const std::size_t now = startedSoFar();
            if (now == count) return count;
            count = now;
        }
    };
    constexpr std::size_t kJobs = 500;
    PictureBudget budget(std::uint64_t{1} << 30);
    DecodeQueue queue(source, 2, {});
    std::vector<std::shared_ptr<DecodeQueue::Job>> jobs;
    for (std::size_t i = 0; i < kJobs; ++i) {
        jobs.push_back(queue.Submit(dir.File(std::to_string(i)), std::move(*budget.TryTake(64)),
                                    DecodeQueue::Urgency::kLater));
    }
    const std::size_t ahead = settled();
    EXPECT_GE(ahead, 2u) << "a worker idles";
    EXPECT_LE(ahead, 128u) << "far more than a few per worker";
    ASSERT_NE(queue.Await(jobs[0]), nullptr);
    EXPECT_EQ(settled(), ahead + 1);
    // Cancelling a job started ahead lets one more start. Which jobs the
    // workers took first depends on the order in which their costs were
    // probed, so the job is one that started.
    std::size_t cancelled = 0;
    {
        std::lock_guard lock(mutex);
        for (std::size_t i = 1; i < kJobs && cancelled == 0; ++i) {
            if (started.contains(dir.File(std::to_string(i)))) cancelled = i;
        }
    }
    ASSERT_NE(cancelled, 0u);
    queue.Cancel(jobs[cancelled]);
    EXPECT_EQ(settled(), ahead + 2);
    for (std::size_t i = 1; i < kJobs; ++i) {
        if (i == cancelled) continue;
        EXPECT_NE(queue.Await(jobs[i]), nullptr) << i;
    }
    EXPECT_EQ(startedSoFar(), kJobs);
}

}  // namespace
}  // namespace velmora
