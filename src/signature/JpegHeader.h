#pragma once

#include <array>
#include <cstdint>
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

// The size of the blocks in which the readers read the file.
inline constexpr std::size_t kMarkerBlockSize = 10241;

// A regular file opened for reading in blocks of kMarkerBlockSize bytes, with
// a position that skips may move past the end.
class HeaderFile {
  public:
    explicit HeaderFile(const std::string& fileName);
    ~HeaderFile();
    HeaderFile(const HeaderFile&) = delete;
    HeaderFile& operator=(const HeaderFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    std::uint64_t Position() const { return position_; }
    std::uint64_t Size() const { return size_; }

    // Reads exactly `count` bytes (at most one block) at the position and
    // moves past them; false when the file holds fewer.
    bool Read(std::uint8_t* out, std::size_t count);
    // Moves the position forward without reading.
    void Skip(std::uint64_t count) { position_ += count; }

    // The first 0xFF at or after the position, within the block that holds
    // it; the position moves to the first byte of the block searched last.
    // Returns its absolute offset, or -1 when the file holds no further 0xFF.
    std::int64_t FindFF();

  private:
    // Makes the block hold the bytes from `offset` on; false at the end or on an error.
    bool Load(std::uint64_t offset);

    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;
    std::uint64_t blockStart_ = 0;
    std::size_t blockLength_ = 0;
    std::array<std::uint8_t, kMarkerBlockSize> block_;
};

// The code of the next marker (the byte after the next 0xFF) from the file's
// position on, leaving the position just after that code; -1 when the file
// holds no further marker. A 0xFF that ends a block takes its code from the
// first byte after the block; one that ends the file gives no marker.
int FindNextMarker(HeaderFile& file);

}  // namespace velmora
