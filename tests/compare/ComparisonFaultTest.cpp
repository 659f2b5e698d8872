// What the disk does to the comparison run between the sort and the run, with
// real files and the real decoder, in both decoding modes: a picture that
// vanishes or becomes unreadable ends the run there, keeping the records
// found before; a picture replaced by a smaller one is compared over the
// first picture's size, places outside the second reading as white.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "compare/ComparisonRun.h"
#include "compare/FakePictures.h"
#include "filelist/ListEntry.h"
#include "signature/AttributeEngine.h"
#include "signature/JpegDecoder.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "support/Unprivileged.h"
#include "util/CommaText.h"
#include "util/FileDir.h"
#include "util/TextOrder.h"

namespace velmora {
namespace {

using Pair = std::pair<std::size_t, std::size_t>;

using Mode = test::DecodingCase;

const std::vector<Mode> kModes = {
    {"Plain", test::PlainDecoding()},
    {"Cached", test::CachedDecoding(1 << 20, 3)},
    {"CachedNoRoom", test::CachedDecoding(0, 2)},
};

void LoadReduced(const std::string& path, Bitmap& bitmap) {
    LoadReducedPicture(path, bitmap);
}

test::JpegOptions Photo(int width, int height) {
    test::JpegOptions options;
    options.width = width;
    options.height = height;
    options.pixel = test::PhotoPattern(static_cast<std::uint32_t>(width));
    return options;
}

test::JpegOptions White(int width, int height) {
    test::JpegOptions options;
    options.width = width;
    options.height = height;
    options.pixel = [](int, int) { return test::Rgb{255, 255, 255}; };
    return options;
}

// The attributed entries of the files, sorted as the sort command leaves them.
std::vector<std::string> SortedEntries(const std::vector<std::string>& paths) {
    std::vector<std::string> entries;
    for (const std::string& path : paths) {
        const PictureAttribute a = ComputePictureAttribute(path);
        entries.push_back(MakeAttributedEntry(a.width, a.height, a.signature, path));
    }
    std::sort(entries.begin(), entries.end(),
              [](const std::string& x, const std::string& y) { return CompareListText(x, y) < 0; });
    return entries;
}

struct Fate {
    const char* name;
    void (*befall)(const std::string& path);
    bool readsAsRoot;  // root reads it all the same: tried as another user
};

void PrintTo(const Fate& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<Fate> kFates = {
    {"Removed", [](const std::string& path) { std::filesystem::remove(path); }, false},
    {"NowAFolder",
     [](const std::string& path) {
         std::filesystem::remove(path);
         std::filesystem::create_directory(path);
     },
     false},
    // Opening a FIFO would wait for a writer, in a decoding thread of the cached mode too.
    {"NowAFifo",
     [](const std::string& path) {
         std::filesystem::remove(path);
         ::mkfifo(path.c_str(), 0600);
     },
     false},
    {"Emptied", [](const std::string& path) { std::filesystem::resize_file(path, 0); }, false},
    {"NoReadPermission", [](const std::string& path) { ::chmod(path.c_str(), 0); }, true},
};

class VanishedPicture : public ::testing::TestWithParam<std::tuple<Fate, Mode>> {};

// Three windows of two copies each; the second picture of the middle window
// goes after the sort. The first window's record stays, the third window is
// never compared.
TEST_P(VanishedPicture, EndsTheRunThereKeepingEarlierRecords) {
    const auto& [fate, mode] = GetParam();
    test::TempDir dir;
    std::vector<std::string> paths;
    for (const int width : {40, 48, 56}) {
        for (const char* copy : {"a", "b"}) {
            paths.push_back(dir.File(std::to_string(width) + copy + ".jpg"));
            test::WriteJpeg(paths.back(), Photo(width, 30));
        }
    }
    const std::vector<std::string> entries = SortedEntries(paths);
    ASSERT_EQ(std::string(EntryPath(entries[3])), paths[3]);
    const auto run = [&] {
        fate.befall(paths[3]);
        const test::RunTrace trace =
            test::TraceRun(entries, ComparisonSettings{}, LoadReduced, mode.options);
        EXPECT_EQ(trace.error.rfind("decode: ", 0), 0u) << trace.error;
        EXPECT_NE(trace.error.find(paths[3]), std::string::npos) << trace.error;
        EXPECT_EQ(trace.heads, (std::vector<std::size_t>{0, 2}));
        EXPECT_EQ(trace.pairs, (std::vector<Pair>{{0, 1}}));
        EXPECT_EQ(trace.records, (std::vector<std::string>{MakeCommaRecord(paths[0], paths[1])}));
    };
    if (fate.readsAsRoot) {
        test::HandToUnprivileged(dir.Path());
        EXPECT_TRUE(test::RunAsUnprivileged(run));  // root would read it anyway
    } else {
        run();
    }
    ::chmod(paths[3].c_str(), 0600);
}

INSTANTIATE_TEST_SUITE_P(Faults, VanishedPicture,
                         ::testing::Combine(::testing::ValuesIn(kFates),
                                            ::testing::ValuesIn(kModes)),
                         test::BothNames());

struct SmallerCase {
    const char* name;
    test::JpegOptions (*picture)(int width, int height);
    std::size_t replaced;  // 0: the first picture of the pair, 1: the second
    bool matches;
};

void PrintTo(const SmallerCase& c, std::ostream* os) {
    *os << c.name;
}

class ReplacedBySmaller : public ::testing::TestWithParam<std::tuple<SmallerCase, Mode>> {};

// Both entries claim 64 × 48 from the attribute command; one file now holds a
// 32 × 24 picture. Only the first picture's 8 × 6 reduced pixels are walked;
// where the second (4 × 3) has none, white is read.
TEST_P(ReplacedBySmaller, ComparesOverTheFirstPicturesSize) {
    const auto& [c, mode] = GetParam();
    test::TempDir dir;
    const std::vector<std::string> paths = {dir.File("a.jpg"), dir.File("b.jpg")};
    for (const std::string& path : paths) test::WriteJpeg(path, c.picture(64, 48));
    const std::vector<std::string> entries = SortedEntries(paths);
    ASSERT_EQ(entries[0].substr(0, 10), "0064x0048:");
    test::WriteJpeg(paths[c.replaced], c.picture(32, 24));

    const test::RunTrace trace =
        test::TraceRun(entries, ComparisonSettings{}, LoadReduced, mode.options);
    EXPECT_EQ(trace.error, "");
    EXPECT_EQ(trace.pairs, (std::vector<Pair>{{0, 1}}));
    if (c.matches) {
        const bool laterLarger = FileSizeOf(paths[0]) < FileSizeOf(paths[1]);
        EXPECT_EQ(trace.records,
                  (std::vector<std::string>{laterLarger ? MakeCommaRecord(paths[1], paths[0])
                                                        : MakeCommaRecord(paths[0], paths[1])}));
    } else {
        EXPECT_TRUE(trace.records.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, ReplacedBySmaller,
                         ::testing::Combine(::testing::ValuesIn(std::vector<SmallerCase>{
                                                {"SecondPhoto", Photo, 1, false},
                                                {"SecondWhite", White, 1, true},
                                                {"FirstPhoto", Photo, 0, false},
                                                {"FirstWhite", White, 0, true},
                                            }),
                                            ::testing::ValuesIn(kModes)),
                         test::BothNames());

}  // namespace
}  // namespace velmora
