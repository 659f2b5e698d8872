// The comparison run through the main window's command against the engine
// alone, on one large window of pictures: the window's status texts and
// message handling must cost little of the engine's throughput.
#include <QAction>
#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "CompareCorpus.h"
#include "app/MainWindow.h"
#include "compare/ComparisonRun.h"
#include "signature/JpegDecoder.h"
#include "util/TextOrder.h"

namespace velmora::bench {
namespace {

// Starts from an empty duplicate list on each call, so rounds don't add to one another. The
// pictures are decoded inside the timed span.
double EngineSeconds(const std::vector<std::string>& entries, std::size_t* records) {
    SortedStringList duplicates;
    const double start = Now();
    RunComparison(
        entries, ComparisonSettings{},
        [](const std::string& path, Bitmap& bitmap) { LoadReducedPicture(path, bitmap); },
        DecodeOptions{}, ComparisonProgress{}, duplicates);
    *records = duplicates.Count();
    return Now() - start;
}

// Refills the file list before the clock starts, so loading the entries isn't charged to the
// command. The handler is called directly, and the time covers what it does before returning.
double WindowSeconds(TFMain& window, const std::vector<std::string>& entries,
                     std::size_t* records) {
    window.FileList->Items().SetSorted(true);
    window.FileList->Items().SetLines(entries);
    window.MRDiffCheck->setEnabled(true);
    const double start = Now();
    window.MRDiffCheckClick();
    const double seconds = Now() - start;
    *records = window.DuplicateList.Count();
    return seconds;
}

int Main(int argc, char** argv) {
    CorpusOptions options;
    if (!ParseCorpusOptions(argc, argv, &options)) return 2;
    const std::vector<std::string> entries = SortedEntries(PrepareCorpus(options));
    // Each unordered pair once: 200 pictures give 200 * 199 / 2 = 19900.
    const std::size_t pairs = entries.size() * (entries.size() - 1) / 2;

    // The program beside the corpus has no settings file: the defaults apply.
    TFMain window(options.folder + "/velmora");
    window.show();
    // Handles the events pending from show() now, so they don't fall into the first timed run.
    QApplication::processEvents();

    // Larger than any real run, so the first round replaces it.
    double engine = 1e9;
    double shown = 1e9;
    std::size_t engineRecords = 0;
    std::size_t windowRecords = 0;
    // Engine and window take turns, so a slow spell of the machine is less likely to hit just one
    // of them. The fastest time of each is kept, while the record counts are those of the last
    // round.
    for (int round = 0; round < 3; ++round) {
        engine = std::min(engine, EngineSeconds(entries, &engineRecords));
        shown = std::min(shown, WindowSeconds(window, entries, &windowRecords));
    }
    std::printf("%zu pictures, %zu pairs, best of 3 runs\n", entries.size(), pairs);
    std::printf("engine alone        %7.3f s  %9.0f pairs/s\n", engine, pairs / engine);
    std::printf("main window command %7.3f s  %9.0f pairs/s\n", shown, pairs / shown);
    // Both sides handle the same pairs, so the throughput ratio is the inverse ratio of times: 1.9
    // s against 2.0 s prints 0.95.
    std::printf("window keeps %.2f of the engine's throughput; records %s (%zu)\n", engine / shown,
                engineRecords == windowRecords ? "agree" : "DIFFER", windowRecords);
    // The exit status reflects only whether the record counts agree, not the speed; 2 is left for
    // bad options.
    return engineRecords == windowRecords ? 0 : 1;
}

}  // namespace
}  // namespace velmora::bench

int main(int argc, char** argv) {
    // Must be set before QApplication is constructed, which picks the platform plugin. A value
    // already in the environment wins, so the window can still be shown on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return velmora::bench::Main(argc, argv);
}
