/*
 * Builds JPEG headers byte by byte and checks the kind reported for them, the reader that accepts
 * them and the frame size it returns. Small helpers make segments, HeaderCases joins them into
 * named files, and one parameterised test writes each file to a temporary folder and runs the kind
 * check and both readers on it. Other tests take paths that hold no file and JPEGs written by the
 * test support. A second table drives FindNextMarker directly, mostly around the border between
 * two search blocks.
 */
#include "signature/JpegHeader.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/TestJpeg.h"

namespace velmora {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes Repeat(const Bytes& part, int times) {
    Bytes all;
    for (int i = 0; i < times; ++i) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// 0x5A is not 0xFF, so filler can never be taken for the start of a marker, however much of it a
// case inserts.
Bytes Filler(std::size_t count) {
    return Bytes(count, 0x5A);
}

const Bytes kSoi = {0xFF, 0xD8};

// A segment: marker, the length L (counting its own two bytes) and L - 2
// payload bytes; `length` overrides L when it is not the payload's.
Bytes Segment(std::uint8_t code, const Bytes& payload, int length = -1) {
    // The default of -1 derives L from the payload: 14 bytes give 16. Zero counts as an override,
    // which lets a case write a length of 0.
    const int l = length >= 0 ? length : static_cast<int>(payload.size()) + 2;
    return Join(
        {{0xFF, code, static_cast<std::uint8_t>(l >> 8), static_cast<std::uint8_t>(l)}, payload});
}

// A JFIF APP0: version 1.02, units 1, density 72 × 300, no thumbnail (L = 16).
Bytes App0(const Bytes& identifier = {'J', 'F', 'I', 'F', 0}, int length = -1) {
    // Five identifier bytes and nine more make the 14 payload bytes. Numbers are stored high byte
    // first: 0x00 0x48 is 72 and 0x01 0x2C is 300.
    return Segment(0xE0, Join({identifier, {0x01, 0x02, 0x01, 0x00, 0x48, 0x01, 0x2C, 0x00, 0x00}}),
                   length);
}

// Unlike App0 with an override, this pads the payload to fit the length. The 12 bytes up to the
// densities are always written, so 14 fits them exactly, 15 adds one zero, and 13 declares one
// byte fewer than is there.
Bytes App0OfLength(int length) {
    Bytes payload = {'J', 'F', 'I', 'F', 0, 0x01, 0x02, 0x01, 0x00, 0x48, 0x01, 0x2C};
    payload.resize(static_cast<std::size_t>(length > 14 ? length - 2 : 12), 0x00);
    return Segment(0xE0, payload, length);
}

Bytes App1Exif() {
    return Segment(0xE1, {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08});
}

Bytes Dqt() {
    return Segment(0xDB, Bytes(65, 0x01));
}

// With no payload L is 2, so a copy adds exactly one marker and four bytes. The marker-count cases
// rely on that.
Bytes Com() {
    return Segment(0xFE, {});
}

// A frame header for a 3-component picture; code 0xC0 is SOF0, 0xC2 SOF2.
Bytes Sof(std::uint8_t code, int width, int height) {
    // The height comes before the width, as in the JPEG standard. The payload is 15 bytes, so L is
    // 17.
    return Segment(
        code, {0x08, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
               static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width), 0x03, 0x01,
               0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01});
}

Bytes Sof0(int width = 640, int height = 480) {
    return Sof(0xC0, width, height);
}

const Bytes kScanStart = Segment(0xDA, {0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});

// A row leaving out the size expects 640 by 480, the defaults of Sof0, so the two sets of defaults
// must change together. For jkOther neither reader matches, and `read` stays false.
struct HeaderCase {
    const char* name;
    Bytes bytes;
    TJpegKind kind;
    bool read;  // the result of the reader that matches the kind
    int width = 640;
    int height = 480;
};

// The first segment after SOI decides the kind, as the two rows holding both APP0 and APP1 show.
// ElevenBytes and TenBytes mark the least data for jkJfif: the zero after the letters, at offset
// 10, must be present.
std::vector<HeaderCase> HeaderCases() {
    // SOI and APP0 are markers 1 and 2, so seven more put SOF0 tenth, the last place where the
    // reader still finds it. Sof0Length6 does hold both dimensions, yet its declared length fails
    // it. In App0RunsPastEnd the skip of 200 jumps over SOF0 and leaves nothing to find.
    return {
        {"BaselineJfif", Join({kSoi, App0(), Dqt(), Sof0(1234, 567), kScanStart}), jkJfif, true,
         1234, 567},
        {"BaselineExif", Join({kSoi, App1Exif(), Dqt(), Sof0(99, 77), kScanStart}), jkExif, true,
         99, 77},
        {"NoApplicationSegment", Join({kSoi, Dqt(), Sof0()}), jkOther, false},
        {"ExifBeforeJfif", Join({kSoi, App1Exif(), App0(), Sof0()}), jkExif, true},
        {"JfifBeforeExif", Join({kSoi, App0(), App1Exif(), Sof0()}), jkJfif, true},
        {"IdentifierJfxx", Join({kSoi, App0({'J', 'F', 'X', 'X', 0}), Sof0()}), jkOther, false},
        {"IdentifierWithoutZero", Join({kSoi, App0({'J', 'F', 'I', 'F', 1}), Sof0()}), jkOther,
         false},
        {"IdentifierLowerCase", Join({kSoi, App0({'j', 'f', 'i', 'f', 0}), Sof0()}), jkOther,
         false},
        // Offsets 4 and 5 take no part in the kind; a length below 14 fails the reader.
        {"LengthNotExamined", Join({kSoi, App0({'J', 'F', 'I', 'F', 0}, 0), Sof0()}), jkJfif,
         false},
        {"ElevenBytes", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0}, jkJfif,
         false},
        {"TenBytes", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'}, jkOther, false},
        {"Empty", Bytes{}, jkOther, false},
        {"Progressive", Join({kSoi, App0(), Dqt(), Sof(0xC2, 640, 480), kScanStart, Filler(3000)}),
         jkJfif, false},
        // SOI, APP0 and 7 or 8 further markers before SOF0.
        {"Sof0TenthMarker", Join({kSoi, App0(), Repeat(Com(), 7), Sof0()}), jkJfif, true},
        {"Sof0EleventhMarker", Join({kSoi, App0(), Repeat(Com(), 8), Sof0()}), jkJfif, false},
        // Stuffed zeros and restart markers count like any other marker.
        {"StuffedZerosCount",
         Join({kSoi, App0(), Repeat({0xFF, 0x00}, 4), Repeat({0xFF, 0xD3}, 4), Sof0()}), jkJfif,
         false},
        {"StuffedZerosTenth",
         Join({kSoi, App0(), Repeat({0xFF, 0x00}, 4), Repeat({0xFF, 0xD3}, 3), Sof0()}), jkJfif,
         true},
        {"App0Length14", Join({kSoi, App0OfLength(14), Sof0()}), jkJfif, true},
        {"App0Length15", Join({kSoi, App0OfLength(15), Sof0()}), jkJfif, true},
        {"App0Length13", Join({kSoi, App0OfLength(13), Sof0()}), jkJfif, false},
        {"Sof0Length6", Join({kSoi, App0(), Segment(0xC0, {0x08, 0x01, 0xE0, 0x02, 0x80}, 6)}),
         jkJfif, false},
        // A segment the reader does not keep, with a length of 0, 1 or 2, is not
        // skipped: the next search starts right after its length bytes.
        {"OtherLength0", Join({kSoi, App0(), {0xFF, 0xFE, 0x00, 0x00}, Sof0()}), jkJfif, true},
        {"OtherLength1", Join({kSoi, App0(), {0xFF, 0xFE, 0x00, 0x01}, Sof0()}), jkJfif, true},
        {"OtherLength2", Join({kSoi, App0(), {0xFF, 0xFE, 0x00, 0x02}, Sof0()}), jkJfif, true},
        // A later APP0 (a JFXX thumbnail) is skipped like any other segment.
        {"SecondApp0Skipped", Join({kSoi, App0(), App0({'J', 'F', 'X', 'X', 0}), Sof0(50, 60)}),
         jkJfif, true, 50, 60},
        {"JunkBetweenSegments", Join({kSoi, App0(), Filler(37), Dqt(), Filler(5), Sof0()}), jkJfif,
         true},
        {"JunkAcrossBlocks", Join({kSoi, App0(), Filler(3 * kMarkerBlockSize + 17), Sof0(7, 9)}),
         jkJfif, true, 7, 9},
        // The search after APP0 starts at offset 20: the 0xFF is the block's last
        // byte, the code the first byte after the block.
        {"FFEndsBlock", Join({kSoi, App0(), Filler(kMarkerBlockSize - 1), Sof0(11, 13)}), jkJfif,
         true, 11, 13},
        {"FFEndsFile", Join({kSoi, App0(), {0xFF}}), jkJfif, false},
        {"EndBeforeSof0", Join({kSoi, App0(), Dqt()}), jkJfif, false},
        {"EndInSof0Payload", Join({kSoi, App0(), {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01}}), jkJfif,
         false},
        {"EndInLength", Join({kSoi, App0(), {0xFF, 0xDB, 0x00}}), jkJfif, false},
        // A skip past the end is no error once both segments are read.
        {"Sof0RunsPastEnd",
         Join({kSoi, App0(), {0xFF, 0xC0, 0x00, 0x40, 0x08, 0x00, 0x30, 0x00, 0x40}}), jkJfif, true,
         64, 48},
        {"App0RunsPastEnd", Join({kSoi, App0({'J', 'F', 'I', 'F', 0}, 200), Sof0()}), jkJfif,
         false},
    };
}

class HeaderReader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderReader, KindAndFrameSize) {
    const HeaderCase& c = GetParam();
    test::TempDir dir;
    const std::string path = dir.File("header.jpg");
    test::WriteFile(path, c.bytes);

