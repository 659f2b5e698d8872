#pragma once

#include <cstdint>
#include <string>

#include "signature/Bitmap.h"
#include "signature/JpegDecoder.h"

// The image attribute of a picture file: its pixel size and its colour
// signature, the sum of the red, green and blue bytes of 16 sample points of
// the picture decoded at 1/8.
namespace velmora {

// Width and height from the JPEG header reader, or from the decoder's header
// probe when the file is neither JFIF nor Exif or the reader fails; 0 by 0
// when the size cannot be learned. Never raises. `maxBitmapBytes` bounds the
// decoder's memory (signature/JpegDecoder.h).
PictureSize GetPictureSize(const std::string& fileName,
                           std::uint64_t maxBitmapBytes = kDefaultMaxBitmapBytes);

// Width and height from the decoder's reading of the file header. Raises
// DecodeError for a file that cannot be read.
PictureSize ProbePictureSize(const std::string& fileName,
                             std::uint64_t maxBitmapBytes = kDefaultMaxBitmapBytes);

// The colour signature of the picture in the file, zero-padded to 5
// characters. Raises DecodeError when the picture cannot be decoded.
std::string ComputeColorSignature(const std::string& fileName,
                                  std::uint64_t maxBitmapBytes = kDefaultMaxBitmapBytes);

// The colour signature (0 to 12240) of a picture already decoded at 1/8: the
// points x = (width × c) div 5 for c = 1 to 4 and y = (height × r) div 5 for
// r = 1 to 4.
int ColorSignatureOf(const Bitmap& reduced);

struct ColorBytes {
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
};

// Bits 16-23, 8-15 and 0-7 of a colour value.
ColorBytes SplitColor(std::uint32_t color);

}  // namespace velmora
