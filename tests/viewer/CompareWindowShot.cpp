// Draws the comparison window on the given records and saves it as a PNG, for
// the user guide. Usage: compare_window_shot [--scaled] OUT.png WIDTH HEIGHT
// RECORD... (--scaled: as with FindScaledCopies on).
#include <QApplication>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "viewer/CompareWindow.h"
#include "widgets/UiFont.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const bool scaled = argc > 1 && std::string(argv[1]) == "--scaled";
    // The arguments after the flag (QApplication keeps argc and argv).
    const int count = argc - (scaled ? 1 : 0);
    char** args = argv + (scaled ? 1 : 0);
    if (count < 5) {
        std::fprintf(stderr, "usage: %s [--scaled] OUT.png WIDTH HEIGHT RECORD...\n", argv[0]);
        return 2;
    }
    QApplication::setFont(velmora::UiFont());

    std::vector<std::string> records(args + 4, args + count);
    velmora::TFViewGraph window;
    window.SetScaledCopies(scaled);
    window.SetRecords(records);
    window.resize(std::atoi(args[2]), std::atoi(args[3]));
    window.show();
    QCoreApplication::processEvents();
    window.CBFileListChange();
    // The pictures are decoded on workers; the window draws them as they come.
    while (window.Drawing()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QCoreApplication::processEvents();

    if (!window.grab().save(QString::fromLocal8Bit(args[1]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", args[1]);
        return 1;
    }
    return 0;
}
