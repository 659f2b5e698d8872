/*
 * Finds a JPEG's frame size by walking its marker segments through a block-buffered file, without
 * libjpeg. Each header reader first has GetJpegKind check the opening bytes, then opens the file
 * afresh so that ReadSegments starts at offset 0. That walk alternates between FindNextMarker,
 * which searches for a 0xFF, and skips taken from the segment lengths. Both move the one position
 * HeaderFile keeps, and a new block is loaded only when the bytes wanted lie outside the one held.
 */
#include "signature/JpegHeader.h"

#include <unistd.h>

#include <cstring>

#include "util/FileIo.h"

namespace velmora {
namespace {

// SOI (2 bytes), a marker (2), its length (2) and a five-byte identifier with its zero: 2 + 2 + 2
// + 5 = 11.
constexpr std::size_t kKindBytes = 11;
constexpr int kMaxMarkers = 10;
constexpr int kSof0 = 0xC0;
constexpr int kApp0 = 0xE0;
constexpr int kApp1 = 0xE1;

std::uint16_t BigEndian16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

bool MatchesKind(const std::uint8_t* bytes, std::uint8_t applicationCode, const char* identifier) {
    return bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF &&
           bytes[3] == applicationCode && std::memcmp(bytes + 6, identifier, 5) == 0;
}

// The marker walk both readers share. `keepApplication` gets the 12 payload
// bytes of the first application segment with `applicationCode`,
// `keepFrame` the precision, height and width of every SOF0 segment.
template <typename KeepApplication, typename KeepFrame>
bool ReadSegments(HeaderFile& file, int applicationCode, KeepApplication keepApplication,
                  KeepFrame keepFrame) {
    bool haveApplication = false;
    bool haveFrame = false;
    int markers = 0;
    // A skip may carry the position past the end, which ends the walk here. The two segments may
    // come in either order.
    while (file.Position() < file.Size() && markers < kMaxMarkers &&
           !(haveApplication && haveFrame)) {
        const int code = FindNextMarker(file);
        if (code < 0) return false;
        ++markers;  // every marker counts: SOI, stuffed zeros and restarts too

        // A later segment with the same code takes the last branch and is skipped, so it cannot
        // overwrite the first.
        if (!haveApplication && code == applicationCode) {
            std::uint8_t segment[2 + 12];
            if (!file.Read(segment, sizeof segment)) return false;
            const std::uint16_t length = BigEndian16(segment);
            // The length counts its own two bytes. Below 14 the unsigned subtraction further down
            // would wrap; a length of 16 leaves 2 bytes to skip.
            if (length < sizeof segment) return false;
            keepApplication(segment + 2);
            // Skipping the rest keeps the markers of a thumbnail embedded in the segment from
            // being taken for the picture's own.
            file.Skip(length - sizeof segment);
            haveApplication = true;
        } else if (code == kSof0) {
            std::uint8_t segment[2 + 5];
            if (!file.Read(segment, sizeof segment)) return false;
            const std::uint16_t length = BigEndian16(segment);
            // A frame of three components has length 17: 7 bytes are read here and 10 skipped.
            if (length < sizeof segment) return false;
            keepFrame(segment[2], BigEndian16(segment + 3), BigEndian16(segment + 5));
            file.Skip(length - sizeof segment);
            haveFrame = true;
        } else if (code == 0x00 || (code >= 0xD0 && code <= 0xD9)) {
            // A stuffed zero, RST0 to RST7, SOI or EOI: no length follows.
        } else {
            std::uint8_t lengthBytes[2];
            if (!file.Read(lengthBytes, sizeof lengthBytes)) return false;
            const std::uint16_t length = BigEndian16(lengthBytes);
            // A length of 0 or 1 would give a negative difference, which turns into a huge skip
            // once unsigned.
            if (length > 2) file.Skip(length - 2);
        }
    }
    return haveApplication && haveFrame;
}

}  // namespace

HeaderFile::HeaderFile(const std::string& fileName) {
    fd_ = OpenRegularFileDescriptor(fileName, &size_);
}

HeaderFile::~HeaderFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool HeaderFile::Load(std::uint64_t offset) {
    blockStart_ = offset;
    // Emptied first, so that after a failed load no stale bytes pass for the block at the new
    // offset.
    blockLength_ = 0;
    if (offset >= size_) return false;
    const ssize_t n = ::pread(fd_, block_.data(), block_.size(), static_cast<off_t>(offset));
    if (n <= 0) return false;
    blockLength_ = static_cast<std::size_t>(n);
    return true;
}

bool HeaderFile::Read(std::uint8_t* out, std::size_t count) {
    // A request that straddles the block's end reloads from the position, so the copy below comes
    // from one block. On failure the position stays where it was.
    if (position_ < blockStart_ || position_ + count > blockStart_ + blockLength_) {
        if (!Load(position_) || blockLength_ < count) return false;
    }
    std::memcpy(out, block_.data() + (position_ - blockStart_), count);
    position_ += count;
    return true;
}

std::int64_t HeaderFile::FindFF() {
    for (;;) {
        if (position_ < blockStart_ || position_ >= blockStart_ + blockLength_) {
            if (!Load(position_)) return -1;
        }
        const std::size_t from = static_cast<std::size_t>(position_ - blockStart_);
        const void* found = std::memchr(block_.data() + from, 0xFF, blockLength_ - from);
        if (found != nullptr) {
            return static_cast<std::int64_t>(blockStart_) +
                   (static_cast<const std::uint8_t*>(found) - block_.data());
        }
        // No 0xFF in this block: the next round loads the one that follows, until Load fails at
        // the end.
        position_ = blockStart_ + blockLength_;
    }
}

int FindNextMarker(HeaderFile& file) {
    const std::int64_t ff = file.FindFF();
    if (ff < 0) return -1;
    // With the position at 100 and the 0xFF at 103 this skips 4, to the code at 104.
    file.Skip(static_cast<std::uint64_t>(ff) + 1 - file.Position());
    std::uint8_t code = 0;
    if (!file.Read(&code, 1)) return -1;  // the 0xFF ended the file
    return code;
}

TJpegKind GetJpegKind(const std::string& fileName) {
    HeaderFile file(fileName);
    if (!file.IsOpen()) return jkOther;
    std::uint8_t bytes[kKindBytes];
    if (!file.Read(bytes, sizeof bytes)) return jkOther;
    // Each literal's terminating zero is compared with byte 10.
    if (MatchesKind(bytes, kApp0, "JFIF")) return jkJfif;
    if (MatchesKind(bytes, kApp1, "Exif")) return jkExif;
    return jkOther;
}

bool ReadJfifHeader(const std::string& fileName, TJfifHeaderInfo& info) {
    if (GetJpegKind(fileName) != jkJfif) return false;
    HeaderFile file(fileName);
    if (!file.IsOpen()) return false;
    return ReadSegments(
        file, kApp0,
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
    HeaderFile file(fileName);
    if (!file.IsOpen()) return false;
    return ReadSegments(
        file, kApp1,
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
