/*
 * Drives the main window's folder scan and its open, save and clear commands on list files, then
 * checks the lists, captions, status panels, enabled commands and bytes on disk. Each test gets a
 * fresh window in a temporary program folder. It queues answers for the dialogs to come, triggers
 * a menu action, and reads back the recorded dialog requests and messages. Answers must be queued
 * before the action is triggered, because the dialog runs inside that call. Two recorder objects
 * watch the window from queued calls while a command is still working.
 */
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QtTest>

#include <QCheckBox>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <csignal>
#include <filesystem>
#include <memory>

#include "app/MainWindow.h"
#include "filelist/FolderPicker.h"
#include "filelist/ListFile.h"
#include "settings/SettingsDialog.h"
#include "support/DialogAnswers.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "support/Unprivileged.h"
#include "util/TextHelpers.h"

namespace velmora {
namespace {

using Lines = std::vector<std::string>;

// The length is passed explicitly, so the conversion covers the whole string. Bytes that are not
// UTF-8 become replacement characters, which is why names such as "\xff\xfe.jpg" are compared as
// byte strings in the tests and not through this helper.
QString Text(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// Gives the content as a string so that it can be compared with literals and searched with find.
// Line ends stay visible, so a test can tell "\r\n" from "\n".
std::string FileBytes(const std::string& path) {
    const std::vector<std::uint8_t> bytes = test::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Builds the exact bytes expected of a saved list. CrLfLines("Setting=Sort", {"b"}) gives
// "Setting=Sort\r\nb\r\n"; an empty header adds no line at all, not a blank one, and the last line
// also ends in CR LF.
std::string CrLfLines(const std::string& header, const Lines& lines) {
    std::string bytes = header.empty() ? "" : header + "\r\n";
    for (const std::string& line : lines) bytes += line + "\r\n";
    return bytes;
}

// The name does not change what is written: "notes.txt" gets a JPEG's content too, so a scan that
// leaves it out must have gone by the extension. Callers create the subfolder of a name such as
// "sub/inner.jpg" first.
void Jpegs(const test::TempDir& dir, std::initializer_list<const char*> names) {
    for (const char* name : names) test::WriteJpeg(dir.File(name), {});
}

// Records the activity panel's texts as the command lets pending messages run.
class ActivityRecorder : public QObject {
  public:
    // The first look is queued, not taken here, so it happens when the command under test first
    // lets messages run. Create the recorder right before triggering the command, or other event
    // processing uses up its rounds.
    explicit ActivityRecorder(const TFMain& main) : main_(main) { Post(); }
    QStringList texts;

  private:
    // The recorder is the context object of the queued call, so Qt drops a call still pending when
    // the recorder is destroyed, and nothing touches it after its test function has ended.
    void Post() {
        QMetaObject::invokeMethod(
            this, [this] { Record(); }, Qt::QueuedConnection);
    }
    // A text equal to the last one kept is skipped, so `texts` holds the sequence of changes
    // whatever the number of rounds. The limit of 20 rounds ends the reposting; without it the
    // recorder would keep refilling the event queue.
    void Record() {
        const QString text = main_.StatusText(1);
        if (texts.isEmpty() || texts.back() != text) texts << text;
        if (++runs_ < 20) Post();
    }
    const TFMain& main_;
    // Counts the looks taken, including those that added no text.
    int runs_ = 0;
};

// Lowers the largest file this process may write, so a save fails part way
// (as on a full disk) whoever runs the test; restores the limit on leaving.
class FileSizeLimit {
  public:
    // From here on a write that would take a file past `bytes` fails. The old limit is read first
    // because the destructor needs it.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        // Going past the limit raises SIGXFSZ, whose default action ends the process. With the
        // signal ignored, the write returns an error instead, which is what the save has to
        // handle.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        // Starting from a copy keeps the hard limit as it was. Only the soft limit drops, and a
        // process without privileges may raise that again up to the hard one.
        rlimit lowered = before_;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // The limit goes back before the signal handler, so at no moment is the low limit in force
    // together with the signal's default action.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, previousHandler_);
    }

  private:
    rlimit before_{};
    // The handler found by the constructor; it is put back last.
    void (*previousHandler_)(int) = nullptr;
};

// A tree of pictures whose scan with subfolders lists, relative to its top:
// a.jpg, sub/b.JPG, sub/deeper/c.jpeg, Z/d.jpg. It also holds a hidden
// folder, the folder "deleted" (to be made the delete folder), a link to a
// sibling folder and a file that is no JPEG.
void MakePictureTree(const test::TempDir& tree) {
    // create_directories makes the parents too, so "sub/deeper" also yields "sub". The folders
    // must exist before the pictures are written into them.
    for (const char* folder : {"sub/deeper", "Z", ".hidden", "deleted"}) {
        std::filesystem::create_directories(tree.File(folder));
    }
    // Widths grow by 8 from picture to picture: 16 for a.jpg, 24 for sub/b.JPG, up to 56 for
    // deleted/e.jpg. No two pictures share a width, so their attributes differ when a test sorts
    // by them.
    int width = 16;
    for (const char* name :
         {"a.jpg", "sub/b.JPG", "sub/deeper/c.jpeg", "Z/d.jpg", ".hidden/h.jpg", "deleted/e.jpg"}) {
        test::JpegOptions options;
        options.width = width;
        width += 8;
        test::WriteJpeg(tree.File(name), options);
    }
    test::WriteFile(tree.File("sub/notes.txt"), std::string("not a picture"));
    // The target is relative to the folder holding the link, so to-sub leads to the tree's own
    // "sub". A scan that followed it would meet b.JPG and c.jpeg a second time under another path.
    std::filesystem::create_directory_symlink("sub", tree.File("to-sub"));
}

// The order is part of the expectation, since the tests compare whole vectors: a folder's own file
// comes before those of its subfolders, and Z follows sub although 'Z' has the lower byte value.
// Nothing from .hidden, deleted or to-sub may appear.
Lines PictureTreeList(const test::TempDir& tree) {
    return {tree.File("a.jpg"), tree.File("sub/b.JPG"), tree.File("sub/deeper/c.jpeg"),
            tree.File("Z/d.jpg")};
}

// Records, each time the command lets pending messages run, the activity
// panel's text and whether the File menu is usable.
class LockRecorder : public QObject {
  public:
    // Like ActivityRecorder, it takes its first look in a queued call, so it has to be created
    // just before the command is triggered.
    explicit LockRecorder(const TFMain& main) : main_(main) { Post(); }
    QStringList texts;
    // Entry i belongs to the same moment as texts[i]; Record adds one to each, so the two stay the
    // same length.
    std::vector<bool> fileMenuEnabled;

  private:
    void Post() {
        QMetaObject::invokeMethod(
            this, [this] { Record(); }, Qt::QueuedConnection);
    }
    // Repeated texts are kept here, unlike in ActivityRecorder, because each one is paired with
    // the menu's state at that moment. The reposting ends after 50 rounds.
    void Record() {
        texts << main_.StatusText(1);
        fileMenuEnabled.push_back(main_.Menu(TopMenu::MFile)->menuAction()->isEnabled());
        if (++runs_ < 50) Post();
    }
    const TFMain& main_;
    int runs_ = 0;
};

}  // namespace

// Qt Test runs each private slot as a test, with init before it and cleanup after it. A slot whose
// name ends in _data is not a test: it supplies the rows for the slot of the same name, which then
// runs once per row, with a new window each time.
class FileListCommandsTest : public QObject {
    Q_OBJECT
  private slots:
    // The window comes before the picker, which is built from it, and SetWindows then makes the
    // picker known to the window. No settings dialog is registered here; tests that need one build
    // it and call SetWindows again. The program path lies in a temporary folder, where the
    // settings file velmora.ini is written as well.
    void init() {
        programFolder_ = std::make_unique<test::TempDir>();
        main_ = std::make_unique<TFMain>(programFolder_->File("velmora"));
        picker_ = std::make_unique<TFDirectory>(main_.get());
        main_->SetWindows(picker_.get(), nullptr, nullptr);
        answers_ = std::make_unique<test::DialogAnswers>();
    }

