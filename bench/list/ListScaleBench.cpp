// The scale of the list in the main window: a list file of a million
// attributed entries opened, sorted, scrolled to its end and saved; the
// comparison run's walk over a million entries whose keys never share a
// window; the folder scan's search over a large folder, and over a folder
// tree with its subfolders. Each stage runs in a process of its own, so that
// its peak memory is its own.
//
//   velmora-bench-list --stage open --list scale-attributed.txt
//   velmora-bench-list --stage walk --list scale-walk.txt
//   velmora-bench-list --stage scan [--files N]
//   velmora-bench-list --stage tree [--files N] [--folders N] [--repeat N]
//
// The walk is timed in the window (the comparison command, with its row
// selection and status texts) and, for reference, in the engine alone.

#include <sched.h>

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
#include "filelist/FolderPicker.h"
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
    if (window.Work.Stage != ListStage::kAttributed)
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

// A photo library's shape: year folders holding event folders, `folders` in
// all, with `files` files spread over them, one name in a hundred a JPEG
// name; the rest stand for the raw files, sidecars and videos beside them.
// Returns the number of JPEG names.
std::size_t MakeFolderTree(const std::string& top, std::size_t files, std::size_t folders) {
    const std::size_t years = std::max<std::size_t>(1, folders / 50);
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < folders; ++i) {
        const std::size_t year = i % years;
        const std::string yearFolder = top + std::to_string(2000 + year) + "/";
        paths.push_back(i < years ? yearFolder : yearFolder + "event-" + std::to_string(i) + "/");
    }
    for (const std::string& path : paths) std::filesystem::create_directories(path);
    const char* jpegExtensions[] = {".jpg", ".JPG", ".jpeg"};
    const char* otherExtensions[] = {".CR2", ".xmp", ".mp4", ".png", ".txt"};
    std::size_t jpegs = 0;
    for (std::size_t i = 0; i < files; ++i) {
        const bool jpeg = i % 100 == 0;
        const std::string path = paths[i % paths.size()] + "IMG_" + std::to_string(i) +
                                 (jpeg ? jpegExtensions[(i / 100) % 3] : otherExtensions[i % 5]);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr || std::fclose(file) != 0) throw Error("cannot create " + path);
        jpegs += jpeg ? 1 : 0;
    }
    return jpegs;
}

// The subfolder scan over a folder tree, warm (the tree read once before),
// on one core: the engine alone, and the folder command in the window with
// its status texts.
void TreeScan(BenchWindow& bench, std::size_t files, std::size_t folders, int repeat) {
    constexpr double kTreeSecondsTarget = 1.0;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(static_cast<int>(sched_getcpu()), &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) throw Error("cannot bind to one core");

    const std::string top = bench.TemporaryFolder() + "/tree/";
    const std::size_t jpegs = MakeFolderTree(top, files, folders);
    FolderScanOptions options;
    options.subfolders = true;
    std::size_t foldersRead = 0;
    options.onFolder = [&foldersRead](const std::string&) { ++foldersRead; };
    ListedFiles warmUp;
    if (FindJpegFiles(top, warmUp, options).entries.size() != jpegs)
        throw Error("the tree scan missed files");
    if (foldersRead != folders + 1) throw Error("the tree scan missed folders");

    double engine = 1e9;
    double window = 1e9;
    double statEach = 1e9;
    TFMain& main = bench.Main();
    TFDirectory picker(&main);
    main.SetWindows(&picker, nullptr, nullptr);
    picker.SetFolder(top);
    main.Settings.scanSubfolders = true;
    for (int round = 0; round < repeat; ++round) {
        ListedFiles listed;
        Stopwatch watch;
        const FolderScanResult found = FindJpegFiles(top, listed, options);
        engine = std::min(engine, watch.Seconds());
        if (found.entries.size() != jpegs) throw Error("the tree scan missed files");

        // For reference: the same walk examining every entry, as a scan that
        // asks each file's kind of the file system would.
        watch.Restart();
        std::size_t examined = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
            examined += std::filesystem::status(entry.path()).type() !=
                        std::filesystem::file_type::not_found;
        }
        statEach = std::min(statEach, watch.Seconds());
        if (examined != files + folders) throw Error("the reference walk missed entries");

        main.MEClearListClick();
        bench.Settle();
        watch.Restart();
        main.ScanFolder();
        bench.Settle();
        window = std::min(window, watch.Seconds());
        bench.ExpectNoMessages("the folder command");
        if (main.Work.FileList.Count() != jpegs) throw Error("the window's scan missed files");
    }
    const std::string what = "folder tree scan of " + Entries(files) + " files in " +
                             Entries(folders) + " folders (" + Entries(jpegs) + " JPEG), 1 core";
    PrintRow("list", what + ", engine alone", SecondsFigure(engine),
             "<= " + Fixed(kTreeSecondsTarget, 0) + " s", Verdict(engine <= kTreeSecondsTarget));
    PrintRow("list", what + ", every entry examined (reference)", SecondsFigure(statEach));
    PrintRow("list", what + ", folder command", SecondsFigure(window),
             "<= " + Fixed(kTreeSecondsTarget, 0) + " s", Verdict(window <= kTreeSecondsTarget));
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
    if (window.Work.Stage != ListStage::kSorted) throw Error("the list did not open as sorted");
    const std::vector<std::string>& entries = window.FileList->Items().Lines();

    Stopwatch watch;
    SortedStringList duplicates;
    RunComparison(entries,
                  ComparisonSettings{window.Settings.sameColor, window.Settings.sameWindow,
                                     window.Settings.diffColorVol},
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
        if (stage == "tree") {
            BenchWindow bench(argc, argv);
            TreeScan(bench, static_cast<std::size_t>(options.Number("files", 100000)),
                     static_cast<std::size_t>(options.Number("folders", 2000)),
                     static_cast<int>(std::max(1L, options.Number("repeat", 3))));
            return 0;
        }
        if (list.empty() || (stage != "open" && stage != "walk")) {
            std::cerr << "usage: velmora-bench-list --stage open|walk --list FILE\n"
                         "       velmora-bench-list --stage scan [--files N]\n"
                         "       velmora-bench-list --stage tree [--files N] [--folders N] "
                         "[--repeat N]\n";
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
