/*
 * Builds a reproducible set of synthetic JPEG photos for benchmarks, and supplies their
 * command-line parsing, size total and clock. PrepareCorpus decides which pictures are needed from
 * a recipe text stored beside them and from the files present, then spreads those over worker
 * threads. Size, quality, header kind and pixels derive from a picture's index alone, so thread
 * count and generation order don't affect the result. Rendering goes row by row straight into
 * libjpeg, so no full uncompressed picture is held in memory.
 */
#include "BenchCorpus.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <jpeglib.h>

namespace velmora::bench {
namespace {

// Stored in corpus.txt and compared on the next run. Change this text whenever SpecOf or the
// drawing changes, or pictures made the old way are reused. The file count is not part of it, so a
// larger --files only adds the pictures not yet there.
constexpr const char* kRecipe = "velmora attribute corpus 1";

struct PictureSpec {
    int width;
    int height;
    int quality;
    bool exif;
    bool progressive;
};

// Since 7 and 10 share no factor, ten consecutive indices use each size once. Quality runs from 85
// to 95. Index 9 gives 63 % 10 = 3, so 3264 × 2448, quality 85 + 27 % 11 = 90, JFIF and
// progressive. Indices ending in 9 all land on that same size, so the progressive pictures share
// it.
PictureSpec SpecOf(int index) {
    static const int kSizes[][2] = {{1920, 1080}, {2048, 1536}, {2592, 1944}, {3264, 2448},
                                    {4000, 3000}, {3000, 4000}, {1080, 1920}, {2448, 3264},
                                    {3840, 2160}, {2560, 1440}};
    const auto& size = kSizes[(index * 7) % 10];
    return PictureSpec{size[0], size[1], 85 + (index * 3) % 11, index % 3 != 0, index % 10 == 9};
}

// Mixes the bits with wrapping unsigned arithmetic. Each step is reversible, so different inputs
// never collide before a caller reduces the result with %.
std::uint32_t Hash(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Smooth noise: random values on a grid of `cell` pixels, bilinearly interpolated.
class ValueNoise {
  public:
    ValueNoise(std::uint32_t seed, int width, int height, int cell)
        : cell_(cell), columns_(width / cell + 2) {
        // Two extra grid points let At read a right and a lower neighbour at the last pixel. With
        // width 1920 and cell 97, x = 1919 falls in column 19 and reads column 20, the last of 19
        // + 2 = 21.
        const int rows = height / cell + 2;
        values_.resize(static_cast<std::size_t>(columns_) * rows);
        for (std::size_t i = 0; i < values_.size(); ++i) {
            // The remainder 0 to 2000 becomes a value from -1 to 1 in steps of 0.001.
            values_[i] =
                static_cast<float>(Hash(seed * 977u + static_cast<std::uint32_t>(i)) % 2001) /
                    1000.0f -
                1.0f;
        }
    }
    // Needs 0 <= x < width and 0 <= y < height as given to the constructor; nothing checks this.
    float At(int x, int y) const {
        const int cx = x / cell_;
        const int cy = y / cell_;
        const float fx = static_cast<float>(x % cell_) / static_cast<float>(cell_);
        const float fy = static_cast<float>(y % cell_) / static_cast<float>(cell_);
        const float* row0 = &values_[static_cast<std::size_t>(cy) * columns_ + cx];
        const float* row1 = row0 + columns_;
        const float top = row0[0] + (row0[1] - row0[0]) * fx;
        const float bottom = row1[0] + (row1[1] - row1[0]) * fx;
        return top + (bottom - top) * fy;
    }

  private:
    int cell_;
    int columns_;
    std::vector<float> values_;
};

struct Blob {
    float cx, cy, rx, ry;
    float color[3];
};

JSAMPLE Clamp(float v) {
    return static_cast<JSAMPLE>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// A landscape-like picture: sky and ground gradients, soft shapes, smooth
// texture at two scales and a little sensor noise.
void WritePicture(const std::string& path, const PictureSpec& spec, std::uint32_t seed) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        std::exit(2);
    }
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(spec.width);
    cinfo.image_height = static_cast<JDIMENSION>(spec.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, spec.quality, TRUE);
    // Two by two luma sampling gives 4:2:0. These settings must follow jpeg_set_defaults, which
    // would overwrite them, and precede jpeg_start_compress.
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 2;
    if (spec.progressive) jpeg_simple_progression(&cinfo);
    cinfo.write_JFIF_header = spec.exif ? FALSE : TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    if (spec.exif) {
        const unsigned char exif[] = {'E',  'x',  'i',  'f',  0,    0,    'I',  'I',  0x2A,
                                      0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
        // Extra markers are only accepted between jpeg_start_compress and the first scanline. With
        // the JFIF header switched off, this one comes first after the start of the image.
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif, sizeof exif);
    }

    const int w = spec.width;
    const int h = spec.height;
    const ValueNoise coarse(seed, w, h, 97);
    const ValueNoise fine(seed + 1, w, h, 13);
    std::vector<Blob> blobs;
    for (int i = 0; i < 7; ++i) {
        const std::uint32_t r = Hash(seed * 31u + static_cast<std::uint32_t>(i));
        blobs.push_back(
            Blob{static_cast<float>(r % static_cast<std::uint32_t>(w)),
                 static_cast<float>((r >> 8) % static_cast<std::uint32_t>(h)),
                 static_cast<float>(w) * (0.05f + static_cast<float>((r >> 4) % 100) / 600.0f),
                 static_cast<float>(h) * (0.05f + static_cast<float>((r >> 12) % 100) / 600.0f),
                 {static_cast<float>(r % 256), static_cast<float>((r >> 5) % 256),
                  static_cast<float>((r >> 11) % 256)}});
    }
    // The horizon lies between 35 % and 64 % of the height, so neither gradient below divides by
    // zero.
    const float horizon = static_cast<float>(h) * (0.35f + static_cast<float>(seed % 30) / 100.0f);
    const float skyTop[3] = {60.0f + static_cast<float>(seed % 40), 110.0f, 200.0f};
    const float skyLow[3] = {190.0f, 210.0f, 235.0f};
    const float ground[3] = {70.0f + static_cast<float>(seed % 50), 95.0f, 40.0f};

    std::vector<JSAMPLE> row(static_cast<std::size_t>(w) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        const float fy = static_cast<float>(y);
        float base[3];
        for (int k = 0; k < 3; ++k) {
            if (fy < horizon) {
                const float t = fy / horizon;
                base[k] = skyTop[k] + (skyLow[k] - skyTop[k]) * t;
            } else {
                const float t = (fy - horizon) / (static_cast<float>(h) - horizon + 1.0f);
                base[k] = ground[k] * (1.0f - 0.4f * t);
            }
        }
        for (int x = 0; x < w; ++x) {
            float c[3] = {base[0], base[1], base[2]};
            for (const Blob& b : blobs) {
                const float dx = (static_cast<float>(x) - b.cx) / b.rx;
                const float dy = (fy - b.cy) / b.ry;
                const float d = dx * dx + dy * dy;
                if (d < 1.0f) {
                    // d is already a squared distance, so the weight stays near 1 in the middle
                    // and reaches 0 at the rim without a visible edge. At half the radius d = 0.25
                    // and a = 0.9375.
                    const float a = 1.0f - d * d;
                    for (int k = 0; k < 3; ++k) c[k] += (b.color[k] - c[k]) * a;
                }
            }
            const float texture = coarse.At(x, y) * 18.0f + fine.At(x, y) * 9.0f;
            // One value from -4 to 4 per pixel, shared by the three channels, so the grain alters
            // brightness rather than hue.
            const float grain =
                static_cast<float>(Hash(seed ^ static_cast<std::uint32_t>(y * 65599 + x)) % 9) -
                4.0f;
            for (int k = 0; k < 3; ++k)
                row[static_cast<std::size_t>(x) * 3 + k] = Clamp(c[k] + texture + grain);
        }
        JSAMPROW rows[1] = {row.data()};
        // Advances next_scanline, which ends the loop.
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Buffered data may only fail to reach the disk on closing, so a full disk can show up here.
    if (std::fclose(file) != 0) {
        std::perror(path.c_str());
        std::exit(2);
    }
}

// Zero padding keeps name order equal to index order up to 9999.
std::string FileName(const std::string& folder, int index) {
    char name[32];
    std::snprintf(name, sizeof name, "/photo-%04d.jpg", index);
    return folder + name;
}

}  // namespace

// A later folder replaces an earlier one. A count that is not a number or is below 1 becomes 1,
// and --files without a value ends in the usage message.
bool ParseCorpusOptions(int argc, char** argv, CorpusOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--files" && i + 1 < argc) {
            options.files = std::max(1, std::atoi(argv[++i]));
        } else if (!arg.empty() && arg[0] != '-') {
            options.folder = arg;
        } else {
            std::cerr << "usage: " << argv[0] << " [corpus folder] [--files N]\n";
            return false;
        }
    }
    return true;
}

