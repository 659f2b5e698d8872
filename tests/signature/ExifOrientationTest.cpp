/*
 * Checks how the Exif orientation is read and how a picture is turned to match it. Reading is
 * tested at two levels: on a bare payload whose bytes are edited one at a time, and on whole files
 * where other segments surround the tag. At both levels, unusable input must give 1, the upright
 * orientation, instead of an error. The last test turns a small numbered bitmap by each of the
 * eight orientations and compares it with an independent table of pixel positions, then checks
 * inverses and compositions.
 */
#include "signature/ExifOrientation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/TestJpeg.h"

namespace velmora {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The APP1 payload of a segment: what follows its length.
Bytes PayloadOf(const Bytes& segment) {
    // Four bytes go: the marker's two (0xFF 0xE1) and the two of the length. The segment must hold
    // at least that many.
    return Bytes(segment.begin() + 4, segment.end());
}

struct PayloadCase {
    const char* name;
    Bytes payload;
    int orientation;
};

class ExifPayloadTest : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(ExifPayloadTest, ReadsTheTagOrGivesUpright) {
    const PayloadCase& c = GetParam();
    EXPECT_EQ(ExifOrientationOfPayload(c.payload), c.orientation);
}

// Works on its own copy, so the shared constants stay intact and edits can be nested. An offset
// outside the payload throws from at() instead of writing past the end.
Bytes Edited(Bytes bytes, std::size_t at, std::uint8_t value) {
    bytes.at(at) = value;
    return bytes;
}

// Only meant to shorten: a size above the current one would append zero bytes.
Bytes Cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// Offsets within the payload of test::ExifOrientationSegment: "Exif\0\0",
// the TIFF header at 6, IFD0 at 6 + 8 with its count, the entry at 16.
constexpr std::size_t kTiff = 6;
// The eight header bytes and the two count bytes precede the entry, giving 16. Within the entry
// the tag is at 0, the type at 2, the count at 4 and the value at 8.
constexpr std::size_t kEntry = kTiff + 10;

const Bytes kLittle7 = PayloadOf(test::ExifOrientationSegment(7));
const Bytes kBig5 = PayloadOf(test::ExifOrientationSegment(5, true));

// Each edit breaks one condition and must fall back to 1. HugeValue sets the value's high byte, so
// 7 becomes 0x0107, which a reader looking at the low byte alone would still take for 7.
// IfdOffsetWraps makes the offset 0xFF0000FF, negative as a signed 32-bit number. EntryCut leaves
// 27 bytes, one short of the entry's end at 28, and HeaderCut leaves 7 of the header's 8.
// EntriesPastTheEnd alone keeps 7: the count claims 255 entries, but the tag is in the first,
// which is complete.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExifPayloadTest,
    ::testing::Values(PayloadCase{"LittleEndian", kLittle7, 7}, PayloadCase{"BigEndian", kBig5, 5},
                      PayloadCase{"Upright", PayloadOf(test::ExifOrientationSegment(1)), 1},
                      PayloadCase{"ZeroValue", PayloadOf(test::ExifOrientationSegment(0)), 1},
                      PayloadCase{"NineValue", PayloadOf(test::ExifOrientationSegment(9)), 1},
                      PayloadCase{"HugeValue", Edited(kLittle7, kEntry + 9, 1), 1},  // 0x0107
                      PayloadCase{"NotExif", Edited(kLittle7, 0, 'e'), 1},
                      PayloadCase{"NoByteOrder", Edited(kLittle7, kTiff, 'X'), 1},
                      PayloadCase{"MixedByteOrder", Edited(kLittle7, kTiff + 1, 'M'), 1},
                      PayloadCase{"NotTiff", Edited(kLittle7, kTiff + 2, 43), 1},
                      PayloadCase{"OtherTag", Edited(kLittle7, kEntry, 0x13), 1},
                      PayloadCase{"LongType", Edited(kLittle7, kEntry + 2, 4), 1},
                      PayloadCase{"NoCount", Edited(kLittle7, kEntry + 4, 0), 1},
                      PayloadCase{"IfdPastTheEnd", Edited(kLittle7, kTiff + 4, 200), 1},
                      PayloadCase{"IfdOffsetWraps",
                                  Edited(Edited(kLittle7, kTiff + 7, 0xFF), kTiff + 4, 0xFF), 1},
                      PayloadCase{"EntriesPastTheEnd", Edited(kLittle7, kTiff + 8, 0xFF), 7},
                      PayloadCase{"EntryCut", Cut(kLittle7, kEntry + 11), 1},
                      PayloadCase{"HeaderCut", Cut(kLittle7, kTiff + 7), 1},
                      PayloadCase{"Empty", Bytes{}, 1}),
    [](const ::testing::TestParamInfo<PayloadCase>& info) { return std::string(info.param.name); });

