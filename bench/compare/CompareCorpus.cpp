/*
 * Builds a set of synthetic JPEG pictures on disk and turns it into the sorted entry list that a
 * comparison run takes. ParseCorpusOptions fills the options, PrepareCorpus writes whichever
 * pictures are missing and returns their paths in number order, and SortedEntries reads those
 * files back for size and signature. A picture's pixels depend only on its number and the chosen
 * size, which is what lets a later run reuse the folder.
 */
#include "CompareCorpus.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "filelist/ListEntry.h"
#include "signature/PictureAttributes.h"
#include "util/TextOrder.h"

namespace velmora::bench {
namespace {

// Mixes the bits by shifts and odd multipliers, wrapping at 32 bits. Each step can be undone, so
// different inputs never collide; 0 maps to 0.
std::uint32_t Hash(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

JSAMPLE Clamp(int v) {
    return static_cast<JSAMPLE>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// A filled circle whose dr, dg and db are added to the background colour; where circles overlap,
// their shifts add up.
struct Blob {
    int cx, cy, radius;
    int dr, dg, db;
};

// One background for every picture, fine noise of its own, and a few soft
// shapes placed clear of the 16 signature sample points: the signatures stay
// within a few units of each other while the pictures differ.
std::vector<Blob> BlobsOf(std::uint32_t seed, int width, int height) {
    std::vector<Blob> blobs;
    std::uint32_t state = seed * 7919u + 17u;
    // The added constant keeps the sequence from sticking at 0, which Hash returns unchanged.
    const auto next = [&] { return state = Hash(state + 0x9E3779B9u); };
    while (blobs.size() < 4) {
        // Braces evaluate the draws left to right, so a seed gives the same blob with any
        // compiler. Radius falls in 24 to 63, each colour shift in -60 to 60.
        Blob blob{static_cast<int>(next() % width),    static_cast<int>(next() % height),
                  24 + static_cast<int>(next() % 40),  static_cast<int>(next() % 121) - 60,
                  static_cast<int>(next() % 121) - 60, static_cast<int>(next() % 121) - 60};
        bool clear = true;
        // The sample points lie at fifths of each side: for a width of 1024, at x = 204, 409, 614
        // and 819. A blob's edge must stay more than 40 pixels from each; a rejected blob is
        // dropped and the next draws go on from the current state.
        for (int r = 1; r <= 4 && clear; ++r) {
            for (int c = 1; c <= 4 && clear; ++c) {
                const int dx = blob.cx - width * c / 5;
                const int dy = blob.cy - height * r / 5;
                const int margin = blob.radius + 40;
                clear = dx * dx + dy * dy > margin * margin;
            }
        }
        if (clear) blobs.push_back(blob);
    }
    return blobs;
}

void WritePicture(const std::string& path, int width, int height, std::uint32_t seed) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        std::exit(2);
    }
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // through it.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Needs in_color_space set first, and resets the quality, so jpeg_set_quality must follow.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const std::vector<Blob> blobs = BlobsOf(seed, width, height);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Gives -6 to 6 from the seed and the pixel's index, the same value for all three
            // channels.
            const int noise =
                static_cast<int>(Hash(seed ^ static_cast<std::uint32_t>(y * width + x)) % 13) - 6;
            // Multiplying before dividing keeps the integer ramp smooth: at x = 512 of 1024, red
            // is 40 + 75 = 115 before noise.
            int r = 40 + 150 * x / width + noise;
            int g = 90 + 80 * y / height + noise;
            int b = 200 - 120 * (x + y) / (width + height) + noise;
            for (const Blob& blob : blobs) {
                const int dx = x - blob.cx;
                const int dy = y - blob.cy;
                if (dx * dx + dy * dy < blob.radius * blob.radius) {
                    r += blob.dr;
                    g += blob.dg;
                    b += blob.db;
                }
            }
            // Overlapping blobs can push a channel below 0 or above 255, which would wrap in a
            // JSAMPLE.
            row[3 * x] = Clamp(r);
            row[3 * x + 1] = Clamp(g);
            row[3 * x + 2] = Clamp(b);
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    // Flushes the last compressed bytes to the file, so it must come before fclose.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
}

void CopyFile(const std::string& from, const std::string& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

}  // namespace

// The corpus: every eighth picture is a byte copy of the one before it.
std::vector<std::string> PrepareCorpus(const CorpusOptions& options) {
    const std::string folder =
        options.folder + "/" + std::to_string(options.width) + "x" + std::to_string(options.height);
    std::filesystem::create_directories(folder);
    std::vector<std::string> paths;
    for (int i = 0; i < options.files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/p%04d.jpg", i);
        const std::string path = folder + name;
        struct stat info {};
        // Only existence is tested; a file already there is kept whatever it holds.
        if (::stat(path.c_str(), &info) != 0) {
            // Numbers 7, 15, 23 and so on are copies, so paths.back() is the picture just before
            // and never missing.
            if (i % 8 == 7) {
                CopyFile(paths.back(), path);
            } else {
                WritePicture(path, options.width, options.height,
                             static_cast<std::uint32_t>(i) + 1);
            }
        }
        paths.push_back(path);
    }
    return paths;
}

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::vector<std::string> SortedEntries(const std::vector<std::string>& paths) {
    std::vector<std::string> entries;
    for (const std::string& path : paths) {
        const PictureSize size = GetPictureSize(path);
        entries.push_back(MakeAttributedEntry(size.width, size.height,
                                              std::stoi(ComputeColorSignature(path)), path));
    }
    std::sort(entries.begin(), entries.end(), ListTextLess());
    return entries;
}

bool ParseCorpusOptions(int argc, char** argv, CorpusOptions* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Takes the following argument as the value and moves i past it. A missing value, zero, a
        // negative number or plain text gives false, which ends in the usage message.
        const auto number = [&](int* value) {
            if (i + 1 >= argc) return false;
            *value = std::atoi(argv[++i]);
            return *value > 0;
        };
        int threads = 0;
        if ((argument == "--files" && number(&options->files)) ||
            (argument == "--width" && number(&options->width)) ||
            (argument == "--height" && number(&options->height))) {
            continue;
        }
        if (argument == "--threads" && number(&threads)) {
            options->threads = static_cast<unsigned>(threads);
            continue;
        }
        if (!argument.empty() && argument[0] != '-') {
            options->folder = argument;
            continue;
        }
        std::fprintf(stderr,
                     "usage: %s [folder] [--files N] [--width W] [--height H] [--threads N]\n",
                     argv[0]);
        return false;
    }
    return true;
}

}  // namespace velmora::bench
