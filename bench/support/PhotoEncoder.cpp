/*
 * Draws synthetic photographs from a seed and compresses them to JPEG in memory. MakePhoto passes
 * one random generator through background, shapes and grain, so the order of the draws is part of
 * the result: one draw added, dropped or moved changes what is painted after it. EncodeJpeg builds
 * the optional Exif segment, has Compress run libjpeg, and turns a failure into an exception once
 * libjpeg's frames have been left.
 */
#include "PhotoEncoder.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

// jpeglib.h needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "signature/JpegErrors.h"
#include "util/Error.h"

namespace velmora::bench {
namespace {

// splitmix64: the same numbers on every platform and library.
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The top 53 bits, as many as a double holds exactly, scaled by 2^-53: the result can be 0 but
    // never 1.
    double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
    double Between(double low, double high) { return low + (high - low) * Unit(); }
    // Gives 0 to bound - 1; bound must be positive, since it is the divisor.
    int Below(int bound) { return static_cast<int>(Next() % static_cast<std::uint64_t>(bound)); }

  private:
    std::uint64_t state_;
};

struct Colour {
    double r, g, b;
};

Colour RandomColour(Random& random) {
    // A braced list is evaluated left to right, so red, green and blue take their draws in the
    // same order with every compiler; plain function arguments would not promise that.
    return {random.Between(10, 245), random.Between(10, 245), random.Between(10, 245)};
}

std::uint8_t Clamp(double value) {
    // Limits first, then rounds by adding a half before truncation: 99.6 becomes 100, and the
    // largest value, 255.5, still truncates to 255.
    return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0) + 0.5);
}

// The centre and half-axes are in pixels and may reach outside the picture. The colour runs from
// inner at the centre to outer at the outline.
struct Shape {
    bool ellipse;
    double cx, cy, rx, ry;
    Colour inner, outer;
    double opacity;
    double texture;  // amplitude of a fine stripe texture, as in foliage or fabric
    double textureFrequency;
};

void PaintBackground(RgbPicture& picture, Random& random) {
    const Colour corner[4] = {RandomColour(random), RandomColour(random), RandomColour(random),
                              RandomColour(random)};
    // One to four full waves over the width, as radians per pixel; waveY does the same over the
    // height, so the pattern scales with the picture.
    const double waveX = random.Between(1.0, 4.0) * 2 * M_PI / picture.width;
    const double waveY = random.Between(1.0, 4.0) * 2 * M_PI / picture.height;
    const double wavePhase = random.Between(0, 2 * M_PI);
    const double waveDepth = random.Between(8, 24);
    for (int y = 0; y < picture.height; ++y) {
        // Runs from 0 in the top row to 1 in the bottom one, which takes a height of at least 2;
        // the same holds for u and the width.
        const double v = static_cast<double>(y) / (picture.height - 1);
        std::uint8_t* row = &picture.pixels[static_cast<std::size_t>(y) * picture.width * 3];
        for (int x = 0; x < picture.width; ++x) {
            const double u = static_cast<double>(x) / (picture.width - 1);
            const double wave = waveDepth * std::sin(waveX * x + waveY * y + wavePhase);
            // Bilinear weights of the top left, top right, bottom left and bottom right corners;
            // they add up to 1. At u = 0.25 and v = 0.5 they are 0.375, 0.125, 0.375 and 0.125.
            const double w00 = (1 - u) * (1 - v), w10 = u * (1 - v), w01 = (1 - u) * v, w11 = u * v;
            row[3 * x] = Clamp(w00 * corner[0].r + w10 * corner[1].r + w01 * corner[2].r +
                               w11 * corner[3].r + wave);
            row[3 * x + 1] = Clamp(w00 * corner[0].g + w10 * corner[1].g + w01 * corner[2].g +
                                   w11 * corner[3].g + wave);
            row[3 * x + 2] = Clamp(w00 * corner[0].b + w10 * corner[1].b + w01 * corner[2].b +
                                   w11 * corner[3].b + wave * 0.7);
        }
    }
}

