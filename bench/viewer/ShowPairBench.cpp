// How long the comparison window takes to show a pair of 24-megapixel photos
// in a maximised 1920 x 1080 window, against decoding both at full size.
// Runs headless unless a platform is chosen.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "signature/JpegDecoder.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "util/CommaText.h"
#include "util/FileDir.h"
#include "util/TextHelpers.h"
#include "viewer/CompareWindow.h"

namespace {

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char* argv[]) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    using namespace velmora;

    test::TempDir dir;
    const std::string left = dir.File("left.jpg");
    const std::string right = dir.File("right.jpg");
    test::JpegOptions options;
    options.width = 6000;
    options.height = 4000;
    options.quality = 92;
    options.pixel = test::PhotoPattern(11);
    test::WriteJpeg(left, options);
    options.quality = 80;
    test::WriteJpeg(right, options);

    TFViewGraph window;
    window.SetRecords({MakeCommaRecord(left, right)});
    window.resize(1920, 1050);
    window.show();
    QCoreApplication::processEvents();

    constexpr int kRuns = 7;
    std::vector<double> shown;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        window.CBFileListChange();
        shown.push_back(timer.nsecsElapsed() / 1e6);
    }

    std::vector<double> full;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        for (const std::string& file : {left, right}) {
            Bitmap bitmap;
            LoadFullPicture(file, bitmap);
        }
        full.push_back(timer.nsecsElapsed() / 1e6);
    }

    std::printf("pair of 6000 x 4000 photos (%s and %s bytes), panes %d x %d\n",
                GroupThousands(FileSizeOf(left)).c_str(), GroupThousands(FileSizeOf(right)).c_str(),
                window.ILeft->width(), window.ILeft->height());
    std::printf("  shown by the window (reduced decode, smooth scaling): %8.1f ms (median of %d)\n",
                Median(shown), kRuns);
    std::printf("  two full decodes alone, no drawing:                  %8.1f ms (median of 3)\n",
                Median(full));
    return 0;
}
