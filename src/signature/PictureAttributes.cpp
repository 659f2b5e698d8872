/*
 * Takes a picture's size from its marker segments where they suffice and from libjpeg otherwise,
 * and sums a colour signature from sixteen samples of the 1/8 decode. GetPictureSize turns a
 * failure into 0 by 0, while a failed decode for the signature raises.
 */
#include "signature/PictureAttributes.h"

#include "signature/JpegHeader.h"
#include "util/TextHelpers.h"

namespace velmora {

PictureSize GetPictureSize(const std::string& fileName, std::uint64_t maxBitmapBytes) {
    try {
        switch (GetJpegKind(fileName)) {
            case jkJfif: {
                TJfifHeaderInfo info;
                if (ReadJfifHeader(fileName, info)) return {info.FrameWidth, info.FrameHeight};
                break;
            }
            case jkExif: {
                TExifHeaderInfo info;
                if (ReadExifHeader(fileName, info)) return {info.FrameWidth, info.FrameHeight};
                break;
            }
            case jkOther:
                break;
        }
        // Also reached by a JFIF or Exif file with no SOF0 among its first markers, such as a
        // progressive one.
        return ProbePictureSize(fileName, maxBitmapBytes);
    } catch (...) {
        return {};
    }
}

PictureSize ProbePictureSize(const std::string& fileName, std::uint64_t maxBitmapBytes) {
    return ProbeJpegSize(fileName, maxBitmapBytes);
}

int ColorSignatureOf(const Bitmap& reduced) {
    int sum = 0;
    for (int r = 1; r <= 4; ++r) {
        for (int c = 1; c <= 4; ++c) {
            // A width of 100 gives columns 20, 40, 60 and 80; a width of 1 gives column 0 each
            // time, still in range.
            const ColorBytes bytes =
                SplitColor(reduced.Pixel(reduced.Width() * c / 5, reduced.Height() * r / 5));
            sum += bytes.blue + bytes.green + bytes.red;
        }
    }
    return sum;
}

std::string ComputeColorSignature(const std::string& fileName, std::uint64_t maxBitmapBytes) {
    Bitmap reduced;
    LoadReducedPicture(fileName, reduced, maxBitmapBytes);
    // The largest sum, 16 * 3 * 255 = 12240, has five digits, so the signature fits the padded
    // width.
    return ZeroPad(std::to_string(ColorSignatureOf(reduced)), 5);
}

ColorBytes SplitColor(std::uint32_t color) {
    return ColorBytes{static_cast<std::uint8_t>(color >> 16), static_cast<std::uint8_t>(color >> 8),
                      static_cast<std::uint8_t>(color)};
}

}  // namespace velmora