void PaintShape(RgbPicture& picture, const Shape& shape) {
    // The box around the shape, cut to the picture. For a shape wholly outside, a start lies
    // beyond its end and the loops do not run.
    const int x0 = std::max(0, static_cast<int>(shape.cx - shape.rx) - 2);
    const int x1 = std::min(picture.width - 1, static_cast<int>(shape.cx + shape.rx) + 2);
    const int y0 = std::max(0, static_cast<int>(shape.cy - shape.ry) - 2);
    const int y1 = std::min(picture.height - 1, static_cast<int>(shape.cy + shape.ry) + 2);
    const double edge = 1.5 / std::min(shape.rx, shape.ry);  // about 1.5 pixels of soft edge
    for (int y = y0; y <= y1; ++y) {
        const double dy = (y - shape.cy) / shape.ry;
        std::uint8_t* row = &picture.pixels[static_cast<std::size_t>(y) * picture.width * 3];
        for (int x = x0; x <= x1; ++x) {
            const double dx = (x - shape.cx) / shape.rx;
            // Measured in half-axes, so the outline is at 1 for both kinds; taking the larger of
            // the two offsets makes a rectangle.
            const double distance =
                shape.ellipse ? std::sqrt(dx * dx + dy * dy) : std::max(std::abs(dx), std::abs(dy));
            if (distance >= 1 + edge) continue;
            // Falls linearly across the soft edge. With half-axes of 15, edge is 0.1: full opacity
            // up to 0.9, half of it at 1, a quarter at 1.05 and nothing from 1.1 on.
            const double coverage =
                shape.opacity * std::clamp((1 + edge - distance) / (2 * edge), 0.0, 1.0);
            // Held at 1 so that the soft rim keeps the outer colour and does not run past it.
            const double t = std::min(distance, 1.0);
            // Two crossing sine waves multiplied, so the value stays within plus or minus texture;
            // an amplitude of 0 leaves the shading smooth.
            const double stripes = shape.texture *
                                   std::sin(shape.textureFrequency * (x + 0.6 * y)) *
                                   std::sin(shape.textureFrequency * 0.7 * (y - 0.3 * x));
            const double r = shape.inner.r + (shape.outer.r - shape.inner.r) * t + stripes;
            const double g = shape.inner.g + (shape.outer.g - shape.inner.g) * t + stripes;
            const double b = shape.inner.b + (shape.outer.b - shape.inner.b) * t + stripes;
            std::uint8_t* pixel = row + 3 * x;
            // Moves the pixel towards the shape's colour by the coverage: 100 under a red of 200
            // at 0.25 becomes 125. What was painted earlier shows through.
            pixel[0] = Clamp(pixel[0] + (r - pixel[0]) * coverage);
            pixel[1] = Clamp(pixel[1] + (g - pixel[1]) * coverage);
            pixel[2] = Clamp(pixel[2] + (b - pixel[2]) * coverage);
        }
    }
}

// Sensor grain: mostly in brightness, a little in colour.
void AddGrain(RgbPicture& picture, Random& random, double strength) {
    // The shifts and exclusive ors below would turn a zero state into zero for good; setting the
    // lowest bit rules that out.
    std::uint32_t state = static_cast<std::uint32_t>(random.Next()) | 1u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    // Written as i + 2 < size because size() - 2 would wrap round for an empty picture.
    for (std::size_t i = 0; i + 2 < picture.pixels.size(); i += 3) {
        // One number serves the whole pixel: the two low bytes make the brightness, the third the
        // colour.
        const std::uint32_t bits = next();
        // Sum of two uniform values: a triangular spread around zero.
        const double luma =
            (static_cast<int>(bits & 0xFF) + static_cast<int>((bits >> 8) & 0xFF) - 255) / 255.0 *
            strength;
        // At most 0.3 of the strength, added to red and taken from blue, so green carries
        // brightness noise alone.
        const double chroma =
            (static_cast<int>((bits >> 16) & 0xFF) - 128) / 128.0 * strength * 0.3;
        picture.pixels[i] = Clamp(picture.pixels[i] + luma + chroma);
        picture.pixels[i + 1] = Clamp(picture.pixels[i + 1] + luma);
        picture.pixels[i + 2] = Clamp(picture.pixels[i + 2] + luma - chroma);
    }
}

