#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "signature/Bitmap.h"

// Files and reference decodes for the signature tests.
namespace velmora::test {

// A CMYK JPEG (libjpeg's compressor, in_color_space JCS_CMYK), `width` by `height`.
std::vector<std::uint8_t> EncodeCmykJpeg(int width, int height);

// A progressive colour JPEG with a DC scan and then, per component and AC
// coefficient, `passes` successive-approximation scans (1 to 3): 1 + 189 ×
// passes scans in all.
std::vector<std::uint8_t> EncodeManyScanJpeg(int width, int height, int passes);

// The path of djpeg (libjpeg-turbo-progs), or nothing when it is not installed.
std::optional<std::string> FindDjpeg();

// The picture as `djpeg -scale 1/<denominator> -pnm` writes it, as a bitmap;
// grey output (PGM) gives red = green = blue. Fails the test (and returns an
// empty bitmap) when djpeg is missing or fails.
Bitmap DecodeWithDjpeg(const std::string& jpegPath, int denominator);

}  // namespace velmora::test
