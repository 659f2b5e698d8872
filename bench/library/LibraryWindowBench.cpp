// The main window's three long commands over a photo library tree: the
// folder command with its subfolders, the attribute command and the
// comparison run, each against its engine alone on the same entries with the
// same settings (no result store), and the longest time the GUI thread went
// without handling its events during each command. Rounds alternate window
// and engine; each time is the best of --repeat rounds, each stall the worst.
// The window's time runs until it has also handled what the command left
// pending (the new list's layout and paint). A command that takes less than
// a second (the folder command over a small tree) runs window and engine in
// turn again within each round until the round has a second of each, so
// that its best time is that of dozens of runs, not of scheduler noise.
// --only folder|attributes|comparison measures that command alone.
//
// With --decode-floor it prints instead the seconds of a free queue of 1/8
// decodes in process over the tree's files, one thread per core it may use:
// the decode floor without djpeg's start of a process per file.
//
// With --proven-pairs STORE it prints instead the pairs the comparison run
// over the tree judges and those of them that the pixel summaries in STORE
// (a store a run over the tree has filled) prove different.
//
//   velmora-bench-library --tree DIR [--repeat N] [--only COMMAND]
//   velmora-bench-library --tree DIR --decode-floor
//   velmora-bench-library --tree DIR --proven-pairs STORE

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <iostream>
#include <thread>

#include "BenchSupport.h"
#include "BenchWindow.h"
#include "cache/FileIdentity.h"
#include "cache/ResultCache.h"
#include "compare/ComparisonRun.h"
#include "compare/DuplicateSearch.h"
#include "compare/ProvenPairs.h"
#include "filelist/FolderPicker.h"
#include "filelist/FolderScan.h"
#include "signature/AttributeEngine.h"
#include "signature/JpegDecoder.h"
#include "signature/ListAttributes.h"
#include "signature/PixelSummary.h"
#include "util/Error.h"
#include "util/Paths.h"
#include "util/TextHelpers.h"
#include "util/TextOrder.h"
#include "util/ThreadCount.h"

using namespace velmora;
using namespace velmora::bench;

namespace {

constexpr double kShareTarget = 1.2;    // window time / engine time
constexpr double kStallTarget = 100.0;  // ms without the GUI thread's events
constexpr int kTickMilliseconds = 5;
constexpr double kShortCommandSeconds = 1.0;  // the least time of a round's runs
constexpr int kMostRunsARound = 200;
constexpr int kSettleRounds = 3;  // rounds of messages after a command

// The longest gap between the ticks of a timer on the GUI thread while a
// command runs: how long the window could not paint or take a click. Where in
// the command it came is told on standard error, to show what stalled.
class GuiStall {
  public:
    double Measure(BenchWindow& bench, const std::string& what,
                   const std::function<void()>& command) {
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        QElapsedTimer clock;
        qint64 last = 0;
        qint64 longest = 0;
        qint64 longestFrom = 0;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            if (now - last > longest) {
                longest = now - last;
                longestFrom = last;
            }
            last = now;
        });
        bench.Settle();
        clock.start();
        timer.start(kTickMilliseconds);
        command();
        const qint64 ended = clock.nsecsElapsed();
        // Ticks again once the command has returned, so that a command that
        // never let the events through shows as one gap.
        QEventLoop loop;
        QTimer::singleShot(4 * kTickMilliseconds, &loop, &QEventLoop::quit);
        loop.exec();
        timer.stop();
        std::fprintf(stderr, "library window: %s: longest stall %.1f ms, from %.0f ms of %.0f ms\n",
                     what.c_str(), static_cast<double>(longest) / 1e6,
                     static_cast<double>(longestFrom) / 1e6, static_cast<double>(ended) / 1e6);
        return static_cast<double>(longest) / 1e6;
    }
};

struct Figures {
    double engine = 1e300;
    double window = 1e300;
    double stall = 0;
};

unsigned Threads(TFMain& window) {
    return WorkerThreadCount(static_cast<unsigned>(window.Settings.threads));
}

