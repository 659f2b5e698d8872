// Qt's own texts in Japanese: the real boxes and dialogs of the program,
// shown without test hooks and read while they are up.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <filesystem>
#include <functional>
#include <memory>

#include "app/MainWindow.h"
#include "app/QtTranslations.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "support/TrashTestSupport.h"
#include "util/CommaText.h"
#include "util/FileDir.h"
#include "widgets/Dialogs.h"

namespace velmora {
namespace {

// Two test classes share one QApplication. The first checks that a folder without a usable
// catalogue is refused and leaves Qt's English button text, and the second installs the Japanese
// catalogue once and reads the program's message box and file dialog. A menu command blocks while
// its dialog is up, so AnswerModal polls by timer from inside that wait, lets a callback copy the
// texts and close the dialog, and the checks follow once the command has returned. main runs the
// classes in this order because an installed translator would change the text that the first class
// reads.
QString TranslationFile() {
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_ja.qm");
}

// Runs `command`, which shows a modal dialog of type T, and hands the dialog
// to `answer` once it is up; `answer` must close it. False when none showed.
template <typename T>
bool AnswerModal(const std::function<void()>& command, const std::function<void(T*)>& answer) {
    // The timer's lambda refers to these locals. That holds because poll is destroyed when the
    // function ends, and its connection goes with it.
    bool shown = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // There is no modal widget until the dialog is up, and one of another type fails the cast.
        // In both cases the next tick tries again.
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // Stopped before the answer runs, since an answer may itself run the event loop, as
            // the folder test's qWait does, and another tick would then answer the same dialog
            // twice.
            poll.stop();
            shown = true;
            answer(dialog);
        }
    });
    poll.start();
    // Blocks for as long as the dialog is open, with the timer ticking in the dialog's own loop. A
    // command that shows nothing comes back before any tick, and `shown` stays false.
    command();
    poll.stop();
    return shown;
}

// The texts keep whatever mnemonic marks the buttons carry, so callers look for a word within
// them, not for equality.
QStringList ButtonTexts(const QList<QAbstractButton*>& buttons) {
    QStringList texts;
    for (const QAbstractButton* button : buttons) texts << button->text();
    return texts;
}

}  // namespace

// Runs first, before any translator is installed.
class MissingQtTranslationsTest : public QObject {
    Q_OBJECT

  private slots:
    void missingFileLeavesQtsEnglishTexts() {
        test::TempDir empty;
        QVERIFY(!InstallQtTranslations(qApp, QString::fromStdString(empty.Path())));
        // A file of the right name is not enough: content that is no catalogue must be refused
        // just like the missing file before it.
        test::WriteFile(empty.File("qtbase_ja.qm"), std::string("not a translation"));
        QVERIFY(!InstallQtTranslations(qApp, QString::fromStdString(empty.Path())));
        // The program's own file is looked for by its full name alone.
        test::WriteFile(empty.File("velmora_qt"), std::string("not a translation"));
        QVERIFY(!InstallOwnQtTexts(qApp, QString::fromStdString(empty.Path())));
        QVERIFY(!InstallOwnQtTexts(qApp, QString()));
        // Created after the refused installs, because a standard button gets its text when it is
        // made.
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(box.button(QMessageBox::Yes)->text(), QStringLiteral("&Yes"));
    }
};

class QtTranslationsTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        // A skip in init passes over the test about to run without counting it as a failure, so a
        // machine without the catalogue still gets a passing run.
        if (!QFile::exists(TranslationFile())) {
            QSKIP(qPrintable(TranslationFile() +
                             " is missing (Debian package qt6-translations-l10n)"));
        }
        // QtTest calls init before each test and each data row on the same object. The flag makes
        // the later calls reuse the first translator instead of stacking another.
        if (!installed_) installed_ = InstallQtTranslations(qApp);
        QVERIFY(installed_);
        // The folder comes first because the data home and the window both take paths inside it,
        // and the data home is set before the window is built.
        dir_ = std::make_unique<test::TempDir>();
        dataHome_ = std::make_unique<test::ScopedDataHome>(dir_->File("data"));
        window_ = std::make_unique<TFMain>(dir_->File("velmora"));
        // With hooks in place there might be no real dialog for AnswerModal to find.
        SetDialogHooks(nullptr);
    }
    // Undoes init in reverse, so the folder outlasts what uses it. Resetting an empty pointer does
    // nothing, so this also holds when init stopped early.
    void cleanup() {
        window_.reset();
        dataHome_.reset();
        dir_.reset();
    }

    void deleteConfirmationAnswersInJapanese() {
        std::filesystem::create_directories(dir_->File("p"));
        test::WriteJpeg(dir_->File("p/a.jpg"), {});
        test::WriteJpeg(dir_->File("p/b.jpg"), {});
        window_->DuplicateList.Add(MakeCommaRecord(dir_->File("p/a.jpg"), dir_->File("p/b.jpg")));
        window_->MRunClick();
        // Triggering a disabled action does nothing, so this check tells a command that was never
        // enabled from one that showed no box.
        QVERIFY(window_->Action(MenuCommand::MRDeleteFile)->isEnabled());

        QString text;
        QStringList buttons;
        const bool shown = AnswerModal<QMessageBox>(
            [&] { window_->Action(MenuCommand::MRDeleteFile)->trigger(); },
            [&](QMessageBox* box) {
                // The texts are copied while the box exists and checked later: a failing QVERIFY
                // in here would leave just the lambda, with the box still open and the command
                // waiting.
                text = box->text();
                buttons = ButtonTexts(box->buttons());
                QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
            });
        QVERIFY(shown);
        QVERIFY2(text.contains(QStringLiteral("ごみ箱に移動しますか?")), qPrintable(text));
        QCOMPARE(buttons.size(), 2);
        // filter keeps the entries containing the word, so a size of 1 means one button says it,
        // whatever else its text holds.
        QVERIFY2(buttons.filter(QStringLiteral("はい")).size() == 1, qPrintable(buttons.join('|')));
        QVERIFY2(buttons.filter(QStringLiteral("いいえ")).size() == 1,
                 qPrintable(buttons.join('|')));
        // いいえ keeps the file.
        QVERIFY(PathTaken(dir_->File("p/b.jpg")));
    }

    void openDialogSpeaksJapanese_data() {
        // The first column is the object name of a child of Qt's file dialog. Both button rows
        // read the same box, and each looks for its own word in the joined texts.
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("expected");
        // Qt's Japanese catalogue says アドレス for "Look in:".
        QTest::newRow("look in") << "lookInLabel" << QStringLiteral("アドレス");
        QTest::newRow("file name") << "fileNameLabel" << QStringLiteral("ファイル名");
        QTest::newRow("file type") << "fileTypeLabel" << QStringLiteral("ファイルの種類");
        QTest::newRow("open button") << "buttonBox" << QStringLiteral("開く");
        QTest::newRow("cancel button") << "buttonBox" << QStringLiteral("キャンセル");
    }
    void openDialogSpeaksJapanese() {
        QFETCH(QString, widget);
        QFETCH(QString, expected);
        QString shownText;
        const bool shown = AnswerModal<QFileDialog>(
            [&] { window_->Action(MenuCommand::MFOpen)->trigger(); },
            [&](QFileDialog* dialog) {
                // These names belong to Qt's own widget dialog. If neither lookup finds the child,
                // shownText stays empty and the check on the expected word fails.
                if (auto* label = dialog->findChild<QLabel*>(widget)) {
                    shownText = label->text();
                } else if (auto* box = dialog->findChild<QDialogButtonBox*>(widget)) {
                    shownText = ButtonTexts(box->buttons()).join('|');
                }
                dialog->reject();
            });
        QVERIFY(shown);
        QVERIFY2(shownText.contains(expected), qPrintable(widget + ": " + shownText));
    }

    // Texts qtbase_ja lacks come from the program's own file: the file
    // dialog's type column says フォルダ for a folder, as the dialog shows it.
    void fileDialogTypesInJapanese_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("disambiguation");
        QTest::addColumn<QString>("expected");
        QTest::newRow("folder") << "Folder"
                                << "All other platforms" << QStringLiteral("フォルダ");
        QTest::newRow("drive") << "Drive"
                               << "" << QStringLiteral("ドライブ");
        QTest::newRow("shortcut") << "Shortcut"
                                  << "All other platforms" << QStringLiteral("ショートカット");
        QTest::newRow("unknown") << "Unknown"
                                 << "" << QStringLiteral("不明");
    }
    void fileDialogTypesInJapanese() {
        QFETCH(QString, source);
        QFETCH(QString, disambiguation);
        QFETCH(QString, expected);
        // translate takes plain char pointers, so the byte arrays are named to keep their data
        // alive through the call.
        const QByteArray sourceBytes = source.toUtf8();
        const QByteArray disambiguationBytes = disambiguation.toUtf8();
        // translate hands back the source text when no translator knows it, so a missing entry
        // shows up as "Folder" against フォルダ. An empty column is passed as null, meaning no
        // disambiguation.
        QCOMPARE(QCoreApplication::translate(
                     "QAbstractFileIconProvider", sourceBytes.constData(),
                     disambiguation.isEmpty() ? nullptr : disambiguationBytes.constData()),
                 expected);
    }
    void openDialogNamesAFolderFolder() {
        std::filesystem::create_directories(dir_->File("pictures/旅行"));
        window_->Settings.openFolder = dir_->File("pictures");
        QString type;
        const bool shown = AnswerModal<QFileDialog>(
            [&] { window_->Action(MenuCommand::MFOpen)->trigger(); },
            [&](QFileDialog* dialog) {
                // Set outright, so that the dialog's model loads this folder whatever the command
                // started with.
                dialog->setDirectory(QString::fromStdString(dir_->File("pictures")));
                auto* model = dialog->findChild<QFileSystemModel*>();
                if (model != nullptr) {
                    // Column 2 is the type column of QFileSystemModel, after name and size.
                    const QModelIndex folder =
                        model->index(QString::fromStdString(dir_->File("pictures/旅行")), 2);
                    // The model fills in from a worker thread.
                    QElapsedTimer waited;
                    waited.start();
                    // qWait keeps the event loop running, which the worker's results need to reach
                    // the model; a plain sleep would hold them back. After 5 seconds the type is
                    // taken as it is, and an empty one fails the comparison below.
                    while (model->data(folder).toString().isEmpty() && waited.elapsed() < 5000) {
                        QTest::qWait(20);
                    }
                    type = model->data(folder).toString();
                }
                dialog->reject();
            });
        QVERIFY(shown);
        QCOMPARE(type, QStringLiteral("フォルダ"));
    }

  private:
    // Outlives the single test, unlike the three members below, which init renews each time.
    bool installed_ = false;
    std::unique_ptr<test::TempDir> dir_;
    std::unique_ptr<test::ScopedDataHome> dataHome_;
    std::unique_ptr<TFMain> window_;
};

}  // namespace velmora

// Written out instead of using QTEST_MAIN, which serves one test class. The application must exist
// before either class runs, since both pass qApp on.
int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    velmora::MissingQtTranslationsTest missing;
    velmora::QtTranslationsTest present;
    // qExec returns the number of failed tests, so the sum is zero, and the exit code a success,
    // when both classes pass.
    int failed = QTest::qExec(&missing, argc, argv);
    failed += QTest::qExec(&present, argc, argv);
    return failed;
}
#include "QtTranslationsTest.moc"
