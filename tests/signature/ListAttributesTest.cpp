// The attribute command's work on the working data's file list.
#include "signature/ListAttributes.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "filelist/ListEntry.h"
#include "signature/PictureAttributes.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"

namespace velmora {
namespace {

using Lines = std::vector<std::string>;

// The pictures of the list: readable ones of known sizes and unreadable ones.
class ListOfPictures : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        work_.Settings.threads = GetParam();
        Picture("a.jpg", 33, 9);
        test::WriteFile(dir_.File("b empty.jpg"), std::string());
        Picture("c.jpg", 640, 480);
        test::WriteFile(dir_.File("d text.jpg"), std::string("not a picture"));
        Picture("e.jpg", 16, 1000);
        work_.FileList.SetLines({dir_.File("a.jpg"), dir_.File("b empty.jpg"), dir_.File("c.jpg"),
                                 dir_.File("d text.jpg"), dir_.File("missing.jpg"),
                                 dir_.File("e.jpg")});
    }

    void Picture(const std::string& name, int width, int height) {
        test::JpegOptions options;
        options.width = width;
        options.height = height;
        options.pixel = test::PhotoPattern(static_cast<std::uint32_t>(width));
        test::WriteJpeg(dir_.File(name), options);
    }

    // The attributed entry, its size as written and its signature from the
    // single-file function.
    std::string Attributed(const std::string& size, const std::string& name) const {
        return size + ":" + ComputeColorSignature(dir_.File(name)) + "?" + dir_.File(name);
    }

    test::TempDir dir_;
    Workspace work_;
};

TEST_P(ListOfPictures, EntriesBecomeAttributedAndUnreadableOnesAreDropped) {
    ComputeListAttributes(work_);
    EXPECT_EQ(work_.FileList.Lines(),
              (Lines{Attributed("0033x0009", "a.jpg"), Attributed("0640x0480", "c.jpg"),
                     Attributed("0016x1000", "e.jpg")}));
    EXPECT_EQ(work_.Stage, ListStage::kAttributed);

    SortByAttribute(work_);
    EXPECT_EQ(work_.FileList.Lines(),
              (Lines{Attributed("0016x1000", "e.jpg"), Attributed("0033x0009", "a.jpg"),
                     Attributed("0640x0480", "c.jpg")}));
    EXPECT_EQ(work_.Stage, ListStage::kSorted);
}

// A raising progress callback (the window closing, say) ends the run: the list
// comes back as far as it got and the stage stays.
TEST_P(ListOfPictures, ProgressErrorBringsTheListBackAtItsStage) {
    // Raised before the third readable entry's turn: a and c done, b dropped.
    EXPECT_THROW(ComputeListAttributes(work_,
                                       [](std::size_t index) {
                                           if (index == 2) throw std::runtime_error("stop");
                                       }),
                 std::runtime_error);
    EXPECT_EQ(work_.Stage, ListStage::kPlain);
    EXPECT_EQ(work_.FileList.Lines(),
              (Lines{Attributed("0033x0009", "a.jpg"), Attributed("0640x0480", "c.jpg"),
                     dir_.File("d text.jpg"), dir_.File("missing.jpg"), dir_.File("e.jpg")}));
}

INSTANTIATE_TEST_SUITE_P(Threads, ListOfPictures, ::testing::Values(1, 4),
                         [](const auto& info) { return std::to_string(info.param) + "Threads"; });

}  // namespace
}  // namespace velmora
