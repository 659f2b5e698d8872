// The overview of all pairs over 5,000 records of 3000 x 2000 photos in a
// 1600 x 1000 window: how long it takes to open, until the thumbnails of the
// rows on screen are drawn, and the longest frame of the GUI thread while it
// scrolls through the list as the thumbnails load. Runs headless unless a
// platform is chosen.
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "util/CommaText.h"
#include "viewer/OverviewWindow.h"

namespace {

double Milliseconds(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// True when every row on screen has both thumbnails (or a failed decode).
bool VisibleThumbnailsReady(velmora::TFPairOverview& window) {
    QTableView* list = window.List;
    const int first = std::max(0, list->rowAt(0));
    int last = list->rowAt(list->viewport()->height() - 1);
    if (last < 0) last = window.Model()->rowCount() - 1;
    for (int row = first; row <= last; ++row) {
        for (const velmora::OverviewSide side :
             {velmora::OverviewSide::kKept, velmora::OverviewSide::kRemoved}) {
            const velmora::ThumbnailState state = window.Thumbnails().Get(
                window.Overview().File(static_cast<std::size_t>(row), side));
            if (!state.known) return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    using namespace velmora;
    bench::Options options(argc, argv);
    const int pairs = static_cast<int>(options.Number("pairs", 5000));
    const int fileCount = static_cast<int>(options.Number("files", 4000));

    // Eight photos, copied byte for byte: a thumbnail costs the same decode either way.
    test::TempDir dir;
    std::vector<std::vector<std::uint8_t>> photos;
    test::JpegOptions jpeg;
    jpeg.width = 3000;
    jpeg.height = 2000;
    for (int i = 0; i < 8; ++i) {
        jpeg.pixel = test::PhotoPattern(static_cast<std::uint32_t>(21 + i));
        jpeg.quality = 85 + i;
        photos.push_back(test::EncodeJpeg(jpeg));
    }
    std::vector<std::string> files;
    for (int i = 0; i < fileCount; ++i) {
        const std::string folder = dir.File("folder" + std::to_string(i % 20));
        std::filesystem::create_directories(folder);
        files.push_back(folder + "/photo" + std::to_string(i) + ".jpg");
        test::WriteFile(files.back(), photos[static_cast<std::size_t>(i) % photos.size()]);
    }
    std::vector<std::string> records;
    for (int i = 0; i < pairs; ++i) {
        records.push_back(
            MakeCommaRecord(files[static_cast<std::size_t>(i % fileCount)],
                            files[static_cast<std::size_t>((i * 7 + 1) % fileCount)]));
    }

    TFPairOverview window;
    window.resize(1600, 1000);
    QElapsedTimer timer;
    timer.start();
    window.SetRecords(records);
    window.show();
    QCoreApplication::processEvents();
    window.List->viewport()->repaint();
    const double opened = Milliseconds(timer);
    while (!VisibleThumbnailsReady(window)) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    QCoreApplication::processEvents();
    window.List->viewport()->repaint();
    const double firstThumbnails = Milliseconds(timer);

    // Scrolls a third of a screen per frame, each frame handling what came
    // in and painting, while the thumbnails of the new rows load; then the
    // same way back over rows whose thumbnails are held.
    QScrollBar* scroll = window.List->verticalScrollBar();
    const int step = window.List->viewport()->height() / 3;
    const auto scrollFrames = [&](int direction, bool waitForFrames) {
        std::vector<double> frames;
        for (int frame = 0; frame < 300; ++frame) {
            const int before = scroll->value();
            QElapsedTimer one;
            one.start();
            scroll->setValue(before + direction * step);
            QCoreApplication::processEvents();
            window.List->viewport()->repaint();
            frames.push_back(Milliseconds(one));
            // The rest of a 60 Hz frame: the events that arrive meanwhile count too.
            while (waitForFrames && one.nsecsElapsed() < 16'000'000) {
                QElapsedTimer events;
                events.start();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
                frames.back() = std::max(frames.back(), Milliseconds(events));
            }
            if (scroll->value() == before) break;
        }
        std::sort(frames.begin(), frames.end());
        return frames;
    };
    const std::vector<double> loading = scrollFrames(1, true);
    const std::uint64_t decodes = window.Thumbnails().Decodes();
    const std::vector<double> held = scrollFrames(-1, false);
    const auto longestOf = [](const std::vector<double>& f) { return f.empty() ? 0 : f.back(); };
    const auto medianOf = [](const std::vector<double>& f) {
        return f.empty() ? 0 : f[f.size() / 2];
    };
    const double longest = longestOf(loading);

    std::printf(
        "overview of %d pairs over %d files of 3000 x 2000, window 1600 x 1000, %u cores, "
        "%d thumbnail workers\n",
        pairs, fileCount, std::thread::hardware_concurrency(), window.Thumbnails().Workers());
    bench::PrintRow("overview", "opens (records set, first paint)",
                    bench::Fixed(opened / 1000, 3) + " s", "<= 0.3 s",
                    bench::Verdict(opened <= 300));
    bench::PrintRow("overview", "thumbnails of the first screen drawn",
                    bench::Fixed(firstThumbnails / 1000, 3) + " s", "<= 1 s",
                    bench::Verdict(firstThumbnails <= 1000));
    bench::PrintRow(
        "overview",
        "scrolling while thumbnails load, longest GUI frame of " + std::to_string(loading.size()),
        bench::Fixed(longest, 1) + " ms", "<= 50 ms", bench::Verdict(longest <= 50));
    bench::PrintRow("overview", "scrolling while thumbnails load, median GUI frame",
                    bench::Fixed(medianOf(loading), 1) + " ms");
    bench::PrintRow(
        "overview", "scrolling back over held thumbnails, longest / median frame",
        bench::Fixed(longestOf(held), 1) + " / " + bench::Fixed(medianOf(held), 1) + " ms");
    bench::PrintRow("overview", "thumbnails decoded", std::to_string(decodes));
    return 0;
}