    EXPECT_EQ(GetJpegKind(path), c.kind);
    TJfifHeaderInfo jfif;
    TExifHeaderInfo exif;
    const bool jfifRead = ReadJfifHeader(path, jfif);
    const bool exifRead = ReadExifHeader(path, exif);
    // Both readers run on each file, so a row also checks that the reader of the other kind
    // refuses it.
    EXPECT_EQ(jfifRead, c.kind == jkJfif && c.read);
    EXPECT_EQ(exifRead, c.kind == jkExif && c.read);
    // The fields are compared after a successful read alone; the sizes in a failing row are mere
    // defaults.
    if (jfifRead) {
        EXPECT_EQ(jfif.FrameWidth, c.width);
        EXPECT_EQ(jfif.FrameHeight, c.height);
        EXPECT_EQ(jfif.Precision, 8);
        EXPECT_EQ(jfif.Version, 0x0102);
        EXPECT_EQ(jfif.Units, 1);
        EXPECT_EQ(jfif.XDensity, 72);
        EXPECT_EQ(jfif.YDensity, 300);
        // In SecondApp0Skipped the later APP0 carries JFXX, so this also shows that the first
        // segment's values are the ones kept.
        EXPECT_EQ(jfif.Identifier, (std::array<std::uint8_t, 5>{'J', 'F', 'I', 'F', 0}));
    }
    if (exifRead) {
        EXPECT_EQ(exif.FrameWidth, c.width);
        EXPECT_EQ(exif.FrameHeight, c.height);
        // The Exif segment has two zeros after its letters; the identifier takes in just the
        // first.
        EXPECT_EQ(exif.Identifier, (std::array<std::uint8_t, 5>{'E', 'x', 'i', 'f', 0}));
    }
}

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Files, HeaderReader, ::testing::ValuesIn(HeaderCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HeaderReaderFiles, MissingFileAndFolderAreOther) {
    test::TempDir dir;
    TJfifHeaderInfo jfif;
    // A missing file and a folder must both end quietly: an exception from either function would
    // fail the test.
    for (const std::string& path : {dir.File("missing.jpg"), dir.Path()}) {
        EXPECT_EQ(GetJpegKind(path), jkOther) << path;
        EXPECT_FALSE(ReadJfifHeader(path, jfif)) << path;
    }
}

