#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/FlatGreyJpeg.h"

// Small JPEG files for tests, written with libjpeg.
struct jpeg_compress_struct;

namespace velmora::test {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};

enum class Sampling { k420, k444 };
enum class Marker { kJfif, kExif, kNone };

struct JpegOptions {
    int width = 16;
    int height = 16;
    int quality = 90;
    Sampling sampling = Sampling::k420;
    bool grayscale = false;
    bool progressive = false;
    Marker marker = Marker::kJfif;
    // With kExif and 1-8: the Exif segment's IFD0 holds this orientation
    // (little-endian TIFF); 0: the segment holds the TIFF header alone.
    int orientation = 0;
    // The colour of pixel (x, y); a smooth gradient with some texture by default.
    std::function<Rgb(int x, int y)> pixel;
};

// The JPEG file's bytes.
std::vector<std::uint8_t> EncodeJpeg(const JpegOptions& options);

// libjpeg's compressor run into memory for a picture of `components` samples
// per pixel in `colorSpace` (a J_COLOR_SPACE value). `configure` adjusts the
// compressor after jpeg_set_defaults (quality, sampling, a scan script that it
// keeps alive); `fillRow` writes row y, width × components samples.
std::vector<std::uint8_t> CompressJpeg(
    int width, int height, int components, int colorSpace,
    const std::function<void(jpeg_compress_struct&)>& configure,
    const std::function<void(int y, unsigned char* row)>& fillRow);

// An Exif APP1 segment (marker included) whose IFD0 holds the orientation tag
// with `value`, in little-endian (II) or big-endian (MM) TIFF.
std::vector<std::uint8_t> ExifOrientationSegment(int value, bool bigEndian = false);

// Writes the bytes to `path`; fails the test on error.
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
void WriteFile(const std::string& path, const std::string& bytes);
void WriteJpeg(const std::string& path, const JpegOptions& options);

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
std::string ReadFileText(const std::string& path);

// A photo-like pattern (gradients, shapes, noise) seeded by `seed`.
std::function<Rgb(int x, int y)> PhotoPattern(std::uint32_t seed);

}  // namespace velmora::test