    // Takes things down in the reverse order of init: the picker goes before the window it was
    // built from, and the program folder goes last, so it is still there while the window is
    // destroyed.
    void cleanup() {
        answers_.reset();
        picker_.reset();
        main_.reset();
        programFolder_.reset();
    }

    // Scans two folders and then the first one again, checking what each scan adds to the list and
    // where the picker starts.
    void scanListsTheFolderJpegFilesAndAppends() {
        test::TempDir first;
        // Written out of order and with mixed extensions, so the expected a.JPG, b.jpeg, c.jpg
        // shows both the sorting and the match regardless of case. The folder named x.jpg and the
        // picture inside sub have to stay out of the list.
        Jpegs(first, {"c.jpg", "a.JPG", "b.jpeg", "notes.txt"});
        std::filesystem::create_directory(first.File("x.jpg"));
        std::filesystem::create_directory(first.File("sub"));
        Jpegs(first, {"sub/inner.jpg"});
        test::TempDir second;
        Jpegs(second, {"d.jpg"});

        answers_->Answer(Text(first.Path()));
        ActivityRecorder activity(*main_);
        main_->Action(MenuCommand::MFFolderOpen)->trigger();
        const Lines firstFiles = {first.File("a.JPG"), first.File("b.jpeg"), first.File("c.jpg")};
        QVERIFY(main_->FileList->Items().Lines() == firstFiles);
        // The setting holds the folder with a trailing slash, while the picker's start folder is
        // compared without one further down.
        QCOMPARE(main_->Settings.openFolder, first.Path() + "/");
        QCOMPARE(answers_->requests.at(0).kind, FileDialogRequest::Kind::Folder);
        // Before any scan the picker starts at the program folder.
        QCOMPARE(answers_->requests.at(0).startFolder, Text(programFolder_->Path()));
        // The two activities must appear in this order and with nothing else between or around
        // them, because the recorder keeps each change of the text.
        QCOMPARE(activity.texts,
                 (QStringList{Text(first.Path()) + "/ ﾌｫﾙﾀﾞのﾌｧｲﾙを検索中", "ﾘｽﾄｱｯﾌﾟ中"}));
        QCOMPARE(main_->StatusText(0), QStringLiteral("3 files"));
        QCOMPARE(main_->StatusText(1), Text(first.Path()) + "/ ﾘｽﾄｱｯﾌﾟ完了");
        QVERIFY(main_->Action(MenuCommand::MEGraphicsAttribute)->isEnabled());
        QVERIFY(answers_->messages.empty());

        // The next scan starts at the scanned folder and adds after what is there.
        answers_->Answer(Text(second.Path()));
        main_->Action(MenuCommand::MFFolderOpen)->trigger();
        QCOMPARE(answers_->requests.at(1).startFolder, Text(first.Path()));
        Lines expected = firstFiles;
        // The new file goes at the end because this list is not sorted;
        // scanIntoASortedListTakesSortedPlaces covers the other case.
        expected.push_back(second.File("d.jpg"));
        QVERIFY(main_->FileList->Items().Lines() == expected);
        QCOMPARE(main_->StatusText(0), QStringLiteral("4 files"));

        // A folder scanned again adds none of the files it listed before.
        answers_->Answer(Text(first.Path()));
        main_->Action(MenuCommand::MFFolderOpen)->trigger();
        QVERIFY(main_->FileList->Items().Lines() == expected);
        QCOMPARE(main_->StatusText(0), QStringLiteral("4 files"));
        // The messages add up over the whole test and there were none after the first scan, so
        // this single one comes from the repeated scan, whose three files were already listed.
        QCOMPARE(answers_->messages.size(), std::size_t{1});
        // Scanning fills the list without giving it a file name, so the caption stays the bare
        // application title.
        QVERIFY(main_->ListFileName.empty());
        QCOMPARE(main_->windowTitle(), QStringLiteral("Velmora"));
    }

    // The check box of the settings dialog stores the setting, and the folder
    // command then searches the subfolders, skipping the delete folder.
    void theSubfolderSettingTakesTheScanIntoTheTree() {
        test::TempDir tree;
        MakePictureTree(tree);
        TFDiffSetting dialog(main_.get());
        main_->SetWindows(picker_.get(), &dialog, nullptr);
        // Goes through the dialog rather than setting the field, so the test also covers the
        // dialog's storing of the setting in the window and in velmora.ini.
        SetSubfolderSetting(true, tree.File("deleted"));
        QVERIFY(main_->Settings.scanSubfolders);
        QCOMPARE(main_->Settings.deleteFolder, tree.File("deleted") + "/");
        // The newline in the searched text makes the match cover the whole value.
        QVERIFY(FileBytes(programFolder_->File("velmora.ini")).find("ScanSubfolders=1\n") !=
                std::string::npos);

        answers_->Answer(Text(tree.Path()));
        LockRecorder recorder(*main_);
        main_->Action(MenuCommand::MFFolderOpen)->trigger();
        QVERIFY(main_->FileList->Items().Lines() == PictureTreeList(tree));
        QCOMPARE(main_->StatusText(0), QStringLiteral("4 files"));
        QCOMPARE(main_->StatusText(1), Text(tree.Path()) + "/ ﾘｽﾄｱｯﾌﾟ完了");
        QVERIFY(answers_->messages.empty());
        // While the walk ran, from the first round of messages on, panel 1
        // named folders of the tree and the commands were locked; they are
        // usable again afterwards.
        const QString suffix = QStringLiteral(" ﾌｫﾙﾀﾞのﾌｧｲﾙを検索中");
        QVERIFY(recorder.texts.size() >= 2);
        // The very first look already finds the tree's top folder named, so the text is set before
        // the command lets messages run for the first time.
        QCOMPARE(recorder.texts.front(), Text(tree.Path()) + "/" + suffix);
        bool walked = false;
        // Rounds that ran before or after the walk show other texts and are passed over. `walked`
        // makes sure at least one round was really checked; otherwise the loop could succeed
        // without testing anything.
        for (std::size_t i = 0; i < recorder.fileMenuEnabled.size(); ++i) {
            const QString& text = recorder.texts[qsizetype(i)];
            if (text.startsWith(Text(tree.Path()) + "/") && text.endsWith(suffix)) {
                walked = true;
                QVERIFY2(!recorder.fileMenuEnabled[i], qPrintable(text));
            }
        }
        QVERIFY(walked);
        QVERIFY(main_->Menu(TopMenu::MFile)->menuAction()->isEnabled());
        QVERIFY(main_->Action(MenuCommand::MEGraphicsAttribute)->isEnabled());

        // Switched off again: the folder's own files only, as without the setting.
        main_->Action(MenuCommand::MEClearList)->trigger();
        // The list was cleared first, so a.jpg is added anew and not treated as a file already
        // listed. The empty second argument leaves the delete folder as it was set before.
        SetSubfolderSetting(false, std::string());
        answers_->Answer(Text(tree.Path()));
        main_->Action(MenuCommand::MFFolderOpen)->trigger();
        QVERIFY(main_->FileList->Items().Lines() == Lines{tree.File("a.jpg")});
        QVERIFY(FileBytes(programFolder_->File("velmora.ini")).find("ScanSubfolders=0\n") !=
                std::string::npos);
    }