// A minimal Exif segment body as a camera writes it: the TIFF header and an
// IFD naming the camera, the orientation and the picture size.
std::vector<std::uint8_t> ExifSegment(int width, int height) {
    // Offsets inside the segment count from the TIFF header, which begins after the six bytes of
    // the Exif mark. "II" declares little-endian numbers, hence the low byte first in put16 and
    // the low half first in put32.
    std::vector<std::uint8_t> data = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&](unsigned value) {
        data.push_back(static_cast<std::uint8_t>(value & 0xFF));
        data.push_back(static_cast<std::uint8_t>(value >> 8));
    };
    auto put32 = [&](std::uint32_t value) {
        put16(value & 0xFFFF);
        put16(value >> 16);
    };
    const std::string make = "Velmora Bench Camera";
    struct Entry {
        unsigned tag, type;
        std::uint32_t count, value;
    };
    // 8 + 2 + 60 + 4 = 74. The 5 stands for the entries and must change together with the list
    // below and the count written before it.
    const std::uint32_t stringsAt = 8 + 2 + 5 * 12 + 4;  // after the IFD, from the TIFF header
    // Ordered by rising tag, as TIFF demands. A value of up to four bytes stands in the entry
    // itself; the text and the resolution are longer, so their entries hold offsets: 74, and 74 +
    // 21 = 95 after the 20 letters and their final zero.
    const Entry entries[] = {
        {0x010F, 2, static_cast<std::uint32_t>(make.size() + 1), stringsAt},
        {0x0112, 3, 1, 1},
        {0x011A, 5, 1, stringsAt + static_cast<std::uint32_t>(make.size() + 1)},
        {0xA002, 4, 1, static_cast<std::uint32_t>(width)},
        {0xA003, 4, 1, static_cast<std::uint32_t>(height)}};
    put16(5);
    for (const Entry& entry : entries) {
        put16(entry.tag);
        put16(entry.type);
        put32(entry.count);
        put32(entry.value);
    }
    // Offset of the next IFD: zero, there is none. The text and then the resolution must follow in
    // this order to match the offsets above.
    put32(0);
    data.insert(data.end(), make.begin(), make.end());
    data.push_back(0);
    put32(72);  // XResolution 72/1
    put32(1);
    return data;
}

