// The main window's delete command, driven through a real TFMain.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <QCryptographicHash>
#include <QDir>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "app/MainWindow.h"
#include "delete/UndoRunDialog.h"
#include "filelist/ListEntry.h"
#include "filelist/ListFile.h"
#include "signature/PictureAttributes.h"
#include "support/DialogAnswers.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "support/TrashTestSupport.h"
#include "util/CommaText.h"
#include "util/FileDir.h"
#include "util/Paths.h"
#include "widgets/Dialogs.h"

namespace velmora {
namespace {

// The length is passed along with the pointer, so the conversion doesn't stop at a zero byte, and
// the bytes are read as UTF-8. Paths go through here before they are compared with the Japanese
// message texts.
QString Text(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// The shown message box whose text holds `part`, or nullptr.
QMessageBox* ShownBox(const QString& part) {
    // Message boxes opened by the window are top-level widgets even when they have a parent, so
    // this list finds them. Hidden boxes are skipped, because a closed box can still exist for a
    // while and hold the same text.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box != nullptr && box->isVisible() && box->text().contains(part)) return box;
    }
    return nullptr;
}

// Used while the real dialogs are up; nullptr is a normal answer, since the progress dialog only
// appears after its delay.
QProgressDialog* ShownProgress() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QProgressDialog*>(widget);
        if (dialog != nullptr && dialog->isVisible()) return dialog;
    }
    return nullptr;
}

// Plays the user at the real dialogs: every 50 ms it gives the next step the
// shown windows, until that step says it is done.
class UserAtTheDialogs {
  public:
    using Step = std::function<bool()>;
    // The timer fires in whichever event loop is running, including the nested one of a modal
    // dialog. That is how the steps can act while RunDeleteCommand() has not yet returned. The
    // slot captures this, so the object has to stay where it was built; the QTimer member already
    // rules out copying.
    explicit UserAtTheDialogs(std::vector<Step> steps) : steps_(std::move(steps)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // At most one step is passed per tick, and a step that returns false is tried again 50
            // ms later. Once the steps are used up the ticks do nothing.
            if (next_ < steps_.size() && steps_[next_]()) ++next_;
        });
        timer_.start(50);
    }
    // True only when each step has returned true, so a test can tell that an expected dialog never
    // came up.
    bool Finished() const { return next_ == steps_.size(); }

  private:
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    QTimer timer_;
};

// What the pictures' folder and the delete folder hold: each file's checksum,
// counted, wherever it lies.
std::multiset<QByteArray> Checksums(const std::vector<std::string>& folders) {
    // A multiset, because the pictures of a pair have equal bytes: with a plain set, losing one of
    // two equal files would not change the result.
    std::multiset<QByteArray> sums;
    for (const std::string& folder : folders) {
        // A folder that doesn't exist counts as empty; the directory iterator would throw on it.
        if (!std::filesystem::exists(folder)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (!entry.is_regular_file()) continue;
            const std::vector<std::uint8_t> bytes = test::ReadFileBytes(entry.path().string());
            sums.insert(QCryptographicHash::hash(
                QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())),
                QCryptographicHash::Sha256));
        }
    }
    return sums;
}

// Builds the list line for a picture from its real size and colour signature. The signature
// arrives as text and std::stoi throws if it doesn't start with a number, so the path must name a
// readable picture.
std::string AttributedEntry(const std::string& path) {
    const PictureSize size = GetPictureSize(path);
    return MakeAttributedEntry(size.width, size.height, std::stoi(ComputeColorSignature(path)),
                               path);
}

// Where the delete run's pair comes from, and what happens to its files
// before the run.
enum class Source { kCompared, kListFile };
// Two kinds of change share this enum. kListNonPicture, kListRelative and kListTwoPictures decide
// what the list file says before it is opened. The others, kListStale included, alter the files on
// disk after the pair is in the window's list.
enum class Change {
    kNone,
    kReplaceSecond,  // other bytes written into the same file
    kTouchSecond,    // a new modification time
    kRemoveSecond,
    kLinkSecondToFirst,  // the second name now a hard link to the first file
    kRemoveFirst,
    kReplaceFirst,  // another file renamed onto the first name
    kListNonPicture,
    kListRelative,
    kListTwoPictures,
    kListStale,  // a duplicate when the list was written, another picture now
};

}  // namespace