    // Subfolders that cannot be read are skipped; one message counts them
    // with the names that hold a line break. Run as an unprivileged user.
    void unreadableSubfoldersAreCountedInTheAfterScanMessage() {
        test::TempDir tree;
        MakePictureTree(tree);
        for (const char* folder : {"locked", "sub/no-entry"}) {
            std::filesystem::create_directory(tree.File(folder));
            test::WriteJpeg(tree.File(std::string(folder) + "/x.jpg"), {});
        }
        // The file can be empty, as its name alone makes it count. Of the two folders, "locked"
        // gets mode 0 and can be neither listed nor entered, while "sub/no-entry" gets 0311 and
        // can be entered but not listed. Both have to be counted as unreadable.
        test::WriteFile(tree.File("sub/two\nlines.jpg"), std::string());
        ::chmod(tree.File("locked").c_str(), 0);
        ::chmod(tree.File("sub/no-entry").c_str(), 0311);
        test::HandToUnprivileged(tree.Path());
        // The checks return false instead of using QVERIFY, which leaves its function with a bare
        // return and so does not fit one that returns bool. The verdict comes back as the result
        // and is verified once the permissions are restored.
        const bool passed = test::RunAsUnprivilegedChild([&] {
            main_->Settings.scanSubfolders = true;
            main_->Settings.deleteFolder = tree.File("deleted") + "/";
            answers_->Answer(Text(tree.Path()));
            main_->Action(MenuCommand::MFFolderOpen)->trigger();
            if (main_->FileList->Items().Lines() != PictureTreeList(tree)) return false;
            if (answers_->messages.size() != 1) return false;
            const QString text = answers_->messages[0].text;
            // The numbers follow from the tree: one name with a line break, sub/two\nlines.jpg,
            // and two unreadable folders, locked and sub/no-entry. Both counts have to be in the
            // same warning.
            const bool counted = answers_->messages[0].kind == MessageRequest::Kind::Warning &&
                                 text.contains(QStringLiteral("名前に改行を含むﾌｧｲﾙが 1 個")) &&
                                 text.contains(QStringLiteral("読み込めないｻﾌﾞﾌｫﾙﾀﾞが 2 個"));
            if (!counted) qWarning() << text;
            return counted;
        });
        ::chmod(tree.File("locked").c_str(), 0700);
        ::chmod(tree.File("sub/no-entry").c_str(), 0700);
        // Verified after the chmod calls because a failing QVERIFY returns at once, and the
        // folders have to be accessible again for the temporary tree to be removed.
        QVERIFY(passed);
    }

    // velmora-cli beside the window's settings file lists what the window
    // lists: the window's sorted list, saved, equals the one velmora-cli saves.
    void commandLineListsTheTreeAsTheWindowDoes_data() {
        QTest::addColumn<bool>("setting");
        QTest::addColumn<QStringList>("options");
        QTest::newRow("setting on, no option") << true << QStringList{};
        QTest::newRow("setting off, -r") << false << QStringList{"-r"};
        QTest::newRow("setting off, --recursive") << false << QStringList{"--recursive"};
        QTest::newRow("setting on, --no-recursive") << true << QStringList{"--no-recursive"};
        QTest::newRow("setting off, no option") << false << QStringList{};
    }

    // Both sides work on the same tree and the two saved files are compared byte for byte, so
    // differences in order, attributes, header or line ends show up as well as differences in the
    // files found.
    void commandLineListsTheTreeAsTheWindowDoes() {
        QFETCH(bool, setting);
        QFETCH(QStringList, options);
        test::TempDir tree;
        MakePictureTree(tree);
        TFDiffSetting dialog(main_.get());
        main_->SetWindows(picker_.get(), &dialog, nullptr);
        SetSubfolderSetting(setting, tree.File("deleted"));
        // As the window's settings say, unless an option says otherwise.
        const bool subfolders =
            options.isEmpty() ? setting : options.front() != QStringLiteral("--no-recursive");
        // Set in memory after the dialog has stored `setting` in velmora.ini. In the row "setting
        // off, -r" the file says off while the window scans with subfolders, so the outputs agree
        // only if the option overrides the file for velmora-cli.
        main_->Settings.scanSubfolders = subfolders;

        answers_->Answer(Text(tree.Path()));
        main_->Action(MenuCommand::MFFolderOpen)->trigger();
        // The attributes have to be read before the list can be sorted by them, so the order of
        // these two commands matters.
        main_->Action(MenuCommand::MEGraphicsAttribute)->trigger();
        main_->Action(MenuCommand::MESortOfGraphAttribute)->trigger();
        const std::string fromWindow = programFolder_->File("window.txt");
        main_->SaveListFile(fromWindow);
        QVERIFY(answers_->messages.empty());
        // Four pictures with subfolders, or a.jpg alone. Without this check two equally wrong
        // lists could still compare equal.
        QCOMPARE(main_->FileList->Items().Count(), subfolders ? std::size_t{4} : std::size_t{1});

        // The program is copied next to velmora.ini, into the folder that also serves the window,
        // so it works with the settings the dialog stored. VELMORA_CLI is a macro that gives the
        // path of the built program.
        const std::string cli = programFolder_->File("velmora-cli");
        std::filesystem::copy_file(VELMORA_CLI, cli);
        const std::string fromCli = programFolder_->File("cli.txt");
        QProcess run;
        run.start(Text(cli), options + QStringList{"--sorted-list", Text(fromCli), "-o",
                                                   Text(programFolder_->File("delete.txt")),
                                                   Text(tree.Path())});
        // Waits up to 60 seconds; the exit code and the output file mean something only once the
        // process has ended.
        QVERIFY(run.waitForFinished(60000));
        QCOMPARE(run.exitCode(), 0);
        QCOMPARE(FileBytes(fromCli), FileBytes(fromWindow));
    }

    // The entries a.jpg and c.jpg are text in the list with no files behind them; the scan finds
    // b.jpg and d.jpg. Appending would give a, c, b, d, so the expected order shows each new entry
    // being inserted at its place.
    void scanIntoASortedListTakesSortedPlaces() {
        test::TempDir dir;
        Jpegs(dir, {"b.jpg", "d.jpg"});
        main_->FileList->Items().SetSorted(true);
        main_->FileList->Items().SetLines({dir.File("a.jpg"), dir.File("c.jpg")});
        answers_->Answer(Text(dir.Path()));
        main_->Action(MenuCommand::MFFolderOpen)->trigger();
        QVERIFY(main_->FileList->Items().Lines() == (Lines{dir.File("a.jpg"), dir.File("b.jpg"),
                                                           dir.File("c.jpg"), dir.File("d.jpg")}));
        QVERIFY(main_->FileList->Items().Sorted());
    }

