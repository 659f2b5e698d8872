/*
 * Checks the JPEG decoder against djpeg's output and against files it has to refuse. Pictures are
 * encoded into a temporary folder, decoded at full, 1/2, 1/4 and 1/8 scale, and compared pixel by
 * pixel; the colour signature must match the one computed from djpeg's 1/8 pixels. Bad files must
 * raise a DecodeError that names the path, while a truncated scan still decodes and only reports
 * warnings. The remaining tests cover the limits on scan count and on memory, for the bitmap as
 * well as for libjpeg's own buffers.
 */
#include "signature/JpegDecoder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "SignatureTestFiles.h"
#include "signature/AttributeEngine.h"
#include "signature/PictureAttributes.h"
#include "support/SameBitmap.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "util/TextHelpers.h"

namespace velmora {
namespace {

using test::JpegOptions;
using test::Marker;
using test::Sampling;

::testing::AssertionResult AllGrey(const Bitmap& bitmap) {
    // Grey means three equal channels. The first pixel that differs ends the search and is named
    // in the failure; an empty bitmap passes.
    for (int y = 0; y < bitmap.Height(); ++y) {
        for (int x = 0; x < bitmap.Width(); ++x) {
            const ColorBytes bytes = SplitColor(bitmap.Pixel(x, y));
            if (bytes.red != bytes.green || bytes.green != bytes.blue) {
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") not grey";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

struct DecodeCase {
    const char* name;
    JpegOptions options;
    // The reduced sides are an eighth rounded up: 641 gives 81, 480 gives 60, and 9 gives 2.
    int reducedWidth;
    int reducedHeight;
};

// The pattern's seed comes from the size, so a case gets the same picture in every run: 641 by 480
// gives 641 × 31 + 480 = 20351.
JpegOptions Options(int width, int height) {
    JpegOptions options;
    options.width = width;
    options.height = height;
    options.pixel = test::PhotoPattern(static_cast<std::uint32_t>(width * 31 + height));
    return options;
}

// Changes a copy and returns it, which lets a case adjust its options inside the list. The
// parameter is a plain function pointer, so the lambdas passed here can't capture anything.
JpegOptions With(JpegOptions options, void (*change)(JpegOptions&)) {
    change(options);
    return options;
}

std::vector<DecodeCase> DecodeCases() {
    return {
        {"OnePixel", Options(1, 1), 1, 1},
        {"EightByEight", Options(8, 8), 1, 1},
        {"NineByNine", Options(9, 9), 2, 2},
        {"Odd641x480", Options(641, 480), 81, 60},
        {"Grey", With(Options(100, 75), [](JpegOptions& o) { o.grayscale = true; }), 13, 10},
        {"Sampling444", With(Options(123, 77), [](JpegOptions& o) { o.sampling = Sampling::k444; }),
         16, 10},
        {"Progressive", With(Options(200, 150), [](JpegOptions& o) { o.progressive = true; }), 25,
         19},
        {"ProgressiveGrey",
         With(Options(57, 33),
              [](JpegOptions& o) {
                  o.progressive = true;
                  o.grayscale = true;
              }),
         8, 5},
        {"Exif", With(Options(64, 48), [](JpegOptions& o) { o.marker = Marker::kExif; }), 8, 6},
        {"NoMarker", With(Options(50, 40), [](JpegOptions& o) { o.marker = Marker::kNone; }), 7, 5},
    };
}

class DecodeMatchesDjpeg : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeMatchesDjpeg, EveryScaleGivesDjpegPixels) {
    const DecodeCase& c = GetParam();
    test::TempDir dir;
    const std::string path = dir.File("picture.jpg");
    test::WriteJpeg(path, c.options);

    Bitmap reduced;
    // The result is the number of libjpeg warnings; an intact file must give none.
    EXPECT_EQ(LoadReducedPicture(path, reduced), 0);
    EXPECT_EQ(reduced.Width(), c.reducedWidth);
    EXPECT_EQ(reduced.Height(), c.reducedHeight);
    EXPECT_TRUE(test::SameBitmap(test::DecodeWithDjpeg(path, 8), reduced));

    // The enumerator's value is the denominator of the scale, so the same number can be handed to
    // djpeg.
    for (const DecodeScale scale :
         {DecodeScale::kFull, DecodeScale::kHalf, DecodeScale::kQuarter}) {
        Bitmap bitmap;
        LoadScaledPicture(path, scale, bitmap);
        EXPECT_TRUE(test::SameBitmap(test::DecodeWithDjpeg(path, static_cast<int>(scale)), bitmap))
            << "scale 1/" << static_cast<int>(scale);
    }
    Bitmap full;
    LoadFullPicture(path, full);
    EXPECT_EQ(full.Width(), c.options.width);
    EXPECT_EQ(full.Height(), c.options.height);
    if (c.options.grayscale) {
        EXPECT_TRUE(AllGrey(full));
    }

    // The probe reports the size in the file, not that of a reduced bitmap.
    const PictureSize size = ProbeJpegSize(path);
    EXPECT_EQ(size.width, c.options.width);
    EXPECT_EQ(size.height, c.options.height);

    // The signature is that of djpeg's 1/8 output.
    EXPECT_EQ(ComputeColorSignature(path),
              ZeroPad(std::to_string(ColorSignatureOf(test::DecodeWithDjpeg(path, 8))), 5));
}

INSTANTIATE_TEST_SUITE_P(Pictures, DecodeMatchesDjpeg, ::testing::ValuesIn(DecodeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Files libjpeg cannot decode: each operation raises DecodeError naming the file.
struct BadFileCase {
    const char* name;
    // Creates the file, or deliberately nothing for Missing, and returns the path to open.
    std::string (*make)(const test::TempDir& dir);
    // Whether reading the size alone fails too. It is false when the header is sound and only the
    // decoding is refused, as for CMYK.
    bool probeFails;
    // Text expected in the error. Some of these are libjpeg's own messages, so the test depends on
    // their wording.
    const char* messagePart;
};

// Takes the first `count` bytes, which must not exceed the size of the vector.
std::string Bytes(const std::vector<std::uint8_t>& bytes, std::size_t count) {
    return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

std::vector<BadFileCase> BadFileCases() {
    return {
        {"Missing", [](const test::TempDir& dir) { return dir.File("missing.jpg"); }, true,
         "missing.jpg"},
        {"Empty",
         [](const test::TempDir& dir) {
             test::WriteFile(dir.File("empty.jpg"), std::string());
             return dir.File("empty.jpg");
         },
         true, "Empty input file"},
        {"Text",
         [](const test::TempDir& dir) {
             test::WriteFile(dir.File("text.jpg"), std::string("just some text\n"));
             return dir.File("text.jpg");
         },
         true, "Not a JPEG file"},
        {"CutInHeader",
         [](const test::TempDir& dir) {
             // The first 100 bytes end before the picture's size can be learned, so the probe
             // fails as well.
             const auto bytes = test::EncodeJpeg(Options(64, 64));
             test::WriteFile(dir.File("cut.jpg"), Bytes(bytes, 100));
             return dir.File("cut.jpg");
         },
         true, "cut.jpg"},
        {"Cmyk",
         [](const test::TempDir& dir) {
             test::WriteFile(dir.File("cmyk.jpg"), test::EncodeCmykJpeg(32, 24));
             return dir.File("cmyk.jpg");
         },
         false, "CMYK"},
        {"Folder",
         [](const test::TempDir& dir) {
             ::mkdir(dir.File("folder.jpg").c_str(), 0700);
             // A folder can be opened for reading on Linux and fails only when it is read, so a
             // successful open proves nothing.
             return dir.File("folder.jpg");
         },
         true, "folder.jpg"},
        // Opening a FIFO for reading would wait for a writer; it must fail at once.
        {"Fifo",
         [](const test::TempDir& dir) {
             ::mkfifo(dir.File("fifo.jpg").c_str(), 0600);
             return dir.File("fifo.jpg");
         },
         true, "fifo.jpg"},
    };
}

class BadFile : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(BadFile, RaisesDecodeError) {
    test::TempDir dir;
    const std::string path = GetParam().make(dir);
    Bitmap bitmap;
    try {
        LoadReducedPicture(path, bitmap);
        ADD_FAILURE() << "no error";
    } catch (const DecodeError& error) {
        // The case's text shows that the right cause was reported; the check for the path below
        // shows that the user can tell which file it was.
        EXPECT_NE(std::string(error.what()).find(GetParam().messagePart), std::string::npos)
            << error.what();
        EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    }
    if (GetParam().probeFails) {
        EXPECT_THROW(ProbeJpegSize(path), DecodeError);
    } else {
        EXPECT_NO_THROW(ProbeJpegSize(path));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, BadFile, ::testing::ValuesIn(BadFileCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JpegDecoder, TruncatedScanDecodesWithWarnings) {
    test::TempDir dir;
    const auto bytes = test::EncodeJpeg(Options(641, 480));
    const std::string path = dir.File("truncated.jpg");
    // Keeps three fifths of the file: the header is whole and the scan stops early. The bitmap
    // still has its full reduced size, 81 by 60.
    test::WriteFile(path, Bytes(bytes, bytes.size() * 3 / 5));
    Bitmap bitmap;
    EXPECT_GT(LoadReducedPicture(path, bitmap), 0);
    EXPECT_EQ(bitmap.Width(), 81);
    EXPECT_EQ(bitmap.Height(), 60);
}

// Every scan of a progressive file is a pass over the whole picture; a file
// with hundreds of them is refused rather than decoded for minutes.
TEST(JpegDecoder, ScanCountIsLimited) {
    // The two files lie on either side of the scan limit: 190 must decode and 568 must not. They
    // share the small size of 24 by 16, so size can't be the reason for the refusal.
    test::TempDir dir;
    test::WriteFile(dir.File("190 scans.jpg"), test::EncodeManyScanJpeg(24, 16, 1));
    test::WriteFile(dir.File("568 scans.jpg"), test::EncodeManyScanJpeg(24, 16, 3));
    Bitmap bitmap;
    EXPECT_NO_THROW(LoadReducedPicture(dir.File("190 scans.jpg"), bitmap));
    const std::string many = dir.File("568 scans.jpg");
    try {
        LoadReducedPicture(many, bitmap);
        ADD_FAILURE() << "no error";
    } catch (const DecodeError& error) {
        EXPECT_NE(std::string(error.what()).find(many), std::string::npos) << error.what();
    }
    // Told apart from broken data: the attribute command counts it as too many scans.
    EXPECT_EQ(ComputePictureAttribute(many).cause, DropCause::kTooManyScans);
}

TEST(MemoryLimit, BitmapOverTheLimitIsRefusedBeforeDecoding) {
    test::TempDir dir;
    const std::string path = dir.File("large.jpg");
    test::WriteJpeg(path, Options(641, 480));
    // The full bitmap needs 1,230,720 bytes and the reduced one 19,440, so the same limit refuses
    // one and admits the other.
    const std::uint64_t limit = 1000000;  // below 641 × 480 × 4, above 81 × 60 × 4
    Bitmap bitmap;
    EXPECT_THROW(LoadFullPicture(path, bitmap, limit), DecodeError);
    // A refused picture leaves the bitmap empty; no size is set before the limit is checked.
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_NO_THROW(LoadReducedPicture(path, bitmap, limit));
    EXPECT_NO_THROW(LoadFullPicture(path, bitmap));
}

TEST(MemoryLimit, BoundsLibjpegsWholeImageBuffer) {
    // A progressive 4:4:4 file keeps 641 × 480 × 3 coefficients of 2 bytes
    // (1.8 MB) even when decoded at 1/8.
    test::TempDir dir;
    const std::string path = dir.File("progressive.jpg");
    JpegOptions options = Options(641, 480);
    options.progressive = true;
    options.sampling = Sampling::k444;
    test::WriteJpeg(path, options);
    Bitmap bitmap;
    // The 1/8 bitmap needs only 19,440 bytes, so this refusal can come only from the coefficients.
    // The limit has to cover libjpeg's memory as well as the bitmap.
    EXPECT_THROW(LoadReducedPicture(path, bitmap, 1000000), DecodeError);
    // The same file decodes under the default limit, which shows that the file itself is sound.
    EXPECT_NO_THROW(LoadReducedPicture(path, bitmap));
}

}  // namespace
}  // namespace velmora
