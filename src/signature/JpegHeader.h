#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

// The pixel size of a JPEG file from its marker segments, without decoding:
// the kind of file by its first 11 bytes, and the JFIF or Exif application
// segment and the baseline frame header (SOF0) among the first 10 markers.
// Nothing here raises; failure is reported by the result.
namespace velmora {

enum TJpegKind {
    jkJfif = 0,  // SOI followed directly by a JFIF APP0 segment
    jkExif = 1,  // SOI followed directly by an Exif APP1 segment
    jkOther = 2  // anything else, also a file that cannot be read or is shorter than 11 bytes
};

struct TJfifHeaderInfo {
    std::array<std::uint8_t, 5> Identifier{};  // "JFIF" and a zero byte
    std::uint16_t Version = 0;                 // 0x0102 for version 1.02
    std::uint8_t Units = 0;
    std::uint16_t XDensity = 0;
    std::uint16_t YDensity = 0;
    std::uint8_t Precision = 0;
    std::uint16_t FrameHeight = 0;
    std::uint16_t FrameWidth = 0;
};

struct TExifHeaderInfo {
    std::array<std::uint8_t, 5> Identifier{};  // "Exif" and a zero byte
    std::uint8_t Precision = 0;
    std::uint16_t FrameHeight = 0;
    std::uint16_t FrameWidth = 0;
};

TJpegKind GetJpegKind(const std::string& fileName);

// True when the file is jkJfif and both its APP0 segment and a SOF0 segment
// among the first 10 markers (SOI counted) were read. On false the record may
// hold fields of a segment read before the failure.
bool ReadJfifHeader(const std::string& fileName, TJfifHeaderInfo& info);

// The same for jkExif files, their APP1 segment and SOF0.
bool ReadExifHeader(const std::string& fileName, TExifHeaderInfo& info);

// The size of the blocks in which FindNextMarker reads the file.
inline constexpr std::size_t kMarkerBlockSize = 10241;

// The code of the next marker (the byte after the next 0xFF) from the file's
// position on, leaving the file just after that code; -1 when the file holds
// no further marker.
int FindNextMarker(std::FILE* file);

}  // namespace velmora