    void cancellingThePickerStillEnablesTheAttributeCommand() {
        main_->FileList->Items().SetLines({"/p/kept.jpg"});
        main_->SetStatusText(1, "before");
        const std::string openFolder = main_->Settings.openFolder;
        // nullopt stands for a cancelled dialog. An empty QString is something else: it confirms
        // the folder the picker already shows, as a later test uses it.
        answers_->Answer(std::nullopt);
        main_->Action(MenuCommand::MFFolderOpen)->trigger();
        QVERIFY(main_->FileList->Items().Lines() == Lines{"/p/kept.jpg"});
        QVERIFY(main_->Action(MenuCommand::MEGraphicsAttribute)->isEnabled());
        QCOMPARE(main_->Settings.openFolder, openFolder);
        QCOMPARE(main_->StatusText(1), QStringLiteral("before"));
    }

    void theRootFolderKeepsOneSeparator() {
        answers_->Answer(QStringLiteral("/"));
        main_->Action(MenuCommand::MFFolderOpen)->trigger();
        // Other folders get a slash added to their path. The root already ends in one, and a
        // second would give "//" here and at the front of each entry.
        QCOMPARE(main_->Settings.openFolder, std::string("/"));
        QCOMPARE(main_->StatusText(1), QStringLiteral("/ ﾘｽﾄｱｯﾌﾟ完了"));
        // What lies in the root folder depends on the machine, so the form of the entries is
        // checked and not their number.
        for (const std::string& entry : main_->FileList->Items().Lines()) {
            QVERIFY2(entry.rfind("//", 0) != 0, entry.c_str());
        }
    }

    // The picker starts at the nearest folder above that still exists: "kept/gone/" leads to
    // "kept", and "gone/deeper/still/", of which nothing exists, leads up to the test folder
    // itself, written as an empty name. A file in the folder's place counts as vanished too.
    void aVanishedOpenFolderStartsThePickerAtWhatIsLeft_data() {
        QTest::addColumn<QString>("openFolder");  // under the test folder
        QTest::addColumn<QString>("startFolder");
        QTest::newRow("existing") << "kept/"
                                  << "kept";
        QTest::newRow("vanished") << "kept/gone/"
                                  << "kept";
        QTest::newRow("vanished deeper") << "gone/deeper/still/"
                                         << "";
        QTest::newRow("a file now") << "kept/file.txt/"
                                    << "kept";
    }

    void aVanishedOpenFolderStartsThePickerAtWhatIsLeft() {
        QFETCH(QString, openFolder);
        QFETCH(QString, startFolder);
        test::TempDir dir;
        std::filesystem::create_directory(dir.File("kept"));
        test::WriteFile(dir.File("kept/file.txt"), std::string("x"));
        main_->Settings.openFolder = dir.Path() + "/" + openFolder.toStdString();
        answers_->Answer(std::nullopt);
        main_->Action(MenuCommand::MFFolderOpen)->trigger();
        QVERIFY(answers_->messages.empty());
        QCOMPARE(answers_->requests.size(), std::size_t(1));
        // The slash is added only in front of a name, so the row with an empty start folder
        // expects the test folder's path without a trailing slash.
        const QString expected =
            Text(dir.Path()) + (startFolder.isEmpty() ? "" : "/" + startFolder);
        QCOMPARE(answers_->requests[0].startFolder, expected);
        QVERIFY(main_->Action(MenuCommand::MEGraphicsAttribute)->isEnabled());
    }

    void aFolderThatVanishesAfterItWasPickedAddsNothing_data() {
        QTest::addColumn<QString>("fate");
        QTest::newRow("removed") << "removed";
        QTest::newRow("a file now") << "file";
    }

    // The folder goes while the picker is up, after the user chose it: the
    // search cannot start and finds nothing, the list keeps what it had.
    void aFolderThatVanishesAfterItWasPickedAddsNothing() {
        QFETCH(QString, fate);
        test::TempDir dir;
        const std::string folder = dir.File("pics");
        std::filesystem::create_directory(folder);
        Jpegs(dir, {"pics/a.jpg", "pics/b.jpg"});
        main_->Settings.openFolder = folder + "/";  // the picker starts there
        main_->FileList->Items().SetLines({"/p/kept.jpg"});
        main_->SetStatusText(0, "1 file");

        // This runs after the picker has opened on the existing folder and before its answer
        // reaches the command. The folder is therefore valid when the picker starts and gone when
        // the search begins.
        answers_->beforeAnswer = [&] {
            std::filesystem::remove_all(folder);
            if (fate == "file") test::WriteFile(folder, std::string("not a folder"));
        };
        answers_->Answer(QString());  // OK on the folder chosen
        main_->Action(MenuCommand::MFFolderOpen)->trigger();

        QVERIFY(answers_->messages.empty());
        QVERIFY(main_->FileList->Items().Lines() == Lines{"/p/kept.jpg"});
        // The command runs to its normal end: the folder is remembered and the closing text
        // appears. An unreadable folder, tested next, gives an error and leaves the text alone.
        QCOMPARE(main_->Settings.openFolder, folder + "/");
        QCOMPARE(main_->StatusText(0), QStringLiteral("1 file"));
        QCOMPARE(main_->StatusText(1), Text(folder) + "/ ﾘｽﾄｱｯﾌﾟ完了");
        QVERIFY(main_->Action(MenuCommand::MEGraphicsAttribute)->isEnabled());
    }

    // A folder that exists but cannot be read is an error, not an empty
    // folder: the default error report names it, the list keeps what it had.
    // Run as an unprivileged user, since root reads any folder.
    void anUnreadableFolderIsReportedAndAddsNothing() {
        test::TempDir dir;
        const std::string folder = dir.File("locked");
        std::filesystem::create_directory(folder);
        Jpegs(dir, {"locked/a.jpg"});
        test::HandToUnprivileged(dir.Path());
        const bool passed = test::RunAsUnprivilegedChild([&] {
            ::chmod(folder.c_str(), 0);
            // The picker starts at the readable parent, so the locked folder comes into play only
            // as the answer chosen in it.
            main_->Settings.openFolder = dir.Path() + "/";
            main_->FileList->Items().SetLines({"/p/kept.jpg"});
            main_->SetStatusText(1, "before");
            answers_->Answer(Text(folder));
            main_->Action(MenuCommand::MFFolderOpen)->trigger();
            // Exactly one error naming the folder, with the list and the activity text as before.
            // Text() is enough for the comparison because only the folder's path is looked for,
            // not the wording around it.
            return answers_->messages.size() == 1 &&
                   answers_->messages[0].kind == MessageRequest::Kind::Error &&
                   answers_->messages[0].text.contains(Text(folder)) &&
                   main_->FileList->Items().Lines() == Lines{"/p/kept.jpg"} &&
                   main_->StatusText(1) == "before";
        });
        ::chmod(folder.c_str(), 0700);
        QVERIFY(passed);
    }

    // The same files reached by a second path are listed once, and the
    // after-scan message counts them.
    void aFolderNamedTwoWaysListsEachFileOnce_data() {
        QTest::addColumn<QString>("secondName");
        QTest::newRow("through a link") << "link";
        QTest::newRow("by way of its parent") << "parent";
        QTest::newRow("the same name again") << "same";
    }