// The runs a round takes of a command whose engine takes `seconds`.
int RunsARound(double seconds) {
    if (seconds >= kShortCommandSeconds) return 1;
    return std::clamp(static_cast<int>(kShortCommandSeconds / std::max(seconds, 1e-4)) + 1, 1,
                      kMostRunsARound);
}

void PrintFigures(const std::string& what, const Figures& figures) {
    PrintRow("library window", what + ", engine alone", Fixed(figures.engine, 3) + " s");
    PrintRow("library window", what + ", through the window", Fixed(figures.window, 3) + " s");
    const double share = figures.window / figures.engine;
    PrintRow("library window", what + ", window / engine time", Fixed(share, 2),
             "<= " + Fixed(kShareTarget, 1), Verdict(share <= kShareTarget));
    PrintRow("library window", what + ", longest GUI-thread stall", Fixed(figures.stall, 1) + " ms",
             "<= " + Fixed(kStallTarget, 0) + " ms", Verdict(figures.stall <= kStallTarget));
}

// The pairs the comparison run over `files` judges, and those the summaries
// in `store` prove different, at the default settings.
void PrintProvenPairs(std::vector<std::string> files, const std::string& store) {
    ResultCache cache(store);
    if (!cache.Usable()) throw Error(cache.Warning());
    AttributeEntriesWith(cache, files, AttributeOptions(0));
    std::sort(files.begin(), files.end(), ListTextLess());
    const std::vector<PictureEntry> entries = ReadPictureEntries(files);
    std::vector<std::optional<FileIdentity>> identities;
    for (const PictureEntry& entry : entries)
        identities.push_back(IdentityOf(std::string(entry.path)));
    const std::vector<std::optional<std::string>> stored =
        cache.LookUpPixelSummaries(identities, kDefaultMaxBitmapBytes);
    std::vector<PixelSummary> summaries(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!stored[i]) continue;
        if (const std::optional<PixelSummary> summary = DecodePixelSummary(*stored[i])) {
            summaries[i] = *summary;
        }
    }
    const ComparisonSettings settings;
    std::size_t proven = 0;
    const Stopwatch watch;
    WithProvenNonMatches(entries, settings, summaries, DecidedPairs(), kDefaultMaxBitmapBytes,
                         CoreCount(), &proven);
    const double seconds = watch.Seconds();
    std::printf("%llu\t%zu\t%.3f\n",
                static_cast<unsigned long long>(PlannedPairCount(entries, settings)), proven,
                seconds);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options(argc, argv);
        const std::string tree = options.Text("tree");
        if (tree.empty()) throw Error("usage: velmora-bench-library --tree DIR [--repeat N]");
        const std::string top = WithTrailingSeparator(tree);
        const int rounds = static_cast<int>(std::max(1L, options.Number("repeat", 1)));
        FolderScanOptions scanOptions;
        scanOptions.subfolders = true;
        if (options.Has("decode-floor")) {
            ListedFiles listed;
            const std::vector<std::string> files = FindJpegFiles(top, listed, scanOptions).entries;
            std::printf("%.3f\n", DecodeSeconds(files, CoreCount()));
            return 0;
        }
        if (options.Has("proven-pairs")) {
            ListedFiles listed;
            PrintProvenPairs(FindJpegFiles(top, listed, scanOptions).entries,
                             options.Text("proven-pairs"));
            return 0;
        }
        const std::string only = options.Text("only");
        if (!only.empty() && only != "folder" && only != "attributes" && only != "comparison")
            throw Error("--only takes folder, attributes or comparison");
        const auto measured = [&only](const char* command) {
            return only.empty() || only == command;
        };
        BenchWindow bench(argc, argv);
        TFMain& window = bench.Main();
        TFDirectory picker(&window);
        window.SetWindows(&picker, nullptr, nullptr);
        picker.SetFolder(tree);
        window.Settings.scanSubfolders = true;
        GuiStall stall;

        // Untimed: the tree read once, and the results every round must give.
        ListedFiles firstListed;
        Stopwatch watch;
        const std::vector<std::string> paths = FindJpegFiles(top, firstListed, scanOptions).entries;
        const int scans = RunsARound(watch.Seconds());
        if (paths.empty()) throw Error("no JPEG files under " + tree);
        const std::vector<std::string> attributed = measured("attributes") || measured("comparison")
                                                        ? AttributedEntries(paths, Threads(window))
                                                        : std::vector<std::string>();
        std::vector<std::string> sorted = attributed;
        std::sort(sorted.begin(), sorted.end(), ListTextLess());
        const std::vector<std::string> records =
            measured("comparison") ? EngineComparison(window, sorted) : std::vector<std::string>();

        // The window's time of `command` runs until the window has handled
        // what the command left pending: rounds of messages, as a view that
        // lays itself out on a timer paints again after it.
        const auto windowTime = [&](Figures& figures, const std::string& what,
                                    const std::function<void()>& command) {
            figures.stall = std::max(figures.stall, stall.Measure(bench, what, [&] {
                watch.Restart();
                command();
                for (int settle = 0; settle < kSettleRounds; ++settle) bench.Settle();
                figures.window = std::min(figures.window, watch.Seconds());
            }));
        };
        Figures scan, attributes, comparison;
        for (int round = 0; round < rounds; ++round) {
            std::cerr << "library window: round " << round + 1 << " of " << rounds << '\n';
            for (int run = 0; measured("folder") && run < scans; ++run) {
                window.MEClearListClick();
                windowTime(scan, "folder command", [&] { window.ScanFolder(); });
                bench.ExpectNoMessages("the folder command");
                if (window.FileList->Items().Lines() != paths)
                    throw Error("the folder command's list differs from the engine's");
                // The engine's time, as the window's, includes letting go of
                // what the scan built (the set of listed files among it).
                watch.Restart();
                bool same = false;
                {
                    ListedFiles listed;
                    same = FindJpegFiles(top, listed, scanOptions).entries == paths;
                }
                scan.engine = std::min(scan.engine, watch.Seconds());
                if (!same) throw Error("the engine's scans differ");
            }

            if (measured("attributes")) {
                window.MEClearListClick();
                window.FileList->Items().SetLines(paths);
                window.SetCommandEnabledForTesting(MenuCommand::MEGraphicsAttribute, true);
                windowTime(attributes, "attribute command",
                           [&] { window.MEGraphicsAttributeClick(); });
                bench.ExpectNoMessages("the attribute command");
                if (window.FileList->Items().Lines() != attributed)
                    throw Error("the attribute command's list differs from the engine's");
                watch.Restart();
                if (AttributedEntries(paths, Threads(window)) != attributed)
                    throw Error("the engine's attributes differ between runs");
                attributes.engine = std::min(attributes.engine, watch.Seconds());
            }

            if (measured("comparison")) {
                window.MEClearListClick();
                window.FileList->Items().SetSorted(true);
                window.FileList->Items().SetLines(sorted);
                window.SetCommandEnabledForTesting(MenuCommand::MRDiffCheck, true);
                windowTime(comparison, "comparison run", [&] { window.MRDiffCheckClick(); });
                bench.ExpectNoMessages("the comparison run");
                if (window.DuplicateList.Lines() != records)
                    throw Error("the comparison command's records differ from the engine's");
                watch.Restart();
                if (EngineComparison(window, sorted) != records)
                    throw Error("the engine's records differ between runs");
                comparison.engine = std::min(comparison.engine, watch.Seconds());
            }
        }
        const std::string files = GroupThousands(static_cast<std::int64_t>(paths.size()));
        if (measured("folder")) {
            PrintFigures("folder command with subfolders, " + files + " files, best of " +
                             std::to_string(scans * rounds) + " runs",
                         scan);
        }
        if (measured("attributes"))
            PrintFigures("attribute command, " + files + " files", attributes);
        if (measured("comparison")) {
            PrintFigures("comparison run, " + files + " files, " +
                             GroupThousands(static_cast<std::int64_t>(records.size())) + " records",
                         comparison);
        }
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "velmora-bench-library: " << error.what() << '\n';
        return 1;
    }
}
