// Draws the comparison window on the given records and saves it as a PNG, for
// the user guide. Usage: compare_window_shot OUT.png WIDTH HEIGHT RECORD...
#include <QApplication>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "widgets/UiFont.h"
#include "viewer/CompareWindow.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s OUT.png WIDTH HEIGHT RECORD...\n", argv[0]);
        return 2;
    }
    QApplication::setFont(velmora::UiFont());

    std::vector<std::string> records(argv + 4, argv + argc);
    velmora::TFViewGraph window;
    window.SetRecords(records);
    window.resize(std::atoi(argv[2]), std::atoi(argv[3]));
    window.show();
    QCoreApplication::processEvents();
    window.CBFileListChange();
    // The pictures are decoded on workers; the window draws them as they come.
    while (window.Drawing()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QCoreApplication::processEvents();

    if (!window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
