// The comparison run over the working data's sorted file list.
#include "compare/DuplicateSearch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filelist/ListEntry.h"
#include "signature/JpegDecoder.h"
#include "signature/ListAttributes.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "util/CommaText.h"
#include "util/Error.h"

namespace velmora {
namespace {

using Lines = std::vector<std::string>;

class DuplicateSearch : public ::testing::Test {
  protected:
    std::string Picture(const std::string& name, std::uint32_t seed) {
        test::JpegOptions options;
        options.width = 96;
        options.height = 64;
        options.pixel = test::PhotoPattern(seed);
        test::WriteJpeg(dir_.File(name), options);
        return dir_.File(name);
    }
    std::string Copy(const std::string& from, const std::string& name) {
        test::WriteFile(dir_.File(name), test::ReadFileBytes(from));
        return dir_.File(name);
    }
    // The list as the attribute and sort commands leave it.
    void ListSorted(Lines paths) {
        work_.FileList.SetLines(std::move(paths));
        ComputeListAttributes(work_);
        SortByAttribute(work_);
    }

    test::TempDir dir_;
    Workspace work_;
};

struct DecodeSettings {
    int threads;
    int cacheMegabytes;
};

class DuplicateSearchWith : public DuplicateSearch,
                            public ::testing::WithParamInterface<DecodeSettings> {};

// Whatever threads and cache the settings give the decoding, the run finds
// the same records, and only those.
TEST_P(DuplicateSearchWith, FindsAByteCopyInPlaceOfTheOldRecords) {
    work_.Settings.threads = GetParam().threads;
    work_.Settings.pictureCacheMegabytes = GetParam().cacheMegabytes;
    const std::string a = Picture("a.jpg", 5);
    const std::string b = Copy(a, "b.jpg");
    ListSorted({Picture("c.jpg", 37), b, a, Picture("d.jpg", 60)});
    work_.DuplicateList.Add("/p/old,/p/older");  // from an earlier run

    SearchDuplicates(work_, {});
    EXPECT_EQ(work_.DuplicateList.Lines(), Lines{MakeCommaRecord(a, b)});
}

INSTANTIATE_TEST_SUITE_P(Table, DuplicateSearchWith,
                         ::testing::Values(DecodeSettings{1, 0}, DecodeSettings{4, 256},
                                           DecodeSettings{0, 1}),
                         [](const auto& info) {
                             return std::to_string(info.param.threads) + "Threads" +
                                    std::to_string(info.param.cacheMegabytes) + "MB";
                         });

// A picture that can no longer be read ends the run; the records found before
// it stay.
TEST_F(DuplicateSearch, AnErrorKeepsTheRecordsFoundBeforeIt) {
    const std::string a = Picture("a.jpg", 5);
    const std::string b = Copy(a, "b.jpg");
    const std::string c = Copy(a, "c.jpg");
    ListSorted({a, b, c});
    test::WriteFile(c, std::string("no longer a picture"));
    EXPECT_THROW(SearchDuplicates(work_, {}), Error);
    EXPECT_EQ(work_.DuplicateList.Lines(), Lines{MakeCommaRecord(a, b)});
}

// The run decodes within the MaxPictureMegabytes setting: a progressive
// 4:4:4 picture keeps libjpeg's whole-image buffer of 1.8 MB even at 1/8,
// while its reduced picture (19 KB) fits any budget.
TEST_F(DuplicateSearch, DecodesWithinThePictureMemorySetting) {
    test::JpegOptions options;
    options.width = 641;
    options.height = 480;
    options.progressive = true;
    options.sampling = test::Sampling::k444;
    test::WriteJpeg(dir_.File("a.jpg"), options);
    const std::string a = dir_.File("a.jpg");
    const std::string b = Copy(a, "b.jpg");
    work_.Settings.useCache = false;
    ListSorted({a, b});
    SearchDuplicates(work_, {});
    EXPECT_EQ(work_.DuplicateList.Lines(), Lines{MakeCommaRecord(a, b)});

    work_.Settings.maxPictureMegabytes = 1;
    EXPECT_THROW(SearchDuplicates(work_, {}), DecodeError);
    EXPECT_TRUE(work_.DuplicateList.Empty());
}

}  // namespace
}  // namespace velmora
