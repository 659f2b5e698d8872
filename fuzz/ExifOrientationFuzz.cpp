// The Exif orientation reader over a file holding the input:
// ReadExifOrientation and ExifOrientationOfPayload.
//
// Properties: every result is 1 to 8; the file's orientation is that of a
// plain in-memory walk of the same rules (SOI first; fill bytes skipped;
// codes without length; the walk ends at SOS, EOI, a length below 2, a
// segment past the end of the input or after 64 segments; the first APP1
// whose payload starts "Exif\0\0" decides); the payload reader gives 1 for
// anything that is not an Exif payload.

#include <cstdint>
#include <cstring>
#include <span>

#include "FuzzSupport.h"
#include "signature/ExifOrientation.h"

namespace velmora {
namespace {

int WalkOrientation(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8) return 1;
    std::size_t at = 2;
    for (int segment = 0; segment < 64 && at + 4 <= bytes.size(); ++segment) {
        if (bytes[at] != 0xFF) return 1;
        const int code = bytes[at + 1];
        if (code == 0xFF) {
            ++at;
            continue;
        }
        if (code == 0xDA || code == 0xD9) return 1;
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
            at += 2;
            continue;
        }
        const std::size_t length = (static_cast<std::size_t>(bytes[at + 2]) << 8) | bytes[at + 3];
        if (length < 2) return 1;
        if (code == 0xE1 && length >= 8 && at + 2 + length <= bytes.size() &&
            std::memcmp(bytes.data() + at + 4, "Exif\0\0", 6) == 0) {
            return ExifOrientationOfPayload(bytes.subspan(at + 4, length - 2));
        }
        at += 2 + length;
    }
    return 1;
}

}  // namespace
}  // namespace velmora

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora;
    const std::span<const std::uint8_t> bytes(data, size);
    const int direct = ExifOrientationOfPayload(bytes);
    fuzz::Require(direct >= 1 && direct <= 8, "the payload's orientation is 1 to 8");
    if (size < 6 || std::memcmp(data, "Exif\0\0", 6) != 0) {
        fuzz::Require(direct == 1, "a payload that is not Exif is upright");
    }
    fuzz::WriteScratch(data, size);
    const int read = ReadExifOrientation(fuzz::ScratchPath());
    const int walked = WalkOrientation(bytes);
    fuzz::Require(read == walked, "the file's orientation is the walk's", [&] {
        return "read " + std::to_string(read) + ", walked " + std::to_string(walked);
    });
    return 0;
}