    // The first scan uses the plain path and the second one the other spelling. Comparing the path
    // strings would not reveal the link or parent rows as duplicates, since "dl/a.jpg" and
    // "d/a.jpg" differ as text.
    void aFolderNamedTwoWaysListsEachFileOnce() {
        QFETCH(QString, secondName);
        test::TempDir dir;
        const std::string folder = dir.File("d");
        std::filesystem::create_directory(folder);
        Jpegs(dir, {"d/a.jpg", "d/b.jpg", "d/c.jpg"});
        std::string second = folder;
        if (secondName == "link") {
            second = dir.File("dl");
            std::filesystem::create_directory_symlink(folder, second);
        } else if (secondName == "parent") {
            // The folder x has to exist, because the system looks up each part of "x/../d" before
            // it steps back to the parent.
            std::filesystem::create_directory(dir.File("x"));
            second = dir.File("x/../d");
        }
        answers_->Answer(Text(folder));
        main_->Action(MenuCommand::MFFolderOpen)->trigger();
        answers_->Answer(Text(second));
        main_->Action(MenuCommand::MFFolderOpen)->trigger();

        // The entries keep the spelling under which they were first listed; the second path
        // appears nowhere in the list.
        const Lines once = {folder + "/a.jpg", folder + "/b.jpg", folder + "/c.jpg"};
        QVERIFY(main_->FileList->Items().Lines() == once);
        QCOMPARE(answers_->messages.size(), std::size_t{1});
        QVERIFY(answers_->messages[0].text.contains(QStringLiteral("既にﾘｽﾄにあるﾌｧｲﾙが 3 個")));
    }

    // A list file holds one entry per line and is split at CR as well as LF when opened, so a name
    // with either inside would come back as two entries. Three of the four names have one, which
    // is the count the warning must give, and ok.jpg is the one left.
    void namesWithLineBreaksAreLeftOutAndCounted() {
        test::TempDir dir;
        Jpegs(dir, {"ok.jpg", "two\nlines.jpg", "carriage\rreturn.jpeg", "\n.jpg"});
        answers_->Answer(Text(dir.Path()));
        main_->Action(MenuCommand::MFFolderOpen)->trigger();
        QVERIFY(main_->FileList->Items().Lines() == Lines{dir.File("ok.jpg")});
        QCOMPARE(main_->StatusText(0), QStringLiteral("1 file"));
        QCOMPARE(answers_->messages.size(), std::size_t(1));
        QCOMPARE(answers_->messages[0].kind, MessageRequest::Kind::Warning);
        QVERIFY2(answers_->messages[0].text.contains(" 3 "),
                 qPrintable(answers_->messages[0].text));
    }

    void aNonUtf8NameSurvivesScanSaveAndOpen() {
        test::TempDir dir;
        // The bytes FF FE cannot occur in UTF-8, so a name that passed through QString on its way
        // would come back changed. They also sort after 'p' (hex 70), which puts plain.jpg first.
        Jpegs(dir, {"\xff\xfe.jpg", "plain.jpg"});
        answers_->Answer(Text(dir.Path()));
        main_->Action(MenuCommand::MFFolderOpen)->trigger();
        const Lines scanned = main_->FileList->Items().Lines();
        QVERIFY(scanned == (Lines{dir.File("plain.jpg"), dir.File("\xff\xfe.jpg")}));

        const std::string listFile = dir.File("list.txt");
        answers_->Answer(Text(listFile));
        OpenFileMenu();
        main_->Action(MenuCommand::MFSaveAs)->trigger();
        QCOMPARE(FileBytes(listFile), CrLfLines("", scanned));

        // With the list emptied first, what is compared next can only have come from the file.
        main_->Action(MenuCommand::MEClearList)->trigger();
        answers_->Answer(Text(listFile));
        main_->Action(MenuCommand::MFOpen)->trigger();
        QVERIFY(main_->FileList->Items().Lines() == scanned);
        QVERIFY(answers_->messages.empty());
    }

    // `restoredCommand` names the one stage command that must be enabled after opening. The delete
    // list leads back to MEGraphicsAttribute, just as the plain list does.
    void listFilesRoundTrip_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("restoredCommand");
        QTest::newRow("plain list") << "plain"
                                    << ""
                                    << "MEGraphicsAttribute";
        QTest::newRow("attributed list") << "attributed"
                                         << "Setting=Attribute"
                                         << "MESortOfGraphAttribute";
        QTest::newRow("sorted list") << "sorted"
                                     << "Setting=Sort"
                                     << "MRDiffCheck";
        QTest::newRow("delete list") << "delete"
                                     << "Setting=DeleteList"
                                     << "MEGraphicsAttribute";
    }

    void listFilesRoundTrip() {
        QFETCH(QString, layout);
        QFETCH(QString, header);
        QFETCH(QString, restoredCommand);
        test::TempDir dir;
        // The samples hold what could upset a parser: bytes that are not UTF-8, a name containing
        // the ':' and '?' that also separate the attributes, and a record with a leading ';' and a
        // quoted path.
        const Lines plain = {"/p/b.jpg", "/p/\xff\xfe.jpg", "/p/A.jpg"};
        const Lines attributed = {"0640x0480:07234?/p/b.jpg", "0012x0034:00005?/p/a:b?c.jpg"};
        const Lines records = {"/p/big.jpg,/p/small.jpg", ";\"/my pics/a.jpg\",/p/b.jpg"};
        Lines written;
        FileListModel& items = main_->FileList->Items();
        if (layout == "plain") {
            items.SetLines(plain);
            main_->SetCommandEnabledForTesting(MenuCommand::MEGraphicsAttribute, true);
            written = plain;
        } else if (layout == "attributed") {
            items.SetLines(attributed);
            main_->Work.Stage = ListStage::kAttributed;
            written = attributed;
        } else if (layout == "sorted") {
            items.SetLines(attributed);
            items.SetSorted(true);
            main_->Work.Stage = ListStage::kSorted;
            // Read back from the list because sorting moves the entries: "0012x0034..." now
            // precedes "0640x0480...", and the file has to hold them in that order.
            written = items.Lines();
        } else {
            // The file list is filled as well, with attributed entries. Only the records are
            // expected in the file, so a duplicate list that is not empty decides what gets saved.
            items.SetLines(attributed);
            for (const std::string& record : records) main_->DuplicateList.Add(record);
            written = main_->DuplicateList.Lines();
        }
        main_->Settings.openFolder = dir.Path() + "/";

        const std::string listFile = dir.File("list.txt");
        answers_->Answer(Text(listFile));
        // The File menu's handler has to run first: it enables the save commands, and triggering a
        // disabled QAction does nothing.
        OpenFileMenu();
        main_->Action(MenuCommand::MFSaveAs)->trigger();
        QVERIFY(answers_->messages.empty());
        QCOMPARE(FileBytes(listFile), CrLfLines(header.toStdString(), written));
        QCOMPARE(main_->ListFileName, listFile);
        QCOMPARE(main_->windowTitle(), QStringLiteral("list.txt - Velmora"));
        QCOMPARE(ApplicationTitle(), QStringLiteral("list.txt - Velmora"));
        QCOMPARE(main_->StatusText(1), QString());

        // Back to a fresh start, then open what was saved.
        main_->Action(MenuCommand::MEClearList)->trigger();
        // Clearing leaves this command enabled, so it is switched off by hand. Otherwise the later
        // check could not tell whether opening the file had enabled it.
        main_->SetCommandEnabledForTesting(MenuCommand::MEGraphicsAttribute, false);
        main_->SetStatusText(0, QString());
        answers_->Answer(Text(listFile));
        main_->Action(MenuCommand::MFOpen)->trigger();
        QVERIFY(answers_->messages.empty());

        // Records go back into the duplicate list and the file list stays empty; in the other
        // layouts it is the reverse. `written` was taken before the save, so it is not affected by
        // clearing.
        if (layout == "delete") {
            QVERIFY(items.Lines().empty());
            QVERIFY(main_->DuplicateList.Lines() == written);
        } else {
            QVERIFY(items.Lines() == written);
            QVERIFY(main_->DuplicateList.Empty());
        }
        // Exactly one stage command may be enabled, so a command switched on in addition fails as
        // much as one left off.
        for (const auto& [commandName, command] : StageCommands()) {
            QCOMPARE(command->isEnabled(), commandName == restoredCommand);
        }
        QCOMPARE(main_->StatusText(0), Text(FileCountText(std::int64_t(written.size()))));
        QCOMPARE(main_->StatusText(1), QString());
        QCOMPARE(main_->windowTitle(), QStringLiteral("list.txt - Velmora"));
        main_->MFileClick();
        QVERIFY(main_->Action(MenuCommand::MFSave)->isEnabled() &&
                main_->Action(MenuCommand::MFSaveAs)->isEnabled());
    }

