#include "viewer/PairDifference.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compare/PictureCompare.h"
#include "signature/Bitmap.h"
#include "signature/PixelDifference.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"

namespace velmora {
namespace {

// 640 x 480: 80 x 60 at the comparison's scale, an allowance of 480 at DiffColorVol 1000.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr std::int32_t kSameColor = 20;
constexpr std::int32_t kDiffColorVol = 1000;

struct DifferenceCase {
    const char* name;
    int squareSide;  // a square at the top left of the right picture, redder; 0: none
    int redder;      // how much redder
    bool match;      // the comparison's verdict
};

class PairDifferenceTest : public ::testing::TestWithParam<DifferenceCase> {};

std::function<test::Rgb(int, int)> Pattern(int squareSide, int redder) {
    return [squareSide, redder](int x, int y) -> test::Rgb {
        const int red = x * 150 / kWidth + (x < squareSide && y < squareSide ? redder : 0);
        return {static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(y * 255 / kHeight), 160};
    };
}

// The count done apart from the code under test: each pixel of the left
// picture whose distance to the right one passes the tolerance.
std::int64_t CountByDistance(const Bitmap& a, const Bitmap& b) {
    std::int64_t count = 0;
    for (int y = 0; y < a.Height(); ++y) {
        for (int x = 0; x < a.Width(); ++x) {
            if (ColorDistance(a.Pixel(x, y), b.PixelOrAllBits(x, y)) > kSameColor) ++count;
        }
    }
    return count;
}

TEST_P(PairDifferenceTest, CountsThePixelsTheComparisonWeighs) {
    const DifferenceCase& c = GetParam();
    test::TempDir dir;
    test::JpegOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.pixel = Pattern(0, 0);
    test::WriteJpeg(dir.File("left.jpg"), options);
    options.pixel = Pattern(c.squareSide, c.redder);
    test::WriteJpeg(dir.File("right.jpg"), options);

    const PairDifference difference = MeasurePairDifference(
        dir.File("left.jpg"), dir.File("right.jpg"), kSameColor, kDiffColorVol);
    Bitmap a;
    Bitmap b;
    LoadReducedPicture(dir.File("left.jpg"), a);
    LoadReducedPicture(dir.File("right.jpg"), b);

    EXPECT_EQ(difference.width, 80);
    EXPECT_EQ(difference.height, 60);
    EXPECT_EQ(difference.allowance, 480);
    EXPECT_EQ(difference.pixels, CountByDistance(a, b)) << c.name;
    EXPECT_EQ(PicturesMatch(a, b, kSameColor, kDiffColorVol), c.match) << c.name;
    // The comparison's verdict is the measured excess against the allowance.
    EXPECT_EQ(MeasureDifference(a, b, kSameColor).excess <= difference.allowance, c.match);
    std::int64_t marked = 0;
    for (std::uint8_t bit : difference.mask) marked += bit;
    EXPECT_EQ(marked, difference.pixels);
    if (c.squareSide == 0) {
        EXPECT_EQ(difference.pixels, 0);
    }
    if (c.squareSide > 0) {
        EXPECT_GT(difference.pixels, 0);
        EXPECT_EQ(difference.mask[0], 1) << "the square's corner is marked";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PairDifferenceTest,
                         ::testing::ValuesIn(std::vector<DifferenceCase>{
                             {"identical", 0, 0, true},
                             {"a few pixels changed", 16, 60, true},
                             {"over the allowance", 320, 100, false},
                         }));

// Upright, a copy stored a quarter turn back and tagged to show upright
// differs nowhere; as stored it differs almost everywhere.
TEST(PairDifferenceUpright, TurnsTaggedPicturesFirst) {
    test::TempDir dir;
    test::JpegOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.pixel = Pattern(0, 0);
    test::WriteJpeg(dir.File("upright.jpg"), options);
    options.width = kHeight;
    options.height = kWidth;
    options.marker = test::Marker::kExif;
    options.orientation = 6;
    // Stored pixel (x, y) shows at (kWidth - 1 - y, x).
    options.pixel = [](int x, int y) { return Pattern(0, 0)(kWidth - 1 - y, x); };
    test::WriteJpeg(dir.File("tagged.jpg"), options);
    const auto measure = [&](bool upright) {
        return MeasurePairDifference(dir.File("upright.jpg"), dir.File("tagged.jpg"), kSameColor,
                                     kDiffColorVol, kDefaultMaxBitmapBytes, upright);
    };
    EXPECT_EQ(measure(true).pixels, 0);
    EXPECT_GT(measure(false).pixels, measure(false).allowance);
}

TEST(PairDifferenceText, GroupsBothFigures) {
    PairDifference difference;
    difference.pixels = 1234;
    difference.allowance = 480;
    EXPECT_EQ(DifferenceText(difference), "差分 1,234 / 許容 480 画素");
}

TEST(PairDifferenceFailure, AMissingFileRaises) {
    test::TempDir dir;
    test::WriteJpeg(dir.File("a.jpg"), {});
    EXPECT_THROW(MeasurePairDifference(dir.File("a.jpg"), dir.File("gone.jpg"), 20, 10),
                 std::exception);
}

}  // namespace
}  // namespace velmora
