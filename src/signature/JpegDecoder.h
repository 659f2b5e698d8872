#pragma once

#include <cstdint>
#include <string>

#include "signature/Bitmap.h"
#include "util/Error.h"

// Decoding JPEG files with libjpeg. Every operation creates its own
// decompressor and releases it before returning, also on an error; a fatal
// libjpeg error becomes a DecodeError carrying libjpeg's message.
namespace velmora {

class DecodeError : public Error {
  public:
    using Error::Error;
};

struct PictureSize {
    int width = 0;
    int height = 0;
};

// libjpeg's scaled decoding: 1/1, 1/2, 1/4 or 1/8 in each direction.
enum class DecodeScale { kFull = 1, kHalf = 2, kQuarter = 4, kEighth = 8 };

// Width and height of the full picture from the frame header, without
// decoding pixels (libjpeg's defaults, header only).
PictureSize ProbeJpegSize(const std::string& path);

// The picture decoded at 1/8: ceil(W/8) by ceil(H/8) pixels.
void LoadReducedPicture(const std::string& path, Bitmap& bitmap);

// The picture decoded at full size, W by H pixels.
void LoadFullPicture(const std::string& path, Bitmap& bitmap);

// The picture decoded at the given scale.
void LoadScaledPicture(const std::string& path, DecodeScale scale, Bitmap& bitmap);

// The largest bitmap a decode may allocate, in bytes; a larger picture raises
// DecodeError instead of exhausting memory.
void SetMaxBitmapBytes(std::uint64_t bytes);
std::uint64_t MaxBitmapBytes();

}  // namespace velmora
