// How the comparison window shows pairs of 24-megapixel photos in a maximised
// 1920 x 1080 window: the first pair, decoded on the workers while the window
// waits, and the next pair after Enter, decoded ahead while the first was
// shown; against decoding both at full size. Then the difference view turned
// on and the 1:1 view started by a double click on the first pair, both made
// on the window's workers, against the same work on the calling thread. For
// each, the time the GUI thread spends in the command itself and the time
// until the window has drawn it.
// Runs headless unless a platform is chosen.
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "signature/JpegDecoder.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "util/CommaText.h"
#include "util/FileDir.h"
#include "util/TextHelpers.h"
#include "viewer/CompareWindow.h"
#include "viewer/PairDifference.h"

namespace {

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Milliseconds(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Lets the window draw until nothing it shows waits for a decode.
void WaitUntilDrawn(const velmora::TFViewGraph& window) {
    while (window.Drawing()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    using namespace velmora;

    test::TempDir dir;
    std::vector<std::string> files;
    test::JpegOptions options;
    options.width = 6000;
    options.height = 4000;
    for (int i = 0; i < 4; ++i) {
        files.push_back(dir.File("photo" + std::to_string(i) + ".jpg"));
        options.quality = i % 2 == 0 ? 92 : 80;
        options.pixel = test::PhotoPattern(11 + i / 2);
        test::WriteJpeg(files.back(), options);
    }
    const std::vector<std::string> records = {MakeCommaRecord(files[0], files[1]),
                                              MakeCommaRecord(files[2], files[3])};

    TFViewGraph window;
    window.resize(1920, 1050);
    window.show();
    QCoreApplication::processEvents();

    constexpr int kRuns = 7;
    std::vector<double> firstCommand, firstDrawn, nextCommand, nextDrawn;
    std::uint64_t nextDecodes = 0;
    for (int run = 0; run < kRuns; ++run) {
        window.SetRecords(records);  // lets every picture go
        QElapsedTimer timer;
        timer.start();
        window.CBFileListChange();
        firstCommand.push_back(Milliseconds(timer));
        WaitUntilDrawn(window);
        firstDrawn.push_back(Milliseconds(timer));

        // The user looks at the first pair while the next one is decoded.
        window.Browser().WaitUntilIdle();
        QCoreApplication::processEvents();
        const std::uint64_t decodes = window.Browser().Decodes();
        const QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        timer.restart();
        window.CBFileListKeyDown(enter);
        nextCommand.push_back(Milliseconds(timer));
        WaitUntilDrawn(window);
        nextDrawn.push_back(Milliseconds(timer));
        nextDecodes += window.Browser().Decodes() - decodes;
        window.Browser().WaitUntilIdle();
    }

    std::vector<double> differenceCommand, differenceDrawn, zoomCommand, zoomDrawn;
    for (int run = 0; run < kRuns; ++run) {
        window.SetRecords(records);
        window.CBFileListChange();
        WaitUntilDrawn(window);
        window.Browser().WaitUntilIdle();
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        window.SetDifferenceView(true);
        differenceCommand.push_back(Milliseconds(timer));
        WaitUntilDrawn(window);
        differenceDrawn.push_back(Milliseconds(timer));

        // The middle of the left pane lies on its picture, which fills the pane's width.
        const QPointF middle(window.ILeft->width() / 2, window.ILeft->height() / 2);
        QMouseEvent click(QEvent::MouseButtonDblClick, middle, window.ILeft->mapToGlobal(middle),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        timer.restart();
        QCoreApplication::sendEvent(window.ILeft, &click);
        zoomCommand.push_back(Milliseconds(timer));
        WaitUntilDrawn(window);
        zoomDrawn.push_back(Milliseconds(timer));
        if (!window.Zoomed()) {
            std::fprintf(stderr, "the double click started no 1:1 view\n");
            return 1;
        }
        QCoreApplication::sendEvent(window.ILeft, &click);  // back to the fitted pair
        window.SetDifferenceView(false);
        WaitUntilDrawn(window);
    }

    std::vector<double> measured;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        MeasurePairDifference(files[0], files[1], 20, 10);
        measured.push_back(Milliseconds(timer));
    }

    std::vector<double> full;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        for (const std::string& file : {files[0], files[1]}) {
            Bitmap bitmap;
            LoadFullPicture(file, bitmap);
        }
        full.push_back(Milliseconds(timer));
    }

    std::printf("pairs of 6000 x 4000 photos (%s and %s bytes), panes %d x %d, %u cores\n",
                GroupThousands(FileSizeOf(files[0])).c_str(),
                GroupThousands(FileSizeOf(files[1])).c_str(), window.ILeft->width(),
                window.ILeft->height(), std::thread::hardware_concurrency());
    std::printf("  first pair:  GUI thread in the command %8.1f ms, both drawn after %8.1f ms\n",
                Median(firstCommand), Median(firstDrawn));
    std::printf("  Enter, next pair decoded ahead:\n");
    std::printf("               GUI thread in the command %8.1f ms, both drawn after %8.1f ms\n",
                Median(nextCommand), Median(nextDrawn));
    std::printf("               decodes started by Enter: %llu (medians of %d)\n",
                static_cast<unsigned long long>(nextDecodes), kRuns);
    std::printf("  two full decodes alone, no drawing:     %8.1f ms (median of 3)\n", Median(full));
    std::printf("  difference view turned on:\n");
    std::printf("               GUI thread in the command %8.1f ms, drawn after %8.1f ms\n",
                Median(differenceCommand), Median(differenceDrawn));
    std::printf("  the measure alone, on the calling thread: %6.1f ms (median of 3)\n",
                Median(measured));
    std::printf("  1:1 view by a double click:\n");
    std::printf("               GUI thread in the command %8.1f ms, drawn after %8.1f ms\n",
                Median(zoomCommand), Median(zoomDrawn));
    return 0;
}
