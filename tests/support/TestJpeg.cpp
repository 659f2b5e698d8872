/*
 * Produces JPEG files for tests and reads and writes files whole. EncodeJpeg turns its options
 * into a configure hook and a row filler for CompressJpeg, which drives libjpeg into a memory
 * buffer, and then swaps the JFIF header for an Exif one when asked. Pixels come from the caller's
 * function or from PhotoPattern, whose output depends only on seed and position, so the same
 * options give the same picture.
 */
#include "support/TestJpeg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include <jpeglib.h>

namespace velmora::test {
namespace {

// Spreads each input bit over the whole word by shifts and wrapping multiplications. Unsigned
// arithmetic makes the overflow well defined; 0 maps to 0.
std::uint32_t Hash(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

std::uint8_t Clamp(int v) {
    return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Inserts an Exif APP1 segment in place of the JFIF APP0 libjpeg wrote.
std::vector<std::uint8_t> ReplaceApp0WithExif(const std::vector<std::uint8_t>& jpeg,
                                              int orientation) {
    // Without an APP0 right after the two-byte start marker the bytes go back unchanged.
    if (jpeg.size() < 6 || jpeg[2] != 0xFF || jpeg[3] != 0xE0) return jpeg;
    // The stored length counts its own two bytes but not the marker, hence the 4 added below: a
    // length of 16 means the rest starts at byte 20.
    const std::size_t app0Length = (static_cast<std::size_t>(jpeg[4]) << 8) | jpeg[5];
    std::vector<std::uint8_t> result(jpeg.begin(), jpeg.begin() + 2);
    if (orientation != 0) {
        const std::vector<std::uint8_t> exif = ExifOrientationSegment(orientation);
        result.insert(result.end(), exif.begin(), exif.end());
        result.insert(result.end(), jpeg.begin() + 4 + static_cast<std::ptrdiff_t>(app0Length),
                      jpeg.end());
        return result;
    }
    // Orientation 0 gives Exif with a TIFF header but no directory: length 0x10 covers 2 length
    // bytes, 6 of "Exif" with its zeros and 8 of header.
    const std::uint8_t exif[] = {0xFF, 0xE1, 0x00, 0x10, 'E',  'x',  'i',  'f',  0x00,
                                 0x00, 'M',  'M',  0x00, 0x2A, 0x00, 0x00, 0x00, 0x08};
    result.insert(result.end(), std::begin(exif), std::end(exif));
    result.insert(result.end(), jpeg.begin() + 4 + static_cast<std::ptrdiff_t>(app0Length),
                  jpeg.end());
    return result;
}

}  // namespace

std::vector<std::uint8_t> ExifOrientationSegment(int value, bool bigEndian) {
    const auto u16 = [bigEndian](std::vector<std::uint8_t>& out, int v) {
        const auto high = static_cast<std::uint8_t>((v >> 8) & 0xFF);
        const auto low = static_cast<std::uint8_t>(v & 0xFF);
        out.push_back(bigEndian ? high : low);
        out.push_back(bigEndian ? low : high);
    };
    // Both the order of the halves and the bytes within them follow the byte order: 8 becomes 00
    // 00 00 08 or 08 00 00 00.
    const auto u32 = [&](std::vector<std::uint8_t>& out, int v) {
        u16(out, bigEndian ? (v >> 16) : (v & 0xFFFF));
        u16(out, bigEndian ? (v & 0xFFFF) : (v >> 16));
    };
    std::vector<std::uint8_t> tiff = {static_cast<std::uint8_t>(bigEndian ? 'M' : 'I'),
                                      static_cast<std::uint8_t>(bigEndian ? 'M' : 'I')};
    u16(tiff, 42);
    // Offsets count from the "MM" or "II", so 8 puts the directory directly after this header.
    u32(tiff, 8);
    u16(tiff, 1);       // one entry
    u16(tiff, 0x0112);  // Orientation
    u16(tiff, 3);       // SHORT
    u32(tiff, 1);
    // A SHORT sits in the first two bytes of the four-byte value field in either byte order; the
    // zero after it is padding.
    u16(tiff, value);
    u16(tiff, 0);
    u32(tiff, 0);  // no next IFD
    std::vector<std::uint8_t> segment = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    // The marker is not counted: 10 bytes of prefix and 26 of TIFF make 36, stored as 34.
    const std::size_t length = segment.size() - 2;
    segment[2] = static_cast<std::uint8_t>(length >> 8);
    segment[3] = static_cast<std::uint8_t>(length & 0xFF);
    return segment;
}

// Gives gradients with noise of -8 to 8 and a disc of radius 20 placed by the seed. Seed 1 puts
// the centre at (21, 20), where red is 1 + 83 + 60 = 144 before noise. The seed is captured by
// value, so the function may outlive this call, and pixels can be asked for in any order.
std::function<Rgb(int x, int y)> PhotoPattern(std::uint32_t seed) {
    return [seed](int x, int y) {
        const std::uint32_t noise =
            Hash(seed * 2654435761U ^ (static_cast<std::uint32_t>(x) * 73856093U ^
                                       static_cast<std::uint32_t>(y) * 19349663U));
        const int n = static_cast<int>(noise % 17) - 8;
        const int cx = static_cast<int>(seed % 97) + 20;
        const int cy = static_cast<int>((seed / 97) % 89) + 20;
        const bool inDisc = (x - cx) * (x - cx) + (y - cy) * (y - cy) < 400;
        const int base = static_cast<int>(seed % 64);
        Rgb c;
        c.r = Clamp(base + (x * 3 + y) % 192 + n + (inDisc ? 60 : 0));
        c.g = Clamp(base / 2 + (y * 2) % 200 + n);
        c.b = Clamp(255 - base - (x + y * 2) % 180 + n - (inDisc ? 50 : 0));
        return c;
    };
}

std::vector<std::uint8_t> CompressJpeg(
    int width, int height, int components, int colorSpace,
    const std::function<void(jpeg_compress_struct&)>& configure,
    const std::function<void(int y, unsigned char* row)>& fillRow) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    // The standard handler ends the process on a fatal libjpeg error, so no error return is
    // needed. It must be in place before the compressor is created.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);

    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);

    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = static_cast<J_COLOR_SPACE>(colorSpace);
    // The defaults depend on the input colour space set above and overwrite earlier settings, so
    // `configure` has to run after them and before compression starts.
    jpeg_set_defaults(&cinfo);
    if (configure) configure(cinfo);

    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) *
                             static_cast<std::size_t>(components));
    // jpeg_write_scanlines advances next_scanline; one row buffer serves the whole picture, so
    // `fillRow` has to set every sample.
    while (cinfo.next_scanline < cinfo.image_height) {
        fillRow(static_cast<int>(cinfo.next_scanline), row.data());
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    // `buffer` and `size` are final only after jpeg_finish_compress. The memory comes from
    // libjpeg's malloc and is ours to free.
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return bytes;
}

