#pragma once

#include <cstdint>
#include <string>

#include "signature/Bitmap.h"
#include "util/Error.h"

// Decoding JPEG files with libjpeg. Every operation creates its own
// decompressor and releases it before returning, also on an error; a fatal
// libjpeg error becomes a DecodeError carrying libjpeg's message.
namespace velmora {

// What made a decode fail: the file's bytes (kUndecodable, kColorSpace,
// kTooManyScans, the same on every read), or what this read met (kUnreadable:
// the file could not be opened or a read failed; kTooLarge: the memory limit
// or the memory itself).
enum class DecodeFailure { kUnreadable, kUndecodable, kColorSpace, kTooManyScans, kTooLarge };

class DecodeError : public Error {
  public:
    // A failure of the file's data.
    explicit DecodeError(const std::string& text)
        : DecodeError(DecodeFailure::kUndecodable, text) {}
    DecodeError(DecodeFailure failure, const std::string& text) : Error(text), failure_(failure) {}

    DecodeFailure Failure() const { return failure_; }

  private:
    DecodeFailure failure_;
};

struct PictureSize {
    int width = 0;
    int height = 0;
};

// libjpeg's scaled decoding: 1/1, 1/2, 1/4 or 1/8 in each direction.
enum class DecodeScale { kFull = 1, kHalf = 2, kQuarter = 4, kEighth = 8 };

// The largest bitmap a decode may allocate, in bytes, checked from the header
// before any pixel memory is taken; a larger picture raises DecodeError
// instead of exhausting memory. The same figure bounds libjpeg's own working
// memory (the whole-image buffer of a progressive file), and what all decodes
// running at one time hold together in bitmaps and whole-image buffers: a
// decode waits until its share is free (one larger than the whole runs
// alone). Each operation below takes it as `maxBitmapBytes`; the engines hand
// on the MaxPictureMegabytes setting. The default is 1 GiB, a picture of 268
// million pixels at full size.
inline constexpr std::uint64_t kDefaultMaxBitmapBytes = std::uint64_t{1} << 30;

// Width and height of the full picture from the frame header, without
// decoding pixels (libjpeg's defaults, header only).
PictureSize ProbeJpegSize(const std::string& path,
                          std::uint64_t maxBitmapBytes = kDefaultMaxBitmapBytes);

// What decoding the file at `scale` would take, from its header alone: the
// pixels of the full picture, libjpeg's whole-image buffer (0 for a file of
// one scan, which libjpeg decodes row by row) and the bitmap. All 0 when the
// header cannot be read. Never raises.
struct DecodeCost {
    std::uint64_t pixels = 0;
    std::uint64_t wholeImageBytes = 0;
    std::uint64_t bitmapBytes = 0;

    // A decode that takes many times a photo's: one of several scans, or of
    // a baseline file of 24 million pixels or more. A stage starts those early.
    bool Expensive() const { return wholeImageBytes > 0 || pixels >= (std::uint64_t{24} << 20); }
    // What the decode holds of the whole-image share (WholeImageShare).
    std::uint64_t ShareBytes() const {
        return wholeImageBytes > 0 ? wholeImageBytes + bitmapBytes : 0;
    }
};
DecodeCost ProbeDecodeCost(const std::string& path, DecodeScale scale,
                           std::uint64_t maxBitmapBytes = kDefaultMaxBitmapBytes);

// The decoders below give RGB output (a grey-scale file gives grey pixels),
// no colour quantisation, the accurate integer inverse DCT, one output pass,
// and libjpeg's defaults for everything else (fancy upsampling and block
// smoothing on): the pixels are those `djpeg` writes for the same scale.
// A CMYK or YCCK file raises DecodeError. Each returns the number of libjpeg
// warnings: corrupt data, such as a truncated scan, that libjpeg decodes
// anyway and that is therefore no error. A read that fails (EIO) is an error
// of its own (kUnreadable), never taken for the end of the file. On an error
// the bitmap's content is unspecified.

// The picture decoded at 1/8: ceil(W/8) by ceil(H/8) pixels.
int LoadReducedPicture(const std::string& path, Bitmap& bitmap,
                       std::uint64_t maxBitmapBytes = kDefaultMaxBitmapBytes);

// The picture decoded at full size, W by H pixels.
int LoadFullPicture(const std::string& path, Bitmap& bitmap,
                    std::uint64_t maxBitmapBytes = kDefaultMaxBitmapBytes);

// The picture decoded at the given scale: ceil(W/s) by ceil(H/s) pixels.
int LoadScaledPicture(const std::string& path, DecodeScale scale, Bitmap& bitmap,
                      std::uint64_t maxBitmapBytes = kDefaultMaxBitmapBytes);

// The share of that limit (1/4) that the whole-image decodes a stage runs at
// one time may hold together (one that needs more runs alone): its other
// workers decode the cheap files meanwhile, so memory stays low without idle
// cores.
std::uint64_t WholeImageShare(std::uint64_t maxBitmapBytes);

}  // namespace velmora
