// The comparison run over one large window: a few hundred pictures of one
// size whose signatures lie close together, so that every pair is compared.
// Prints decodes per picture and wall time of the one-decode-per-pair run and
// of the cached run, and whether both give the same records.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>

#include "compare/ComparisonRun.h"
#include "filelist/ListEntry.h"
#include "signature/JpegDecoder.h"
#include "signature/PictureAttributes.h"
#include "util/TextOrder.h"

namespace velmora::bench {
namespace {

struct Options {
    std::string folder = VELMORA_COMPARE_BENCH_CORPUS;
    int files = 200;
    int width = 1024;
    int height = 768;
    unsigned threads = 0;
};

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
    const auto next = [&] { return state = Hash(state + 0x9E3779B9u); };
    while (blobs.size() < 4) {
        Blob blob{static_cast<int>(next() % width),    static_cast<int>(next() % height),
                  24 + static_cast<int>(next() % 40),  static_cast<int>(next() % 121) - 60,
                  static_cast<int>(next() % 121) - 60, static_cast<int>(next() % 121) - 60};
        bool clear = true;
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
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const std::vector<Blob> blobs = BlobsOf(seed, width, height);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int noise =
                static_cast<int>(Hash(seed ^ static_cast<std::uint32_t>(y * width + x)) % 13) - 6;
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
            row[3 * x] = Clamp(r);
            row[3 * x + 1] = Clamp(g);
            row[3 * x + 2] = Clamp(b);
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
}

void CopyFile(const std::string& from, const std::string& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// The corpus: every eighth picture is a byte copy of the one before it.
std::vector<std::string> PrepareCorpus(const Options& options) {
    const std::string folder =
        options.folder + "/" + std::to_string(options.width) + "x" + std::to_string(options.height);
    std::filesystem::create_directories(folder);
    std::vector<std::string> paths;
    for (int i = 0; i < options.files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/p%04d.jpg", i);
        const std::string path = folder + name;
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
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

struct RunFigures {
    double seconds = 0;
    long decodes = 0;
    std::size_t pairs = 0;
    std::vector<std::string> records;
};

RunFigures Run(const std::vector<std::string>& entries, const DecodeOptions& decoding) {
    std::atomic<long> decodes{0};
    RunFigures figures;
    ComparisonProgress progress;
    progress.pairStep = [&](std::size_t, std::size_t) { ++figures.pairs; };
    SortedStringList duplicates;
    const double start = Now();
    RunComparison(
        entries, ComparisonSettings{},
        [&](const std::string& path, Bitmap& bitmap) {
            ++decodes;
            LoadReducedPicture(path, bitmap);
        },
        decoding, progress, duplicates);
    figures.seconds = Now() - start;
    figures.decodes = decodes;
    figures.records = duplicates.Lines();
    return figures;
}

void Print(const char* name, const RunFigures& figures, std::size_t pictures) {
    std::printf("%-34s %8.2f s  %9ld decodes  %7.2f decodes per picture  %8.0f pairs/s\n", name,
                figures.seconds, figures.decodes,
                static_cast<double>(figures.decodes) / static_cast<double>(pictures),
                static_cast<double>(figures.pairs) / figures.seconds);
}

int Main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto number = [&](int* value) {
            if (i + 1 >= argc) return false;
            *value = std::atoi(argv[++i]);
            return *value > 0;
        };
        int threads = 0;
        if ((argument == "--files" && number(&options.files)) ||
            (argument == "--width" && number(&options.width)) ||
            (argument == "--height" && number(&options.height))) {
            continue;
        }
        if (argument == "--threads" && number(&threads)) {
            options.threads = static_cast<unsigned>(threads);
            continue;
        }
        if (argument[0] != '-') {
            options.folder = argument;
            continue;
        }
        std::fprintf(stderr,
                     "usage: compare_bench [folder] [--files N] [--width W] [--height H] "
                     "[--threads N]\n");
        return 2;
    }

    const std::vector<std::string> paths = PrepareCorpus(options);
    std::vector<std::string> entries;
    for (const std::string& path : paths) {
        const PictureSize size = GetPictureSize(path);
        entries.push_back(MakeAttributedEntry(size.width, size.height,
                                              std::stoi(ComputeColorSignature(path)), path));
    }
    std::sort(entries.begin(), entries.end(), ListTextLess());
    const int lowest = EntrySignature(entries.front());
    const int highest = EntrySignature(entries.back());
    std::printf("%zu pictures of %dx%d, signatures %d to %d, %u processors\n", entries.size(),
                options.width, options.height, lowest, highest,
                std::thread::hardware_concurrency());

    const RunFigures plain = Run(entries, DecodeOptions{DecodeMode::kOncePerPair, 0, 0});
    std::printf("%zu pairs compared, %zu records\n", plain.pairs, plain.records.size());
    Print("one decode per pair", plain, entries.size());
    // A cache that holds a quarter of the window keeps its leading pictures
    // and decodes the rest per request.
    const std::uint64_t windowBytes = static_cast<std::uint64_t>((options.width + 7) / 8) *
                                      ((options.height + 7) / 8) * 4 * entries.size();
    struct Variant {
        const char* name;
        std::uint64_t cacheBytes;
        unsigned threads;
    };
    const Variant variants[] = {
        {"cached, 1 decoding thread", 256ull << 20, 1},
        {"cached, all processors", 256ull << 20, options.threads},
        {"cached, a quarter of the window", windowBytes / 4, options.threads},
    };
    bool same = true;
    for (const Variant& variant : variants) {
        const RunFigures cached =
            Run(entries, DecodeOptions{DecodeMode::kCached, variant.cacheBytes, variant.threads});
        Print(variant.name, cached, entries.size());
        same = same && cached.records == plain.records;
    }
    std::printf("records of the runs %s\n", same ? "are the same" : "DIFFER");
    return same ? 0 : 1;
}

}  // namespace
}  // namespace velmora::bench

int main(int argc, char** argv) {
    return velmora::bench::Main(argc, argv);
}