struct FileCase {
    const char* name;
    // The bytes written between the file's SOI and the rest of a JFIF file.
    Bytes (*segments)();
    // What ReadExifOrientation must return; 1 also stands for no usable tag.
    int orientation;
};

class ExifFileTest : public ::testing::TestWithParam<FileCase> {};

// The tag is found after other application segments and not after the
// frame's scan begins; a file that is no JPEG is upright.
TEST_P(ExifFileTest, WalksTheSegmentsBeforeTheScan) {
    const FileCase& c = GetParam();
    const test::TempDir folder;
    const Bytes jpeg = test::EncodeJpeg({});
    // Only the SOI is copied here, so the case's segments come before the JFIF segment that the
    // encoder wrote.
    Bytes bytes(jpeg.begin(), jpeg.begin() + 2);
    const Bytes segments = c.segments();
    bytes.insert(bytes.end(), segments.begin(), segments.end());
    bytes.insert(bytes.end(), jpeg.begin() + 2, jpeg.end());
    const std::string path = folder.File("picture.jpg");
    test::WriteFile(path, bytes);
    EXPECT_EQ(ReadExifOrientation(path), c.orientation);
}

Bytes Joined(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// An APP1 segment that is not Exif. Its length of 8 counts its own two bytes and the six
// characters.
const Bytes kXmp = {0xFF, 0xE1, 0x00, 0x08, 'h', 't', 't', 'p', ':', '/'};

INSTANTIATE_TEST_SUITE_P(
    Cases, ExifFileTest,
    ::testing::Values(
        FileCase{"FirstSegment", [] { return test::ExifOrientationSegment(6); }, 6},
        FileCase{"AfterXmpAndFill",
                 [] {
                     // The lone 0xFF is a fill byte, which JPEG allows before a marker; the reader
                     // has to skip it to reach the tag.
                     return Joined({kXmp, {0xFF}, test::ExifOrientationSegment(8, true)});
                 },
                 8},
        FileCase{
            "FirstExifOnly",
            [] {
                return Joined({test::ExifOrientationSegment(3), test::ExifOrientationSegment(6)});
            },
            3},
        FileCase{"SegmentPastTheEnd", [] { return Bytes{0xFF, 0xE1, 0xFF, 0xFF, 'E', 'x'}; }, 1},
        FileCase{"LengthTooShort",
                 [] {
                     // A length counts its own two bytes, so 1 is impossible. The walk must stop
                     // there and not find the valid tag behind it.
                     return Joined({{0xFF, 0xE1, 0x00, 0x01}, test::ExifOrientationSegment(6)});
                 },
                 1},
        FileCase{"NoMarker",
                 [] {
                     return Joined({{0x00, 0x00}, test::ExifOrientationSegment(6)});
                 },
                 1},
        FileCase{"Untagged", [] { return Bytes{}; }, 1}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

TEST(ExifFileTest, AfterTheScanNoMissingOrOtherFileIsTagged) {
    const test::TempDir folder;
    Bytes afterScan = test::EncodeJpeg({});
    const Bytes exif = test::ExifOrientationSegment(6);
    // Two bytes before the end is just ahead of the EOI, so the segment follows the scan data.
    afterScan.insert(afterScan.end() - 2, exif.begin(), exif.end());
    test::WriteFile(folder.File("after.jpg"), afterScan);
    EXPECT_EQ(ReadExifOrientation(folder.File("after.jpg")), 1);
    // The explicit length of 10 keeps the zero bytes; without it the string would end after
    // "Exif".
    test::WriteFile(folder.File("text.jpg"), std::string("Exif\0\0II*\0", 10));
    EXPECT_EQ(ReadExifOrientation(folder.File("text.jpg")), 1);
    EXPECT_EQ(ReadExifOrientation(folder.File("missing.jpg")), 1);
    EXPECT_EQ(ReadExifOrientation(folder.Path()), 1);
}

// Where a stored pixel (x, y) of a w by h picture shows, by the Exif
// definition of each orientation: the sides that row 0 and column 0 show.
struct Place {
    int x, y;
};
// From 5 on, the shown picture is h wide and w high. For orientation 6 of a 3 by 2 picture, stored
// pixel (0, 0) goes to (1, 0), the top right corner of a picture 2 wide.
Place UprightPlace(int orientation, int x, int y, int w, int h) {
    switch (orientation) {
        case 2:  // row 0 top, column 0 right
            return {w - 1 - x, y};
        case 3:  // bottom, right
            return {w - 1 - x, h - 1 - y};
        case 4:  // bottom, left
            return {x, h - 1 - y};
        case 5:  // row 0 left, column 0 top
            return {y, x};
        case 6:  // right, top
            return {h - 1 - y, x};
        case 7:  // right, bottom
            return {h - 1 - y, w - 1 - x};
        case 8:  // left, bottom
            return {y, w - 1 - x};
        default:
            return {x, y};
    }
}

// Gives each pixel its own value while the width is at most 100: pixel (2, 1) is 102. A misplaced
// pixel therefore can't pass unnoticed.
Bitmap Numbered(int width, int height) {
    Bitmap bitmap;
    bitmap.Resize(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            bitmap.SetPixel(x, y, static_cast<std::uint32_t>(y * 100 + x));
    }
    return bitmap;
}

// Sizes are compared first, so the loops read only pixels that both bitmaps have.
bool SameBitmap(const Bitmap& a, const Bitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y) {
        for (int x = 0; x < a.Width(); ++x) {
            if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
        }
    }
    return true;
}

// The sides differ, 3 by 2, so a turn that forgets to swap them shows in the width.
TEST(UprightTurnTest, ShowsEachOrientationUprightAndComposes) {
    const Bitmap stored = Numbered(3, 2);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const Bitmap upright = TurnedBitmap(stored, UprightTurn(orientation));
        const bool swapped = orientation >= 5;
        // Ends the test on a wrong width, before the loops read pixels at places computed for the
        // right one.
        ASSERT_EQ(upright.Width(), swapped ? 2 : 3) << orientation;
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                const Place place = UprightPlace(orientation, x, y, 3, 2);
                EXPECT_EQ(upright.Pixel(place.x, place.y), stored.Pixel(x, y))
                    << "orientation " << orientation << " pixel " << x << "," << y;
            }
        }
        const PictureTurn turn = UprightTurn(orientation);
        EXPECT_TRUE(SameBitmap(TurnedBitmap(upright, InverseTurn(turn)), stored)) << orientation;
        for (int then = 1; then <= 8; ++then) {
            const PictureTurn next = UprightTurn(then);
            // The first argument of ComposeTurns is the turn applied first. All 64 ordered pairs
            // are tried, because turns and mirrorings don't generally commute.
            EXPECT_TRUE(SameBitmap(TurnedBitmap(upright, next),
                                   TurnedBitmap(stored, ComposeTurns(turn, next))))
                << orientation << " then " << then;
        }
    }
}

}  // namespace
}  // namespace velmora
