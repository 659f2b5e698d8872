#include "signature/JpegHeader.h"

#include <sys/stat.h>

#include <cstring>

#include "signature/RegularFile.h"

namespace velmora {
namespace {

constexpr std::size_t kKindBytes = 11;
constexpr int kMaxMarkers = 10;
constexpr int kSof0 = 0xC0;
constexpr int kApp0 = 0xE0;
constexpr int kApp1 = 0xE1;

std::uint16_t BigEndian16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

bool ReadExactly(std::FILE* file, std::uint8_t* buffer, std::size_t count) {
    return std::fread(buffer, 1, count, file) == count;
}

// Moves the position forward without reading; past the end is no error.
bool Skip(std::FILE* file, std::uint16_t count) {
    return count == 0 || ::fseeko(file, count, SEEK_CUR) == 0;
}

bool MatchesKind(const std::uint8_t* bytes, std::uint8_t applicationCode, const char* identifier) {
    return bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF &&
           bytes[3] == applicationCode && std::memcmp(bytes + 6, identifier, 5) == 0;
}

// The marker walk both readers share. `keepApplication` gets the 12 payload
// bytes of the first application segment with `applicationCode`,
// `keepFrame` the precision, height and width of every SOF0 segment.
template <typename KeepApplication, typename KeepFrame>
bool ReadSegments(std::FILE* file, int applicationCode, KeepApplication keepApplication,
                  KeepFrame keepFrame) {
    struct stat info {};
    if (::fstat(::fileno(file), &info) != 0) return false;
    const off_t fileSize = info.st_size;

    bool haveApplication = false;
    bool haveFrame = false;
    int markers = 0;
    while (markers < kMaxMarkers && !(haveApplication && haveFrame)) {
        const off_t position = ::ftello(file);
        if (position < 0) return false;
        if (position >= fileSize) break;

        const int code = FindNextMarker(file);
        if (code < 0) return false;
        ++markers;  // every marker counts: SOI, stuffed zeros and restarts too

        if (!haveApplication && code == applicationCode) {
            std::uint8_t segment[2 + 12];
            if (!ReadExactly(file, segment, sizeof segment)) return false;
            const std::uint16_t length = BigEndian16(segment);
            if (length < sizeof segment) return false;
            keepApplication(segment + 2);
            if (!Skip(file, static_cast<std::uint16_t>(length - sizeof segment))) return false;
            haveApplication = true;
        } else if (code == kSof0) {
            std::uint8_t segment[2 + 5];
            if (!ReadExactly(file, segment, sizeof segment)) return false;
            const std::uint16_t length = BigEndian16(segment);
            if (length < sizeof segment) return false;
            keepFrame(segment[2], BigEndian16(segment + 3), BigEndian16(segment + 5));
            if (!Skip(file, static_cast<std::uint16_t>(length - sizeof segment))) return false;
            haveFrame = true;
        } else if (code == 0x00 || (code >= 0xD0 && code <= 0xD9)) {
            // A stuffed zero, RST0 to RST7, SOI or EOI: no length follows.
        } else {
            std::uint8_t lengthBytes[2];
            if (!ReadExactly(file, lengthBytes, sizeof lengthBytes)) return false;
            const std::uint16_t length = BigEndian16(lengthBytes);
            if (length > 2 && !Skip(file, static_cast<std::uint16_t>(length - 2))) return false;
        }
    }
    return haveApplication && haveFrame;
}

}  // namespace

TJpegKind GetJpegKind(const std::string& fileName) {
    FileCloser file(OpenRegularFile(fileName));
    if (file.get() == nullptr) return jkOther;
    std::uint8_t bytes[kKindBytes];
    if (!ReadExactly(file.get(), bytes, sizeof bytes)) return jkOther;
    // Each literal's terminating zero is compared with byte 10.
    if (MatchesKind(bytes, kApp0, "JFIF")) return jkJfif;
    if (MatchesKind(bytes, kApp1, "Exif")) return jkExif;
    return jkOther;
}

int FindNextMarker(std::FILE* file) {
    std::uint8_t block[kMarkerBlockSize];
    for (;;) {
        const off_t blockStart = ::ftello(file);
        if (blockStart < 0) return -1;
        const std::size_t n = std::fread(block, 1, sizeof block, file);
        if (n == 0) return -1;
        const void* found = std::memchr(block, 0xFF, n);
        if (found == nullptr) continue;  // the next read tells whether the file goes on
        const std::size_t i =
            static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - block);
        if (i + 1 < n) {
            if (::fseeko(file, blockStart + static_cast<off_t>(i) + 2, SEEK_SET) != 0) return -1;
            return block[i + 1];
        }
        // The 0xFF ends the block: the code is the first byte after it.
        const int next = std::fgetc(file);
        return next == EOF ? -1 : next;
    }
}

bool ReadJfifHeader(const std::string& fileName, TJfifHeaderInfo& info) {
    if (GetJpegKind(fileName) != jkJfif) return false;
    FileCloser file(OpenRegularFile(fileName));
    if (file.get() == nullptr) return false;
    return ReadSegments(
        file.get(), kApp0,
        [&info](const std::uint8_t* payload) {
            std::memcpy(info.Identifier.data(), payload, info.Identifier.size());
            info.Version = BigEndian16(payload + 5);
            info.Units = payload[7];
            info.XDensity = BigEndian16(payload + 8);
            info.YDensity = BigEndian16(payload + 10);
        },
        [&info](std::uint8_t precision, std::uint16_t height, std::uint16_t width) {
            info.Precision = precision;
            info.FrameHeight = height;
            info.FrameWidth = width;
        });
}

bool ReadExifHeader(const std::string& fileName, TExifHeaderInfo& info) {
    if (GetJpegKind(fileName) != jkExif) return false;
    FileCloser file(OpenRegularFile(fileName));
    if (file.get() == nullptr) return false;
    return ReadSegments(
        file.get(), kApp1,
        [&info](const std::uint8_t* payload) {
            std::memcpy(info.Identifier.data(), payload, info.Identifier.size());
        },
        [&info](std::uint8_t precision, std::uint16_t height, std::uint16_t width) {
            info.Precision = precision;
            info.FrameHeight = height;
            info.FrameWidth = width;
        });
}

}  // namespace velmora
