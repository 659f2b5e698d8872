// The scale of the list in the main window: a list file of a million
// attributed entries opened, sorted, scrolled to its end and saved; the
// comparison run's walk over a million entries whose keys never share a
// window; and the folder scan's search over a large folder. Each stage runs
// in a process of its own, so that its peak memory is its own.
//
//   velmora-bench-list --stage open --list scale-attributed.txt
//   velmora-bench-list --stage walk --list scale-walk.txt
//   velmora-bench-list --stage scan [--files N]
//
// The walk is timed in the window (the comparison command, with its row
// selection and status texts) and, for reference, in the engine alone.

#include <QAbstractItemView>
#include <QAction>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "BenchSupport.h"
#include "BenchWindow.h"
#include "compare/ComparisonRun.h"
#include "filelist/FolderScan.h"
#include "util/Error.h"
#include "util/FileDir.h"
#include "util/TextHelpers.h"
#include "util/TextOrder.h"

using namespace velmora;
using namespace velmora::bench;

namespace {

constexpr double kSecondsTarget = 10.0;  // "seconds, not minutes"

std::uint64_t MemoryLimit(std::uint64_t fileBytes) {
    return 4 * fileBytes + (std::uint64_t{200} << 20);
}

std::string SecondsFigure(double seconds) {
    return Fixed(seconds, 2) + " s";
}

std::string Entries(std::size_t count) {
    return GroupThousands(static_cast<std::int64_t>(count));
}

void PrintPeak(const std::string& stage, std::uint64_t fileBytes) {
    const std::uint64_t peak = PeakMemoryBytes();
    const std::uint64_t limit = MemoryLimit(fileBytes);
    PrintRow("list", "peak memory, " + stage + " (file " + Megabytes(fileBytes) + ")",
             Megabytes(peak), "< " + Megabytes(limit), Verdict(peak < limit));
}

void OpenSortScroll(BenchWindow& bench, const std::string& list) {
    TFMain& window = bench.Main();
    FileListModel& items = window.FileList->Items();

    Stopwatch watch;
    window.LoadListFile(list);
    bench.Settle();
    const double open = watch.Seconds();
    bench.ExpectNoMessages("opening the list");
    if (!window.MESortOfGraphAttribute->isEnabled())
        throw Error("the list did not open as attributed");
    const std::size_t count = items.Count();
    PrintRow("list", "open " + Entries(count) + " attributed entries", SecondsFigure(open),
             "< " + Fixed(kSecondsTarget, 0) + " s", Verdict(open < kSecondsTarget));

    watch.Restart();
    window.MESortOfGraphAttributeClick();
    bench.Settle();
    const double sort = watch.Seconds();
    bench.ExpectNoMessages("sorting");
    if (!std::is_sorted(items.Lines().begin(), items.Lines().end(), ListTextLess()))
        throw Error("the sorted list is out of order");
    PrintRow("list", "sort " + Entries(count) + " entries", SecondsFigure(sort),
             "< " + Fixed(kSecondsTarget, 0) + " s", Verdict(sort < kSecondsTarget));

    // Scrolled as a user drags the scroll bar to its end, then painted.
    watch.Restart();
    window.FileList->verticalScrollBar()->setValue(window.FileList->verticalScrollBar()->maximum());
    bench.Settle();
    window.FileList->viewport()->repaint();
    const double scroll = watch.Seconds();
    const QModelIndex bottom =
        window.FileList->indexAt(QPoint(2, window.FileList->viewport()->height() - 2));
    const QModelIndex lastShown =
        bottom.isValid() ? bottom : window.FileList->indexAt(QPoint(2, 2));
    if (!lastShown.isValid() || static_cast<std::size_t>(lastShown.row()) + 50 < count)
        throw Error("the view did not reach the end of the list");

    PrintRow("list", "scroll to the end and paint", SecondsFigure(scroll));

    // Saved through the command, as the user's "保存" writes it.
    const std::string saved = bench.TemporaryFolder() + "/saved.txt";
    watch.Restart();
    window.SaveListFile(saved);
    const double save = watch.Seconds();
    bench.ExpectNoMessages("saving the list");
    if (FileSizeOf(saved) != FileSizeOf(list) - 5)  // "Setting=Attribute" became "Setting=Sort"
        throw Error("the saved list differs in size from the one opened");
    PrintRow("list", "save " + Entries(count) + " sorted entries", SecondsFigure(save));
    PrintPeak("open, sort, scroll, save", static_cast<std::uint64_t>(FileSizeOf(list)));
}

// The folder scan's search over a folder of `count` files, four in five of
// them JPEG names in mixed letter case.
void Scan(BenchWindow& bench, std::size_t count) {
    const std::string folder = bench.TemporaryFolder() + "/scan/";
    std::filesystem::create_directories(folder);
    const char* extensions[] = {".jpg", ".JPG", ".jpeg", ".png", ".Jpg"};
    for (std::size_t i = 0; i < count; ++i) {
        const std::string path =
            folder + "IMG_" + std::to_string(i * 7919 % count) + extensions[i % 5];
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr || std::fclose(file) != 0) throw Error("cannot create " + path);
    }
    Stopwatch watch;
    const FolderScanResult found = FindJpegFiles(folder);
    const double seconds = watch.Seconds();
    if (found.entries.size() != count - count / 5) throw Error("the scan missed files");
    PrintRow("list", "folder scan of " + Entries(count) + " files", SecondsFigure(seconds),
             "< " + Fixed(kSecondsTarget, 0) + " s", Verdict(seconds < kSecondsTarget));
}