// QtTest calls init() and cleanup() around each test function and around each data row, so every
// run starts with a new folder, a new window and one duplicate record. The tests change settings
// or files, call RunDeleteCommand(), then check the disk, the recorded messages and the status
// text.
class DeleteCommandsTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        // The folder has to come first, since the data home, the state folder, the window's
        // argument and the pictures all take their paths from it.
        dir_ = std::make_unique<test::TempDir>();
        dataHome_ = std::make_unique<test::ScopedDataHome>(dir_->File("data"));
        ::setenv("XDG_STATE_HOME", dir_->File("state").c_str(), 1);  // a journal of its own
        std::filesystem::create_directories(dir_->File("p"));
        window_ = std::make_unique<TFMain>(dir_->File("velmora"));
        // The user confirms the delete; the status text is kept as each message shows.
        answers_ = std::make_unique<test::DialogAnswers>();
        // Yes is the default for the tests that don't set their own answer; a test that wants a
        // refusal overrides it before the run.
        answers_->messageAnswer = QMessageBox::Yes;
        // Adds one entry per message, so the list also shows how many messages came up, and an
        // empty entry means the status text was already cleared by then.
        answers_->beforeAnswer = [this] { statusWhileAsked_ << window_->StatusText(1); };
        window_->Settings.cacheFile = dir_->File("cache.sqlite3");
        // Both pictures are written with the same options, so they are true duplicates and pass
        // the check made before a move. The first path of the record is the file that stays, the
        // second the one to be deleted.
        keep_ = Picture("a.jpg");
        remove_ = Picture("b.jpg");
        window_->DuplicateList.Add(MakeCommaRecord(keep_, remove_));
    }
    void cleanup() {
        // The callback in answers_ uses window_ and statusWhileAsked_, so it goes before them. The
        // folder goes last, after the objects that work inside it.
        answers_.reset();
        statusWhileAsked_.clear();
        window_.reset();
        // The hook is shared by all undo dialogs and would outlive the test; one of the tests
        // captures a local list by reference, which is gone by now.
        UndoRunDialog::SetModalActionForTesting({});
        dataHome_.reset();
        dir_.reset();
    }

    void trashesAfterTheConfirmation() {
        QCOMPARE(Text(window_->FileOperation.Title), QStringLiteral("同一ﾌｧｲﾙの削除"));
        RunDeleteCommand();
        // One message in all: a trash run in which every file went has no closing summary after
        // the question.
        QCOMPARE(answers_->messages.size(), size_t(1));
        QCOMPARE(answers_->messages[0].kind, MessageRequest::Kind::Question);
        QCOMPARE(answers_->messages[0].text,
                 QStringLiteral("1 個のﾌｧｲﾙをごみ箱に移動しますか?\n\n") + Text(remove_));
        // The text is there while the question is up and must be empty again at the end of the
        // run, as checked below.
        QCOMPARE(statusWhileAsked_, QStringList{QStringLiteral("削除中")});
        // The default options show the shell's own progress title, not Title.
        QVERIFY(!answers_->progress.empty());
        QCOMPARE(answers_->progress[0].title, QStringLiteral("ごみ箱へ移動"));
        QCOMPARE(answers_->progress[0].label,
                 QStringLiteral("ごみ箱へ移動しています (1 / 1)\n") + Text(remove_));
        // The desktop trash keeps two entries per file: the file itself under files and a
        // .trashinfo of the same name under info. Both have to be there.
        QVERIFY(PathTaken(dir_->File("data/Trash/files/b.jpg")));
        QVERIFY(PathTaken(dir_->File("data/Trash/info/b.jpg.trashinfo")));
        QVERIFY(!PathTaken(remove_));
        QVERIFY(PathTaken(keep_));
        QCOMPARE(window_->StatusText(1), QString());
        // The run moves files but leaves the records in the list; the one record is still counted.
        QCOMPARE(window_->DuplicateList.Count(), size_t(1));
    }

    void declinedOrCancelledKeepsTheFile_data() {
        QTest::addColumn<bool>("decline");
        QTest::newRow("confirmation declined") << true;
        QTest::newRow("progress cancelled") << false;
    }
    void declinedOrCancelledKeepsTheFile() {
        QFETCH(bool, decline);
        if (decline) answers_->messageAnswer = QMessageBox::No;
        // In the cancel row the answer stays at the Yes from init(), so the run gets past the
        // question and is stopped at the progress step instead.
        answers_->cancelProgress = !decline;
        RunDeleteCommand();
        if (decline) {
            QCOMPARE(answers_->messages.size(), size_t(1));  // nothing was begun: no report
        } else {
            // The question and then the report: a cancelled run has begun, so it tells which files
            // it didn't get to.
            QCOMPARE(answers_->messages.size(), size_t(2));
            QCOMPARE(answers_->messages[1].text,
                     QStringLiteral(
                         "次の 1 個のﾌｧｲﾙは中止により処理されず、元の場所に残っています。\n\n") +
                         Text(remove_));
        }
        QVERIFY(PathTaken(remove_));
        QVERIFY(!PathTaken(dir_->File("data/Trash/files/b.jpg")));
        QCOMPARE(window_->StatusText(1), QString());
    }

    void movesIntoTheDeleteFolderWithoutAsking_data() {
        QTest::addColumn<bool>("summary");
        QTest::newRow("closing message") << true;
        QTest::newRow("DeleteSummary=0") << false;
    }
    void movesIntoTheDeleteFolderWithoutAsking() {
        QFETCH(bool, summary);
        std::filesystem::create_directories(dir_->File("trash"));
        // A delete folder that isn't empty sends the run to that folder instead of the trash, and
        // with it the question before the run falls away.
        window_->Settings.deleteFolder = dir_->File("trash") + "/";
        window_->Settings.deleteSummary = summary;
        RunDeleteCommand();
        // No question; the closing message counts the files moved.
        if (summary) {
            QCOMPARE(answers_->messages.size(), size_t(1));
            QCOMPARE(answers_->messages[0].kind, MessageRequest::Kind::Plain);
            QCOMPARE(answers_->messages[0].text,
                     QStringLiteral("1 個のﾌｧｲﾙを削除ﾌｫﾙﾀﾞに移動しました。"));
        } else {
            // With the summary off, a run without trouble shows no message at all.
            QVERIFY(answers_->messages.empty());
        }
        QVERIFY(PathTaken(dir_->File("trash/b.jpg")));
        QVERIFY(!PathTaken(remove_));
        QCOMPARE(window_->StatusText(1), QString());
    }

    // A file in a protected folder stays wherever the record puts it, the
    // folder named through a link or another spelling, or the file reached
    // through a link; the pairs left are counted in the status text.
    void protectedFileNeverRemoved_data() {
        // Both columns are relative to the temporary folder: protect is the entry in the protected
        // folders, listedAs the folder through which the records name the same files.
        QTest::addColumn<QString>("protect");
        QTest::addColumn<QString>("listedAs");
        QTest::newRow("folder named by a link") << "link"
                                                << "p";
        // With the folder o created by the test, this path leads on disk to p, although as text it
        // has little in common with it.
        QTest::newRow("folder spelled otherwise") << ".//o/../p/./"
                                                  << "p";
        QTest::newRow("file reached through a link") << "p"
                                                     << "link";
    }
    void protectedFileNeverRemoved() {
        QFETCH(QString, protect);
        QFETCH(QString, listedAs);
        std::filesystem::create_directories(dir_->File("o"));
        std::filesystem::create_directories(dir_->File("trash"));
        // Gives the folder p a second name. Depending on the row, the link stands in the protected
        // folders or in the records, so comparing the path texts would miss the match in either
        // case.
        std::filesystem::create_directory_symlink(dir_->File("p"), dir_->File("link"));
        const std::string listed = dir_->File(listedAs.toStdString()) + "/";
        const std::string second = Picture("b2.jpg");
        test::WriteJpeg(dir_->File("o/c.jpg"), {});
        test::WriteJpeg(dir_->File("o/d.jpg"), {});
        window_->DuplicateList.Clear();
        // Both protected; protected second (as a swap or a hand-edited list
        // leaves it); the unprotected file of a pair with a protected one.
        window_->DuplicateList.Add(MakeCommaRecord(listed + "a.jpg", listed + "b.jpg"));
        window_->DuplicateList.Add(MakeCommaRecord(dir_->File("o/c.jpg"), listed + "b2.jpg"));
        // The one record whose second file lies outside the protected folder, so d.jpg goes, while
        // a.jpg as its first file is no obstacle.
        window_->DuplicateList.Add(MakeCommaRecord(listed + "a.jpg", dir_->File("o/d.jpg")));
        window_->Settings.protectedFolders = {dir_->File(protect.toStdString())};
        window_->Settings.deleteFolder = dir_->File("trash") + "/";
        RunDeleteCommand();
        // Only the third record's file is counted here; the records left for protection show up in
        // the status text and not in this message.
        QCOMPARE(answers_->MessageTexts(),
                 QStringList{QStringLiteral("1 個のﾌｧｲﾙを削除ﾌｫﾙﾀﾞに移動しました。")});
        for (const std::string& kept : {keep_, remove_, second, dir_->File("o/c.jpg")}) {
            QVERIFY2(PathTaken(kept), kept.c_str());
        }
        QVERIFY(!PathTaken(dir_->File("o/d.jpg")));
        QCOMPARE(test::NamesIn(dir_->File("trash")), std::vector<std::string>{"d.jpg"});
        // The 2 are the first and second records: b.jpg and b2.jpg are the files they would
        // delete, and both lie in the protected folder. This text stays after the run, where other
        // runs end with an empty one.
        QCOMPARE(window_->StatusText(1), QStringLiteral("保護ﾌｫﾙﾀﾞの 2 組を残しました"));
        QCOMPARE(window_->DuplicateList.Count(), size_t(3));
    }

    void reportsFilesThatStay() {
        // The folder is deliberately not created. The run must not create it either, but report
        // the system's error for the file and leave it in place.
        window_->Settings.deleteFolder = dir_->File("missing") + "/";
        RunDeleteCommand();
        QCOMPARE(answers_->messages.size(), size_t(1));
        QCOMPARE(answers_->messages[0].kind, MessageRequest::Kind::Warning);
        QCOMPARE(answers_->messages[0].text,
                 QStringLiteral("0 個のﾌｧｲﾙを削除ﾌｫﾙﾀﾞに移動しました。\n\n"
                                "次の 1 個のﾌｧｲﾙは削除できず、元の場所に残っています。\n\n") +
                     Text(remove_) + QStringLiteral(" (No such file or directory)"));
        // One entry that is empty: the report comes after the status text has been cleared, unlike
        // the question of a trash run, which comes up while it is still set.
        QCOMPARE(statusWhileAsked_, QStringList{QString()});
        QVERIFY(PathTaken(remove_));
    }

    void reportsATrashFailureAndThenTheSummary() {
        std::filesystem::create_directories(dir_->File("data/Trash"));
        // A plain file where the trash needs a folder makes the move fail with "Not a directory",
        // whatever rights the user running the test has.
        test::WriteFile(dir_->File("data/Trash/files"), std::string("not a folder"));
        RunDeleteCommand();
        // The order is the question, the failure of the single file, then the summary of what
        // stayed.
        QCOMPARE(answers_->messages.size(), size_t(3));
        QCOMPARE(answers_->messages[1].kind, MessageRequest::Kind::Warning);
        QCOMPARE(answers_->messages[1].text,
                 QStringLiteral("ﾌｧｲﾙをごみ箱に移動できませんでした。\n\n") + Text(remove_) +
                     QStringLiteral("\n(Not a directory)"));
        QVERIFY(
            answers_->messages[2].text.startsWith(QStringLiteral("次の 1 個のﾌｧｲﾙは削除できず")));
        QVERIFY(PathTaken(remove_));
    }

    void realProgressDialogRunsThrough() {
        // Takes out the recording hooks, so that the real dialogs are built and shown from here
        // on.
        SetDialogHooks(nullptr);
        // Without the hooks a question would wait in its own event loop with nobody to answer it,
        // so it has to be turned off.
        window_->FileOperation.Options.Include(fofNoConfirmation);
        window_->show();
        RunDeleteCommand();
        QVERIFY(PathTaken(dir_->File("data/Trash/files/b.jpg")));
        QCOMPARE(window_->StatusText(1), QString());
    }

    // A file gone since the confirmation: the question whether to go on must
    // be answerable although the window-modal progress dialog (shown after
    // half a second) is up, and "はい" goes on with the rest.
    void failureQuestionStandsAboveTheProgress() {
        SetDialogHooks(nullptr);
        window_->show();
        const std::string d = Picture("d.jpg");
        const std::string f = Picture("f.jpg");
        window_->DuplicateList.Add(MakeCommaRecord(Picture("c.jpg"), d));
        window_->DuplicateList.Add(MakeCommaRecord(Picture("e.jpg"), f));

        // Starts when the question is first seen. The variables up to the closing text are
        // captured by reference, so they are declared before the user object and outlive its
        // timer.
        QElapsedTimer asked;
        bool answerable = false;
        QString closing;
        UserAtTheDialogs user({
            [&] {
                QMessageBox* box = ShownBox(QStringLiteral("ごみ箱に移動しますか"));
                if (box == nullptr) return false;
                // The file goes while the confirmation is still open, after the run has chosen its
                // files. The move of this first file then fails, with two more files waiting
                // behind it.
                std::filesystem::remove(remove_);
                box->button(QMessageBox::Yes)->click();
                return true;
            },
            [&] {
                QMessageBox* box = ShownBox(QStringLiteral("続けますか"));
                if (box == nullptr) return false;
                if (!asked.isValid()) asked.start();
                if (asked.elapsed() < 1000) return false;  // past the progress dialog's delay
                // A box can be visible and still take no input, when another modal window stands
                // in front of it. Being the active modal widget is what shows that a user could
                // answer it.
                answerable = QApplication::activeModalWidget() == box;
                // Blocked, the user's only way out is the progress dialog's cancel.
                if (!answerable && ShownProgress() != nullptr) ShownProgress()->cancel();
                box->button(QMessageBox::Yes)->click();
                return true;
            },
            [&] {
                QMessageBox* box = ShownBox(QStringLiteral("元の場所に残っています"));
                if (box == nullptr) return false;
                closing = box->text();
                box->button(QMessageBox::Ok)->click();
                return true;
            },
        });
        // Returns only after the dialogs are closed, so the steps above do their work during this
        // call.
        RunDeleteCommand();
        QVERIFY(user.Finished());
        QVERIFY2(answerable, "the question is blocked by the progress dialog");
        // The two files after the failed one have to arrive, which shows that the answer Yes
        // continues the run rather than ending it.
        QVERIFY(PathTaken(dir_->File("data/Trash/files/d.jpg")));
        QVERIFY(PathTaken(dir_->File("data/Trash/files/f.jpg")));
        QCOMPARE(closing,
                 QStringLiteral("次の 1 個のﾌｧｲﾙは削除できず、元の場所に残っています。\n\n") +
                     Text(remove_) + QStringLiteral(" (No such file or directory)"));
    }

    // The pair is checked again just before its file goes: only a pair whose
    // files are still the ones found duplicates, or that is a duplicate when
    // judged again, moves; every file stays somewhere.
    void recheckBeforeEachMove_data() {
        // The enums travel through the data table as int, since a column type has to be known to
        // Qt's meta-type system; the test casts them back.
        QTest::addColumn<int>("sourceValue");
        QTest::addColumn<int>("changeValue");
        QTest::addColumn<bool>("moved");
        QTest::addColumn<QString>("cause");
        const auto row = [](const char* name, Source source, Change change, bool moved,
                            const char* cause) {
            QTest::newRow(name) << int(source) << int(change) << moved << QString::fromUtf8(cause);
        };
        using enum Change;
        row("compared, unchanged", Source::kCompared, kNone, true, "");
        row("second replaced", Source::kCompared, kReplaceSecond, false,
            "削除するﾌｧｲﾙが比較の後で変わった");
        // Only the time differs here, the bytes are still the same, and the file must stay all the
        // same: for a compared pair the change of the file counts, not what the picture looks
        // like.
        row("second touched", Source::kCompared, kTouchSecond, false,
            "削除するﾌｧｲﾙが比較の後で変わった");
        row("second removed", Source::kCompared, kRemoveSecond, false, "削除するﾌｧｲﾙがない");
        row("second hard-linked to the first", Source::kCompared, kLinkSecondToFirst, false,
            "2 つの名前が同じﾌｧｲﾙを指している");
        row("first removed", Source::kCompared, kRemoveFirst, false, "残すﾌｧｲﾙがない");
        row("first replaced", Source::kCompared, kReplaceFirst, false,
            "残すﾌｧｲﾙが比較の後で変わった");
        // The pair comes from a file and not from a comparison in this window, so it moves because
        // the two pictures are judged to be duplicates at the time of the run.
        row("list: a duplicate", Source::kListFile, kNone, true, "");
        row("list: a non-picture", Source::kListFile, kListNonPicture, false,
            "JPEG ﾌｧｲﾙの絶対ﾊﾟｽではない");
        row("list: a relative path", Source::kListFile, kListRelative, false,
            "JPEG ﾌｧｲﾙの絶対ﾊﾟｽではない");
        row("list: two different pictures", Source::kListFile, kListTwoPictures, false,
            "同一画像と確認できない");
        row("list: a duplicate no longer", Source::kListFile, kListStale, false,
            "同一画像と確認できない");
    }
    void recheckBeforeEachMove() {
        QFETCH(int, sourceValue);
        QFETCH(int, changeValue);
        const auto source = Source(sourceValue);
        const auto change = Change(changeValue);
        QFETCH(bool, moved);
        QFETCH(QString, cause);
        const std::string a = Photo("a.jpg", 7);
        const std::string b = dir_->File("p/b.jpg");
        // A byte copy of a, so the pair is a duplicate by any measure, while c.jpg is made from
        // another seed and serves as the different picture.
        test::WriteFile(b, test::ReadFileBytes(a));
        const std::string other = Photo("c.jpg", 99);
        const std::string notes = dir_->File("p/notes.txt");
        test::WriteFile(notes, std::string("not a picture\n"));
        std::filesystem::create_directories(dir_->File("trash"));
        window_->Settings.deleteFolder = dir_->File("trash") + "/";
        window_->DuplicateList.Clear();

        std::string kept = a;
        std::string removed = b;
        if (source == Source::kCompared) {
            // The pair is found by the window's own comparison, so the record comes with whatever
            // the comparison notes about the files. A record added by hand would not test that.
            window_->FileList->Items().SetSorted(true);
            window_->FileList->Items().SetLines({AttributedEntry(a), AttributedEntry(b)});
            // A disabled action ignores trigger(), so the command is switched on first.
            window_->SetCommandEnabledForTesting(MenuCommand::MRDiffCheck, true);
            window_->Action(MenuCommand::MRDiffCheck)->trigger();
            QCOMPARE(window_->DuplicateList.Count(), size_t(1));
            const std::optional<DuplicatePair> pair =
                ReadDuplicatePair(window_->DuplicateList.Lines()[0]);
            QVERIFY(pair);
            // Which of the two files is kept is the command's choice. The later changes and checks
            // go by the pair as it was read back and not by a and b.
            kept = pair->kept;
            removed = pair->removed;
        } else {
            if (change == Change::kListNonPicture) removed = notes;
            if (change == Change::kListTwoPictures) removed = other;
            std::string named = removed;
            if (change == Change::kListRelative) {
                // With this working folder the relative path leads to a real duplicate, so the
                // refusal can only come from the path being relative. removed keeps the absolute
                // path for the checks further down.
                QVERIFY(QDir::setCurrent(Text(dir_->Path())));
                named = "p/b.jpg";
            }
            const std::string list = dir_->File("list.txt");
            WriteListFile(list, ListLayout::kDeleteList, {MakeCommaRecord(kept, named)});
            // Queues the path as the answer to the file dialog, so it has to be set before the
            // open command is triggered.
            answers_->Answer(Text(list));
            window_->Action(MenuCommand::MFOpen)->trigger();
            QCOMPARE(window_->DuplicateList.Count(), size_t(1));
        }

        // Writes the new picture beside the old one and renames it over the name, so the path now
        // leads to a different file on disk. No extra file is left behind, which keeps the later
        // file counts right.
        const auto replace = [&](const std::string& path) {
            test::WriteFile(path + ".new", test::ReadFileBytes(other));
            QCOMPARE(::rename((path + ".new").c_str(), path.c_str()), 0);
        };
        switch (change) {
            case Change::kReplaceSecond:
                test::WriteFile(removed, test::ReadFileBytes(other));
                break;
            case Change::kTouchSecond: {
                struct stat status {};
                QCOMPARE(::stat(removed.c_str(), &status), 0);
                // The access time is kept and the modification time moved on by a full minute, a
                // step that shows even on file systems that store times coarsely.
                const timespec times[2] = {status.st_atim,
                                           {status.st_mtim.tv_sec + 60, status.st_mtim.tv_nsec}};
                QCOMPARE(::utimensat(AT_FDCWD, removed.c_str(), times, 0), 0);
                break;
            }
            case Change::kRemoveSecond:
                QVERIFY(std::filesystem::remove(removed));
                break;
            case Change::kLinkSecondToFirst:
                QVERIFY(std::filesystem::remove(removed));
                // Both names now lead to one and the same file. Its content is equal to itself, so
                // a check by content alone would let the pair pass.
                QCOMPARE(::link(kept.c_str(), removed.c_str()), 0);
                break;
            case Change::kRemoveFirst:
                QVERIFY(std::filesystem::remove(kept));
                break;
            case Change::kReplaceFirst:
            // Both cases rename another picture into place; the stale list differs in that its
            // second file is the one replaced.
            case Change::kListStale:
                replace(change == Change::kReplaceFirst ? kept : removed);
                break;
            // Nothing to do for an unchanged pair, nor for the changes already made in the list
            // file.
            default:
                break;
        }

        const std::vector<std::string> folders{dir_->File("p"), dir_->File("trash")};
        // Taken after the change, so that the test's own removal or replacement isn't counted as a
        // loss caused by the run.
        const std::multiset<QByteArray> before = Checksums(folders);
        const std::size_t filesBefore = test::NamesIn(dir_->File("p")).size();
        // Drops what the comparison or the opening of the list may have shown, so that the first
        // message below belongs to the delete run.
        answers_->messages.clear();
        RunDeleteCommand();
        // Leaves the temporary folder before cleanup() removes it, as the list row may have made
        // it the working folder.
        QDir::setCurrent(QDir::rootPath());

        QCOMPARE(Checksums(folders), before);  // nothing lost, nothing added
        const std::vector<std::string> inTrash = test::NamesIn(dir_->File("trash"));
        QCOMPARE(inTrash.size(), size_t(moved ? 1 : 0));
        // For an unchanged pair p holds a.jpg, b.jpg, c.jpg and notes.txt, so 4 files become 3.
        // With the second file removed beforehand there are 3, and 3 must remain.
        QCOMPARE(test::NamesIn(dir_->File("p")).size(), filesBefore - (moved ? 1 : 0));
        if (moved) {
            QCOMPARE(inTrash[0], std::string(FileNamePart(removed)));
            QVERIFY(PathTaken(kept));
        }
        QCOMPARE(answers_->messages.size(), size_t(1));
        QString expected = moved ? QStringLiteral("1 個のﾌｧｲﾙを削除ﾌｫﾙﾀﾞに移動しました。")
                                 : QStringLiteral("0 個のﾌｧｲﾙを削除ﾌｫﾙﾀﾞに移動しました。");
        // A cause adds a second paragraph with its own count. For a replaced second file the text
        // says 0 moved, then 1 left, then the cause with 1, and the message turns from plain to a
        // warning.
        if (!cause.isEmpty()) {
            expected += QStringLiteral("\n\n次の理由で 1 個のﾌｧｲﾙを元の場所に残しました。\n") +
                        cause + QStringLiteral(": 1 個");
        }
        QCOMPARE(answers_->messages[0].text, expected);
        QCOMPARE(answers_->messages[0].kind,
                 cause.isEmpty() ? MessageRequest::Kind::Plain : MessageRequest::Kind::Warning);
    }

    // Without a delete folder the confirmation names only the files that
    // passed; the summary follows only because a record was left.
    void trashRunCountsTheRecordsLeft() {
        test::WriteFile(dir_->File("p/notes.txt"), std::string("text"));
        window_->DuplicateList.Add(MakeCommaRecord(keep_, dir_->File("p/notes.txt")));
        // The same picture as in the first record, but named by a relative path. It is refused on
        // its own, without holding back the absolute record.
        window_->DuplicateList.Add(MakeCommaRecord(keep_, "p/b.jpg"));
        RunDeleteCommand();
        QCOMPARE(answers_->messages.size(), size_t(2));
        QCOMPARE(answers_->messages[0].text,
                 QStringLiteral("1 個のﾌｧｲﾙをごみ箱に移動しますか?\n\n") + Text(remove_));
        QCOMPARE(answers_->messages[1].kind, MessageRequest::Kind::Warning);
        // Three records: one file moved, and the text file and the relative path share one cause,
        // so they are added up to 2 on a single line.
        QCOMPARE(answers_->messages[1].text,
                 QStringLiteral("1 個のﾌｧｲﾙをごみ箱に移動しました。\n\n"
                                "次の理由で 2 個のﾌｧｲﾙを元の場所に残しました。\n"
                                "JPEG ﾌｧｲﾙの絶対ﾊﾟｽではない: 2 個"));
        QVERIFY(PathTaken(dir_->File("p/notes.txt")));
        QVERIFY(!PathTaken(remove_));
    }

    // The trash's batch waits for the confirmation: a file replaced while it
    // is up stays, the others go.
    void trashRunLooksAgainAfterTheConfirmation() {
        const std::string c = Picture("c.jpg");
        const std::string d = Picture("d.jpg");
        window_->DuplicateList.Add(MakeCommaRecord(c, d));
        // Replaces the callback from init() and runs after the question is put together but before
        // it is answered, the moment in which the file changes under the user's eyes.
        answers_->beforeAnswer = [this] {
            test::JpegOptions other;
            other.pixel = test::PhotoPattern(5);
            test::WriteJpeg(remove_, other);
        };
        const std::multiset<QByteArray> before = Checksums({dir_->File("p")});
        RunDeleteCommand();
        QCOMPARE(answers_->messages.size(), size_t(2));
        // The question still names 2 files, because both passed the first check; the second check
        // then leaves one of them.
        QVERIFY(answers_->messages[0].text.startsWith(QStringLiteral("2 個のﾌｧｲﾙをごみ箱に")));
        QCOMPARE(answers_->messages[1].text,
                 QStringLiteral("1 個のﾌｧｲﾙをごみ箱に移動しました。\n\n"
                                "次の理由で 1 個のﾌｧｲﾙを元の場所に残しました。\n"
                                "削除するﾌｧｲﾙが比較の後で変わった: 1 個"));
        QVERIFY(PathTaken(remove_));
        QVERIFY(!PathTaken(d));
        QVERIFY(PathTaken(dir_->File("data/Trash/files/d.jpg")));
        QVERIFY(!PathTaken(dir_->File("data/Trash/files/b.jpg")));
        // The check belongs to this one run and must be taken off again, or it would also judge
        // the files of a later operation.
        QVERIFY(window_->FileOperation.StillMeant == nullptr);
        // Only the numbers are compared, since b.jpg was rewritten during the run and its checksum
        // differs. The 4 files a, b, c and d become 3.
        QCOMPARE(Checksums({dir_->File("p")}).size(), before.size() - 1);
    }

    // A path far wider than the screen: the dialog stays on the screen with
    // its cancel button, and the path keeps its start and its end.
    void progressDialogFitsTheScreen() {
        SetDialogHooks(nullptr);
        window_->show();
        std::string path = dir_->Path();
        // Twelve folder names of 200 characters, each with its slash, make 2412 characters. The
        // path is only shown, so nothing of it has to exist on disk.
        for (int i = 0; i < 12; ++i) path += "/" + std::string(200, char('a' + i));
        path += "/last.jpg";
        ProgressWindow progress(window_.get(), QStringLiteral("ごみ箱へ移動"), 1);
        QVERIFY(progress.Step(0, QStringLiteral("ごみ箱へ移動しています (1 / 1)\n") + Text(path)));
        auto* dialog = qobject_cast<QProgressDialog*>(progress.ShownDialog());
        QVERIFY(dialog != nullptr);
        const QRect screen = dialog->screen()->availableGeometry();
        QVERIFY2(dialog->frameGeometry().width() <= screen.width(),
                 qPrintable(QString::number(dialog->frameGeometry().width())));
        QPushButton* cancel = dialog->findChild<QPushButton*>();
        QVERIFY(cancel != nullptr);
        // The button's geometry is relative to the dialog, so it can be compared with the dialog's
        // own rectangle. A label that is too wide could push the button out of it.
        QVERIFY(dialog->rect().contains(cancel->geometry()));
        const QStringList lines = dialog->labelText().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QStringLiteral("ごみ箱へ移動しています (1 / 1)"));
        QVERIFY(lines[1].startsWith(Text(dir_->Path())));
        QVERIFY(lines[1].endsWith(QStringLiteral("/last.jpg")));
        // The ellipsis character stands for the part cut from the middle; start and end are
        // checked just above.
        QVERIFY(lines[1].contains(QChar(0x2026)));
    }

    // A delete run of a few hundred files through the window, then its undo
    // chosen in the undo dialog: every file is back with its bytes and mode.
    void undoBringsBackEveryFile_data() {
        QTest::addColumn<bool>("toTrash");
        QTest::newRow("delete folder") << false;
        QTest::newRow("trash") << true;
    }
    void undoBringsBackEveryFile() {
        QFETCH(bool, toTrash);
        std::filesystem::create_directories(dir_->File("trash"));
        // In the trash row the setting stays as it was, and the folder created above must still be
        // empty at the end.
        if (!toTrash) window_->Settings.deleteFolder = dir_->File("trash") + "/";
        std::map<std::string, std::string> before;
        for (int i = 0; i < 300; ++i) {
            const std::string kept = Picture("k" + std::to_string(i) + ".jpg");
            const std::string removed = Picture("r" + std::to_string(i) + ".jpg");
            ::chmod(removed.c_str(), i % 2 == 0 ? 0600 : 0644);
            // Taken after the mode is set, so that the snapshot holds the mode to be restored. The
            // modes alternate, so an undo that gave all files one default mode would fail on half
            // of them.
            before[removed] = Snapshot(removed);
            window_->DuplicateList.Add(MakeCommaRecord(kept, removed));
        }
        // The pair from init() is part of the run too, which makes 301 files out of the 300 pairs
        // added here.
        before[remove_] = Snapshot(remove_);
        RunDeleteCommand();
        for (const auto& [path, snapshot] : before) QVERIFY2(!PathTaken(path), path.c_str());

        window_->MRunClick();
        QAction* const undo = window_->Action(MenuCommand::MRUndoDelete);
        QVERIFY(undo->isEnabled());
        QStringList offered;
        // The function acts in place of a user at the modal dialog. It picks no row, so the dialog
        // has to come up with a run already selected for the button to work.
        UndoRunDialog::SetModalActionForTesting([&offered](UndoRunDialog& dialog) {
            for (int row = 0; row < dialog.LBRuns->count(); ++row) {
                offered << dialog.LBRuns->item(row)->text();
            }
            dialog.BOK->click();
        });
        answers_->messages.clear();
        undo->trigger();
        // One row for the whole run, however many files it moved; the number of files stands in
        // the row's text.
        QCOMPARE(offered.size(), 1);
        QVERIFY2(
            offered[0].contains(QStringLiteral("  301 個  ") +
                                (toTrash ? QStringLiteral("ごみ箱") : Text(dir_->File("trash")))),
            qPrintable(offered[0]));
        for (const auto& [path, snapshot] : before) QCOMPARE(Snapshot(path), snapshot);
        QVERIFY(test::NamesIn(dir_->File("trash")).empty());
        // Bringing a file back from the trash also has to remove its .trashinfo, or the trash
        // would list a file it no longer holds.
        QVERIFY(test::NamesIn(dir_->File("data/Trash/info")).empty());
        QCOMPARE(answers_->messages.size(), size_t(1));
        QCOMPARE(answers_->messages[0].text,
                 QStringLiteral("301 個のファイルを元の場所に戻しました"));
        // The only run is undone, so there is nothing more to offer; the item is off without the
        // menu being opened again.
        QVERIFY(!undo->isEnabled());
    }

    void undoLeavesWhatChangedAndSaysWhy() {
        std::filesystem::create_directories(dir_->File("trash"));
        window_->Settings.deleteFolder = dir_->File("trash") + "/";
        const std::string other = Picture("c.jpg");
        window_->DuplicateList.Add(MakeCommaRecord(keep_, other));
        RunDeleteCommand();
        // Each of the two moved files gets its own obstacle: b.jpg finds its old place taken, and
        // c.jpg is gone from the delete folder. The closing text therefore names two causes with 1
        // file each.
        test::WriteFile(remove_, std::string("a new file at the old place"));
        std::filesystem::remove(dir_->File("trash/c.jpg"));
        UndoRunDialog::SetModalActionForTesting([](UndoRunDialog& dialog) { dialog.BOK->click(); });
        answers_->messages.clear();
        window_->MRunClick();
        window_->Action(MenuCommand::MRUndoDelete)->trigger();
        QCOMPARE(answers_->messages.size(), size_t(1));
        QCOMPARE(answers_->messages[0].kind, MessageRequest::Kind::Warning);
        QCOMPARE(answers_->messages[0].text,
                 QStringLiteral(
                     "0 個のファイルを元の場所に戻しました\n2 個のファイルは戻せませんでした:\n"
                     "元の場所に別のファイルがあります (1 個)\n見つかりません (1 個)"));
        QCOMPARE(Text(test::ReadFileText(remove_)), QStringLiteral("a new file at the old place"));
        // Neither file is lost by the refusal: the new one keeps its text and the moved one stays
        // in the delete folder.
        QVERIFY(PathTaken(dir_->File("trash/b.jpg")));
    }

    void journalThatCannotBeWrittenStopsTheRun() {
        // A plain file stands where the journal's folder would have to be created. The delete
        // folder itself is in order, so the journal is the one reason for the run to stop.
        test::WriteFile(dir_->File("state"), std::string("a file where the state folder goes"));
        std::filesystem::create_directories(dir_->File("trash"));
        window_->Settings.deleteFolder = dir_->File("trash") + "/";
        RunDeleteCommand();
        QCOMPARE(answers_->messages.size(), size_t(1));
        QCOMPARE(answers_->messages[0].kind, MessageRequest::Kind::Warning);
        QVERIFY(answers_->messages[0].text.startsWith(
            QStringLiteral("削除の記録を書き込めないため、削除を実行しません\n")));
        // The journal comes before the first move: a file moved without a record could not be
        // brought back by the undo.
        QVERIFY(PathTaken(remove_));
        QCOMPARE(window_->StatusText(1), QString());
    }

  private:
    // Joins the permission bits and the content into one text; the mode is printed in decimal, so
    // 0600 starts the text with 384: and 0644 with 420:. lstat looks at the name itself, so a link
    // put in the file's place isn't followed for the mode.
    static std::string Snapshot(const std::string& path) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) return "<missing>";
        return std::to_string(info.st_mode & 07777) + ":" + test::ReadFileText(path);
    }

    // Every picture alike, so that each record is a duplicate pair.
    std::string Picture(const std::string& name) {
        test::WriteJpeg(dir_->File("p/" + name), {});
        return dir_->File("p/" + name);
    }
    // The same seed gives the same picture and another seed a different one, which Picture() with
    // its fixed options can't provide.
    std::string Photo(const std::string& name, std::uint32_t seed) {
        test::JpegOptions options;
        options.width = 96;
        options.height = 64;
        options.pixel = test::PhotoPattern(seed);
        test::WriteJpeg(dir_->File("p/" + name), options);
        return dir_->File("p/" + name);
    }
    // As the user does it: open the Run menu, then choose the delete item.
    void RunDeleteCommand() {
        window_->MRunClick();
        // trigger() on a disabled action does nothing, so without this check a greyed item would
        // look like a run that moved no files.
        QVERIFY(window_->Action(MenuCommand::MRDeleteFile)->isEnabled());
        // The action runs directly inside this call, dialogs included, so the run is over when it
        // returns and the tests can look at the disk at once.
        window_->Action(MenuCommand::MRDeleteFile)->trigger();
    }

    // Members are destroyed in reverse order, so the folder declared first outlives the others
    // here as well as in cleanup().
    std::unique_ptr<test::TempDir> dir_;
    std::unique_ptr<test::ScopedDataHome> dataHome_;
    std::unique_ptr<TFMain> window_;
    std::unique_ptr<test::DialogAnswers> answers_;
    QStringList statusWhileAsked_;
    std::string keep_;
    std::string remove_;
};

}  // namespace velmora

// Provides main() with the QApplication that the widgets need. The .moc file is included after it
// because the Q_OBJECT class is declared in this .cpp and not in a header.
QTEST_MAIN(velmora::DeleteCommandsTest)
#include "DeleteCommandsTest.moc"