    // The list file dialogs as designed; cancelling them changes nothing. The
    // save dialog starts at the open folder; the open dialog is given no start.
    void listFileDialogs_data() {
        // The filter texts use the form "name|pattern|name|pattern", and the CSV entry is offered
        // by the save dialog alone.
        QTest::addColumn<bool>("save");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("filter");
        QTest::newRow("開く") << false << int(FileDialogRequest::Kind::Open)
                              << QStringLiteral("ﾌｧｲﾙﾘｽﾄを開く")
                              << QStringLiteral("ﾃｷｽﾄﾌｧｲﾙ (*.txt)|*.txt|全てのﾌｧｲﾙ (*.*)|*.*");
        QTest::newRow("名前を付けて保存")
            << true << int(FileDialogRequest::Kind::Save) << QStringLiteral("ﾌｧｲﾙﾘｽﾄを保存")
            << QStringLiteral("ﾃｷｽﾄﾌｧｲﾙ (*.txt)|*.txt|CSVﾌｧｲﾙ (*.csv)|*.csv|全てのﾌｧｲﾙ (*.*)|*.*");
    }

    void listFileDialogs() {
        QFETCH(bool, save);
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(QString, filter);
        test::TempDir dir;
        main_->FileList->Items().SetLines({"/p/a.jpg"});
        main_->Settings.openFolder = dir.Path() + "/";
        // No answer is queued, so the dialog ends as cancelled; what is examined is the request it
        // left behind.
        OpenFileMenu();
        (save ? main_->Action(MenuCommand::MFSaveAs) : main_->Action(MenuCommand::MFOpen))
            ->trigger();
        QCOMPARE(answers_->requests.size(), std::size_t(1));
        const FileDialogRequest& request = answers_->requests[0];
        QCOMPARE(int(request.kind), kind);
        QCOMPARE(request.title, title);
        QCOMPARE(request.filter, filter);
        QCOMPARE(request.defaultSuffix, QStringLiteral("txt"));
        QCOMPARE(request.startFolder, save ? Text(dir.Path()) + "/" : QString());
        QVERIFY(answers_->messages.empty());
        QVERIFY(main_->FileList->Items().Lines() == Lines{"/p/a.jpg"});
        QVERIFY(main_->ListFileName.empty());
        // Cancelling the save must not leave even an empty file in the folder the dialog started
        // in.
        QVERIFY(std::filesystem::is_empty(dir.Path()));
    }

    // A save records what the list holds, whatever commands the menus still
    // offer: opening disables nothing, so after an attributed list a plain
    // one leaves the sort command enabled over plain entries.
    void aSaveRecordsTheStageTheListIsIn_data() {
        // A step is "scan", "clear", or else the header of a list file to be opened, where the
        // empty text means a file with no header.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("header");
        QTest::newRow("attributed, then a plain list opened")
            << QStringList{"Setting=Attribute", ""} << "";
        QTest::newRow("attributed, then a folder scanned")
            << QStringList{"Setting=Attribute", "scan"} << "";
        QTest::newRow("attributed, then a sorted list opened")
            << QStringList{"Setting=Attribute", "Setting=Sort"} << "Setting=Sort";
        QTest::newRow("sorted, then an attributed list opened")
            << QStringList{"Setting=Sort", "Setting=Attribute"} << "Setting=Attribute";
        QTest::newRow("a delete list, then cleared and scanned")
            << QStringList{"Setting=DeleteList", "clear", "scan"} << "";
    }

    void aSaveRecordsTheStageTheListIsIn() {
        QFETCH(QStringList, steps);
        QFETCH(QString, header);
        test::TempDir dir;
        test::TempDir pictures;
        std::filesystem::create_directory(pictures.File("more"));
        Jpegs(pictures, {"a.jpg", "more/b.jpg"});
        // Has the shape of an attributed entry even when it is written to a file without a header.
        // The stage must follow from the header, so the plain rows expect no header in spite of
        // this look.
        const std::string entry = "0001x0001:00000?" + pictures.File("a.jpg");
        int opened = 0;
        for (const QString& step : steps) {
            if (step == "scan") {
                // The scan takes the folder "more", whose b.jpg is not in the opened lists.
                // Scanning the folder of a.jpg could bring up the message about files already
                // listed, and the test expects no messages.
                answers_->Answer(Text(pictures.File("more")));
                main_->Action(MenuCommand::MFFolderOpen)->trigger();
            } else if (step == "clear") {
                main_->Action(MenuCommand::MEClearList)->trigger();
            } else {
                // Numbered in0.txt, in1.txt and so on, so that each open reads its own file.
                const std::string file = dir.File("in" + std::to_string(opened++) + ".txt");
                const bool records = step == "Setting=DeleteList";
                test::WriteFile(
                    file, CrLfLines(step.toStdString(), {records ? "/p/a.jpg,/p/b.jpg" : entry}));
                answers_->Answer(Text(file));
                main_->Action(MenuCommand::MFOpen)->trigger();
            }
        }
        QVERIFY(answers_->messages.empty());
        const std::string saved = dir.File("saved.txt");
        // Saves directly, without the menu, so the commands enabled at this point play no part in
        // the result.
        main_->SaveListFile(saved);
        const std::string bytes = FileBytes(saved);
        // A plain list starts with an entry instead of a header. A first line that does not begin
        // with "Setting=" is therefore turned into the empty text the rows use for "no header".
        const std::string firstLine = bytes.substr(0, bytes.find("\r\n"));
        QCOMPARE(Text(firstLine.rfind("Setting=", 0) == 0 ? firstLine : std::string()), header);
    }

