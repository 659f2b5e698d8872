#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Photo-like pictures for the benchmarks and their JPEG encoding with
// libjpeg's compressor.
namespace velmora::bench {

// An RGB picture, three bytes per pixel, row by row.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// A picture that compresses like a photograph: a lit gradient with soft
// waves, overlapping shapes with their own shading and texture, and sensor
// grain. The same seed gives the same picture.
RgbPicture MakePhoto(int width, int height, std::uint64_t seed);

// Every channel moved by `offset`, clamped to 0-255.
RgbPicture Brightened(const RgbPicture& picture, int offset);

enum class HeaderMarker { kJfif, kExif };

// JPEG at `quality` with 4:2:0 chroma subsampling, baseline or (with
// `progressive`) in libjpeg's standard progression of scans. An Exif file
// carries a small camera APP1 segment in place of the JFIF one. Raises
// velmora::Error when libjpeg fails.
std::string EncodeJpeg(const RgbPicture& picture, int quality, HeaderMarker marker,
                       bool progressive = false);

}  // namespace velmora::bench
