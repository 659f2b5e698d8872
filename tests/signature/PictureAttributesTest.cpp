/*
 * Checks the colour signature of bitmaps and files, and the size found for a picture file. The
 * signature tests paint bitmaps whose 16 sample points can be worked out by hand and compare the
 * exact sum. The size tests encode each row of a table, write the bytes to a temporary file and
 * pass its path to GetPictureSize, which answers 0 where ProbePictureSize throws DecodeError.
 */
#include "signature/PictureAttributes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SignatureTestFiles.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"

namespace velmora {
namespace {

// The reduced picture's sample columns (or rows) for its width (or height).
struct SampleCase {
    int extent;
    // The points are extent × 1/5 to 4/5, rounded down: 81 gives 16.2, 32.4, 48.6 and 64.8, hence
    // 16, 32, 48 and 64. Small extents repeat points, as 2 gives 0, 0, 1, 1.
    std::vector<int> points;
};

class SamplePoints : public ::testing::TestWithParam<SampleCase> {};

// Marks one column (then one row) at a time with a colour whose bytes sum to
// 6: the signature is then 6 × 4 × the number of sample points on it.
TEST_P(SamplePoints, ColumnsAndRowsAtFifths) {
    const SampleCase& c = GetParam();
    for (int k = 0; k < c.extent; ++k) {
        // The 4 is the number of sample points across the painted line. For extent 2 and k = 0 two
        // points coincide, giving 6 × 4 × 2 = 48; a line without a point must give 0.
        const int expected =
            6 * 4 * static_cast<int>(std::count(c.points.begin(), c.points.end(), k));
        Bitmap columns;
        columns.Resize(c.extent, 7);
        Bitmap rows;
        rows.Resize(7, c.extent);
        // The line is painted over its full length of 7, so the sample points in that direction
        // all hit it. The other pixels must be black after Resize, or they would add to the sum.
        for (int i = 0; i < 7; ++i) {
            columns.SetPixel(k, i, MakeColor(1, 2, 3));
            rows.SetPixel(i, k, MakeColor(1, 2, 3));
        }
        EXPECT_EQ(ColorSignatureOf(columns), expected) << "column " << k;
        EXPECT_EQ(ColorSignatureOf(rows), expected) << "row " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Extents, SamplePoints,
                         ::testing::Values(SampleCase{1, {0, 0, 0, 0}}, SampleCase{2, {0, 0, 1, 1}},
                                           SampleCase{4, {0, 1, 2, 3}}, SampleCase{5, {1, 2, 3, 4}},
                                           SampleCase{81, {16, 32, 48, 64}}),
                         [](const auto& info) { return std::to_string(info.param.extent); });

TEST(ColorSignature, OnePixelPictureCountsItSixteenTimes) {
    Bitmap bitmap;
    bitmap.Resize(1, 1);
    bitmap.SetPixel(0, 0, MakeColor(255, 254, 253));
    // All four columns and all four rows fall on pixel 0, so the sum is 16 × 762 = 12192.
    EXPECT_EQ(ColorSignatureOf(bitmap), 16 * (255 + 254 + 253));
}

TEST(ColorSignature, IgnoresBitsAboveBlue) {
    const ColorBytes bytes = SplitColor(0xAB332211u);
    EXPECT_EQ(bytes.blue, 0x33);
    EXPECT_EQ(bytes.green, 0x22);
    EXPECT_EQ(bytes.red, 0x11);
}

TEST(ColorSignature, IsFiveCharacters) {
    test::TempDir dir;
    test::JpegOptions options;
    options.width = 8;
    options.height = 8;
    options.pixel = [](int, int) { return test::Rgb{2, 2, 2}; };
    test::WriteJpeg(dir.File("dark.jpg"), options);
    const std::string signature = ComputeColorSignature(dir.File("dark.jpg"));
    EXPECT_EQ(signature.size(), 5u);
    // Exact pixels would sum to 16 × 6 = 96, but JPEG is lossy, so the last two characters are
    // left open and just the leading zeros are fixed.
    EXPECT_EQ(signature, "000" + signature.substr(3));
    EXPECT_THROW(ComputeColorSignature(dir.File("missing.jpg")), DecodeError);
}

// GetPictureSize: from the header reader where it succeeds, else from the
// decoder's header probe, else 0 by 0.
struct SizeCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything; the file is
    // encoded when its test runs.
    std::vector<std::uint8_t> (*make)();
    int width;
    int height;
};

test::JpegOptions Sized(int width, int height) {
    test::JpegOptions options;
    options.width = width;
    options.height = height;
    return options;
}

std::vector<SizeCase> SizeCases() {
    return {
        {"Jfif", [] { return test::EncodeJpeg(Sized(300, 200)); }, 300, 200},
        {"Exif",
         [] {
             auto o = Sized(31, 17);
             o.marker = test::Marker::kExif;
             return test::EncodeJpeg(o);
         },
         31, 17},
        {"NoMarkerProbed",
         [] {
             auto o = Sized(45, 46);
             o.marker = test::Marker::kNone;
             return test::EncodeJpeg(o);
         },
         45, 46},
        {"ProgressiveProbed",
         [] {
             auto o = Sized(130, 70);
             o.progressive = true;
             return test::EncodeJpeg(o);
         },
         130, 70},
        {"CmykProbed", [] { return test::EncodeCmykJpeg(40, 30); }, 40, 30},
        // Header up to SOF0 only: the reader knows the size, the decoder finds no image.
        {"HeaderWithoutScan",
         [] {
             auto bytes = test::EncodeJpeg(Sized(77, 66));
             // Starts after SOI and cuts the file just before the first 0xFF 0xDA, the start of
             // the scan, so SOF0 stays in.
             for (std::size_t i = 2; i + 1 < bytes.size(); ++i) {
                 if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) {
                     bytes.resize(i);
                     break;
                 }
             }
             return bytes;
         },
         77, 66},
        {"Text",
         [] {
             return std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'};
         },
         0, 0},
        {"Empty", [] { return std::vector<std::uint8_t>{}; }, 0, 0},
    };
}

class PictureSizeOf : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PictureSizeOf, File) {
    test::TempDir dir;
    const std::string path = dir.File("picture.jpg");
    test::WriteFile(path, GetParam().make());
    const PictureSize size = GetPictureSize(path);
    EXPECT_EQ(size.width, GetParam().width);
    EXPECT_EQ(size.height, GetParam().height);
}

INSTANTIATE_TEST_SUITE_P(Files, PictureSizeOf, ::testing::ValuesIn(SizeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PictureSize, ProbeRaisesForUnreadableFiles) {
    test::TempDir dir;
    EXPECT_EQ(GetPictureSize(dir.File("missing.jpg")).width, 0);
    // The same missing path that gives width 0 above raises here, so a caller of the probe must
    // handle the error itself.
    EXPECT_THROW(ProbePictureSize(dir.File("missing.jpg")), DecodeError);
}

}  // namespace
}  // namespace velmora
