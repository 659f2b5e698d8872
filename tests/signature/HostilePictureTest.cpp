// Pictures built to hurt a reader: a frame header claiming a huge size,
// thousands of marker segments before the frame header, damage that libjpeg
// decodes with warnings, and a file of hundreds of progressive scans. Each
// must end within bounded memory and time, as an attribute (decoded) or as a
// clear DecodeError (the attribute command drops the file).

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "signature/AttributeEngine.h"
#include "signature/Bitmap.h"
#include "signature/JpegDecoder.h"
#include "signature/JpegHeader.h"
#include "signature/PictureAttributes.h"
#include "support/SameBitmap.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"

// In the sanitizer build: freed memory goes back at once rather than into
// quarantine, so that peak memory measures what is held at one time.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=0";
}

namespace velmora {
namespace {

using Bytes = std::vector<std::uint8_t>;

test::JpegOptions Picture(int width, int height) {
    test::JpegOptions options;
    options.width = width;
    options.height = height;
    options.pixel = test::PhotoPattern(7);
    return options;
}

// The offset of the first marker segment with `code` (its 0xFF), walking the
// segments from SOI; 0 when there is none before the first scan.
std::size_t SegmentOffset(const Bytes& bytes, std::uint8_t code) {
    std::size_t at = 2;
    while (at + 4 <= bytes.size() && bytes[at] == 0xFF) {
        if (bytes[at + 1] == code) return at;
        if (bytes[at + 1] == 0xDA) break;
        at += 2 + ((static_cast<std::size_t>(bytes[at + 2]) << 8) | bytes[at + 3]);
    }
    return 0;
}

// The file with its frame header claiming `width` by `height`.
Bytes WithFrameSize(Bytes bytes, int width, int height) {
    std::size_t frame = SegmentOffset(bytes, 0xC0);
    if (frame == 0) frame = SegmentOffset(bytes, 0xC2);
    EXPECT_NE(frame, 0u) << "no frame header";
    if (frame == 0) return bytes;
    bytes[frame + 5] = static_cast<std::uint8_t>(height >> 8);
    bytes[frame + 6] = static_cast<std::uint8_t>(height);
    bytes[frame + 7] = static_cast<std::uint8_t>(width >> 8);
    bytes[frame + 8] = static_cast<std::uint8_t>(width);
    return bytes;
}

// The text of the DecodeError that computing the signature raises, empty when
// there is none.
std::string SignatureError(const std::string& path) {
    try {
        ComputeColorSignature(path);
    } catch (const DecodeError& error) {
        return error.what();
    }
    return std::string();
}

struct HugeCase {
    const char* name;
    bool progressive;
    int side;               // the frame header claims side by side pixels
    int headerSize;         // what GetPictureSize gives (0: the probe fails too)
    bool signatureChecked;  // a baseline 65500 square decodes at 1/8 (slowly): not tried
    const char* fullDecodeError;
};

void PrintTo(const HugeCase& c, std::ostream* os) {
    *os << c.name;
}

class HugeClaim : public ::testing::TestWithParam<HugeCase> {};

// libjpeg refuses sides above 65500; below that, the bitmap limit refuses the
// full picture and libjpeg's memory limit the whole-image buffer of a
// progressive one, before any pixel memory is taken.
TEST_P(HugeClaim, EndsInAClearErrorWithoutTakingTheMemory) {
    const HugeCase& c = GetParam();
    test::TempDir dir;
    const std::string path = dir.File("huge.jpg");
    test::JpegOptions options = Picture(16, 16);
    options.progressive = c.progressive;
    test::WriteFile(path, WithFrameSize(test::EncodeJpeg(options), c.side, c.side));

    const PictureSize size = GetPictureSize(path);
    EXPECT_EQ(size.width, c.headerSize);
    EXPECT_EQ(size.height, c.headerSize);
    if (c.signatureChecked) {
        EXPECT_TRUE(ComputePictureAttribute(path).Dropped()) << "the attribute command keeps it";
        const std::string error = SignatureError(path);
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
    Bitmap bitmap;
    try {
        LoadFullPicture(path, bitmap);
        ADD_FAILURE() << "decoded " << bitmap.Width() << "x" << bitmap.Height();
    } catch (const DecodeError& error) {
        EXPECT_NE(std::string(error.what()).find(c.fullDecodeError), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(bitmap.ByteSize(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Claims, HugeClaim,
                         ::testing::ValuesIn(std::vector<HugeCase>{
                             {"Baseline65535", false, 65535, 65535, true, "65500"},
                             {"Progressive65535", true, 65535, 0, true, "65500"},
                             {"Baseline65500", false, 65500, 65500, false, "大きすぎ"},
                             {"Progressive65500", true, 65500, 65500, true, "大きすぎ"},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

long PeakKibibytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The whole-image buffer of a huge progressive picture is over libjpeg's
// limit; the 1/8 bitmap (8188 × 8188, 268 MB) is not, and used to be
// allocated before libjpeg refused the file.
TEST(HostilePicture, HugeProgressiveClaimTakesNoBitmapMemory) {
    test::TempDir dir;
    const std::string path = dir.File("huge.jpg");
    test::JpegOptions options = Picture(16, 16);
    options.progressive = true;
    test::WriteFile(path, WithFrameSize(test::EncodeJpeg(options), 65500, 65500));
    const long before = PeakKibibytes();
    Bitmap bitmap;
    EXPECT_THROW(LoadReducedPicture(path, bitmap), DecodeError);
    EXPECT_LT(PeakKibibytes() - before, 64 * 1024) << "KiB taken at the peak";
}

// Pictures claiming a size whose whole-image buffer fits the limit on its
// own, decoded by the attribute command's workers at the same time: together
// they hold no more than the limit. Each 4000 × 4000 grey progressive claim
// takes 32 MB of coefficients and a 1 MB bitmap; the limit here is 64 MiB, so
// two decode at a time. Freed memory must go back to the system at once for
// the peak to show this: the allocator hands large blocks back, and the
// address sanitizer keeps no freed memory aside (see __asan_default_options).
TEST(HostilePicture, HugeClaimsDecodedAtOnceShareTheLimit) {
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    test::TempDir dir;
    test::JpegOptions options = Picture(16, 16);
    options.grayscale = true;
    options.progressive = true;
    const Bytes claim = WithFrameSize(test::EncodeJpeg(options), 4000, 4000);
    std::vector<std::string> entries;
    for (int i = 0; i < 6; ++i) {
        entries.push_back(dir.File("claim" + std::to_string(i) + ".jpg"));
        test::WriteFile(entries.back(), claim);
    }
    const long before = PeakKibibytes();
    const std::vector<std::string> attributed =
        AttributedEntries(entries, AttributeOptions(6, std::uint64_t{64} << 20));
    const long taken = PeakKibibytes() - before;
    EXPECT_EQ(attributed.size(), entries.size()) << "each decodes, with warnings";
    EXPECT_LT(taken, 80 * 1024) << "KiB taken at the peak (six at once take 198 MB)";
}

// Comment segments between the application segment and the tables: the header
// reader gives up after its 10 markers and the size comes from libjpeg, which
// reads past them all.
TEST(HostilePicture, ThousandsOfMarkersBeforeTheFrameHeader) {
    test::TempDir dir;
    const Bytes clean = test::EncodeJpeg(Picture(40, 24));
    Bytes crowded(clean.begin(), clean.begin() + 20);  // SOI and the JFIF APP0
    ASSERT_EQ(SegmentOffset(clean, 0xDB), 20u);
    for (int i = 0; i < 5000; ++i) {
        const std::uint8_t comment[] = {0xFF, 0xFE, 0x00, 0x04, 'x', 'y'};
        crowded.insert(crowded.end(), std::begin(comment), std::end(comment));
    }
    crowded.insert(crowded.end(), clean.begin() + 20, clean.end());
    test::WriteFile(dir.File("clean.jpg"), clean);
    test::WriteFile(dir.File("crowded.jpg"), crowded);

    TJfifHeaderInfo info;
    EXPECT_FALSE(ReadJfifHeader(dir.File("crowded.jpg"), info));
    EXPECT_EQ(ComputePictureAttribute(dir.File("crowded.jpg")),
              ComputePictureAttribute(dir.File("clean.jpg")));
    EXPECT_EQ(ComputePictureAttribute(dir.File("crowded.jpg")).width, 40);
    Bitmap expected;
    Bitmap actual;
    LoadFullPicture(dir.File("clean.jpg"), expected);
    EXPECT_EQ(LoadFullPicture(dir.File("crowded.jpg"), actual), 0);
    EXPECT_TRUE(test::SameBitmap(expected, actual));
}

struct WarningCase {
    const char* name;
    Bytes (*damage)(const Bytes& clean);
    bool samePixels;  // the damage leaves the coded picture as it was
};

void PrintTo(const WarningCase& c, std::ostream* os) {
    *os << c.name;
}

class DecodesWithWarnings : public ::testing::TestWithParam<WarningCase> {};

// Damage libjpeg reports as warnings, decoding the picture all the same: the
// attribute command keeps the file.
TEST_P(DecodesWithWarnings, KeepsThePicture) {
    test::TempDir dir;
    const Bytes clean = test::EncodeJpeg(Picture(64, 48));
    test::WriteFile(dir.File("clean.jpg"), clean);
    test::WriteFile(dir.File("damaged.jpg"), GetParam().damage(clean));

    Bitmap expected;
    Bitmap actual;
    LoadFullPicture(dir.File("clean.jpg"), expected);
    EXPECT_GT(LoadFullPicture(dir.File("damaged.jpg"), actual), 0) << "no warning";
    EXPECT_EQ(actual.Width(), 64);
    EXPECT_EQ(actual.Height(), 48);
    if (GetParam().samePixels) {
        EXPECT_TRUE(test::SameBitmap(expected, actual));
    }
    const PictureAttribute attribute = ComputePictureAttribute(dir.File("damaged.jpg"));
    EXPECT_EQ(attribute.width, 64) << SignatureError(dir.File("damaged.jpg"));
    EXPECT_EQ(attribute.height, 48);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DecodesWithWarnings,
    ::testing::ValuesIn(std::vector<WarningCase>{
        // Junk bytes between two segments: "extraneous bytes before marker".
        {"JunkBeforeAMarker",
         [](const Bytes& clean) {
             Bytes bytes = clean;
             const std::size_t tables = SegmentOffset(bytes, 0xDB);
             bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(tables), 300, 0x5A);
             return bytes;
         },
         true},
        // Entropy-coded data overwritten in the middle of the scan.
        {"CorruptScanData",
         [](const Bytes& clean) {
             Bytes bytes = clean;
             const std::size_t scan = SegmentOffset(bytes, 0xDA);
             for (std::size_t i = scan + 40; i < scan + 80 && i + 2 < bytes.size(); ++i) {
                 bytes[i] = 0xFF;
                 bytes[++i] = 0xD3;  // a restart marker where none belongs
             }
             return bytes;
         },
         false},
        // The file ends inside the scan and without its EOI.
        {"CutInTheScan",
         [](const Bytes& clean) {
             const std::size_t scan = SegmentOffset(clean, 0xDA);
             return Bytes(clean.begin(), clean.begin() + static_cast<std::ptrdiff_t>(scan + 40));
         },
         false},
    }),
    [](const auto& info) { return std::string(info.param.name); });

// A grey picture coded in `approximation` + 1 scans per AC coefficient (first
// scan at that point transform bit, then one refinement per bit) after one DC
// scan: 63 × (approximation + 1) + 1 scans, every coefficient complete at the
// end, so the pixels equal those of the baseline file of the same quality.
Bytes DeeplyProgressive(int width, int height, int approximation) {
    std::vector<jpeg_scan_info> scans;
    scans.push_back({1, {0, 0, 0, 0}, 0, 0, 0, 0});
    for (int k = 1; k < DCTSIZE2; ++k) {
        scans.push_back({1, {0, 0, 0, 0}, k, k, 0, approximation});
        for (int bit = approximation; bit > 0; --bit) {
            scans.push_back({1, {0, 0, 0, 0}, k, k, bit, bit - 1});
        }
    }
    const auto configure = [&scans](jpeg_compress_struct& cinfo) {
        jpeg_set_quality(&cinfo, 90, TRUE);
        cinfo.scan_info = scans.data();
        cinfo.num_scans = static_cast<int>(scans.size());
    };
    const auto pixel = test::PhotoPattern(7);
    return test::CompressJpeg(width, height, 1, JCS_GRAYSCALE, configure,
                              [&](int y, unsigned char* row) {
                                  for (int x = 0; x < width; ++x) {
                                      row[static_cast<std::size_t>(x)] = pixel(x, y).r;
                                  }
                              });
}

int ScanCount(const Bytes& bytes) {
    int scans = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) ++scans;
    }
    return scans;
}

// Every scan is a pass over the whole coefficient buffer, so the number of
// scans bounds the time a small file can take: hundreds decode, beyond the
// decoder's limit the file is refused.
TEST(HostilePicture, DeeplyProgressiveFile) {
    test::TempDir dir;
    test::JpegOptions baseline = Picture(48, 40);
    baseline.grayscale = true;  // grey from the pattern's red, as DeeplyProgressive takes it
    test::WriteJpeg(dir.File("baseline.jpg"), baseline);

    const Bytes deep = DeeplyProgressive(48, 40, 6);
    ASSERT_EQ(ScanCount(deep), 442);
    test::WriteFile(dir.File("deep.jpg"), deep);
    Bitmap expected;
    Bitmap actual;
    LoadFullPicture(dir.File("baseline.jpg"), expected);
    EXPECT_EQ(LoadFullPicture(dir.File("deep.jpg"), actual), 0);
    EXPECT_TRUE(test::SameBitmap(expected, actual));
    EXPECT_EQ(ComputePictureAttribute(dir.File("deep.jpg")),
              ComputePictureAttribute(dir.File("baseline.jpg")));

    const Bytes deeper = DeeplyProgressive(48, 40, 10);
    ASSERT_EQ(ScanCount(deeper), 694);
    test::WriteFile(dir.File("deeper.jpg"), deeper);
    EXPECT_TRUE(ComputePictureAttribute(dir.File("deeper.jpg")).Dropped());
    const std::string error = SignatureError(dir.File("deeper.jpg"));
    EXPECT_NE(error.find("scans"), std::string::npos) << error;
    EXPECT_THROW(LoadFullPicture(dir.File("deeper.jpg"), actual), DecodeError);
}

}  // namespace
}  // namespace velmora
