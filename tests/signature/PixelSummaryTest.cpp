// The pixel summary's bound never passes the true excess, so a pair it
// proves different never matches; it proves clearly different pictures; and
// the attribute run's summary is that of the picture the comparison decodes.
#include "signature/PixelSummary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "compare/PictureCompare.h"
#include "signature/AttributeEngine.h"
#include "signature/JpegDecoder.h"
#include "signature/PixelDifference.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"

namespace velmora {
namespace {

// Calls `color` once a pixel, row by row from the left, so a function that draws random colours
// uses its draws in a fixed order. The function is not kept, so callers may capture their locals
// by reference.
Bitmap Painted(int width, int height, const std::function<std::uint32_t(int x, int y)>& color) {
    Bitmap bitmap;
    bitmap.Resize(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) bitmap.SetPixel(x, y, color(x, y));
    }
    return bitmap;
}

Bitmap Flat(int width, int height, std::uint32_t color) {
    return Painted(width, height, [color](int, int) { return color; });
}

// Clamping comes before the cast because a cast alone would wrap: 255 + 1 would become 0 and turn
// a step of 1 into one of 255.
std::uint8_t Clamped(int value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

// Each channel of `color` moved by `delta(channel)`, clamped to 0-255.
std::uint32_t Moved(std::uint32_t color, const std::function<int(int channel)>& delta) {
    // Channel 0 is red in the lowest byte, 1 is green and 2 is blue.
    return MakeColor(Clamped(static_cast<int>(color & 0xFF) + delta(0)),
                     Clamped(static_cast<int>((color >> 8) & 0xFF) + delta(1)),
                     Clamped(static_cast<int>((color >> 16) & 0xFF) + delta(2)));
}

// Two pictures of one size, drawn from `random`.
struct PicturePair {
    Bitmap a;
    Bitmap b;
};
using PairMaker = std::function<PicturePair(std::mt19937& random)>;

int Between(std::mt19937& random, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
}

// The draws already lie in 0 to 255, so Clamped merely narrows them to a byte here.
std::uint32_t AnyColor(std::mt19937& random) {
    return MakeColor(Clamped(Between(random, 0, 255)), Clamped(Between(random, 0, 255)),
                     Clamped(Between(random, 0, 255)));
}

struct BoundCase {
    const char* name;
    // Called anew each round with the same generator, so size and content vary from round to
    // round.
    PairMaker make;
};

// GoogleTest finds this overload through the type's namespace and prints the name in place of the
// object's raw bytes.
void PrintTo(const BoundCase& c, std::ostream* os) {
    *os << c.name;
}

const BoundCase kBoundCases[] = {
    {"AnyPixels",
     [](std::mt19937& random) {
         const int width = Between(random, 1, 40);
         const int height = Between(random, 1, 40);
         return PicturePair{Painted(width, height, [&](int, int) { return AnyColor(random); }),
                            Painted(width, height, [&](int, int) { return AnyColor(random); })};
     }},
    // Means just either side of a whole number: the rounding's worst case.
    {"MeansAtTheRoundingEdges",
     [](std::mt19937& random) {
         // From 8 up, no column or row of the 8 by 8 grid is empty.
         const int width = Between(random, 8, 33);
         const int height = Between(random, 8, 33);
         const std::uint32_t base = AnyColor(random);
         // Most pixels are one above the base. A block with one pixel in seven at the base has a
         // mean of base + 0.86, stored as base.
         const Bitmap a = Painted(width, height, [&](int x, int y) {
             return Moved(base, [&](int) { return (x + y) % 7 == 0 ? 0 : 1; });
         });
         // Here one pixel in five at + 2 gives base + 1.2, stored as base + 1. The stored means
         // are then 1 apart while the true ones differ by 0.34, which a bound without slack for
         // rounding would overstate.
         const Bitmap b = Painted(width, height, [&](int x, int y) {
             return Moved(base, [&](int channel) { return (x * y + channel) % 5 == 0 ? 2 : 1; });
         });
         return PicturePair{a, b};
     }},
    {"SmallNoiseAroundOneColour",
     [](std::mt19937& random) {
         const int width = Between(random, 1, 30);
         const int height = Between(random, 1, 30);
         const std::uint32_t base = AnyColor(random);
         // Moves the red of `b` by up to 40, so the pairs fall on both sides of the smaller
         // SameColor values in the test.
         const int shift = Between(random, 0, 40);
         const Bitmap a = Painted(width, height, [&](int, int) {
             return Moved(base, [&](int) { return Between(random, -1, 1); });
         });
         const Bitmap b = Painted(width, height, [&](int, int) {
             return Moved(base, [&](int channel) {
                 return (channel == 0 ? shift : 0) + Between(random, -2, 2);
             });
         });
         return PicturePair{a, b};
     }},
    // Differences of opposite signs within a block cancel in its sums.
    {"CheckerboardAgainstItsTurn",
     [](std::mt19937& random) {
         // Two pixels each way is the least that puts both colours in each row. A 2 by 2 block
         // then holds two dark and two light pixels in both pictures: equal means, though each
         // pixel differs.
         const int width = Between(random, 2, 32);
         const int height = Between(random, 2, 32);
         const std::uint32_t dark = AnyColor(random);
         const std::uint32_t light = AnyColor(random);
         return PicturePair{
             Painted(width, height, [&](int x, int y) { return (x + y) % 2 ? light : dark; }),
             Painted(width, height, [&](int x, int y) { return (x + y) % 2 ? dark : light; })};
     }},
    {"OnePixelFarOff",
     [](std::mt19937& random) {
         const int width = Between(random, 1, 24);
         const int height = Between(random, 1, 24);
         const Bitmap a = Painted(width, height, [&](int, int) { return AnyColor(random); });
         const int atX = Between(random, 0, width - 1);
         const int atY = Between(random, 0, height - 1);
         const Bitmap b = Painted(width, height, [&](int x, int y) {
             // The XOR turns a channel v into 255 - v: 10 becomes 245, while 127 moves by just 1.
             // The lone difference is averaged with its block, so the bound may be far below the
             // true excess but must not pass it.
             return x == atX && y == atY ? a.Pixel(x, y) ^ 0xFFFFFFu : a.Pixel(x, y);
         });
         return PicturePair{a, b};
     }},
    // Narrower or lower than the grid: empty blocks.
    {"SmallerThanTheGrid",
     [](std::mt19937& random) {
         // The width stays below the grid's 8 columns, so some blocks are always empty, while the
         // height runs from 1 to just past 8.
         const int width = Between(random, 1, 7);
         const int height = Between(random, 1, 9);
         const std::uint32_t color = AnyColor(random);
         return PicturePair{Flat(width, height, color),
                            Painted(width, height, [&](int, int) { return AnyColor(random); })};
     }},
};

class PixelSummaryBoundTest : public ::testing::TestWithParam<BoundCase> {};

// The bound works from summaries alone, so it is held against the excess measured over the full
// pixels. The fine and the coarse summary must both stay at or below it.
TEST_P(PixelSummaryBoundTest, NeverPassesTheTrueExcessNorProvesAMatchingPair) {
    // The fixed seed makes a failure repeatable: the round number in the message leads back to the
    // same pair.
    std::mt19937 random(12345);
    for (int round = 0; round < 150; ++round) {
        const PicturePair pair = GetParam().make(random);
        const PixelSummary a = PixelSummaryOf(pair.a);
        const PixelSummary b = PixelSummaryOf(pair.b);
        ASSERT_TRUE(a.present && b.present);
        // At -3 even equal pixels lie over the limit. 765 is 3 × 255, the widest total distance
        // between two colours, so no excess remains and a bound above 0 would fail.
        for (const std::int32_t sameColor : {-3, 0, 1, 2, 20, 100, 765}) {
            const std::int64_t excess = MeasureDifference(pair.a, pair.b, sameColor).excess;
            ASSERT_LE(ExcessLowerBound(a, b, sameColor), excess)
                << "round " << round << ", " << pair.a.Width() << "x" << pair.a.Height()
                << ", SameColor " << sameColor;
            const int width = pair.a.Width();
            const int height = pair.a.Height();
            // The coarse bound is handed the picture's width and height as arguments, which
            // ExcessLowerBound is not.
            ASSERT_LE(CoarseExcessLowerBound(CoarseSummaryOf(a), CoarseSummaryOf(b), width, height,
                                             sameColor),
                      excess)
                << "coarse, round " << round << ", " << width << "x" << height << ", SameColor "
                << sameColor;
            for (const std::int32_t diffColorVol : {-10, 0, 1, 10, 1000, 10000}) {
                // The check runs one way: a proof must agree with the full comparison, but a pair
                // left unproven is no failure, whether it matches or not.
                if (ProvesNoMatch(a, b, sameColor, diffColorVol) ||
                    CoarseProvesNoMatch(CoarseSummaryOf(a), CoarseSummaryOf(b), width, height,
                                        sameColor, diffColorVol)) {
                    ASSERT_FALSE(PicturesMatch(pair.a, pair.b, sameColor, diffColorVol))
                        << "round " << round << ", SameColor " << sameColor << ", DiffColorVol "
                        << diffColorVol;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PixelSummaryBoundTest, ::testing::ValuesIn(kBoundCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ProofCase {
    const char* name;
    Bitmap a;
    Bitmap b;
    std::int32_t sameColor;
    std::int32_t diffColorVol;
    // False means undecided, not matching: OtherSizes and ExcessJustAboveWithinTheSlack expect no
    // proof although their pictures differ.
    bool proves;
};

void PrintTo(const ProofCase& c, std::ostream* os) {
    *os << c.name;
}

const std::uint32_t kGrey = MakeColor(100, 100, 100);

// A grey 100 by 100 picture against one `apart` bluer: each pixel's excess is
// apart - 20, and at DiffColorVol 10000 the allowance is 1 a pixel.
ProofCase Bluer(const char* name, int apart, bool proves) {
    // With `apart` 23 the excess is 3 a pixel, 30000 over the 10000 pixels. Taking off the slack
    // of 1 a pixel leaves 20000, above the allowance of 10000, so the pair is proven different.
    return {name,
            Flat(100, 100, kGrey),
            Flat(100, 100, MakeColor(100, 100, Clamped(100 + apart))),
            20,
            10000,
            proves};
}

std::vector<ProofCase> ProofCases() {
    // At 40 by 30 the formulas of both scenes stay within 0 to 255 (the largest here is 63 × 4 =
    // 252), so clamping never flattens the gradients.
    const Bitmap scene = Painted(40, 30, [](int x, int y) {
        return MakeColor(Clamped(x * 6), Clamped(y * 8), Clamped((x ^ y) * 4));
    });
    const Bitmap otherScene = Painted(40, 30, [](int x, int y) {
        return MakeColor(Clamped(255 - y * 8), Clamped(x * 3), Clamped(128 + (x - y) * 2));
    });
    // In LargeDiffColorVol the allowance is 10000 a pixel, more than two colours can ever differ.
    // In SameColorZero the red differs by 2, and the slack still leaves 1 a pixel over an
    // allowance of 0.
    return {
        {"BlackAgainstWhite", Flat(16, 16, 0), Flat(16, 16, 0xFFFFFF), 20, 10, true},
        {"TwoScenes", scene, otherScene, 20, 10, true},
        {"OneSceneTwice", scene, scene, 20, 10, false},
        {"LargeSameColor", scene, otherScene, 765, 10, false},
        {"LargeDiffColorVol", scene, otherScene, 20, 100'000'000, false},
        // Nothing with a pixel matches at a negative rate, not even itself.
        {"NegativeDiffColorVol", scene, scene, 20, -1, true},
        {"OtherSizes", Flat(16, 16, 0), Flat(16, 17, 0xFFFFFF), 20, 10, false},
        Bluer("ExcessAtTheAllowance", 21, false),
        // Excess 2 a pixel, above the allowance; the rounding's slack of 1
        // leaves a bound of 1 a pixel, at the allowance: not proven.
        Bluer("ExcessJustAboveWithinTheSlack", 22, false),
        Bluer("ExcessAboveTheSlack", 23, true),
        {"SameColorZero", Flat(8, 8, kGrey), Flat(8, 8, MakeColor(102, 100, 100)), 0, 0, true},
    };
}

class PixelSummaryProofTest : public ::testing::TestWithParam<ProofCase> {};

TEST_P(PixelSummaryProofTest, ProvesOnlyWhatThePixelsShow) {
    const ProofCase& c = GetParam();
    const bool proves =
        ProvesNoMatch(PixelSummaryOf(c.a), PixelSummaryOf(c.b), c.sameColor, c.diffColorVol);
    EXPECT_EQ(proves, c.proves);
    // Each proof is checked against the full comparison too, so a wrong `true` in the table cannot
    // pass unnoticed.
    if (proves) {
        EXPECT_FALSE(PicturesMatch(c.a, c.b, c.sameColor, c.diffColorVol));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PixelSummaryProofTest, ::testing::ValuesIn(ProofCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PixelSummaryTest, BlockMeansRoundedDownAndTheStoredFormBack) {
    // Blocks of 2 by 1 pixels: left half red 10, right half red 11 and 12
    // alternating by column, means 10 and 11.5.
    const Bitmap picture = Painted(16, 8, [](int x, int) {
        // Column 8 gets 11 and column 9 gets 12, so each block in the right half holds one of
        // each.
        return MakeColor(static_cast<std::uint8_t>(x < 8 ? 10 : 11 + x % 2), 200, 255);
    });
    const PixelSummary summary = PixelSummaryOf(picture);
    ASSERT_TRUE(summary.present);
    EXPECT_EQ(summary.width, 16);
    EXPECT_EQ(summary.height, 8);
    for (int block = 0; block < kPixelSummaryBlocks; ++block) {
        // Blocks are numbered row by row, so the remainder is the block's column; columns 0 to 3
        // cover x from 0 to 7.
        const bool left = block % kPixelSummarySide < 4;
        // Each block has three means in the order red, green, blue. 11.5 must come back as 11, as
        // the bound's slack counts on rounding down.
        EXPECT_EQ(summary.means[3 * block], left ? 10 : 11) << block;
        EXPECT_EQ(summary.means[3 * block + 1], 200);
        EXPECT_EQ(summary.means[3 * block + 2], 255);
    }
    // A bitmap that was never sized has no pixels to average, so its summary is marked as not
    // present.
    EXPECT_FALSE(PixelSummaryOf(Bitmap()).present);

    EXPECT_EQ(DecodePixelSummary(EncodePixelSummary(summary)), summary);
    const std::string bytes = EncodePixelSummary(summary);
    // The stored form has a fixed length: one byte fewer, one more or none at all gives no
    // summary.
    EXPECT_EQ(DecodePixelSummary(bytes.substr(1)), std::nullopt);
    EXPECT_EQ(DecodePixelSummary(bytes + "x"), std::nullopt);
    EXPECT_EQ(DecodePixelSummary(""), std::nullopt);
}

// The attribute run's summary comes from the very pixels that the comparison
// decodes: the same 1/8 decode, whatever the decoder's memory limit.
TEST(PixelSummaryTest, TheAttributeRunSummarisesThePictureTheComparisonDecodes) {
    test::TempDir dir;
    std::vector<std::string> paths;
    for (const bool progressive : {false, true}) {
        // Reduced to 1/8, these are about 1, 8 and 25 pixels wide: below, at and above the grid's
        // 8 columns.
        for (const int width : {7, 64, 203}) {
            test::JpegOptions options;
            options.width = width;
            options.height = width * 2 / 3 + 1;
            options.progressive = progressive;
            options.pixel = test::PhotoPattern(static_cast<std::uint32_t>(width));
            // The letter keeps the two encodings of one width apart; without it the progressive
            // file would overwrite the baseline one.
            paths.push_back(dir.File(std::to_string(width) + (progressive ? "p" : "b") + ".jpg"));
            test::WriteJpeg(paths.back(), options);
        }
    }
    // The same files run with one thread and with four, as the summaries must not depend on how
    // the work is shared out.
    for (const unsigned threads : {1u, 4u}) {
        AttributeOptions options(threads, std::uint64_t{1} << 24);
        options.summaries = true;
        // The callback finds its file through the index, so the check does not depend on the order
        // in which results arrive.
        ComputeAttributes(paths, options, [&](std::size_t index, const PictureAttribute& got) {
            Bitmap reduced;
            LoadReducedPicture(paths[index], reduced);
            EXPECT_EQ(got.summary, PixelSummaryOf(reduced)) << paths[index];
            // Needed beside the comparison above, which two absent summaries could also satisfy.
            EXPECT_TRUE(got.summary.present);
            return true;
        });
    }
}

}  // namespace
}  // namespace velmora