// The whole compression under one setjmp, touching only libjpeg and plain
// data; the output buffer is malloc'ed by libjpeg and handed back.
bool Compress(const RgbPicture& picture, int quality, bool progressive, const std::uint8_t* exif,
              unsigned exifBytes, JpegErrorManager* errors, unsigned char** output,
              unsigned long* outputBytes) {
    jpeg_compress_struct cinfo{};
    cinfo.err = UseJumpingErrors(errors);
    // An error inside libjpeg comes back here with a nonzero value. The jump runs no destructors,
    // so nothing that owns memory through one may live in this function.
    if (setjmp(errors->jump) != 0) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, output, outputBytes);
    cinfo.image_width = static_cast<JDIMENSION>(picture.width);
    cinfo.image_height = static_cast<JDIMENSION>(picture.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Needs in_color_space, and resets the other parameters, so quality, markers and progression
    // have to be set after it.
    jpeg_set_defaults(&cinfo);  // YCbCr with 2x2 luma sampling: 4:2:0
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.dct_method = JDCT_ISLOW;
    // Holds for baseline files; in progressive mode libjpeg computes its own Huffman tables
    // regardless.
    cinfo.optimize_coding = FALSE;
    // Either marker expects to be the first in the file, so just one of them is written.
    cinfo.write_JFIF_header = exif == nullptr ? TRUE : FALSE;
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // libjpeg takes extra markers only between the start and the first scanline.
    if (exif != nullptr) jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif, exifBytes);
    const std::size_t stride = static_cast<std::size_t>(picture.width) * 3;
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg's row type lacks const, though the compressor only reads the samples. Each write
        // advances next_scanline, which ends the loop.
        JSAMPROW row = const_cast<JSAMPROW>(&picture.pixels[cinfo.next_scanline * stride]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

RgbPicture MakePhoto(int width, int height, std::uint64_t seed) {
    // The odd multiplier keeps different seeds apart and spreads neighbouring ones over the
    // generator's range.
    Random random(seed * 0x2545F4914F6CDD1Dull + 1);
    RgbPicture picture{width, height,
                       std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    PaintBackground(picture, random);
    // 12 to 35 shapes, each painted over the earlier ones.
    const int shapes = 12 + random.Below(24);
    const double scale = std::min(width, height);
    for (int i = 0; i < shapes; ++i) {
        Shape shape;
        shape.ellipse = random.Below(3) != 0;
        // Centres may lie a tenth outside the picture, so that the border cuts some shapes.
        shape.cx = random.Between(-0.1, 1.1) * width;
        shape.cy = random.Between(-0.1, 1.1) * height;
        // Many small shapes and a few large ones, as objects in a scene.
        const double size = scale * std::pow(random.Unit(), 2.0) * 0.45 + scale * 0.01;
        // With a short side of 1000 and a Unit of 0.5, size is 122.5 and a half-axis falls between
        // about 61 and 196. The 0.01 term keeps it above zero, as PaintShape divides by it.
        shape.rx = size * random.Between(0.5, 1.6);
        shape.ry = size * random.Between(0.5, 1.6);
        shape.inner = RandomColour(random);
        shape.outer = RandomColour(random);
        shape.opacity = random.Between(0.55, 1.0);
        // The amplitude is drawn for textured shapes alone, so the number of draws differs between
        // shapes, yet repeats for the same seed.
        shape.texture = random.Below(2) != 0 ? random.Between(4, 22) : 0;
        shape.textureFrequency = random.Between(0.15, 0.9);
        PaintShape(picture, shape);
    }
    // Comes last so that the grain covers background and shapes alike; its strength is drawn
    // before AddGrain takes its own seed.
    AddGrain(picture, random, random.Between(5, 11));
    return picture;
}

RgbPicture Brightened(const RgbPicture& picture, int offset) {
    RgbPicture result = picture;
    // The sum is an int, so 250 + 20 reaches the clamp as 270 and becomes 255 without wrapping.
    // Clamped values are not restored by the opposite offset.
    for (std::uint8_t& value : result.pixels)
        value = static_cast<std::uint8_t>(std::clamp(value + offset, 0, 255));
    return result;
}

std::string EncodeJpeg(const RgbPicture& picture, int quality, HeaderMarker marker,
                       bool progressive) {
    const std::vector<std::uint8_t> exif = marker == HeaderMarker::kExif
                                               ? ExifSegment(picture.width, picture.height)
                                               : std::vector<std::uint8_t>();
    JpegErrorManager errors{};
    // A null pointer with size 0 tells jpeg_mem_dest to allocate the buffer itself.
    unsigned char* output = nullptr;
    unsigned long outputBytes = 0;
    const bool done = Compress(picture, quality, progressive, exif.empty() ? nullptr : exif.data(),
                               static_cast<unsigned>(exif.size()), &errors, &output, &outputBytes);
    std::string bytes;
    if (done) bytes.assign(reinterpret_cast<const char*>(output), outputBytes);
    std::free(output);
    if (!done) throw Error(std::string("JPEG compression failed: ") + errors.message);
    return bytes;
}

}  // namespace velmora::bench
