// The decoding adaptor over a file holding the input: the size probe, the
// decode at 1/8 and the full decode, the colour signature of the reduced
// picture, and GetPictureSize (header reader, then the probe). The bitmap limit is kept low (it
// also bounds libjpeg's own working memory), so that a header claiming a huge picture is refused
// rather than exhausting memory.
//
// Properties: only DecodeError escapes; a decode succeeds only where the
// probe does, and gives ceil(W/8) by ceil(H/8) or W by H pixels for the
// probed W by H; no bitmap exceeds the limit; the signature lies in 0..12240;
// GetPictureSize never raises and, for a file that is neither JFIF nor Exif,
// gives the probed size or 0 by 0.

#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "signature/Bitmap.h"
#include "signature/JpegDecoder.h"
#include "signature/JpegHeader.h"
#include "signature/PictureAttributes.h"

namespace {

constexpr std::uint64_t kFuzzBitmapBytes = 1u << 20;  // 262144 pixels

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora;
    fuzz::WriteScratch(data, size);
    const std::string& path = fuzz::ScratchPath();

    bool probed = false;
    PictureSize picture;
    try {
        picture = ProbeJpegSize(path, kFuzzBitmapBytes);
        probed = true;
        fuzz::Require(picture.width > 0 && picture.height > 0, "a probed size is not empty");
    } catch (const DecodeError&) {
    }

    const PictureSize attributeSize = GetPictureSize(path, kFuzzBitmapBytes);
    if (GetJpegKind(path) == jkOther) {
        const PictureSize expected = probed ? picture : PictureSize{};
        fuzz::Require(
            attributeSize.width == expected.width && attributeSize.height == expected.height,
            "GetPictureSize of a file without JFIF or Exif is the probed size");
    }

    const auto ceilDiv = [](int a, int b) { return (a + b - 1) / b; };
    Bitmap bitmap;
    try {
        LoadReducedPicture(path, bitmap, kFuzzBitmapBytes);
        fuzz::Require(probed, "a file that decodes also probes");
        fuzz::Require(bitmap.Width() == ceilDiv(picture.width, 8) &&
                          bitmap.Height() == ceilDiv(picture.height, 8),
                      "the reduced picture is ceil(W/8) by ceil(H/8)", [&] {
                          return std::to_string(picture.width) + "x" +
                                 std::to_string(picture.height) + " gave " +
                                 std::to_string(bitmap.Width()) + "x" +
                                 std::to_string(bitmap.Height());
                      });
        fuzz::Require(bitmap.ByteSize() <= kFuzzBitmapBytes, "the bitmap keeps to the limit");
        const int signature = ColorSignatureOf(bitmap);
        fuzz::Require(signature >= 0 && signature <= 12240, "the signature lies in 0..12240");
    } catch (const DecodeError&) {
    }

    try {
        LoadFullPicture(path, bitmap, kFuzzBitmapBytes);
        fuzz::Require(probed, "a file that decodes also probes");
        fuzz::Require(bitmap.Width() == picture.width && bitmap.Height() == picture.height,
                      "the full picture is W by H");
        fuzz::Require(bitmap.ByteSize() <= kFuzzBitmapBytes, "the bitmap keeps to the limit");
    } catch (const DecodeError&) {
    }
    return 0;
}
