#include "signature/AttributeEngine.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "SignatureTestFiles.h"
#include "filelist/ListEntry.h"
#include "signature/JpegDecoder.h"
#include "signature/PictureAttributes.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "support/Unprivileged.h"

namespace velmora {
namespace {

// A folder of pictures of several sizes and kinds, with an unreadable file
// after every few: entry i is readable unless i % 7 is 3 or 5.
class AttributeFolder : public ::testing::Test {
  protected:
    static constexpr int kEntries = 150;

    void SetUp() override {
        for (int i = 0; i < kEntries; ++i) {
            const std::string path = dir_.File("p" + std::to_string(1000 + i) + ".jpg");
            entries_.push_back(path);
            if (i % 7 == 3) {
                test::WriteFile(path, i % 2 == 0 ? std::string() : std::string("text"));
            } else if (i % 7 == 5) {
                test::WriteFile(path, test::EncodeCmykJpeg(16, 16));
            } else {
                test::JpegOptions options;
                options.width = 8 + (i * 13) % 90;
                options.height = 8 + (i * 7) % 60;
                options.marker = static_cast<test::Marker>(i % 3);
                options.progressive = i % 4 == 1;
                options.pixel = test::PhotoPattern(static_cast<std::uint32_t>(i));
                test::WriteJpeg(path, options);
            }
        }
    }

    // The attributed entries worked out one by one with the single-file functions.
    std::vector<std::string> Expected() const {
        std::vector<std::string> expected;
        for (const std::string& path : entries_) {
            try {
                const PictureSize size = GetPictureSize(path);
                const std::string signature = ComputeColorSignature(path);
                if (size.width == 0 && size.height == 0) continue;
                expected.push_back(
                    MakeAttributedEntry(size.width, size.height, std::stoi(signature), path));
            } catch (const DecodeError&) {
            }
        }
        return expected;
    }

    test::TempDir dir_;
    std::vector<std::string> entries_;
};

TEST_F(AttributeFolder, EveryThreadCountGivesTheSingleThreadResult) {
    const std::vector<std::string> expected = Expected();
    ASSERT_EQ(expected.size(), 108u);  // 21 entries each with i % 7 of 3 and 5 dropped
    for (const unsigned threads : {1u, 2u, 5u, 16u, 0u}) {
        EXPECT_EQ(AttributedEntries(entries_, threads), expected) << threads << " threads";
    }
}

TEST_F(AttributeFolder, ProgressNamesEachEntryByItsIndexAfterDrops) {
    // Single thread: once before each entry.
    std::vector<std::size_t> single;
    AttributedEntries(entries_, 1, [&](std::size_t index) { single.push_back(index); });
    ASSERT_EQ(single.size(), entries_.size());
    EXPECT_EQ(single[0], 0u);
    EXPECT_EQ(single[4], 3u);  // entry 3 was dropped, so entry 4 is shown as 3 too
    EXPECT_EQ(single[5], 4u);

    // Several threads: the same indices, each possibly repeated while waiting.
    std::vector<std::size_t> multi;
    AttributedEntries(entries_, 8, [&](std::size_t index) {
        if (multi.empty() || multi.back() != index) multi.push_back(index);
    });
    std::vector<std::size_t> singleUnique;
    for (const std::size_t index : single) {
        if (singleUnique.empty() || singleUnique.back() != index) singleUnique.push_back(index);
    }
    EXPECT_EQ(multi, singleUnique);
}

TEST_F(AttributeFolder, ResultsArriveInOrderAndStopOnRequest) {
    for (const unsigned threads : {1u, 6u}) {
        std::vector<std::size_t> seen;
        ComputeAttributes(entries_, threads, [&](std::size_t index, const PictureAttribute&) {
            seen.push_back(index);
            return index < 9;
        });
        EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9})) << threads;
    }
}

// A consumer that lags does not hold the workers back: results are a few
// bytes each, so while the sink holds entry 0 (a slow file at the head of the
// list) inotify shows the workers opening every file up to the last.
TEST_F(AttributeFolder, SlowConsumerDoesNotStallTheWorkers) {
    const std::vector<std::string> expected = Expected();
    struct Watch {
        int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ~Watch() {
            if (fd >= 0) ::close(fd);
        }
    } watch;
    ASSERT_GE(watch.fd, 0);
    ASSERT_GE(::inotify_add_watch(watch.fd, dir_.Path().c_str(), IN_OPEN), 0);
    std::vector<bool> opened(entries_.size());
    // Takes the open events queued so far.
    const auto readOpens = [&] {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(watch.fd, buffer, sizeof buffer);
            if (got <= 0) return;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->len == 0) continue;  // the folder itself
                opened.at(std::stoul(std::string(event->name).substr(1)) - 1000) = true;
            }
        }
    };
    // True once entry `index` has been opened, false when `patience` passes first.
    const auto awaitOpen = [&](std::size_t index, std::chrono::milliseconds patience) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        readOpens();
        while (!opened[index] && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{watch.fd, POLLIN, 0};
            ::poll(&ready, 1, 100);
            readOpens();
        }
        return opened[index];
    };

    std::vector<std::string> results;
    ComputeAttributes(entries_, 3, [&](std::size_t index, const PictureAttribute& attribute) {
        if (index == 0) {
            EXPECT_TRUE(awaitOpen(entries_.size() - 1, std::chrono::minutes(1)))
                << "the workers stopped short of the last entry while the sink held the first";
        }
        if (!attribute.Dropped()) {
            results.push_back(MakeAttributedEntry(attribute.width, attribute.height,
                                                  attribute.signature, entries_[index]));
        }
        return true;
    });
    EXPECT_EQ(results, expected);
}

