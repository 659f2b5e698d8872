/*
 * Writes small JPEGs of known size, coding and chroma sampling, probes their decode cost and
 * compares it with figures worked out by hand. The parameterized test takes its dimensions and
 * expected buffer size from a case table, while a separate test covers paths that yield no header.
 * Each test owns a temporary folder, so the cases share no files.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "signature/JpegDecoder.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"

namespace velmora {
namespace {

struct CostCase {
    const char* name;
    int width;
    int height;
    bool progressive;
    bool grayscale;
    test::Sampling sampling;
    // Zero for baseline, which can be decoded row by row; progressive scans refine coefficients
    // across the whole picture, so every block is held: 7200 blocks, 921600 bytes, for 640 x 480
    // at 4:2:0.
    std::uint64_t wholeImageBytes;  // one 128-byte block per 8 x 8 samples, in whole MCUs
};

class DecodeCostTest : public ::testing::TestWithParam<CostCase> {};

TEST_P(DecodeCostTest, HeaderTellsPixelsWholeImageBufferAndBitmap) {
    const CostCase& c = GetParam();
    test::TempDir dir;
    const std::string path = dir.File("p.jpg");
    test::JpegOptions options;
    options.width = c.width;
    options.height = c.height;
    options.progressive = c.progressive;
    options.grayscale = c.grayscale;
    options.sampling = c.sampling;
    test::WriteJpeg(path, options);

    const DecodeCost cost = ProbeDecodeCost(path, DecodeScale::kEighth);
    EXPECT_EQ(cost.pixels, std::uint64_t(c.width) * c.height);
    EXPECT_EQ(cost.wholeImageBytes, c.wholeImageBytes);
    // Each side is divided by 8 rounding up, at 4 bytes a pixel: 100 x 33 gives 13 x 5 pixels, 260
    // bytes.
    EXPECT_EQ(cost.bitmapBytes, std::uint64_t((c.width + 7) / 8) * ((c.height + 7) / 8) * 4);
    // Only the bitmap depends on the scale asked for here: 640 x 480 takes 1228800 bytes in full
    // against 19200 at one eighth.
    EXPECT_EQ(ProbeDecodeCost(path, DecodeScale::kFull).bitmapBytes,
              std::uint64_t(c.width) * c.height * 4);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DecodeCostTest,
    ::testing::Values(
        CostCase{"Baseline", 640, 480, false, false, test::Sampling::k420, 0},
        // Y 80 x 60 blocks, Cb and Cr 40 x 30 each.
        CostCase{"Progressive420", 640, 480, true, false, test::Sampling::k420,
                 (80 * 60 + 2 * 40 * 30) * 128},
        // Y 13 x 5 blocks rounded up to whole 2 x 2 MCUs: 14 x 6; chroma 7 x 3.
        CostCase{"ProgressiveOddSize", 100, 33, true, false, test::Sampling::k420,
                 (14 * 6 + 2 * 7 * 3) * 128},
        CostCase{"Progressive444", 64, 64, true, false, test::Sampling::k444, 3 * 8 * 8 * 128},
        CostCase{"ProgressiveGrey", 64, 48, true, true, test::Sampling::k420, 8 * 6 * 128}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeCost, FileWithoutReadableHeaderCostsNothing) {
    test::TempDir dir;
    test::WriteFile(dir.File("text.jpg"), std::string("not a picture"));
    test::WriteFile(dir.File("empty.jpg"), std::string());
    // The third path is never created and the last is the folder itself; the probe must return
    // zeros for both, since an exception would fail the test.
    for (const std::string& path :
         {dir.File("text.jpg"), dir.File("empty.jpg"), dir.File("gone.jpg"), dir.Path()}) {
        const DecodeCost cost = ProbeDecodeCost(path, DecodeScale::kEighth);
        EXPECT_EQ(cost.pixels, 0u) << path;
        EXPECT_EQ(cost.wholeImageBytes, 0u) << path;
        EXPECT_EQ(cost.bitmapBytes, 0u) << path;
    }
}

}  // namespace
}  // namespace velmora
