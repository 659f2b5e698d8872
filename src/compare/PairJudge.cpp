/*
 * Judges one pair of files without any cache: both pictures are decoded afresh, a pair of unequal
 * reduced sizes is a non-match, and the rest is decided by the pixel comparison under the
 * verdict's settings.
 */
#include "compare/PairJudge.h"

#include "compare/PictureCompare.h"
#include "signature/Bitmap.h"
#include "signature/JpegDecoder.h"

namespace velmora {

bool FilesMatch(const std::string& path1, const std::string& path2,
                const VerdictSettings& settings) {
    Bitmap a;
    Bitmap b;
    LoadReducedPicture(path1, a, settings.bitmapBytesLimit);
    LoadReducedPicture(path2, b, settings.bitmapBytesLimit);
    // The run compares only pictures of one pixel size.
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    return PicturesMatch(a, b, settings.sameColor, settings.diffColorVol);
}

}  // namespace velmora
