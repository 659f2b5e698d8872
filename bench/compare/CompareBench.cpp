// The comparison run over one large window: a few hundred pictures of one
// size whose signatures lie close together, so that every pair is compared.
// Prints decodes per picture and wall time of the one-decode-per-pair run and
// of the cached run, and whether both give the same records.
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "CompareCorpus.h"
#include "compare/ComparisonRun.h"
#include "filelist/ListEntry.h"
#include "signature/JpegDecoder.h"
#include "util/TextOrder.h"

namespace velmora::bench {
namespace {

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
    CorpusOptions options;
    if (!ParseCorpusOptions(argc, argv, &options)) return 2;
    const std::vector<std::string> entries = SortedEntries(PrepareCorpus(options));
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
