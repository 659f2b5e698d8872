// The result store on the corpus, measured side by side in one run: the
// whole workflow of velmora-cli (scan, attributes, sort, comparison) without
// the store, with a new (cold) store, and again with the store it filled
// (warm); and the attribute stage alone, warm against cold. All three give
// the same attributed list and delete list.
//
//   velmora-bench-cache --corpus DIR [--repeat N]

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iostream>
#include <limits>
#include <vector>

#include "BenchSupport.h"
#include "cache/ResultCache.h"
#include "compare/DuplicateSearch.h"
#include "filelist/FolderScan.h"
#include "filelist/ListFile.h"
#include "signature/JpegDecoder.h"
#include "signature/ListAttributes.h"
#include "util/Error.h"
#include "util/TextOrder.h"

using namespace velmora;
using namespace velmora::bench;

namespace {

struct RunResult {
    double attributeSeconds = 0;  // opening the store and the attribute stage
    double totalSeconds = 0;
    std::size_t filesRead = 0;
    std::size_t decodes = 0;
    std::vector<std::string> attributed;
    std::string deleteList;
    std::string warning;
};

RunResult RunWorkflow(const std::string& folder, const std::string& store) {
    RunResult result;
    const Stopwatch total;
    std::vector<std::string> entries = FindJpegFiles(folder + "/").entries;
    const Stopwatch attributes;
    ResultCache cache(store);
    result.filesRead = AttributeEntriesWith(cache, entries, 0);
    result.attributeSeconds = attributes.Seconds();
    result.attributed = entries;
    std::sort(entries.begin(), entries.end(), ListTextLess());
    std::atomic<std::size_t> decodes{0};
    DecodeOptions options;
    SortedStringList duplicates;
    SearchDuplicatesWith(cache, entries, ComparisonSettings{}, options, {}, duplicates,
                         [&decodes](const std::string& path, Bitmap& bitmap) {
                             ++decodes;
                             LoadReducedPicture(path, bitmap);
                         });
    cache.Flush();
    result.totalSeconds = total.Seconds();
    result.decodes = decodes;
    result.deleteList = ListFileBytes(ListLayout::kDeleteList, duplicates.Lines());
    result.warning = cache.Warning();
    return result;
}

void RemoveStore(const std::string& store) {
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(store + suffix);
}

// The best of the rounds by time; the lists are those of the last.
struct Best {
    RunResult last;
    double attributeSeconds = std::numeric_limits<double>::max();
    double totalSeconds = std::numeric_limits<double>::max();

    void Take(RunResult run) {
        attributeSeconds = std::min(attributeSeconds, run.attributeSeconds);
        totalSeconds = std::min(totalSeconds, run.totalSeconds);
        last = std::move(run);
    }
};

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options(argc, argv);
        const std::string corpus = options.Text("corpus");
        if (corpus.empty()) throw Error("usage: velmora-bench-cache --corpus DIR [--repeat N]");
        // A round is short and the cost of the store small beside the noise of
        // the timing: at least nine rounds, the order alternating.
        const long repeat = std::max(options.Number("repeat", 3), 9L);
        const std::string folder = corpus + "/photos";
        const std::string store =
            std::filesystem::temp_directory_path() /
            ("velmora-bench-cache-" + std::to_string(::getpid()) + ".sqlite3");

        Best plain;
        Best cold;
        Best warm;
        // The cost of writing the store, from each round's neighbouring runs,
        // which share the machine's load of the moment.
        std::vector<double> writeCosts;
        RunWorkflow(folder, "");  // the files into the page cache
        for (long round = 0; round < repeat; ++round) {
            std::cerr << "cache: round " << round + 1 << " of " << repeat << "\n";
            RunResult none;
            if (round % 2 == 0) none = RunWorkflow(folder, "");
            RemoveStore(store);
            RunResult made = RunWorkflow(folder, store);
            warm.Take(RunWorkflow(folder, store));
            if (round % 2 == 1) none = RunWorkflow(folder, "");
            writeCosts.push_back(made.totalSeconds / none.totalSeconds);
            plain.Take(std::move(none));
            cold.Take(std::move(made));
        }
        RemoveStore(store);
        for (const Best* best : {&cold, &warm}) {
            if (!best->last.warning.empty()) throw Error(best->last.warning);
        }

        const std::string files = std::to_string(plain.last.attributed.size()) + " files";
        const std::string cores = std::to_string(CoreCount()) + " threads";
        PrintRow("cache", "whole run of " + files + ", " + cores + ", --no-cache",
                 Fixed(plain.totalSeconds, 3) + " s");
        PrintRow("cache", "whole run, cold store (made and filled)",
                 Fixed(cold.totalSeconds, 3) + " s");
        std::sort(writeCosts.begin(), writeCosts.end());
        const double writeCost = writeCosts[writeCosts.size() / 2];
        PrintRow("cache", "whole run, cold store / --no-cache, median of the rounds",
                 Fixed(writeCost, 3) + " x", "<= 1.05 x", Verdict(writeCost <= 1.05));
        PrintRow("cache", "whole run, warm store", Fixed(warm.totalSeconds, 3) + " s");
        const double wholeSpeedUp = cold.totalSeconds / warm.totalSeconds;
        PrintRow("cache", "whole run, cold / warm", Fixed(wholeSpeedUp, 1) + " x", ">= 10 x",
                 Verdict(wholeSpeedUp >= 10));
        const std::size_t warmReads = warm.last.filesRead + warm.last.decodes;
        PrintRow("cache", "warm run: files read for attributes, pictures decoded",
                 std::to_string(warm.last.filesRead) + ", " + std::to_string(warm.last.decodes),
                 "0, 0", Verdict(warmReads == 0));
        PrintRow("cache", "cold run: files read for attributes, pictures decoded",
                 std::to_string(cold.last.filesRead) + ", " + std::to_string(cold.last.decodes));
        PrintRow("cache", "attribute stage, cold store", Fixed(cold.attributeSeconds, 4) + " s");
        PrintRow("cache", "attribute stage, warm store", Fixed(warm.attributeSeconds, 4) + " s");
        const double attributeSpeedUp = cold.attributeSeconds / warm.attributeSeconds;
        PrintRow("cache", "attribute stage, cold / warm", Fixed(attributeSpeedUp, 1) + " x",
                 ">= 30 x", Verdict(attributeSpeedUp >= 30));
        const bool same = cold.last.attributed == plain.last.attributed &&
                          warm.last.attributed == plain.last.attributed &&
                          cold.last.deleteList == plain.last.deleteList &&
                          warm.last.deleteList == plain.last.deleteList;
        PrintRow("cache", "attributed and delete lists: --no-cache, cold, warm",
                 same ? "identical" : "DIFFERENT", "identical", Verdict(same));
        return same ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << "velmora-bench-cache: " << error.what() << "\n";
        return 1;
    }
}
