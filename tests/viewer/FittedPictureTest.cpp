/*
 * Checks that a JPEG is decoded at the smallest scale whose result still covers the size it will
 * be drawn at. The scale choice is tested by table from sizes alone; loading is tested on a real
 * file, through the target rectangle, the decoded size, the byte limit and the errors raised. A
 * plan made from the header must agree with the load that follows.
 */
#include "viewer/FittedPicture.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"
#include "support/TestJpeg.h"

namespace velmora {
namespace {

struct ScaleCase {
    const char* name;
    PictureSize full;
    int fittedWidth;
    int fittedHeight;
    DecodeScale scale;
};

class SmallestCoveringScaleTest : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(SmallestCoveringScaleTest, CoversTheFittedSize) {
    const ScaleCase& c = GetParam();
    EXPECT_EQ(SmallestCoveringScale(c.full, c.fittedWidth, c.fittedHeight), c.scale);
}

// A scaled decode rounds its size up, and both sides must cover the fitted size. At 1/8, 641 x 480
// gives 81 x 60: enough for 81 x 60, but a height of 61 forces 1/4. Likewise 6000 / 8 = 750 covers
// 750 and not 751.
INSTANTIATE_TEST_SUITE_P(
    Sizes, SmallestCoveringScaleTest,
    ::testing::ValuesIn(std::vector<ScaleCase>{
        {"TwentyFourMegapixelsInAHalfScreenPane", {6000, 4000}, 959, 639, DecodeScale::kQuarter},
        {"EighthJustCovers", {6000, 4000}, 750, 500, DecodeScale::kEighth},
        {"EighthOnePixelShort", {6000, 4000}, 751, 500, DecodeScale::kQuarter},
        {"EighthRoundsUp", {641, 480}, 81, 60, DecodeScale::kEighth},
        {"HeightDecides", {641, 480}, 81, 61, DecodeScale::kQuarter},
        {"Half", {400, 300}, 200, 150, DecodeScale::kHalf},
        {"UnscaledNeedsAFullDecode", {400, 300}, 400, 300, DecodeScale::kFull},
        {"JustOverHalf", {400, 300}, 201, 150, DecodeScale::kFull},
    }),
    [](const auto& info) { return info.param.name; });

class LoadFittedPictureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = dir_.File("p.jpg");
        test::JpegOptions options;
        // Neither side divides evenly by 4 or 8, so the expected sizes reveal the rounding: 641 /
        // 4 gives 161 and 481 / 4 gives 121.
        options.width = 641;
        options.height = 481;
        test::WriteJpeg(path_, options);
    }

    test::TempDir dir_;
    std::string path_;
};

TEST_F(LoadFittedPictureTest, DecodesWithinTheGivenLimit) {
    // The 1/4 scale the box needs takes 161 x 121 x 4 bytes.
    EXPECT_THROW(LoadFittedPicture(path_, {0, 0, 100, 100}, fitCenter, fitFar, 161 * 121 * 4 - 1),
                 DecodeError);
    // The limit is inclusive: exactly 77,924 bytes passes, one byte less throws.
    EXPECT_EQ(
        LoadFittedPicture(path_, {0, 0, 100, 100}, fitCenter, fitFar, 161 * 121 * 4).bitmap.Width(),
        161);
}

TEST_F(LoadFittedPictureTest, DecodesAtTheSmallestScaleCoveringTheTarget) {
    // 641 x 481 into 100 x 100 takes 100 x 75; 1/8 gives 81 x 61, too small.
    const FittedPicture picture = LoadFittedPicture(path_, {0, 0, 100, 100}, fitCenter, fitFar);
    // The slack of 100 - 75 = 25 halves to 12, so the picture spans 12 to 87. It fills the width,
    // which leaves fitFar nothing to shift.
    EXPECT_EQ(picture.target, (TRect{0, 12, 100, 87}));
    EXPECT_EQ(picture.bitmap.Width(), 161);
    EXPECT_EQ(picture.bitmap.Height(), 121);
    // The plan tells the same from the header alone.
    const FittedDecode plan = PlanFittedDecode(path_, {0, 0, 100, 100}, fitCenter, fitFar);
    EXPECT_EQ(plan.target, picture.target);
    EXPECT_EQ(plan.scale, DecodeScale::kQuarter);
    EXPECT_EQ(plan.bitmapBytes, picture.bitmap.ByteSize());
}

TEST_F(LoadFittedPictureTest, EmptyBoxDecodesNothingButStillProbes) {
    const FittedPicture picture = LoadFittedPicture(path_, {0, 0, 0, 300}, fitCenter, fitCenter);
    EXPECT_TRUE(picture.target.IsEmpty());
    EXPECT_EQ(picture.bitmap.Width(), 0);
    // An empty box does not hide a missing file: the header is still read and its failure raised.
    EXPECT_THROW(LoadFittedPicture(dir_.File("gone.jpg"), {0, 0, 0, 300}, fitCenter, fitCenter),
                 DecodeError);
}

TEST_F(LoadFittedPictureTest, UnreadableFileRaises) {
    // The file begins like a JPEG and ends before any header is complete, so it can be opened but
    // not read as a picture.
    test::WriteFile(dir_.File("cut.jpg"), std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF});
    EXPECT_THROW(LoadFittedPicture(dir_.File("cut.jpg"), {0, 0, 100, 100}, fitCenter, fitCenter),
                 DecodeError);
    EXPECT_THROW(LoadFittedPicture(dir_.File("gone.jpg"), {0, 0, 100, 100}, fitCenter, fitCenter),
                 DecodeError);
}

}  // namespace
}  // namespace velmora
