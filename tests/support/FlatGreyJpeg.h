#pragma once

#include <cstdint>
#include <vector>

// Needs nothing but the standard library, so that the benchmarks use it too.
namespace velmora::test {

// A baseline greyscale JPEG of one flat grey at any size up to 65535 by
// 65535, written byte by byte rather than encoded: each 8 by 8 block takes
// two bits, so a picture that keeps the decoder busy for a while is quick to
// make and small on disk.
inline std::vector<std::uint8_t> FlatGreyJpeg(int width, int height) {
    std::vector<std::uint8_t> bytes = {0xFF, 0xD8};
    const auto segment = [&bytes](std::uint8_t marker, const std::vector<std::uint8_t>& body) {
        const std::size_t length = body.size() + 2;
        bytes.insert(bytes.end(), {0xFF, marker, static_cast<std::uint8_t>(length >> 8),
                                   static_cast<std::uint8_t>(length & 0xFF)});
        bytes.insert(bytes.end(), body.begin(), body.end());
    };
    std::vector<std::uint8_t> quantisation(65, 1);
    quantisation[0] = 0;  // 8-bit table 0
    segment(0xDB, quantisation);
    segment(0xC0, {8, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
                   static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width), 1, 1,
                   0x11, 0});
    // Tables of one code each, the bit "0": DC difference 0, and end of block.
    for (const std::uint8_t kind : {std::uint8_t{0x00}, std::uint8_t{0x10}}) {
        // The table's class and number, its 16 counts of codes by length, its one symbol.
        std::vector<std::uint8_t> body(18, 0);
        body[0] = kind;
        body[1] = 1;
        segment(0xC4, body);
    }
    segment(0xDA, {1, 1, 0x00, 0, 63, 0});
    const std::uint64_t blocks =
        static_cast<std::uint64_t>((width + 7) / 8) * static_cast<std::uint64_t>((height + 7) / 8);
    bytes.resize(bytes.size() + static_cast<std::size_t>((blocks * 2 + 7) / 8), 0);
    bytes.insert(bytes.end(), {0xFF, 0xD9});
    return bytes;
}

}  // namespace velmora::test