// The meter adds each entry's cost as a worker finishes it, ahead of the
// delivery in order: while the sink holds entry 0, the rest of the work is
// metered as done. Entries whose attribute is known cost nothing.
TEST_F(AttributeFolder, MeterCountsTheWorkDoneAheadOfTheDelivery) {
    std::vector<std::uint64_t> cost;
    for (std::size_t i = 0; i < entries_.size(); ++i) cost.push_back(1000 + i);
    const std::uint64_t total = std::accumulate(cost.begin(), cost.end(), std::uint64_t{0});
    for (const unsigned threads : {1u, 3u}) {
        std::atomic<std::uint64_t> done{0};
        const AttributeCosts costs{cost, &done};
        ComputeAttributes(
            entries_, threads,
            [&](std::size_t index, const PictureAttribute&) {
                if (index == 0 && threads > 1) {
                    const auto deadline =
                        std::chrono::steady_clock::now() + std::chrono::minutes(1);
                    while (done.load() < total && std::chrono::steady_clock::now() < deadline) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    }
                    EXPECT_EQ(done.load(), total) << "work done ahead of entry 1 is not metered";
                }
                return true;
            },
            {}, nullptr, {}, &costs);
        EXPECT_EQ(done.load(), total) << threads << " threads";
    }

    std::vector<std::optional<PictureAttribute>> known(entries_.size());
    std::uint64_t unknownCost = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (i % 2 == 0) {
            known[i] = PictureAttribute{8, 8, 1};
        } else {
            unknownCost += cost[i];
        }
    }
    std::atomic<std::uint64_t> done{0};
    const AttributeCosts costs{cost, &done};
    ComputeAttributes(
        entries_, 3, [](std::size_t, const PictureAttribute&) { return true; }, {}, nullptr, known,
        &costs);
    EXPECT_EQ(done.load(), unknownCost);
}

// Progressive files decode with a whole-image buffer, and those running at
// one time are bounded by a share of the memory limit while cheap files are
// left. Under limits that let several, one or (for the largest) none of them
// run beside another, every thread count gives the single-thread list: the
// expensive files started early come out in their places, and one larger
// than the share still runs.
TEST(AttributeEngine, ExpensiveFilesAmongCheapOnesGiveTheSingleThreadResult) {
    test::TempDir dir;
    std::vector<std::string> entries;
    for (int i = 0; i < 90; ++i) {
        const std::string path = dir.File("m" + std::to_string(1000 + i) + ".jpg");
        entries.push_back(path);
        test::JpegOptions options;
        const bool expensive = i % 11 == 4 || i >= 86;
        options.width = expensive ? 320 + 8 * i : 24 + i % 17;
        options.height = expensive ? 200 + i : 16 + i % 13;
        options.progressive = expensive;
        options.pixel = test::PhotoPattern(static_cast<std::uint32_t>(i));
        test::WriteJpeg(path, options);
    }
    test::WriteFile(dir.File("m1090.jpg"), std::string("not a picture"));
    entries.push_back(dir.File("m1090.jpg"));
    for (const std::uint64_t limit :
         {std::uint64_t{64} << 20, std::uint64_t{8} << 20, std::uint64_t{2} << 20}) {
        const std::vector<std::string> single = AttributedEntries(entries, {1, limit});
        ASSERT_EQ(single.size(), 90u) << limit;
        for (const unsigned threads : {2u, 7u, 16u}) {
            EXPECT_EQ(AttributedEntries(entries, {threads, limit}), single)
                << threads << " threads, limit " << limit;
        }
    }
}

