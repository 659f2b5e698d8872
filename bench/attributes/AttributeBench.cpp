// Attribute computation over the corpus, files per second: the engine with
// one thread and with all cores, against the decode floor on the same files,
// libjpeg's 1/8 scaled decode alone (djpeg -scale 1/8, one process per file,
// serially and as many at a time as there are cores; and the same decode in
// this process). Every figure is the best of --repeat rounds, taken in
// turns, so that a drift in the machine's speed hits all of them alike.
//
// With --stall, the stall case (a few large progressive files among many
// small ones): the engine on all cores against a free work queue of the same
// 1/8 decodes with no order, against its own CPU time spread over the cores,
// the share of wall time with fewer than half the cores busy (sampled every
// 10 ms), and the stage's peak resident memory.
//
//   velmora-bench-attributes --corpus DIR [--repeat N]
//   velmora-bench-attributes --stall DIR [--repeat N]

#include <algorithm>
#include <atomic>
#include <iostream>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "signature/AttributeEngine.h"
#include "signature/JpegDecoder.h"
#include "util/Error.h"
#include "util/ThreadCount.h"

using namespace velmora;
using namespace velmora::bench;

namespace {

struct Best {
    double seconds = 1e300;
    void Take(double s) { seconds = std::min(seconds, s); }
};

std::string Percent(double share) {
    return Fixed(100 * share, 1) + " %";
}

void MeasureStall(const std::vector<std::string>& files, int rounds) {
    const unsigned cores = WorkerThreadCount(0);
    const std::string all = std::to_string(cores) + " threads";
    std::cerr << "attributes: stall case, 1 thread\n";
    const std::vector<std::string> single = AttributedEntries(files, 1);
    Best engine, queue;
    double cpuOfBest = 0;
    double lowOfBest = 0;
    std::uint64_t peak = 0;
    bool identical = true;
    for (int round = 0; round < rounds; ++round) {
        std::cerr << "attributes: stall case, round " << round + 1 << " of " << rounds << '\n';
        ResetPeakMemory();
        CoreUse use([] { return ProcessCpuSeconds(); }, cores);
        Stopwatch watch;
        const std::vector<std::string> parallel = AttributedEntries(files, 0);
        const double seconds = watch.Seconds();
        use.Stop();
        peak = std::max(peak, PeakMemoryBytes());
        identical = identical && parallel == single;
        if (seconds < engine.seconds) {
            cpuOfBest = use.CpuSeconds();
            lowOfBest = use.LowShare();
        }
        engine.Take(seconds);
    }
    // The free queue afterwards: its unbounded whole-image decodes would
    // leave memory behind that the engine's peak would count.
    for (int round = 0; round < rounds; ++round) queue.Take(DecodeSeconds(files, cores));
    const std::string stage = "attribute stage, " + std::to_string(files.size()) + " files";
    PrintRow("stall", stage + ", " + all + ", wall time", Fixed(engine.seconds, 3) + " s");
    PrintRow("stall", "free queue of 1/8 decodes in process, " + all + ", wall time",
             Fixed(queue.seconds, 3) + " s");
    const double overQueue = engine.seconds / queue.seconds;
    PrintRow("stall", stage + " / free queue", Fixed(overQueue, 2), "<= 1.15",
             Verdict(overQueue <= 1.15));
    const double busy = cpuOfBest / cores;
    const double overBusy = engine.seconds / busy;
    PrintRow(
        "stall",
        stage + " / (CPU time " + Fixed(cpuOfBest, 2) + " s / " + std::to_string(cores) + " cores)",
        Fixed(overBusy, 2), "<= 1.15", Verdict(overBusy <= 1.15));
    PrintRow(
        "stall",
        stage + ", share of wall time with fewer than " + Fixed(cores / 2.0, 1) + " cores busy",
        Percent(lowOfBest));
    PrintRow("stall", stage + ", peak resident memory", Megabytes(peak), "<= 300 MB",
             Verdict(peak <= (std::uint64_t{300} << 20)));
    PrintRow("stall", stage + ", " + all + " against 1 thread",
             identical ? "identical" : "DIFFERENT", "identical", Verdict(identical));
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options(argc, argv);
        if (options.Has("stall")) {
            const std::vector<std::string> files = JpegFilesIn(options.Text("stall") + "/photos");
            if (files.empty()) throw Error("no stall corpus: --stall DIR");
            MeasureStall(files, static_cast<int>(std::max(1L, options.Number("repeat", 3))));
            return 0;
        }
        const std::vector<std::string> files = JpegFilesIn(options.Text("corpus") + "/photos");
        if (files.empty()) throw Error("no corpus: --corpus DIR");
        const int rounds = static_cast<int>(std::max(1L, options.Number("repeat", 3)));
        const unsigned cores = WorkerThreadCount(0);
        const double count = static_cast<double>(files.size());

        const std::vector<std::string> reference =
            AttributedEntries(files, 0);  // warms the page cache
        Best engineOne, engineAll, djpegOne, djpegAll, decodeOne, decodeAll;
        for (int round = 0; round < rounds; ++round) {
            std::cerr << "attributes: round " << round + 1 << " of " << rounds << '\n';
            Stopwatch watch;
            const std::vector<std::string> single = AttributedEntries(files, 1);
            engineOne.Take(watch.Seconds());
            watch.Restart();
            const std::vector<std::string> parallel = AttributedEntries(files, 0);
            engineAll.Take(watch.Seconds());
            if (single != reference || parallel != reference)
                throw Error("the attributes differ between runs");
            djpegOne.Take(DjpegSeconds(files, 1));
            djpegAll.Take(DjpegSeconds(files, cores));
            decodeOne.Take(DecodeSeconds(files, 1));
            decodeAll.Take(DecodeSeconds(files, cores));
        }
        if (reference.size() != files.size()) throw Error("the engine dropped corpus files");

        auto rate = [&](const Best& best) { return Fixed(count / best.seconds, 1) + " files/s"; };
        const std::string all = std::to_string(cores) + " threads";
        PrintRow("attributes", "engine, 1 thread", rate(engineOne));
        PrintRow("attributes", "engine, " + all, rate(engineAll));
        PrintRow("attributes", "djpeg -scale 1/8, serial", rate(djpegOne));
        PrintRow("attributes", "djpeg -scale 1/8, " + std::to_string(cores) + " at a time",
                 rate(djpegAll));
        PrintRow("attributes", "1/8 decode in process, 1 thread", rate(decodeOne));
        PrintRow("attributes", "1/8 decode in process, " + all, rate(decodeAll));

        const double speedup = engineOne.seconds / engineAll.seconds;
        const double wanted = 0.75 * cores;
        PrintRow("attributes", "speed-up of " + all + " over 1", Fixed(speedup, 2) + " x",
                 ">= " + Fixed(wanted, 2) + " x", Verdict(speedup >= wanted));
        // What the machine itself allows: the same decode with no engine around it.
        const double floorSpeedup = decodeOne.seconds / decodeAll.seconds;
        PrintRow("attributes", "speed-up of the in-process decode alone",
                 Fixed(floorSpeedup, 2) + " x");
        const double overFloor = engineAll.seconds / djpegAll.seconds;
        PrintRow("attributes", "engine time / parallel djpeg floor", Fixed(overFloor, 2), "<= 1.30",
                 Verdict(overFloor <= 1.3));
        PrintRow("attributes", "engine time / parallel in-process decode",
                 Fixed(engineAll.seconds / decodeAll.seconds, 2));
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "velmora-bench-attributes: " << error.what() << '\n';
        return 1;
    }
}