TEST(HeaderReaderFiles, LibjpegFilesGiveTheirFrameSize) {
    test::TempDir dir;
    test::JpegOptions options;
    options.width = 333;
    options.height = 222;
    test::WriteJpeg(dir.File("jfif.jpg"), options);
    options.marker = test::Marker::kExif;
    test::WriteJpeg(dir.File("exif.jpg"), options);

    TJfifHeaderInfo jfif;
    // Asserted, not expected, because the size means nothing after a failed read.
    ASSERT_TRUE(ReadJfifHeader(dir.File("jfif.jpg"), jfif));
    EXPECT_EQ(jfif.FrameWidth, 333);
    EXPECT_EQ(jfif.FrameHeight, 222);
    TExifHeaderInfo exif;
    ASSERT_TRUE(ReadExifHeader(dir.File("exif.jpg"), exif));
    EXPECT_EQ(exif.FrameWidth, 333);
    EXPECT_EQ(exif.FrameHeight, 222);
}

struct MarkerCase {
    const char* name;
    Bytes bytes;
    long start;
    // The code is an int so that -1 can stand for no marker found, apart from the byte values 0 to
    // 255.
    int code;
    long positionAfter;  // when a marker is found
};

// In LastByteOfBlock the 0xFF lies at offset block - 1 and its code at offset block, so the
// position afterwards is block + 1. In DoubleFF the second 0xFF is itself returned as the code:
// the search does not step over fill bytes, and 0xD9 stays unread at position 3.
std::vector<MarkerCase> MarkerCases() {
    const std::size_t block = kMarkerBlockSize;
    return {
        {"FirstByte", {0xFF, 0xD8, 0x00}, 0, 0xD8, 2},
        {"AfterStart", {0xFF, 0xD8, 0x12, 0xFF, 0xC4}, 2, 0xC4, 5},
        {"DoubleFF", {0x00, 0xFF, 0xFF, 0xD9}, 0, 0xFF, 3},
        {"LastByteOfBlock", Join({Filler(block - 1), {0xFF, 0xDA}}), 0, 0xDA,
         static_cast<long>(block) + 1},
        {"SecondBlock", Join({Filler(block), {0x00, 0xFF, 0xC0}}), 0, 0xC0,
         static_cast<long>(block) + 3},
        {"ExactlyOneBlockWithoutFF", Filler(block), 0, -1, 0},
        {"NoFF", Filler(100), 0, -1, 0},
        {"FFLastOfFile", {0x00, 0xFF}, 0, -1, 0},
        {"AtEnd", {0xFF, 0xD8}, 2, -1, 0},
    };
}

class MarkerSearch : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(MarkerSearch, FindsCodeAndPosition) {
    const MarkerCase& c = GetParam();
    test::TempDir dir;
    test::WriteFile(dir.File("markers"), c.bytes);
    HeaderFile file(dir.File("markers"));
    ASSERT_TRUE(file.IsOpen());
    // The search starts wherever the file stands, so skipping first lets AfterStart pass over the
    // SOI and AtEnd begin with nothing left to read.
    file.Skip(static_cast<std::uint64_t>(c.start));
    EXPECT_EQ(FindNextMarker(file), c.code);
    // Rows without a marker carry a placeholder 0 as their position, which is not checked.
    if (c.code >= 0) {
        EXPECT_EQ(file.Position(), static_cast<std::uint64_t>(c.positionAfter));
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, MarkerSearch, ::testing::ValuesIn(MarkerCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