// Keys that never share a window: nothing may be decoded.
void RefuseToDecode(const std::string& path, Bitmap&) {
    throw Error("the walk asked to decode " + path);
}

void Walk(BenchWindow& bench, const std::string& list) {
    TFMain& window = bench.Main();
    window.LoadListFile(list);
    bench.Settle();
    bench.ExpectNoMessages("opening the list");
    if (!window.MRDiffCheck->isEnabled()) throw Error("the list did not open as sorted");
    const std::vector<std::string>& entries = window.FileList->Items().Lines();

    Stopwatch watch;
    SortedStringList duplicates;
    RunComparison(entries,
                  ComparisonSettings{window.Settings.sameColor, window.Settings.sameWindow, window.Settings.diffColorVol},
                  RefuseToDecode, DecodeOptions{}, ComparisonProgress{}, duplicates);
    const double engine = watch.Seconds();

    watch.Restart();
    window.MRDiffCheckClick();
    bench.Settle();
    const double inWindow = watch.Seconds();
    bench.ExpectNoMessages("the comparison run");
    if (!window.DuplicateList.Empty() || !duplicates.Empty())
        throw Error("the walk found duplicates among keys that share no window");

    PrintRow("list", "comparison walk over " + Entries(entries.size()) + ", engine alone",
             SecondsFigure(engine));
    PrintRow("list", "comparison walk over " + Entries(entries.size()) + ", in the window",
             SecondsFigure(inWindow), "< " + Fixed(kSecondsTarget, 0) + " s",
             Verdict(inWindow < kSecondsTarget));
    PrintPeak("open and walk", static_cast<std::uint64_t>(FileSizeOf(list)));
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options(argc, argv);
        const std::string stage = options.Text("stage");
        const std::string list = options.Text("list");
        if (stage == "scan") {
            BenchWindow bench(argc, argv);
            Scan(bench, static_cast<std::size_t>(options.Number("files", 50000)));
            return 0;
        }
        if (list.empty() || (stage != "open" && stage != "walk")) {
            std::cerr << "usage: velmora-bench-list --stage open|walk --list FILE\n"
                         "       velmora-bench-list --stage scan [--files N]\n";
            return 2;
        }
        BenchWindow bench(argc, argv);
        if (stage == "open") {
            OpenSortScroll(bench, list);
        } else {
            Walk(bench, list);
        }
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "velmora-bench-list: " << error.what() << '\n';
        return 1;
    }
}
