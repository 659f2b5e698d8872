// The JPEG header reader over a file holding the input: GetJpegKind,
// ReadJfifHeader, ReadExifHeader and FindNextMarker. (GetPictureSize, which
// falls back to libjpeg, is fuzzed with the decoder.)
//
// Properties: the kind follows the first 11 bytes; each reader gives the
// result and frame size of a plain in-memory walk of the same marker rules
// (at most 10 markers, SOI counted; the first application segment of the
// looked-for code; every SOF0 read; codes without length; lengths of 2 or
// less skip nothing); FindNextMarker returns the byte after the first 0xFF at
// or after the position and leaves the file just past it, across its block
// boundaries.

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "FuzzSupport.h"
#include "signature/JpegHeader.h"

namespace velmora {
namespace {

TJpegKind KindOf(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 11 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF) {
        return jkOther;
    }
    if (bytes[3] == 0xE0 && std::memcmp(bytes.data() + 6, "JFIF", 5) == 0) return jkJfif;
    if (bytes[3] == 0xE1 && std::memcmp(bytes.data() + 6, "Exif", 5) == 0) return jkExif;
    return jkOther;
}

struct Walk {
    bool ok = false;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

// The marker rules over the bytes in memory.
Walk WalkSegments(std::span<const std::uint8_t> bytes, int applicationCode) {
    const auto be16 = [&](std::size_t at) {
        return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
    };
    Walk walk;
    std::size_t pos = 0;
    bool haveApplication = false;
    bool haveFrame = false;
    for (int markers = 0; markers < 10 && !(haveApplication && haveFrame); ++markers) {
        if (pos >= bytes.size()) break;
        std::size_t ff = pos;
        while (ff < bytes.size() && bytes[ff] != 0xFF) ++ff;
        if (ff + 1 >= bytes.size()) return walk;  // no 0xFF, or 0xFF as the last byte
        const int code = bytes[ff + 1];
        pos = ff + 2;
        if (!haveApplication && code == applicationCode) {
            if (pos + 14 > bytes.size() || be16(pos) < 14) return walk;
            pos += be16(pos);
            haveApplication = true;
        } else if (code == 0xC0) {
            if (pos + 7 > bytes.size() || be16(pos) < 7) return walk;
            walk.height = be16(pos + 3);
            walk.width = be16(pos + 5);
            pos += be16(pos);
            haveFrame = true;
        } else if (code == 0x00 || (code >= 0xD0 && code <= 0xD9)) {
        } else {
            if (pos + 2 > bytes.size()) return walk;
            const std::uint16_t length = be16(pos);
            pos += length > 2 ? length : 2;
        }
    }
    walk.ok = haveApplication && haveFrame;
    return walk;
}

void CheckMarkerSearch(std::span<const std::uint8_t> bytes) {
    HeaderFile file(fuzz::ScratchPath());
    fuzz::Require(file.IsOpen(), "the scratch file opens");
    std::size_t pos = 0;
    // Each search may read a whole block; long runs without 0xFF carry a few
    // dozen searches across every block boundary.
    for (int searches = 0; searches < 32; ++searches) {
        const int code = FindNextMarker(file);
        std::size_t ff = pos;
        while (ff < bytes.size() && bytes[ff] != 0xFF) ++ff;
        if (ff + 1 >= bytes.size()) {
            fuzz::Require(code == -1, "no marker after the last 0xFF-and-byte pair");
            break;
        }
        fuzz::Require(code == bytes[ff + 1], "the code is the byte after the first 0xFF", [&] {
            return "position " + std::to_string(pos) + ", 0xFF at " + std::to_string(ff);
        });
        pos = ff + 2;
        fuzz::Require(file.Position() == pos, "the position is just after the code", [&] {
            return "expected " + std::to_string(pos) + ", at " + std::to_string(file.Position());
        });
    }
}

}  // namespace
}  // namespace velmora

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora;
    const std::span<const std::uint8_t> bytes(data, size);
    fuzz::WriteScratch(data, size);
    const std::string& path = fuzz::ScratchPath();

    const TJpegKind kind = GetJpegKind(path);
    fuzz::Require(kind == KindOf(bytes), "the kind follows the first 11 bytes");

    TJfifHeaderInfo jfif;
    const bool jfifRead = ReadJfifHeader(path, jfif);
    const Walk jfifWalk = kind == jkJfif ? WalkSegments(bytes, 0xE0) : Walk{};
    fuzz::Require(jfifRead == jfifWalk.ok, "ReadJfifHeader succeeds exactly when the walk does");
    if (jfifRead) {
        fuzz::Require(jfif.FrameWidth == jfifWalk.width && jfif.FrameHeight == jfifWalk.height,
                      "ReadJfifHeader gives the frame size of the last SOF0 read");
        fuzz::Require(std::memcmp(jfif.Identifier.data(), "JFIF", 5) == 0,
                      "a JFIF identifier is JFIF and a zero byte");
    }

    TExifHeaderInfo exif;
    const bool exifRead = ReadExifHeader(path, exif);
    const Walk exifWalk = kind == jkExif ? WalkSegments(bytes, 0xE1) : Walk{};
    fuzz::Require(exifRead == exifWalk.ok, "ReadExifHeader succeeds exactly when the walk does");
    if (exifRead) {
        fuzz::Require(exif.FrameWidth == exifWalk.width && exif.FrameHeight == exifWalk.height,
                      "ReadExifHeader gives the frame size of the last SOF0 read");
    }

    CheckMarkerSearch(bytes);

    return 0;
}
