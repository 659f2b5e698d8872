#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::bench {

struct CorpusOptions {
    std::string folder = VELMORA_BENCH_CORPUS;
    int files = 300;
};

// Reads "[folder] [--files N]" from the command line; false (after a usage
// message) for anything else.
bool ParseCorpusOptions(int argc, char** argv, CorpusOptions& options);

// The corpus's JPEG files, sorted by name: photo-like pictures from 1920×1080
// to 4000×3000 (landscape and portrait), quality 85 to 95, 4:2:0, most JFIF
// or Exif baseline and every tenth progressive. Files already in the folder
// from an earlier run with the same recipe are reused.
std::vector<std::string> PrepareCorpus(const CorpusOptions& options);

std::uint64_t TotalBytes(const std::vector<std::string>& paths);

// Seconds on a monotonic clock.
double Now();

}  // namespace velmora::bench