    void saveWritesToTheListFileAndAsksOnlyWithoutOne() {
        test::TempDir dir;
        main_->FileList->Items().SetLines({"/p/a.jpg"});
        main_->SetCommandEnabledForTesting(MenuCommand::MEGraphicsAttribute, true);
        // Giving the list a name is enough for Save to write without asking. The .csv ending is
        // kept as given.
        main_->SetListFileName(dir.File("named.csv"));
        OpenFileMenu();
        main_->Action(MenuCommand::MFSave)->trigger();
        QVERIFY(answers_->requests.empty());
        QCOMPARE(FileBytes(dir.File("named.csv")), std::string("/p/a.jpg\r\n"));

        // Clearing also drops the list's file name, so the next Save has to ask. The first file is
        // compared once more at the end to show that the second save did not reach it.
        main_->Action(MenuCommand::MEClearList)->trigger();
        main_->FileList->Items().SetLines({"/p/b.jpg"});
        answers_->Answer(Text(dir.File("other.txt")));
        OpenFileMenu();
        main_->Action(MenuCommand::MFSave)->trigger();
        QCOMPARE(answers_->requests.size(), std::size_t(1));
        QCOMPARE(answers_->requests[0].kind, FileDialogRequest::Kind::Save);
        QCOMPARE(FileBytes(dir.File("other.txt")), std::string("/p/b.jpg\r\n"));
        QCOMPARE(FileBytes(dir.File("named.csv")), std::string("/p/a.jpg\r\n"));
    }

    void openingRestoresTheStage_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("sorted");
        QTest::addColumn<QStringList>("fileList");
        QTest::addColumn<QStringList>("duplicates");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("enabled");
        // The rows fix how the first line is read: an exact "Setting=Sort" is taken out and sets
        // the stage, an unknown value is taken out but leaves a plain list, and "setting=Sort"
        // with a small s is an ordinary entry, giving 2 files.
        QTest::newRow("header only") << QByteArray("Setting=Sort\r\n") << false << QStringList{}
                                     << QStringList{} << "0 files"
                                     << "MRDiffCheck";
        QTest::newRow("other value") << QByteArray("Setting=Other\r\nb\r\na\r\n") << false
                                     << QStringList{"b", "a"} << QStringList{} << "2 files"
                                     << "MEGraphicsAttribute";
        QTest::newRow("case of the header")
            << QByteArray("setting=Sort\r\nb") << false << QStringList{"setting=Sort", "b"}
            << QStringList{} << "2 files"
            << "MEGraphicsAttribute";
        // LF and CR each end a line as CR LF does, and the last line may lack its end, as in the
        // row for carriage returns.
        QTest::newRow("line feeds") << QByteArray("Setting=Attribute\nE2\nE1\n") << false
                                    << QStringList{"E2", "E1"} << QStringList{} << "2 files"
                                    << "MESortOfGraphAttribute";
        QTest::newRow("carriage returns") << QByteArray("Setting=Attribute\rE2\rE1") << false
                                          << QStringList{"E2", "E1"} << QStringList{} << "2 files"
                                          << "MESortOfGraphAttribute";
        // The file's order b, A, a becomes A, a, b, because the list was already set to sorted and
        // stays so while it is filled.
        QTest::newRow("into a sorted list")
            << QByteArray("Setting=Sort\r\nb\r\nA\r\na\r\n") << true << QStringList{"A", "a", "b"}
            << QStringList{} << "3 files"
            << "MRDiffCheck";
        // The record r2 occurs twice and is kept once, in sorted order, yet the panel shows "3
        // files": the count is that of the lines read, not of the records held.
        QTest::newRow("delete list")
            << QByteArray("Setting=DeleteList\r\nr2\r\nr1\r\nr2\r\n") << false << QStringList{}
            << QStringList{"r1", "r2"} << "3 files"
            << "MEGraphicsAttribute";
    }