std::vector<std::string> PrepareCorpus(const CorpusOptions& options) {
    std::filesystem::create_directories(options.folder);
    std::vector<std::string> paths;
    for (int i = 0; i < options.files; ++i) paths.push_back(FileName(options.folder, i));

    const std::string recipePath = options.folder + "/corpus.txt";
    std::ostringstream recipe;
    recipe << kRecipe << "\n";
    std::ifstream existing(recipePath);
    // A missing corpus.txt reads as an empty string, which never matches, so all requested
    // pictures are made.
    const std::string existingRecipe((std::istreambuf_iterator<char>(existing)),
                                     std::istreambuf_iterator<char>());
    std::vector<int> missing;
    for (int i = 0; i < options.files; ++i) {
        struct stat info {};
        if (existingRecipe != recipe.str() ||
            ::stat(paths[static_cast<std::size_t>(i)].c_str(), &info) != 0 || info.st_size == 0) {
            missing.push_back(i);
        }
    }
    if (missing.empty()) return paths;

    std::cout << "Generating " << missing.size() << " pictures in " << options.folder << " ..."
              << std::endl;
    const double start = Now();
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    // hardware_concurrency may return 0 when the count is unknown.
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            // The atomic counter hands each position to one worker. The shared vectors are only
            // read and each picture has its own file, so no lock is needed.
            for (std::size_t k = next++; k < missing.size(); k = next++) {
                const int index = missing[k];
                WritePicture(paths[static_cast<std::size_t>(index)], SpecOf(index),
                             static_cast<std::uint32_t>(index) * 2654435761u + 17u);
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    // Written only after all workers have finished: a first generation cut short leaves no
    // matching recipe, and the next run starts over.
    std::ofstream(recipePath) << recipe.str();
    std::cout << "Generated in " << Now() - start << " s" << std::endl;
    return paths;
}

// Paths that cannot be examined count as zero bytes.
std::uint64_t TotalBytes(const std::vector<std::string>& paths) {
    std::uint64_t total = 0;
    for (const std::string& path : paths) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0) total += static_cast<std::uint64_t>(info.st_size);
    }
    return total;
}

// The starting point of the clock is arbitrary, so only differences between two calls mean
// anything.
double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace velmora::bench
