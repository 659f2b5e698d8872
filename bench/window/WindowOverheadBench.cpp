// The main window's overhead on the long commands: the attribute command and
// the comparison run driven through the real main window (offscreen), against
// the engines alone on the same list with the same settings, and the
// attribute command on many entries of one small picture, where the window's
// work per entry weighs most. Rounds alternate window and engine; each
// figure is the best of --repeat rounds. Then the stop's latency while large
// pictures decode: from a stop requested by another thread, at moments that
// have nothing to do with the run's own waits, to the command's return,
// through the window's stop button and for the engines alone as velmora-cli
// drives them; each figure the worst of three stops per --repeat round.
//
//   velmora-bench-window --corpus DIR [--repeat N]

#include <QAction>
#include <QPushButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>

#include "BenchSupport.h"
#include "BenchWindow.h"
#include "PhotoEncoder.h"
#include "compare/ComparisonRun.h"
#include "signature/AttributeEngine.h"
#include "signature/JpegDecoder.h"
#include "support/FlatGreyJpeg.h"
#include "util/Error.h"
#include "util/RunStop.h"
#include "util/TextOrder.h"
#include "util/ThreadCount.h"

using namespace velmora;
using namespace velmora::bench;

namespace {

// Keeps the shortest time it is given. The start value is far above any real time, so the first
// Take replaces it: 2.0, 1.5 and 1.8 seconds leave 1.5. It needs one Take before PrintShare
// divides by it.
struct Best {
    double seconds = 1e300;
    void Take(double s) { seconds = std::min(seconds, s); }
};

// The loader handed to RunComparison when the comparison engine's stop is measured.
void LoadPicture(const std::string& path, Bitmap& bitmap) {
    LoadReducedPicture(path, bitmap);
}

// Takes the thread count from the window's own settings, so that a difference in time comes from
// the window and not from another number of workers.
std::vector<std::string> EngineAttributes(TFMain& window, const std::vector<std::string>& paths) {
    return AttributedEntries(paths,
                             WorkerThreadCount(static_cast<unsigned>(window.Settings.threads)));
}

// Returns the list as the command left it in the window, for the caller to compare with the
// engine's. The lines are read right after the click handler, so this counts on the handler
// returning only when the command has ended. The caller's stopwatch covers clearing and filling
// the list too, which therefore count as the window's time.
std::vector<std::string> WindowAttributes(BenchWindow& bench,
                                          const std::vector<std::string>& paths) {
    TFMain& window = bench.Main();
    window.MEClearListClick();
    window.FileList->Items().SetLines(paths);
    window.SetCommandEnabledForTesting(MenuCommand::MEGraphicsAttribute, true);
    window.MEGraphicsAttributeClick();
    bench.ExpectNoMessages("the attribute command");
    return window.FileList->Items().Lines();
}

// Expects entries that already carry their attributes and are in ListTextLess order, the same list
// the engine gets. The result is read from DuplicateList, not from the file list. Settling the
// window before the click also falls within the caller's timing.
std::vector<std::string> WindowComparison(BenchWindow& bench,
                                          const std::vector<std::string>& sorted) {
    TFMain& window = bench.Main();
    window.MEClearListClick();
    window.FileList->Items().SetSorted(true);
    window.FileList->Items().SetLines(sorted);
    window.SetCommandEnabledForTesting(MenuCommand::MRDiffCheck, true);
    bench.Settle();
    window.MRDiffCheckClick();
    bench.ExpectNoMessages("the comparison run");
    return window.DuplicateList.Lines();
}

using Clock = std::chrono::steady_clock;

// Requests a stop `after` the start from another thread, as a key press comes
// at any moment, and gives the time from that request to the end of `run`.
double StopLatency(const std::function<void()>& request, const std::function<void()>& run,
                   Clock::duration after) {
    // Carries the moment of the request from the stopper thread to this one as a bare tick count,
    // from which a time point is built again below.
    std::atomic<Clock::rep> requestedAt{0};
    std::thread stopper([&] {
        std::this_thread::sleep_for(after);
        // Stored before the request is made, so the time the request itself needs to reach the run
        // is part of the latency.
        requestedAt.store(Clock::now().time_since_epoch().count());
        request();
    });
    run();
    // Taken before the join, so that waiting for the stopper thread is not counted.
    const Clock::time_point returned = Clock::now();
    stopper.join();
    const Clock::time_point requested{Clock::duration(requestedAt.load())};
    // The join waits for the stopper even when the run is already over. A run that ends after 150
    // ms with its stop due at 211 ms would give a latency of about -61 ms, which the worst-of
    // figures would silently swallow; it is an error instead.
    if (requested > returned) throw Error("the run ended before its stop");
    return std::chrono::duration<double>(returned - requested).count();
}

// Compares only the start of the status text, so whatever the window adds after it is accepted.
// Call it straight after the run, before another command can replace the text.
void ExpectStopped(TFMain& window) {
    if (!window.StatusText(1).startsWith(QStringLiteral("中止しました"))) {
        throw Error("the run was not stopped");
    }
}

void PrintShare(const std::string& what, const Best& engine, const Best& window, double items,
                const std::string& unit) {
    PrintRow("window", what + ", engine alone", Fixed(items / engine.seconds, 1) + " " + unit);
    PrintRow("window", what + ", through the window",
             Fixed(items / window.seconds, 1) + " " + unit);
    // The item count cancels out of the two rates, leaving the times the other way up. With 100
    // files, 4 s for the engine and 5 s for the window, the rows show 25.0 and 20.0 files/s and a
    // share of 0.80, which just passes.
    const double share = engine.seconds / window.seconds;
    PrintRow("window", what + ", window / engine throughput", Fixed(share, 2), ">= 0.80",
             Verdict(share >= 0.8));
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options(argc, argv);
        const std::vector<std::string> paths = JpegFilesIn(options.Text("corpus") + "/photos");
        if (paths.empty()) throw Error("no corpus: --corpus DIR");
        // Raised to at least 1, so that each Best receives a time and the stop loop runs.
        const int rounds = static_cast<int>(std::max(1L, options.Number("repeat", 3)));
        BenchWindow bench(argc, argv);
        TFMain& window = bench.Main();

        // The reference for the attribute rounds: each later result, from window or engine, must
        // equal this list, so a run that is fast because it did less cannot count.
        const std::vector<std::string> attributed =
            EngineAttributes(window, paths);  // warms the cache
        // The comparison works on attributed entries in list order. This sorted copy feeds both
        // sides, while the unsorted list stays as it is for checking the attribute command.
        std::vector<std::string> sorted = attributed;
        std::sort(sorted.begin(), sorted.end(), ListTextLess());
        const std::vector<std::string> records = EngineComparison(window, sorted);

        Best engineAttributes, windowAttributes, engineCompare, windowCompare;
        for (int round = 0; round < rounds; ++round) {
            std::cerr << "window: round " << round + 1 << " of " << rounds << '\n';
            Stopwatch watch;
            // The check against the reference lies inside the timed span on both sides, so it adds
            // the same work to each.
            if (WindowAttributes(bench, paths) != attributed)
                throw Error("the attribute command's list differs from the engine's");
            windowAttributes.Take(watch.Seconds());
            watch.Restart();
            if (EngineAttributes(window, paths) != attributed)
                throw Error("the engine's attributes differ between runs");
            engineAttributes.Take(watch.Seconds());

            watch.Restart();
            if (WindowComparison(bench, sorted) != records)
                throw Error("the comparison command's records differ from the engine's");
            windowCompare.Take(watch.Seconds());
            watch.Restart();
            if (EngineComparison(window, sorted) != records)
                throw Error("the engine's records differ between runs");
            engineCompare.Take(watch.Seconds());
        }

        // Many entries of one small picture, where the window's work per entry
        // (status text, message handling) weighs most.
        const std::string small = bench.TemporaryFolder() + "/small.jpg";
        {
            std::FILE* file = std::fopen(small.c_str(), "wb");
            const std::string bytes = EncodeJpeg(MakePhoto(64, 48, 7), 90, HeaderMarker::kJfif);
            // The order matters: a file that did not open is caught before anything is written to
            // it. Closing belongs to the check because buffered bytes may reach the file only
            // then.
            if (file == nullptr ||
                std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
                std::fclose(file) != 0)
                throw Error("cannot write " + small);
        }
        // The same path over and over, 20000 times unless --small-entries says otherwise, so one
        // file on disk serves the whole list.
        const std::vector<std::string> smallPaths(
            static_cast<std::size_t>(options.Number("small-entries", 20000)), small);
        const std::vector<std::string> smallAttributed = EngineAttributes(window, smallPaths);
        Best engineSmall, windowSmall;
        for (int round = 0; round < rounds; ++round) {
            Stopwatch watch;
            if (WindowAttributes(bench, smallPaths) != smallAttributed)
                throw Error("the attribute command's list differs from the engine's");
            windowSmall.Take(watch.Seconds());
            watch.Restart();
            if (EngineAttributes(window, smallPaths) != smallAttributed)
                throw Error("the engine's attributes differ between runs");
            engineSmall.Take(watch.Seconds());
        }

        PrintShare("attribute command on " + std::to_string(paths.size()) + " files",
                   engineAttributes, windowAttributes, static_cast<double>(paths.size()),
                   "files/s");
        PrintShare("comparison run on " + std::to_string(sorted.size()) + " files", engineCompare,
                   windowCompare, static_cast<double>(sorted.size()), "files/s");
        // Pictures of 32000 by 32000, about half a second each to decode at 1/8.
        std::vector<std::string> large;
        for (int i = 0; i < 3; ++i) {
            large.push_back(bench.TemporaryFolder() + "/large" + std::to_string(i) + ".jpg");
            const std::vector<std::uint8_t> bytes = test::FlatGreyJpeg(32000, 32000);
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement, before any run opens it.
            std::ofstream(large.back(), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        }
        std::vector<std::string> largeSorted;
        // The text before the path is written by hand, which spares an attribute run over the
        // large pictures. The entries differ only in the digit 0 to 2 of the file name and are
        // added in rising order.
        for (const std::string& path : large) largeSorted.push_back("32000x32000:06144?" + path);
        // Runs on the stopper thread, where a widget must not be touched. The click is therefore
        // queued to the button's own thread and happens when that thread next handles its events,
        // a wait that belongs to the measured latency.
        const auto clickStop = [&window] {
            QMetaObject::invokeMethod(
                window.BStop, [&window] { window.BStop->click(); }, Qt::QueuedConnection);
        };
        double windowAttributeStop = 0, windowCompareStop = 0, engineAttributeStop = 0,
               engineCompareStop = 0;
        // Stops at several moments, none a whole number of the runs' 50 ms
        // waits after the start, while the decodes are half done.
        for (int round = 0; round < 3 * rounds; ++round) {
            const Clock::duration into = std::chrono::milliseconds(211 + 17 * (round % 3) + round);
            window.MEClearListClick();
            window.FileList->Items().SetLines(large);
            window.SetCommandEnabledForTesting(MenuCommand::MEGraphicsAttribute, true);
            windowAttributeStop =
                std::max(windowAttributeStop,
                         StopLatency(
                             clickStop, [&] { window.MEGraphicsAttributeClick(); }, into));
            ExpectStopped(window);
            // Outside the timed call, so that what a stopped run leaves behind does not weigh on
            // the next measurement.
            WaitForBackgroundWork();

            window.MEClearListClick();
            window.FileList->Items().SetSorted(true);
            window.FileList->Items().SetLines(largeSorted);
            window.SetCommandEnabledForTesting(MenuCommand::MRDiffCheck, true);
            windowCompareStop = std::max(windowCompareStop,
                                         StopLatency(
                                             clickStop, [&] { window.MRDiffCheckClick(); }, into));
            ExpectStopped(window);
            bench.ExpectNoMessages("the stopped runs");
            WaitForBackgroundWork();

            RunStop stop;
            // A stopped engine ends by throwing RunStopped. Catching it here turns that into a
            // plain return, so StopLatency takes its end time after the stack has unwound.
            const auto expectStop = [](const std::function<void()>& run) {
                try {
                    run();
                } catch (const RunStopped&) {
                    return;
                }
                throw Error("the engine was not stopped");
            };
            engineAttributeStop = std::max(
                engineAttributeStop,
                StopLatency([&stop] { stop.Request(); },
                            [&] {
                                // A fresh copy, so the next round starts from the bare paths
                                // whatever the engine did to its entries.
                                std::vector<std::string> entries = large;
                                expectStop([&] { AttributeEntries(entries, 0, {}, {}, &stop); });
                            },
                            into));
            WaitForBackgroundWork();
            // The same RunStop serves both engines. Without the reset the comparison would start
            // with the attribute run's request still set.
            stop.Reset();
            ComparisonProgress progress;
            progress.stop = &stop;
            engineCompareStop = std::max(
                engineCompareStop,
                StopLatency([&stop] { stop.Request(); },
                            [&] {
                                // Thrown away afterwards; only the time to stop counts here.
                                SortedStringList duplicates;
                                expectStop([&] {
                                    RunComparison(largeSorted, ComparisonSettings{}, LoadPicture,
                                                  DecodeOptions{}, progress, duplicates);
                                });
                            },
                            into));
            WaitForBackgroundWork();
        }

        PrintShare("attribute command on " + std::to_string(smallPaths.size()) +
                       " entries of a 64x48 picture",
                   engineSmall, windowSmall, static_cast<double>(smallPaths.size()), "entries/s");
        const auto printStop = [](const std::string& what, double seconds) {
            // Seconds become milliseconds for display only: 0.0834 shows as 83.4 ms and passes the
            // limit of 0.1 s.
            PrintRow("window", "stop during 32000x32000 decodes, " + what,
                     Fixed(seconds * 1000, 1) + " ms", "<= 100 ms", Verdict(seconds <= 0.1));
        };
        printStop("attribute command, stop button", windowAttributeStop);
        printStop("comparison run, stop button", windowCompareStop);
        printStop("attribute engine, as velmora-cli", engineAttributeStop);
        printStop("comparison engine, as velmora-cli", engineCompareStop);
        // A missed limit does not change this value. The exit code 1 comes from an exception, such
        // as an empty corpus or lists that differ.
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "velmora-bench-window: " << error.what() << '\n';
        return 1;
    }
}
