// Draws the overview of all pairs, or the comparison window with its
// difference view, and saves it as a PNG for the user guide.
// Usage: overview_shot overview OUT.png WIDTH HEIGHT RECORD...
//        overview_shot difference OUT.png WIDTH HEIGHT RECORD
#include <QApplication>
#include <QPixmap>
#include <QTableView>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "viewer/CompareWindow.h"
#include "viewer/OverviewWindow.h"
#include "widgets/UiFont.h"

namespace {

bool Save(QWidget& window, const char* path) {
    if (window.grab().save(QString::fromLocal8Bit(path), "PNG")) return true;
    std::fprintf(stderr, "cannot write %s\n", path);
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s overview|difference OUT.png WIDTH HEIGHT RECORD...\n",
                     argv[0]);
        return 2;
    }
    QApplication::setFont(velmora::UiFont());
    const std::string mode = argv[1];
    std::vector<std::string> records(argv + 5, argv + argc);
    const int width = std::atoi(argv[3]);
    const int height = std::atoi(argv[4]);

    if (mode == "overview") {
        velmora::TFPairOverview window;
        window.SetRecords(records);
        window.resize(width, height);
        window.show();
        QCoreApplication::processEvents();
        // The second row chosen, with the one below it: as the user picks rows.
        window.List->selectRow(1);
        window.List->setFocus();
        window.Thumbnails().WaitUntilIdle();
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
        return Save(window, argv[2]) ? 0 : 1;
    }
    velmora::TFViewGraph window;
    window.SetRecords(records);
    window.resize(width, height);
    window.show();
    QCoreApplication::processEvents();
    window.CBFileListChange();
    while (window.Drawing()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    window.SetDifferenceView(true);
    while (window.Drawing()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QCoreApplication::processEvents();
    return Save(window, argv[2]) ? 0 : 1;
}
