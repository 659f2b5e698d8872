// Prints the attribute computation's throughput with one thread and with all
// cores on a corpus of photo-sized JPEGs, and checks both results are equal.
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include "BenchCorpus.h"
#include "signature/AttributeEngine.h"

using namespace velmora;

namespace {

struct Run {
    std::vector<std::string> entries;
    double seconds = 0;
};

Run Measure(const std::vector<std::string>& paths, unsigned threads) {
    Run run;
    const double start = bench::Now();
    run.entries = AttributedEntries(paths, threads);
    run.seconds = bench::Now() - start;
    return run;
}

void Print(const char* label, const Run& run, std::size_t files, double megabytes) {
    std::cout << std::left << std::setw(16) << label << std::right << std::fixed
              << std::setprecision(2) << std::setw(8) << run.seconds << " s  " << std::setw(8)
              << static_cast<double>(files) / run.seconds << " files/s  " << std::setw(8)
              << megabytes / run.seconds << " MB/s\n";
}

}  // namespace

int main(int argc, char** argv) {
    bench::CorpusOptions options;
    if (!bench::ParseCorpusOptions(argc, argv, options)) return 2;
    const std::vector<std::string> paths = bench::PrepareCorpus(options);
    const double megabytes = static_cast<double>(bench::TotalBytes(paths)) / 1e6;
    const unsigned cores = AttributeThreadCount(0);
    std::cout << paths.size() << " files, " << std::fixed << std::setprecision(1) << megabytes
              << " MB, " << cores << " cores\n";

    Measure(paths, 0);  // brings the files into the page cache
    const Run single = Measure(paths, 1);
    const Run all = Measure(paths, 0);
    Print("1 thread", single, paths.size(), megabytes);
    Print((std::to_string(cores) + " threads").c_str(), all, paths.size(), megabytes);
    std::cout << "speed-up " << std::setprecision(2) << single.seconds / all.seconds << "x\n";

    const bool equal = single.entries == all.entries && single.entries.size() == paths.size();
    std::cout << "results " << (equal ? "equal" : "DIFFER") << " (" << single.entries.size()
              << " and " << all.entries.size() << " entries)\n";
    return equal ? 0 : 1;
}
