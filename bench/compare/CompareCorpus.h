#pragma once

#include <string>
#include <vector>

// Pictures for the comparison benchmarks: one size, signatures within a few
// units of each other, so that the whole corpus forms one window in which
// every pair is compared. Every eighth picture is a byte copy of the one
// before it. Files from an earlier run are reused.
namespace velmora::bench {

struct CorpusOptions {
    std::string folder = VELMORA_COMPARE_BENCH_CORPUS;
    int files = 200;
    int width = 1024;
    int height = 768;
    unsigned threads = 0;
};

// Reads "[folder] [--files N] [--width W] [--height H] [--threads N]";
// false (after a usage message) for anything else.
bool ParseCorpusOptions(int argc, char** argv, CorpusOptions* options);

std::vector<std::string> PrepareCorpus(const CorpusOptions& options);

// The attributed entries of the files, in list order, as the attribute and
// sort commands leave them.
std::vector<std::string> SortedEntries(const std::vector<std::string>& paths);

// Seconds on a monotonic clock.
double Now();

}  // namespace velmora::bench
