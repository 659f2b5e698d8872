#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "signature/Bitmap.h"

// The Exif orientation of a JPEG file (tag 0x0112 of IFD0 in the first Exif
// APP1 segment) and the turn that shows the stored picture upright. Values 1
// to 8 as Exif numbers them: 1 upright, 3 turned half way, 6 and 8 a quarter
// turn, 2, 4, 5 and 7 their mirror images. Every offset of the file is
// checked against the bytes read; a file without a readable tag, or with a
// value outside 1 to 8, is upright (1). Nothing here raises.
namespace velmora {

inline constexpr int kUprightOrientation = 1;

// The orientation the TIFF structure of an Exif APP1 payload ("Exif", two
// zero bytes, then the TIFF header) gives; 1 for anything else.
int ExifOrientationOfPayload(std::span<const std::uint8_t> payload);

// The orientation of the file: its marker segments walked up to the first
// scan, the first Exif APP1 segment read. 1 for a file that cannot be read.
int ReadExifOrientation(const std::string& fileName);

// A change of a picture's placement: mirrored left to right first when
// `mirrored`, then turned clockwise by `quarterTurns` (0-3) quarter turns.
struct PictureTurn {
    bool mirrored = false;
    int quarterTurns = 0;
    bool operator==(const PictureTurn&) const = default;
    bool SwapsSides() const { return (quarterTurns & 1) != 0; }
};

// What shows a picture stored with `orientation` upright.
PictureTurn UprightTurn(int orientation);
// `first`, then `then`.
PictureTurn ComposeTurns(PictureTurn first, PictureTurn then);
PictureTurn InverseTurn(PictureTurn turn);

// The bitmap with its pixels placed by `turn`.
Bitmap TurnedBitmap(const Bitmap& bitmap, PictureTurn turn);

}  // namespace velmora
