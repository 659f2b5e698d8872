/*
 * Finds how a JPEG's stored picture must be placed to stand upright, and carries out that
 * placement on a decoded bitmap. The file walk hops from marker to marker with positioned reads
 * and hands the first Exif payload to the TIFF parser, which returns a number from 1 to 8. That
 * number maps to a mirror flag plus clockwise quarter turns, a form that can be composed, inverted
 * and applied pixel by pixel. The functions share no state; the reading half falls back to upright
 * when data is missing or malformed.
 */
#include "signature/ExifOrientation.h"

#include <unistd.h>

#include <cstring>
#include <vector>

#include "util/FileIo.h"

namespace velmora {
namespace {

constexpr int kOrientationTag = 0x0112;
constexpr int kShortType = 3;
// Enough segments for any file a camera or an editor writes; a walk through
// a hostile file ends there.
constexpr int kMaxSegments = 64;

bool IsExifPayload(std::span<const std::uint8_t> payload) {
    return payload.size() >= 6 && std::memcmp(payload.data(), "Exif\0\0", 6) == 0;
}

// Reads exactly `count` bytes at `offset`, going on after short reads.
bool ReadAt(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t count) {
    // End of file counts as failure, and `out` may then be partly filled. pread leaves the
    // descriptor's own position alone, so calls may come in any order.
    while (count > 0) {
        const ssize_t n = ::pread(fd, out, count, static_cast<off_t>(offset));
        if (n <= 0) return false;
        out += n;
        offset += static_cast<std::uint64_t>(n);
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int ExifOrientationOfPayload(std::span<const std::uint8_t> payload) {
    if (!IsExifPayload(payload)) return kUprightOrientation;
    // TIFF offsets count from the byte-order mark, so the six identifier bytes are cut off first.
    const std::span<const std::uint8_t> tiff = payload.subspan(6);
    if (tiff.size() < 8) return kUprightOrientation;
    bool little;
    if (tiff[0] == 'I' && tiff[1] == 'I') {
        little = true;
    } else if (tiff[0] == 'M' && tiff[1] == 'M') {
        little = false;
    } else {
        return kUprightOrientation;
    }
    // Callers check `at + 2` (or `at + 4`) against the size first.
    const auto u16 = [&](std::uint64_t at) -> std::uint32_t {
        const std::uint32_t a = tiff[at];
        const std::uint32_t b = tiff[at + 1];
        return little ? (a | (b << 8)) : ((a << 8) | b);
    };
    const auto u32 = [&](std::uint64_t at) -> std::uint32_t {
        // The half holding the high bits comes second in little-endian data: 08 00 00 00 gives low
        // 8, high 0, so 8.
        const std::uint32_t high = u16(little ? at + 2 : at);
        const std::uint32_t low = u16(little ? at : at + 2);
        return (high << 16) | low;
    };
    if (u16(2) != 42) return kUprightOrientation;
    // Held in 64 bits so that an offset near 0xFFFFFFFF cannot wrap past the size checks below.
    const std::uint64_t ifd = u32(4);
    if (ifd + 2 > tiff.size()) return kUprightOrientation;
    const std::uint64_t entries = u16(ifd);
    for (std::uint64_t i = 0; i < entries; ++i) {
        // Entries are 12 bytes after a two-byte count: tag at 0, type at 2, count at 4, value at
        // 8. With the directory at 8, entry 1 starts at 22.
        const std::uint64_t entry = ifd + 2 + 12 * i;
        if (entry + 12 > tiff.size()) break;
        if (u16(entry) != kOrientationTag) continue;
        if (u16(entry + 2) != kShortType || u32(entry + 4) < 1) return kUprightOrientation;
        // A single SHORT lies in the first two bytes of the value field.
        const std::uint32_t value = u16(entry + 8);
        return value >= 1 && value <= 8 ? static_cast<int>(value) : kUprightOrientation;
    }
    return kUprightOrientation;
}

int ReadExifOrientation(const std::string& fileName) {
    std::uint64_t size = 0;
    const int fd = OpenRegularFileDescriptor(fileName, &size);
    if (fd < 0) return kUprightOrientation;
    int orientation = kUprightOrientation;
    std::uint8_t head[4];
    std::uint64_t at = 2;
    if (ReadAt(fd, 0, head, 2) && head[0] == 0xFF && head[1] == 0xD8) {
        // Starts behind the two-byte start marker. Fill bytes and bare markers use up the segment
        // budget too.
        for (int segment = 0; segment < kMaxSegments && at + 4 <= size; ++segment) {
            if (!ReadAt(fd, at, head, 4) || head[0] != 0xFF) break;
            const int code = head[1];
            if (code == 0xFF) {  // a fill byte before the marker
                ++at;
                continue;
            }
            if (code == 0xDA || code == 0xD9) break;  // the scan, or the end: no tag before it
            // These markers stand alone, with no length field to read.
            if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
                at += 2;
                continue;
            }
            // The length includes its own two bytes but not the marker. At offset 2 with length
            // 16, the payload is 14 bytes from offset 6 and the next marker is at 20.
            const std::size_t length = (static_cast<std::size_t>(head[2]) << 8) | head[3];
            if (length < 2) break;
            if (code == 0xE1 && length >= 2 + 6 && at + 2 + length <= size) {
                std::vector<std::uint8_t> payload(length - 2);
                if (!ReadAt(fd, at + 4, payload.data(), payload.size())) break;
                // APP1 also carries other data, which is skipped; the first Exif payload ends the
                // walk even if it has no orientation.
                if (IsExifPayload(payload)) {
                    orientation = ExifOrientationOfPayload(payload);
                    break;
                }
            }
            at += 2 + length;
        }
    }
    ::close(fd);
    return orientation;
}

PictureTurn UprightTurn(int orientation) {
    switch (orientation) {
        case 2:
            return {true, 0};
        case 3:
            return {false, 2};
        case 4:
            return {true, 2};
        case 5:
            // Mirroring and then turning three quarters sends (x, y) to (y, x), a swap of rows and
            // columns.
            return {true, 3};
        case 6:
            return {false, 1};
        case 7:
            return {true, 1};
        case 8:
            return {false, 3};
        default:
            return {};
    }
}

PictureTurn ComposeTurns(PictureTurn first, PictureTurn then) {
    // A mirror taken before a turn is the opposite turn taken before the mirror.
    const int turns = then.mirrored ? then.quarterTurns - first.quarterTurns
                                    : then.quarterTurns + first.quarterTurns;
    // Two mirrors cancel out. The mask wraps negative counts as well: one quarter turn followed by
    // a plain mirror gives 0 - 1 = -1, hence mirrored with 3.
    return {first.mirrored != then.mirrored, turns & 3};
}

PictureTurn InverseTurn(PictureTurn turn) {
    // A mirrored turn is its own inverse, since the mirror reverses the turn's direction.
    if (turn.mirrored) return {true, turn.quarterTurns & 3};
    return {false, (4 - (turn.quarterTurns & 3)) & 3};
}

Bitmap TurnedBitmap(const Bitmap& bitmap, PictureTurn turn) {
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    const int turns = turn.quarterTurns & 3;
    const bool swapped = (turns & 1) != 0;
    Bitmap result;
    // Odd turns exchange the sides, and SetPixel does no range check, so the result needs its
    // final size before the loop.
    result.Resize(swapped ? height : width, swapped ? width : height);
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* row = bitmap.Row(y);
        for (int x = 0; x < width; ++x) {
            const int mx = turn.mirrored ? width - 1 - x : x;
            int tx = mx;
            int ty = y;
            switch (turns) {
                case 1:
                    // In a 3 by 2 bitmap, the top left pixel (0, 0) lands at (1, 0), the top right
                    // of the 2 by 3 result.
                    tx = height - 1 - y;
                    ty = mx;
                    break;
                case 2:
                    tx = width - 1 - mx;
                    ty = height - 1 - y;
                    break;
                case 3:
                    tx = y;
                    ty = width - 1 - mx;
                    break;
                default:
                    break;
            }
            result.SetPixel(tx, ty, row[x]);
        }
    }
    return result;
}

}  // namespace velmora
