// Draws the main window during a long attribute command, with the progress
// bar, the time left and the stop button in its status bar, and saves it as a
// PNG for the user guide; then stops the run with the stop button.
// Usage: run_progress_shot OUT.png PROGRAM PICTURE... (the settings file lies
// beside PROGRAM; the list holds the pictures over and over).
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "widgets/Dialogs.h"
#include "widgets/UiFont.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s OUT.png PROGRAM PICTURE...\n", argv[0]);
        return 2;
    }
    velmora::SetApplicationTitle(QStringLiteral("Velmora"));
    QApplication::setFont(velmora::UiFont());

    velmora::TFMain window(argv[2]);
    window.resize(640, 400);
    window.show();
    std::vector<std::string> entries;
    for (int round = 0; round < 400; ++round) {
        for (int i = 3; i < argc; ++i) entries.emplace_back(argv[i]);
    }
    window.FileList->Items().SetLines(entries);
    window.SetStatusText(0, QString::number(entries.size()) + QStringLiteral(" files"));
    window.SetCommandEnabledForTesting(velmora::MenuCommand::MEGraphicsAttribute, true);

    // The timer fires while the command handles its messages; by then the
    // rate so far gives the time left. The picture is taken from the screen:
    // the list, not redrawn during the run, shows there what it showed before.
    bool saved = false;
    QTimer::singleShot(3000, &window, [&] {
        saved = window.screen()
                    ->grabWindow(window.winId())
                    .save(QString::fromLocal8Bit(argv[1]), "PNG");
        window.BStop->click();
    });
    QTimer::singleShot(
        500, &window, [&] { window.Action(velmora::MenuCommand::MEGraphicsAttribute)->trigger(); });
    // Quits once the command has come back from its stop.
    QTimer quit;
    QObject::connect(&quit, &QTimer::timeout, [&] {
        if (saved && window.Menu(velmora::TopMenu::MEdit)->menuAction()->isEnabled())
            application.quit();
    });
    quit.start(100);
    application.exec();
    if (!saved) std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return saved ? 0 : 1;
}