    void openingRestoresTheStage() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, sorted);
        QFETCH(QStringList, fileList);
        QFETCH(QStringList, duplicates);
        QFETCH(QString, count);
        QFETCH(QString, enabled);
        test::TempDir dir;
        test::WriteFile(dir.File("list.csv"), bytes.toStdString());
        // The old entry and the old record are there to be replaced. Both lists must be free of
        // them afterwards, whichever of the two the file fills.
        main_->FileList->Items().SetSorted(sorted);
        main_->FileList->Items().SetLines({"old entry"});
        main_->DuplicateList.Add("old record");
        main_->SetCommandEnabledForTesting(MenuCommand::MESortOfGraphAttribute,
                                           true);  // stays enabled: opening disables nothing

        answers_->Answer(Text(dir.File("list.csv")));
        main_->Action(MenuCommand::MFOpen)->trigger();
        QVERIFY(answers_->messages.empty());
        Lines expectedLines;
        for (const QString& line : fileList) expectedLines.push_back(line.toStdString());
        Lines expectedRecords;
        for (const QString& line : duplicates) expectedRecords.push_back(line.toStdString());
        QVERIFY(main_->FileList->Items().Lines() == expectedLines);
        QVERIFY(main_->DuplicateList.Lines() == expectedRecords);
        QCOMPARE(main_->FileList->Items().Sorted(), sorted);
        QCOMPARE(main_->StatusText(0), count);
        QVERIFY(main_->Action(MenuCommand::MESortOfGraphAttribute)->isEnabled());
        // The sort command was enabled before the file was opened and stays so; apart from it, the
        // command named in the row is the only one allowed to be on.
        for (const auto& [commandName, command] : StageCommands()) {
            QCOMPARE(command->isEnabled(),
                     commandName == enabled ||
                         command == main_->Action(MenuCommand::MESortOfGraphAttribute));
        }
        QCOMPARE(main_->windowTitle(), QStringLiteral("list.csv - Velmora"));
    }

    void aFailedOpenLeavesEverythingAsItWas_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("missing file") << "missing.txt";
        QTest::newRow("folder") << "folder.txt";
        QTest::newRow("empty file") << "empty.txt";
        QTest::newRow("only a NUL") << "nul.txt";
    }

    void aFailedOpenLeavesEverythingAsItWas() {
        QFETCH(QString, name);
        test::TempDir dir;
        std::filesystem::create_directory(dir.File("folder.txt"));
        test::WriteFile(dir.File("empty.txt"), std::string());
        // The length is given because the text starts with a NUL, at which a plain literal would
        // end and make the string empty. It counts 1 for the NUL, 12 for "Setting=Sort" and 2 for
        // the line end: 15.
        test::WriteFile(dir.File("nul.txt"), std::string("\0Setting=Sort\r\n", 15));

        main_->FileList->Items().SetLines({"0640x0480:07234?/p/a.jpg", "0640x0480:07235?/p/b.jpg"});
        main_->DuplicateList.Add("/p/a.jpg,/p/b.jpg");
        main_->SetListFileName(dir.File("work.txt"));
        main_->SetStatusText(0, "2 files");
        main_->SetStatusText(1, "before");
        main_->SetCommandEnabledForTesting(MenuCommand::MESortOfGraphAttribute, true);
        // Taken after all the preparation and right before the command, so any difference found
        // afterwards was made by the failed open.
        const State before = Snapshot();

        answers_->Answer(Text(dir.File(name.toStdString())));
        main_->Action(MenuCommand::MFOpen)->trigger();
        QCOMPARE(answers_->messages.size(), std::size_t(1));
        QCOMPARE(answers_->messages[0].kind, MessageRequest::Kind::Error);
        QVERIFY2(answers_->messages[0].text.contains(name), qPrintable(answers_->messages[0].text));
        QVERIFY(Snapshot() == before);
    }

    void aFailedSaveKeepsTheOldFileAndName_data() {
        QTest::addColumn<bool>("duplicates");
        QTest::newRow("file list") << false;
        QTest::newRow("delete list") << true;
    }

    void aFailedSaveKeepsTheOldFileAndName() {
        QFETCH(bool, duplicates);
        test::TempDir dir;
        const std::string precious = "Setting=Sort\r\n0640x0480:07234?/p/kept.jpg\r\n";
        test::WriteFile(dir.File("list.txt"), precious);
        Lines many;
        // The lists have to be larger than the limit of 1024 bytes used below. The 400 names come
        // to 7890 bytes with their line ends, and the 400 records to about 5500, so either save
        // runs into it.
        for (int i = 0; i < 400; ++i) many.push_back("/p/picture-" + std::to_string(i) + ".jpg");
        main_->FileList->Items().SetLines(many);
        if (duplicates) {
            for (int i = 0; i < 400; ++i) main_->DuplicateList.Add("/p/a,/p/b" + std::to_string(i));
        }
        main_->SetListFileName(dir.File("work.txt"));
        main_->SetStatusText(1, "before");

        answers_->Answer(Text(dir.File("list.txt")));
        {
            // The limit lasts for this block alone. It is lifted before the checks, so that test
            // output written to a file is not cut short.
            FileSizeLimit limit(1024);
            OpenFileMenu();
            main_->Action(MenuCommand::MFSaveAs)->trigger();
        }
        QCOMPARE(answers_->messages.size(), std::size_t(1));
        QCOMPARE(answers_->messages[0].kind, MessageRequest::Kind::Error);
        // The old content has to survive whole, so a save may not shorten the existing file before
        // the new content is complete.
        QCOMPARE(FileBytes(dir.File("list.txt")), precious);
        QCOMPARE(main_->ListFileName, dir.File("work.txt"));
        QCOMPARE(main_->windowTitle(), QStringLiteral("work.txt - Velmora"));
        QCOMPARE(main_->StatusText(1), QStringLiteral("before"));
        // list.txt is the only file the test created there, since work.txt is just a name. A count
        // of 1 therefore means that a partly written file was removed again.
        QVERIFY2(std::distance(std::filesystem::directory_iterator(dir.Path()), {}) == 1,
                 "no temporary file is left behind");
    }

    void clearingEmptiesBothListsAndTheName() {
        main_->FileList->Items().SetLines({"b", "a"});
        main_->FileList->Items().SetSorted(true);
        main_->DuplicateList.Add("/p/a.jpg,/p/b.jpg");
        main_->SetListFileName("/p/list.txt");
        main_->SetStatusText(0, "2 files");
        main_->SetStatusText(1, "working");
        // All five are switched on first, so the states checked afterwards must come from the
        // clear command and not from how the window started.
        for (MenuCommand command :
             {MenuCommand::MEGraphicsAttribute, MenuCommand::MESortOfGraphAttribute,
              MenuCommand::MFSave, MenuCommand::MFSaveAs, MenuCommand::MRDiffCheck}) {
            main_->SetCommandEnabledForTesting(command, true);
        }
        main_->Action(MenuCommand::MEClearList)->trigger();
        QCOMPARE(main_->FileList->Items().Count(), std::size_t(0));
        QVERIFY(!main_->FileList->Items().Sorted());
        QVERIFY(main_->DuplicateList.Empty());
        QVERIFY(main_->ListFileName.empty());
        QCOMPARE(main_->windowTitle(), QStringLiteral("Velmora"));
        QCOMPARE(ApplicationTitle(), QStringLiteral("Velmora"));
        QCOMPARE(main_->StatusText(1), QString());
        // Clearing empties the activity panel but leaves the count panel as it was, so "2 files"
        // remains.
        QCOMPARE(main_->StatusText(0), QStringLiteral("2 files"));
        for (QAction* command :
             {main_->Action(MenuCommand::MESortOfGraphAttribute),
              main_->Action(MenuCommand::MFSave), main_->Action(MenuCommand::MFSaveAs),
              main_->Action(MenuCommand::MRDiffCheck)}) {
            QVERIFY2(!command->isEnabled(), qPrintable(command->text()));
        }
        QVERIFY(main_->Action(MenuCommand::MEGraphicsAttribute)->isEnabled());
    }

  private:
    // All that a failed open must leave unchanged. Snapshot fills the members by position, so
    // their order here and the order of its initializers have to match.
    struct State {
        Lines fileList;
        Lines duplicates;
        std::string listFileName;
        QString caption;
        QString applicationTitle;
        QString panel0;
        QString panel1;
        // One entry per QAction in the order findChildren returns them. Two snapshots can be
        // compared as long as the window gained or lost no action in between.
        std::vector<bool> enabled;
        // The defaulted comparison covers each member, so a field added here is compared without
        // further code but also has to be filled by Snapshot.
        bool operator==(const State&) const = default;
    };

    // Through the settings dialog's folder page: the check box set to `on`
    // and, when `deleteFolder` is given, the delete folder chosen; then OK.
    void SetSubfolderSetting(bool on, const std::string& deleteFolder) {
        // Queued before the dialog opens, because the click on BDeleteFolder below asks for a
        // folder and uses it up.
        if (!deleteFolder.empty()) answers_->Answer(Text(deleteFolder));
        // The dialog is modal and would keep the F1 command waiting for a user, so the clicks are
        // registered beforehand and carried out while it is up. BOK ends it, which lets trigger
        // return.
        TFDiffSetting::SetModalActionForTesting([&](TFDiffSetting& dialog) {
            // A click toggles the box, so it is made only when the box does not yet show the
            // wanted state.
            if (dialog.CKScanSubfolders->isChecked() != on)
                QTest::mouseClick(dialog.CKScanSubfolders, Qt::LeftButton);
            if (!deleteFolder.empty()) dialog.BDeleteFolder->click();
            dialog.BOK->click();
        });
        main_->Action(MenuCommand::F1)->trigger();
        // The action holds references to this function's arguments, so it has to be removed before
        // they go out of scope.
        TFDiffSetting::SetModalActionForTesting({});
    }

    // The File menu's handler, run as the menu opens, enables Save and Save As.
    void OpenFileMenu() { main_->MFileClick(); }

    // The commands whose states a list file records.
    std::vector<std::pair<QString, QAction*>> StageCommands() const {
        // Each command is paired with its name because the _data slots run before init, when there
        // is no window whose QAction pointers could be stored in a row.
        return {{"MEGraphicsAttribute", main_->Action(MenuCommand::MEGraphicsAttribute)},
                {"MESortOfGraphAttribute", main_->Action(MenuCommand::MESortOfGraphAttribute)},
                {"MRDiffCheck", main_->Action(MenuCommand::MRDiffCheck)}};
    }

    State Snapshot() const {
        State state{main_->FileList->Items().Lines(),
                    main_->DuplicateList.Lines(),
                    main_->ListFileName,
                    main_->windowTitle(),
                    ApplicationTitle(),
                    main_->StatusText(0),
                    main_->StatusText(1),
                    {}};
        // Covers all the window's actions, not just the stage commands, so a change to any menu
        // entry is noticed.
        for (QAction* command : main_->findChildren<QAction*>()) {
            state.enabled.push_back(command->isEnabled());
        }
        return state;
    }

    // Declared in the order in which init creates them, since the picker needs the window and the
    // window needs the folder.
    std::unique_ptr<test::TempDir> programFolder_;
    std::unique_ptr<TFMain> main_;
    std::unique_ptr<TFDirectory> picker_;
    std::unique_ptr<test::DialogAnswers> answers_;
};

}  // namespace velmora

// Supplies main, which sets up the QApplication the window needs and runs the slots. The generated
// .moc file has to be included after it because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_MAIN(velmora::FileListCommandsTest)
#include "FileListCommandsTest.moc"