std::vector<std::uint8_t> EncodeJpeg(const JpegOptions& options) {
    const int components = options.grayscale ? 1 : 3;
    const auto configure = [&](jpeg_compress_struct& cinfo) {
        // TRUE limits quantisation values to 255, as baseline JPEG requires.
        jpeg_set_quality(&cinfo, options.quality, TRUE);
        if (!options.grayscale) {
            // Factors are relative: luma 2 by 2 against chroma 1 by 1 halves the chroma both ways.
            // Any sampling other than k420 keeps it at full size.
            const int h = options.sampling == Sampling::k420 ? 2 : 1;
            cinfo.comp_info[0].h_samp_factor = h;
            cinfo.comp_info[0].v_samp_factor = h;
            cinfo.comp_info[1].h_samp_factor = 1;
            cinfo.comp_info[1].v_samp_factor = 1;
            cinfo.comp_info[2].h_samp_factor = 1;
            cinfo.comp_info[2].v_samp_factor = 1;
        }
        if (options.progressive) jpeg_simple_progression(&cinfo);
        // Exif output needs the JFIF header as well, since ReplaceApp0WithExif looks for it to
        // replace.
        cinfo.write_JFIF_header = options.marker == Marker::kNone ? FALSE : TRUE;
    };
    const auto pixel = options.pixel ? options.pixel : PhotoPattern(1);
    const auto fillRow = [&](int y, unsigned char* row) {
        for (int x = 0; x < options.width; ++x) {
            const Rgb c = pixel(x, y);
            if (options.grayscale) {
                // Greyscale takes the red value alone, not a weighted mix.
                row[static_cast<std::size_t>(x)] = c.r;
            } else {
                row[static_cast<std::size_t>(x) * 3] = c.r;
                row[static_cast<std::size_t>(x) * 3 + 1] = c.g;
                row[static_cast<std::size_t>(x) * 3 + 2] = c.b;
            }
        }
    };
    const std::vector<std::uint8_t> bytes =
        CompressJpeg(options.width, options.height, components,
                     options.grayscale ? JCS_GRAYSCALE : JCS_RGB, configure, fillRow);
    return options.marker == Marker::kExif ? ReplaceApp0WithExif(bytes, options.orientation)
                                           : bytes;
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // ASSERT_TRUE leaves only this function; the caller runs on after a failed write.
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    WriteFile(path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

void WriteJpeg(const std::string& path, const JpegOptions& options) {
    WriteFile(path, EncodeJpeg(options));
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, just like an empty file.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
}

std::string ReadFileText(const std::string& path) {
    const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
    // Built from a range, so zero bytes in the file do not cut the text short.
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace velmora::test