TEST_F(AttributeFolder, ProgressErrorLeavesTheListAsFarAsItGot) {
    const std::vector<std::string> expected = Expected();
    for (const unsigned threads : {1u, 6u}) {
        std::vector<std::string> entries = entries_;
        // Stop after entry 11 (entries 3, 5 and 10 dropped): 9 done, 12 and on untouched.
        std::size_t calls = 0;
        EXPECT_THROW(AttributeEntries(entries, threads,
                                      [&](std::size_t index) {
                                          if (index == 9 && ++calls == 1)
                                              throw std::runtime_error("stop");
                                      }),
                     std::runtime_error);
        std::vector<std::string> reached(expected.begin(), expected.begin() + 9);
        reached.insert(reached.end(), entries_.begin() + 12, entries_.end());
        EXPECT_EQ(entries, reached) << threads << " threads";
    }
}

TEST(AttributeEngine, EmptyList) {
    std::vector<std::string> entries;
    bool called = false;
    AttributeEntries(entries, 0, [&](std::size_t) { called = true; });
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(called);
}

// Each kind of file the attribute command drops, with the cause it reports.
struct DroppedFile {
    const char* name;
    std::function<void(const std::string& path)> make;
    DropCause cause;
};

void PrintTo(const DroppedFile& file, std::ostream* os) {
    *os << file.name;
}

void WriteSmallPicture(const std::string& path, int width, int height) {
    test::JpegOptions options;
    options.width = width;
    options.height = height;
    options.pixel = test::PhotoPattern(3);
    test::WriteJpeg(path, options);
}

// The memory limit the test sets: the 1/8 decodes of the small pictures fit
// in it, that of a 640 by 480 picture (80 by 60 pixels, 19200 bytes) does not.
constexpr std::uint64_t kTestMemoryLimit = 16 * 1024;

const std::vector<DroppedFile>& DroppedFiles() {
    static const std::vector<DroppedFile> files = {
        {"Picture", [](const std::string& path) { WriteSmallPicture(path, 24, 16); },
         DropCause::kNone},
        {"Text", [](const std::string& path) { test::WriteFile(path, std::string("text")); },
         DropCause::kUndecodable},
        {"Empty", [](const std::string& path) { test::WriteFile(path, std::string()); },
         DropCause::kUndecodable},
        {"Cmyk",
         [](const std::string& path) { test::WriteFile(path, test::EncodeCmykJpeg(16, 16)); },
         DropCause::kColorSpace},
        {"TooManyScans",
         [](const std::string& path) {
             test::WriteFile(path, test::EncodeManyScanJpeg(16, 16, 3));
         },
         DropCause::kTooManyScans},
        {"OverTheMemoryLimit", [](const std::string& path) { WriteSmallPicture(path, 640, 480); },
         DropCause::kTooLarge},
        {"Missing", [](const std::string&) {}, DropCause::kUnreadable},
        {"NoReadPermission",
         [](const std::string& path) {
             WriteSmallPicture(path, 24, 16);
             ::chmod(path.c_str(), 0);
         },
         DropCause::kUnreadable},
        {"Fifo", [](const std::string& path) { ::mkfifo(path.c_str(), 0644); },
         DropCause::kUnreadable},
        {"Folder", [](const std::string& path) { std::filesystem::create_directory(path); },
         DropCause::kUnreadable},
    };
    return files;
}

class DropCauseTest : public ::testing::TestWithParam<DroppedFile> {};

// Run as a user whom permissions bind. The reports name each dropped file
// once, with its cause, and the list is the one computed without a report.
TEST_P(DropCauseTest, DroppedFilesAreReportedWithTheirCause) {
    test::TempDir dir;
    const std::string path = dir.File("file.jpg");
    GetParam().make(path);
    const std::vector<std::string> list{dir.File("before.jpg"), path, dir.File("after.jpg")};
    WriteSmallPicture(list.front(), 16, 16);
    WriteSmallPicture(list.back(), 32, 16);
    test::HandToUnprivileged(dir.Path());

    EXPECT_TRUE(test::RunAsUnprivileged([&] {
        const PictureAttribute attribute = ComputePictureAttribute(path, kTestMemoryLimit);
        EXPECT_EQ(attribute.cause, GetParam().cause);
        EXPECT_EQ(attribute.Dropped(), GetParam().cause != DropCause::kNone);

        const std::vector<std::string> unreported = AttributedEntries(list, {1, kTestMemoryLimit});
        for (const unsigned threads : {1u, 3u}) {
            std::vector<std::pair<std::string, DropCause>> reports;
            std::vector<std::string> entries = list;
            AttributeEntries(entries, {threads, kTestMemoryLimit}, {},
                             [&](const std::string& dropped, DropCause cause) {
                                 reports.emplace_back(dropped, cause);
                             });
            EXPECT_EQ(entries, unreported) << threads << " threads";
            std::vector<std::pair<std::string, DropCause>> expected;
            if (GetParam().cause != DropCause::kNone) expected.emplace_back(path, GetParam().cause);
            EXPECT_EQ(reports, expected) << threads << " threads";
        }
    }));
}

INSTANTIATE_TEST_SUITE_P(Files, DropCauseTest, ::testing::ValuesIn(DroppedFiles()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
