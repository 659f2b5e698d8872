// Stopping the attribute computation: it ends before the next entry, leaves
// nothing half done and does not wait for a decode that is still running.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "signature/AttributeEngine.h"
#include "signature/ListAttributes.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "util/RunStop.h"

namespace velmora {
namespace {

// The read position in `path` while this process holds the file open; none
// when it is not open.
std::optional<long long> OpenFilePosition(const std::string& path) {
    const std::filesystem::path wanted = std::filesystem::canonical(path);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) != wanted || error) continue;
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        std::string key;
        long long position = 0;
        if (info >> key >> position && key == "pos:") return position;
    }
    return std::nullopt;
}

class AttributeStop : public ::testing::TestWithParam<unsigned> {
  protected:
    void SetUp() override {
        for (int i = 0; i < 8; ++i) {
            test::JpegOptions options;
            options.width = 24 + i;
            options.height = 16;
            options.pixel = test::PhotoPattern(static_cast<std::uint32_t>(i));
            paths_.push_back(dir_.File("p" + std::to_string(i) + ".jpg"));
            test::WriteJpeg(paths_.back(), options);
        }
        paths_[3] = dir_.File("missing.jpg");
    }

    test::TempDir dir_;
    std::vector<std::string> paths_;
};

TEST_P(AttributeStop, EndsBeforeTheNextEntry) {
    RunStop stop;
    std::vector<std::size_t> delivered;
    EXPECT_THROW(ComputeAttributes(
                     paths_, GetParam(),
                     [&](std::size_t index, const PictureAttribute&) {
                         delivered.push_back(index);
                         if (index == 4) stop.Request();
                         return true;
                     },
                     {}, &stop),
                 RunStopped);
    EXPECT_EQ(delivered, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

// The list stays as it was before the command, every line and the stage, so
// that nothing is half attributed.
TEST_P(AttributeStop, LeavesTheFileListAsItWas) {
    Workspace work;
    work.Settings.threads = static_cast<std::int32_t>(GetParam());
    std::vector<std::string> lines = paths_;
    lines.push_back("");  // an odd line survives as it is
    lines.push_back("/no/such\xff.jpg");
    work.FileList.SetLines(lines);
    RunStop stop;
    EXPECT_THROW(ComputeListAttributes(
                     work,
                     [&](std::size_t, std::size_t finished) {
                         if (finished == 5) stop.Request();
                     },
                     &stop),
                 RunStopped);
    EXPECT_EQ(work.FileList.Lines(), lines);
    EXPECT_EQ(work.Stage, ListStage::kPlain);

    // A stop that comes before the run begins leaves it the same.
    EXPECT_THROW(ComputeListAttributes(work, {}, &stop), RunStopped);
    EXPECT_EQ(work.FileList.Lines(), lines);
}

INSTANTIATE_TEST_SUITE_P(Threads, AttributeStop, ::testing::Values(1u, 4u),
                         [](const auto& info) { return std::to_string(info.param) + "Threads"; });

// A large picture keeps its worker busy for a second or so. The stop comes
// once the decoder is into the file's data, and the run has ended while the
// file is still open: it did not wait for the decode. The caller's paths are
// gone by then; the decode that finishes in the background needs none of them.
TEST(AttributeStopInFlight, DoesNotWaitForTheDecode) {
    test::TempDir dir;
    const std::string large = dir.File("large.jpg");
    test::WriteFile(large, test::FlatGreyJpeg(32000, 32000));
    test::WriteJpeg(dir.File("small.jpg"), test::JpegOptions{});
    RunStop stop;
    std::vector<std::size_t> delivered;
    {
        const std::vector<std::string> paths = {dir.File("small.jpg"), large,
                                                dir.File("small.jpg")};
        EXPECT_THROW(ComputeAttributes(
                         paths, 1,
                         [&](std::size_t index, const PictureAttribute&) {
                             delivered.push_back(index);
                             return true;
                         },
                         [&] {
                             const std::optional<long long> position = OpenFilePosition(large);
                             if (position && *position >= 64 * 1024) stop.Request();
                         },
                         &stop),
                     RunStopped);
    }
    EXPECT_TRUE(OpenFilePosition(large).has_value()) << "the stop waited for the decode";
    // Entry 0 may or may not have come before; the large one never did.
    EXPECT_TRUE(delivered.empty() || delivered == std::vector<std::size_t>{0});
    WaitForBackgroundWork();
    EXPECT_FALSE(OpenFilePosition(large).has_value());
}

}  // namespace
}  // namespace velmora
