/*
 * Pins the rules for judging two pictures alike and for writing a matched pair as a record. Colour
 * distance comes first, then the pixel allowance built on it, then the whole-picture verdict.
 * These run on bitmaps filled in memory, while the record, same-file and whole-file checks work on
 * real files in a temporary directory. Tables of cases drive the distance and verdict tests, so a
 * new boundary needs only a new row. The last test goes through actual JPEG files from decoding to
 * verdict.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "compare/PairJudge.h"
#include "compare/PictureCompare.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "util/Error.h"

namespace velmora {
namespace {

Bitmap Filled(int width, int height, std::uint32_t color) {
    Bitmap bitmap;
    bitmap.Resize(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) bitmap.SetPixel(x, y, color);
    }
    return bitmap;
}

struct DistanceCase {
    std::uint32_t color1;
    std::uint32_t color2;
    int distance;
};

class ColorDistanceTest : public ::testing::TestWithParam<DistanceCase> {};

// Both argument orders are checked because the channel differences must be taken as absolute
// values. In the row with 30, 20, 10 against 10, 20, 30 the signed differences are +20, 0 and -20,
// which would cancel to 0 instead of giving 40.
TEST_P(ColorDistanceTest, AddsTheThreeChannelDifferences) {
    EXPECT_EQ(ColorDistance(GetParam().color1, GetParam().color2), GetParam().distance);
    EXPECT_EQ(ColorDistance(GetParam().color2, GetParam().color1), GetParam().distance);
}

INSTANTIATE_TEST_SUITE_P(Table, ColorDistanceTest,
                         ::testing::ValuesIn(std::vector<DistanceCase>{
                             {MakeColor(10, 20, 30), MakeColor(10, 20, 30), 0},
                             {MakeColor(0, 0, 0), MakeColor(255, 255, 255), 765},
                             {MakeColor(30, 20, 10), MakeColor(10, 20, 30), 40},
                             {MakeColor(0, 200, 0), MakeColor(0, 0, 0), 200},
                             {MakeColor(0, 0, 1), MakeColor(0, 0, 0), 1},
                             {0xFF000000u, 0x00000000u, 0},  // bits 24-31 take no part
                             {0xFFFFFFFFu, MakeColor(255, 255, 0), 255},
                         }));

// A: every pixel grey 100. B: A with `count` pixels, from the top left in
// walking order, made `distance` redder.
struct MatchCase {
    // Shown only in failure messages, not used as a test name, so it may hold blanks and
    // punctuation.
    const char* name;
    int width;
    int height;
    std::int32_t sameColor;
    std::int32_t diffColorVol;
    // Must not exceed width times height, or the marked pixels would run past the last row.
    int count;
    int distance;
    bool match;
};

// The plain tests below use the same suite name without deriving from this class. They do not
// clash with it, since the table's cases are registered under the "Table/" prefix.
class PicturesMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(PicturesMatchTest, AllowanceAndTolerance) {
    const MatchCase& c = GetParam();
    const Bitmap a = Filled(c.width, c.height, MakeColor(100, 100, 100));
    Bitmap b = a;
    // Fills row by row: at width 80, k = 85 lands on column 5 of row 1. A count of 4800 covers an
    // 80 by 60 picture exactly.
    for (int k = 0; k < c.count; ++k) {
        // The red value is narrowed to 8 bits, so a distance above 155 would wrap round and no
        // longer be the distance the case states.
        b.SetPixel(k % c.width, k / c.width,
                   MakeColor(static_cast<std::uint8_t>(100 + c.distance), 100, 100));
    }
    EXPECT_EQ(PicturesMatch(a, b, c.sameColor, c.diffColorVol), c.match) << c.name;
    // Only A's size is consulted, but a difference counts the same either way round.
    EXPECT_EQ(PicturesMatch(b, a, c.sameColor, c.diffColorVol), c.match) << c.name;
}

// The allowance is pixels times DiffColorVol over 10000, rounded down: 4800 pixels at 10 give 4,
// at 20 give 9 and at 1000 give 480. What is held against it is the sum of each pixel's distance
// beyond SameColor, so one pixel at 25 weighs as much as five at 21. The negative rows matter
// because -1 over 10000 would truncate to 0 and let equal pictures through, yet they must be
// refused.
INSTANTIATE_TEST_SUITE_P(
    Table, PicturesMatchTest,
    ::testing::ValuesIn(std::vector<MatchCase>{
        {"80x60 allows 4: four pixels at 21 add 4", 80, 60, 20, 10, 4, 21, true},
        {"80x60: five pixels at 21 add 5", 80, 60, 20, 10, 5, 21, false},
        {"80x60: one pixel at 25 adds 5", 80, 60, 20, 10, 1, 25, false},
        {"80x60: one pixel at 24 adds 4", 80, 60, 20, 10, 1, 24, true},
        {"distance equal to SameColor never counts", 80, 60, 20, 10, 4800, 20, true},
        {"fewer than 1000 pixels allow nothing", 30, 33, 20, 10, 1, 21, false},
        {"fewer than 1000 pixels, all at SameColor", 30, 33, 20, 10, 990, 20, true},
        {"1000 pixels allow 1", 40, 25, 20, 10, 1, 21, true},
        {"SameColor 0: a distance of 4 adds 4", 80, 60, 0, 10, 1, 4, true},
        {"SameColor 0: a distance of 5 adds 5", 80, 60, 0, 10, 1, 5, false},
        {"SameColor 0: every small difference adds up", 80, 60, 0, 10, 5, 1, false},
        {"DiffColorVol 20 doubles the allowance to 9", 80, 60, 20, 20, 9, 21, true},
        {"DiffColorVol 20: excess 10 is too much", 80, 60, 20, 20, 2, 25, false},
        {"DiffColorVol 1000: a tenth of the pixels", 80, 60, 20, 1000, 480, 21, true},
        {"DiffColorVol 0 allows nothing", 80, 60, 20, 0, 1, 21, false},
        {"DiffColorVol 0: equal pictures still match", 80, 60, 20, 0, 0, 0, true},
        {"negative DiffColorVol: nothing matches", 80, 60, 20, -1, 0, 0, false},
        {"negative DiffColorVol on a tiny picture", 1, 1, 20, -1, 0, 0, false},
    }));

// The sizes straddle the rounding steps: 31 by 32 is 992 pixels and allows 0, while 501 by 376 is
// 188376 and allows 188.
TEST(PicturesMatchTest, DefaultRateIsAThousandthOfThePixels) {
    for (const int width : {1, 31, 80, 99, 250, 501}) {
        for (const int height : {1, 32, 60, 75, 376}) {
            Bitmap a;
            a.Resize(width, height);
            EXPECT_EQ(MatchAllowance(a, 10), width * height / 1000) << width << "x" << height;
        }
    }
}

TEST(PicturesMatchTest, PlacesOutsideTheSecondPictureReadAsWhite) {
    const std::uint32_t white = MakeColor(255, 255, 255);
    const Bitmap smallWhite = Filled(70, 50, white);
    EXPECT_TRUE(PicturesMatch(Filled(80, 60, white), smallWhite, 20, 10));
    // The 1300 places of A beyond B compare black with white, each 745 over the tolerance, though
    // the shared area is equal.
    EXPECT_FALSE(PicturesMatch(Filled(80, 60, MakeColor(0, 0, 0)), Filled(70, 50, 0), 20, 10));
    // Only A's size is walked: a larger B's extra pixels take no part.
    EXPECT_TRUE(PicturesMatch(smallWhite, Filled(80, 60, white), 20, 10));
    // A's last column lies beyond B: 60 pixels at distance 765 from black.
    const Bitmap black = Filled(80, 60, MakeColor(0, 0, 0));
    const Bitmap narrower = Filled(79, 60, MakeColor(0, 0, 0));
    EXPECT_FALSE(PicturesMatch(black, narrower, 764, 10));  // excess 60 > 4
    // The same 60 pixels now sit exactly at the tolerance and add nothing.
    EXPECT_TRUE(PicturesMatch(black, narrower, 765, 10));
}

class DuplicateRecordTest : public ::testing::Test {
  protected:
    // Writes a file of exactly the given size and returns its full path. The content is no
    // picture, so the record tests also show that building a record depends on file sizes and not
    // on decoding.
    std::string Make(const std::string& name, std::size_t bytes) {
        const std::string path = dir_.File(name);
        test::WriteFile(path, std::string(bytes, 'x'));
        return path;
    }
    test::TempDir dir_;
};

// With equal sizes the argument order decides, so swapping a and b swaps the record. With
// different sizes it has no say, and the larger file leads either way.
TEST_F(DuplicateRecordTest, LargerFileFirstAndTheEarlierEntryOnEqualSizes) {
    const std::string a = Make("a.jpg", 100);
    const std::string b = Make("b.jpg", 100);
    const std::string big = Make("big.jpg", 101);
    EXPECT_EQ(MakeDuplicateRecord(a, b), a + "," + b);
    EXPECT_EQ(MakeDuplicateRecord(b, a), b + "," + a);
    EXPECT_EQ(MakeDuplicateRecord(a, big), big + "," + a);
    EXPECT_EQ(MakeDuplicateRecord(big, a), big + "," + a);
    // A file that no longer exists has size 0.
    EXPECT_EQ(MakeDuplicateRecord(dir_.File("gone.jpg"), a), a + "," + dir_.File("gone.jpg"));
}

// A quote inside a path is doubled as well as enclosed. The expected text leaves the plain path
// bare, so the temporary directory's own path must need no quoting. Equal sizes keep the arguments
// in order.
TEST_F(DuplicateRecordTest, QuotesPathsThatNeedIt) {
    const std::string plain = Make("a.jpg", 10);
    const std::string blank = Make("my pic.jpg", 10);
    const std::string quote = Make("say \"hi\".jpg", 10);
    EXPECT_EQ(MakeDuplicateRecord(plain, blank), plain + ",\"" + blank + "\"");
    EXPECT_EQ(MakeDuplicateRecord(quote, plain),
              "\"" + dir_.Path() + "/say \"\"hi\"\".jpg\"," + plain);
}

// A name of 304 characters is over the usual 255 limit for one path component, so asking for its
// size fails differently from a missing file. That failure must reach the caller rather than count
// as size 0.
TEST_F(DuplicateRecordTest, SizeErrorEscapes) {
    const std::string tooLong = dir_.Path() + "/" + std::string(300, 'n') + ".jpg";
    EXPECT_THROW(MakeDuplicateRecord(Make("a.jpg", 1), tooLong), Error);
}

TEST_F(DuplicateRecordTest, SameFileUnderTwoNames) {
    const std::string a = Make("a.jpg", 10);
    const std::string copy = Make("copy.jpg", 10);
    // Asserted, not just expected, because the checks below mean nothing if a link could not be
    // made.
    ASSERT_EQ(::link(a.c_str(), dir_.File("hard.jpg").c_str()), 0);
    ASSERT_EQ(::symlink(a.c_str(), dir_.File("soft.jpg").c_str()), 0);
    // The directory has to exist for the "sub/.." path to resolve, since the system looks up each
    // component in turn.
    ASSERT_EQ(::mkdir(dir_.File("sub").c_str(), 0700), 0);
    EXPECT_TRUE(NameSameFile(a, a));
    EXPECT_TRUE(NameSameFile(a, dir_.File("hard.jpg")));
    EXPECT_TRUE(NameSameFile(dir_.File("soft.jpg"), a));
    EXPECT_TRUE(NameSameFile(a, dir_.Path() + "/sub/../a.jpg"));
    EXPECT_FALSE(NameSameFile(a, copy));  // equal bytes, two files
    // Two missing files name no common file, so failed lookups must not be taken as equal.
    EXPECT_FALSE(NameSameFile(dir_.File("gone1.jpg"), dir_.File("gone2.jpg")));
}

// Indices appear as passed, counted from 0, and the comma starts at four digits: 999 stays bare
// while 1000 becomes 1,000.
TEST(PairStatusTextTest, GroupsBothIndices) {
    EXPECT_EQ(PairStatusText(0, 1), "0 と 1 をﾁｪｯｸ中");
    EXPECT_EQ(PairStatusText(999, 1000), "999 と 1,000 をﾁｪｯｸ中");
    EXPECT_EQ(PairStatusText(1234566, 1234567), "1,234,566 と 1,234,567 をﾁｪｯｸ中");
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Judging two files again, as the delete run does for a pair it cannot vouch for.
TEST(FilesMatchTest, JudgesTheFilesPicturesAsTheRunDoes) {
    test::TempDir dir;
    // Height is fixed, so seed and width alone set the pictures apart: "other" differs from "a"
    // only in its scene, "wider" keeps the scene's seed but not the size.
    const auto photo = [&](const std::string& name, std::uint32_t seed, int width) {
        test::JpegOptions options;
        options.width = width;
        options.height = 64;
        options.pixel = test::PhotoPattern(seed);
        test::WriteJpeg(dir.File(name), options);
        return dir.File(name);
    };
    const std::string a = photo("a.jpg", 3, 96);
    const std::string copy = dir.File("copy.jpg");
    test::WriteFile(copy, test::ReadFileBytes(a));
    const std::string other = photo("other.jpg", 40, 96);
    const std::string wider = photo("wider.jpg", 3, 104);
    const VerdictSettings settings{48, 10, 64u << 20, 64u << 20};
    EXPECT_TRUE(FilesMatch(a, copy, settings));
    EXPECT_FALSE(FilesMatch(a, other, settings));
    EXPECT_FALSE(FilesMatch(a, wider, settings));  // never paired by the run
    test::WriteFile(dir.File("text.jpg"), std::string("no picture"));
    // An undecodable file has to surface as an exception, not as a plain "no match", so a caller
    // can tell the two apart. The exception's type is left open here.
    EXPECT_ANY_THROW(FilesMatch(a, dir.File("text.jpg"), settings));
}

}  // namespace
}  // namespace velmora
