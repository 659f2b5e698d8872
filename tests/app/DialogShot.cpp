// Draws the open dialog, the delete run's confirmation box, the undo dialog
// and the settings dialog's page 保護設定 with Qt's Japanese texts and saves
// each as a PNG, for the user guide.
// Usage: dialog_shot OPEN.png CONFIRM.png KEEP.jpg REMOVE.jpg
//            [UNDO.png DELETEFOLDER [PROTECT.png FOLDER...]]
// (the open dialog shows the current folder; the undo dialog offers a run
// that moves REMOVE.jpg into DELETEFOLDER, to be undone by the caller; the
// page lists the FOLDERs).
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>
#include <functional>

#include "app/MainWindow.h"
#include "app/QtTranslations.h"
#include "settings/SettingsDialog.h"
#include "util/CommaText.h"
#include "widgets/Dialogs.h"
#include "widgets/UiFont.h"

namespace {

// Runs `command`, saves the modal dialog it shows to `file` once its content
// has settled, and closes the dialog with `close`.
bool Shoot(const std::function<void()>& command, const char* file,
           const std::function<void(QDialog*)>& close,
           const std::function<void(QDialog*)>& prepare = {}) {
    bool saved = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        poll.stop();
        if (prepare) prepare(dialog);
        if (qobject_cast<QFileDialog*>(dialog) != nullptr) dialog->resize(720, 440);
        // The file dialog fills its list from a worker thread.
        QTimer::singleShot(800, dialog, [&, dialog] {
            saved = dialog->grab().save(QString::fromLocal8Bit(file), "PNG");
            close(dialog);
        });
    });
    poll.start();
    command();
    if (!saved) std::fprintf(stderr, "cannot write %s\n", file);
    return saved;
}

// Runs `command`, answering every message box it shows with its Yes button,
// or its default one: the delete run's confirmation and its closing report.
void AnswerYes(const std::function<void()>& command) {
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        QAbstractButton* yes = box->button(QMessageBox::Yes);
        if (yes == nullptr) yes = box->defaultButton();
        if (yes != nullptr) {
            yes->click();
        } else {
            box->accept();
        }
    });
    poll.start();
    command();
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc != 5 && argc < 7) {
        std::fprintf(stderr,
                     "usage: %s OPEN.png CONFIRM.png KEEP.jpg REMOVE.jpg "
                     "[UNDO.png DELETEFOLDER [PROTECT.png FOLDER...]]\n",
                     argv[0]);
        return 2;
    }
    QApplication::setApplicationName(QStringLiteral("velmora"));
    if (!velmora::InstallQtTranslations(&application)) {
        std::fprintf(stderr, "Qt's Japanese translations are missing (qt6-translations-l10n)\n");
        return 1;
    }
    velmora::SetApplicationTitle(QStringLiteral("Velmora"));
    QApplication::setFont(velmora::UiFont());

    velmora::TFMain window(std::string(argv[3]) + ".program");
    window.show();
    const bool open = Shoot([&] { window.Action(velmora::MenuCommand::MFOpen)->trigger(); },
                            argv[1], [](QDialog* dialog) { dialog->reject(); });

    window.DuplicateList.Add(velmora::MakeCommaRecord(argv[3], argv[4]));
    window.MRunClick();
    const bool confirm =
        Shoot([&] { window.Action(velmora::MenuCommand::MRDeleteFile)->trigger(); }, argv[2],
              [](QDialog* d) { static_cast<QMessageBox*>(d)->button(QMessageBox::No)->click(); });
    bool undo = true;
    if (argc >= 7) {
        window.Settings.deleteFolder = std::string(argv[6]) + "/";
        AnswerYes([&] { window.Action(velmora::MenuCommand::MRDeleteFile)->trigger(); });
        window.MRunClick();
        undo = Shoot([&] { window.Action(velmora::MenuCommand::MRUndoDelete)->trigger(); }, argv[5],
                     [](QDialog* dialog) { dialog->reject(); });
    }
    // After the delete run, which the protected folders would stop.
    bool protect = true;
    velmora::TFDiffSetting settingsDialog(&window);
    window.SetWindows(nullptr, &settingsDialog, nullptr);
    if (argc >= 9) {
        for (int i = 8; i < argc; ++i) window.Settings.protectedFolders.push_back(argv[i]);
        window.Settings.keepRule = static_cast<std::int32_t>(velmora::KeepRule::kOlder);
        protect = Shoot([&] { window.Action(velmora::MenuCommand::F1)->trigger(); }, argv[7],
                        [](QDialog* dialog) { dialog->reject(); },
                        [](QDialog* dialog) {
                            auto* settings = static_cast<velmora::TFDiffSetting*>(dialog);
                            settings->PCSetting->setCurrentWidget(settings->TSProtect);
                            settings->LBProtectedFolders->setCurrentRow(0);
                        });
    }
    return open && confirm && undo && protect ? 0 : 1;
}
