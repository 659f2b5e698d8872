// The main window's delete command, driven through a real TFMain.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/MainWindow.h"
#include "support/DialogAnswers.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "support/TrashTestSupport.h"
#include "util/CommaText.h"
#include "util/FileDir.h"
#include "widgets/Dialogs.h"

namespace velmora {
namespace {

QString Text(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// The shown message box whose text holds `part`, or nullptr.
QMessageBox* ShownBox(const QString& part) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box != nullptr && box->isVisible() && box->text().contains(part)) return box;
    }
    return nullptr;
}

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
    explicit UserAtTheDialogs(std::vector<Step> steps) : steps_(std::move(steps)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (next_ < steps_.size() && steps_[next_]()) ++next_;
        });
        timer_.start(50);
    }
    bool Finished() const { return next_ == steps_.size(); }

  private:
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    QTimer timer_;
};

}  // namespace

class DeleteCommandsTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        dir_ = std::make_unique<test::TempDir>();
        dataHome_ = std::make_unique<test::ScopedDataHome>(dir_->File("data"));
        std::filesystem::create_directories(dir_->File("p"));
        window_ = std::make_unique<TFMain>(dir_->File("velmora"));
        // The user confirms the delete; the status text is kept as each message shows.
        answers_ = std::make_unique<test::DialogAnswers>();
        answers_->messageAnswer = QMessageBox::Yes;
        answers_->beforeAnswer = [this] { statusWhileAsked_ << window_->StatusText(1); };
        keep_ = Picture("a.jpg");
        remove_ = Picture("b.jpg");
        window_->DuplicateList.Add(MakeCommaRecord(keep_, remove_));
    }
    void cleanup() {
        answers_.reset();
        statusWhileAsked_.clear();
        window_.reset();
        dataHome_.reset();
        dir_.reset();
    }

    void trashesAfterTheConfirmation() {
        QCOMPARE(Text(window_->FileOperation.Title), QStringLiteral("同一ﾌｧｲﾙの削除"));
        RunDeleteCommand();
        QCOMPARE(answers_->messages.size(), size_t(1));
        QCOMPARE(answers_->messages[0].kind, MessageRequest::Kind::Question);
        QCOMPARE(answers_->messages[0].text,
                 QStringLiteral("1 個のﾌｧｲﾙをごみ箱に移動しますか?\n\n") + Text(remove_));
        QCOMPARE(statusWhileAsked_, QStringList{QStringLiteral("削除中")});
        // The default options show the shell's own progress title, not Title.
        QVERIFY(!answers_->progress.empty());
        QCOMPARE(answers_->progress[0].title, QStringLiteral("ごみ箱へ移動"));
        QCOMPARE(answers_->progress[0].label,
                 QStringLiteral("ごみ箱へ移動しています (1 / 1)\n") + Text(remove_));
        QVERIFY(PathTaken(dir_->File("data/Trash/files/b.jpg")));
        QVERIFY(PathTaken(dir_->File("data/Trash/info/b.jpg.trashinfo")));
        QVERIFY(!PathTaken(remove_));
        QVERIFY(PathTaken(keep_));
        QCOMPARE(window_->StatusText(1), QString());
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
        answers_->cancelProgress = !decline;
        RunDeleteCommand();
        if (decline) {
            QCOMPARE(answers_->messages.size(), size_t(1));  // nothing was begun: no report
        } else {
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

    void movesIntoTheDeleteFolderWithoutAsking() {
        std::filesystem::create_directories(dir_->File("trash"));
        window_->Settings.deleteFolder = dir_->File("trash") + "/";
        RunDeleteCommand();
        QVERIFY(answers_->messages.empty());
        QVERIFY(PathTaken(dir_->File("trash/b.jpg")));
        QVERIFY(!PathTaken(remove_));
        QCOMPARE(window_->StatusText(1), QString());
    }

    // A file in a protected folder stays wherever the record puts it, the
    // folder named through a link or another spelling, or the file reached
    // through a link; the pairs left are counted in the status text.
    void protectedFileNeverRemoved_data() {
        QTest::addColumn<QString>("protect");
        QTest::addColumn<QString>("listedAs");
        QTest::newRow("folder named by a link") << "link"
                                                << "p";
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
        std::filesystem::create_directory_symlink(dir_->File("p"), dir_->File("link"));
        const std::string listed = dir_->File(listedAs.toStdString()) + "/";
        const std::string second = Picture("b2.jpg");
        test::WriteFile(dir_->File("o/c.jpg"), "c");
        test::WriteFile(dir_->File("o/d.jpg"), "d");
        window_->DuplicateList.Clear();
        // Both protected; protected second (as a swap or a hand-edited list
        // leaves it); the unprotected file of a pair with a protected one.
        window_->DuplicateList.Add(MakeCommaRecord(listed + "a.jpg", listed + "b.jpg"));
        window_->DuplicateList.Add(MakeCommaRecord(dir_->File("o/c.jpg"), listed + "b2.jpg"));
        window_->DuplicateList.Add(MakeCommaRecord(listed + "a.jpg", dir_->File("o/d.jpg")));
        window_->Settings.protectedFolders = {dir_->File(protect.toStdString())};
        window_->Settings.deleteFolder = dir_->File("trash") + "/";
        RunDeleteCommand();
        QVERIFY(answers_->messages.empty());
        for (const std::string& kept : {keep_, remove_, second, dir_->File("o/c.jpg")}) {
            QVERIFY2(PathTaken(kept), kept.c_str());
        }
        QVERIFY(!PathTaken(dir_->File("o/d.jpg")));
        QCOMPARE(test::NamesIn(dir_->File("trash")), std::vector<std::string>{"d.jpg"});
        QCOMPARE(window_->StatusText(1), QStringLiteral("保護ﾌｫﾙﾀﾞの 2 組を残しました"));
        QCOMPARE(window_->DuplicateList.Count(), size_t(3));
    }

    void reportsFilesThatStay() {
        window_->Settings.deleteFolder = dir_->File("missing") + "/";
        RunDeleteCommand();
        QCOMPARE(answers_->messages.size(), size_t(1));
        QCOMPARE(answers_->messages[0].kind, MessageRequest::Kind::Warning);
        QCOMPARE(answers_->messages[0].text,
                 QStringLiteral("次の 1 個のﾌｧｲﾙは削除できず、元の場所に残っています。\n\n") +
                     Text(remove_) + QStringLiteral(" (No such file or directory)"));
        QCOMPARE(statusWhileAsked_, QStringList{QString()});
        QVERIFY(PathTaken(remove_));
    }

    void reportsATrashFailureAndThenTheSummary() {
        std::filesystem::create_directories(dir_->File("data/Trash"));
        test::WriteFile(dir_->File("data/Trash/files"), std::string("not a folder"));
        RunDeleteCommand();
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
        SetDialogHooks(nullptr);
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

        QElapsedTimer asked;
        bool answerable = false;
        QString closing;
        UserAtTheDialogs user({
            [&] {
                QMessageBox* box = ShownBox(QStringLiteral("ごみ箱に移動しますか"));
                if (box == nullptr) return false;
                std::filesystem::remove(remove_);
                box->button(QMessageBox::Yes)->click();
                return true;
            },
            [&] {
                QMessageBox* box = ShownBox(QStringLiteral("続けますか"));
                if (box == nullptr) return false;
                if (!asked.isValid()) asked.start();
                if (asked.elapsed() < 1000) return false;  // past the progress dialog's delay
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
        RunDeleteCommand();
        QVERIFY(user.Finished());
        QVERIFY2(answerable, "the question is blocked by the progress dialog");
        QVERIFY(PathTaken(dir_->File("data/Trash/files/d.jpg")));
        QVERIFY(PathTaken(dir_->File("data/Trash/files/f.jpg")));
        QCOMPARE(closing,
                 QStringLiteral("次の 1 個のﾌｧｲﾙは削除できず、元の場所に残っています。\n\n") +
                     Text(remove_) + QStringLiteral(" (No such file or directory)"));
    }

    // A path far wider than the screen: the dialog stays on the screen with
    // its cancel button, and the path keeps its start and its end.
    void progressDialogFitsTheScreen() {
        SetDialogHooks(nullptr);
        window_->show();
        std::string path = dir_->Path();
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
        QVERIFY(dialog->rect().contains(cancel->geometry()));
        const QStringList lines = dialog->labelText().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QStringLiteral("ごみ箱へ移動しています (1 / 1)"));
        QVERIFY(lines[1].startsWith(Text(dir_->Path())));
        QVERIFY(lines[1].endsWith(QStringLiteral("/last.jpg")));
        QVERIFY(lines[1].contains(QChar(0x2026)));
    }

  private:
    std::string Picture(const std::string& name) {
        test::WriteFile(dir_->File("p/" + name), name);
        return dir_->File("p/" + name);
    }
    // As the user does it: open the Run menu, then choose the delete item.
    void RunDeleteCommand() {
        window_->MRunClick();
        QVERIFY(window_->Action(MenuCommand::MRDeleteFile)->isEnabled());
        window_->Action(MenuCommand::MRDeleteFile)->trigger();
    }

    std::unique_ptr<test::TempDir> dir_;
    std::unique_ptr<test::ScopedDataHome> dataHome_;
    std::unique_ptr<TFMain> window_;
    std::unique_ptr<test::DialogAnswers> answers_;
    QStringList statusWhileAsked_;
    std::string keep_;
    std::string remove_;
};

}  // namespace velmora

QTEST_MAIN(velmora::DeleteCommandsTest)
#include "DeleteCommandsTest.moc"
