// The main window's delete command, driven through a real TFMain.
#include <QAction>
#include <QtTest>
#include <deque>
#include <filesystem>
#include <memory>

#include "app/MainWindow.h"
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

// Answers the message boxes in turn and remembers everything shown.
class Hooks : public DialogHooks {
  public:
    explicit Hooks(TFMain* window) : window_(window) {}

    std::deque<QMessageBox::StandardButton> answers;  // Yes when none is left
    bool cancelProgress = false;
    std::vector<MessageRequest> messages;
    QStringList statusWhileAsked;
    std::vector<ProgressRequest> progress;

    QMessageBox::StandardButton Message(const MessageRequest& request) override {
        messages.push_back(request);
        statusWhileAsked << window_->StatusText(1);
        if (request.kind != MessageRequest::Kind::Question) return QMessageBox::Ok;
        if (answers.empty()) return QMessageBox::Yes;
        const QMessageBox::StandardButton answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::optional<QString> FileName(const FileDialogRequest&) override { return std::nullopt; }
    bool CancelProgress(const ProgressRequest& request) override {
        progress.push_back(request);
        return cancelProgress;
    }

  private:
    TFMain* window_;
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
        hooks_ = std::make_unique<Hooks>(window_.get());
        SetDialogHooks(hooks_.get());
        keep_ = Picture("a.jpg");
        remove_ = Picture("b.jpg");
        window_->DuplicateList.Add(MakeCommaRecord(keep_, remove_));
    }
    void cleanup() {
        SetDialogHooks(nullptr);
        hooks_.reset();
        window_.reset();
        dataHome_.reset();
        dir_.reset();
    }

    void trashesAfterTheConfirmation() {
        QCOMPARE(Text(window_->FileOperation.Title), QStringLiteral("同一ﾌｧｲﾙの削除"));
        RunDeleteCommand();
        QCOMPARE(hooks_->messages.size(), size_t(1));
        QCOMPARE(hooks_->messages[0].kind, MessageRequest::Kind::Question);
        QCOMPARE(hooks_->messages[0].text,
                 QStringLiteral("1 個のﾌｧｲﾙをごみ箱に移動しますか?\n\n") + Text(remove_));
        QCOMPARE(hooks_->statusWhileAsked, QStringList{QStringLiteral("削除中")});
        // The default options show the shell's own progress title, not Title.
        QVERIFY(!hooks_->progress.empty());
        QCOMPARE(hooks_->progress[0].title, QStringLiteral("ごみ箱へ移動"));
        QCOMPARE(hooks_->progress[0].label,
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
        if (decline) hooks_->answers.push_back(QMessageBox::No);
        hooks_->cancelProgress = !decline;
        RunDeleteCommand();
        QCOMPARE(hooks_->messages.size(), size_t(1));  // no failure report follows
        QVERIFY(PathTaken(remove_));
        QVERIFY(!PathTaken(dir_->File("data/Trash/files/b.jpg")));
        QCOMPARE(window_->StatusText(1), QString());
    }

    void movesIntoTheDeleteFolderWithoutAsking() {
        std::filesystem::create_directories(dir_->File("trash"));
        window_->Settings.deleteFolder = dir_->File("trash") + "/";
        RunDeleteCommand();
        QVERIFY(hooks_->messages.empty());
        QVERIFY(PathTaken(dir_->File("trash/b.jpg")));
        QVERIFY(!PathTaken(remove_));
        QCOMPARE(window_->StatusText(1), QString());
    }

    void reportsFilesThatStay() {
        window_->Settings.deleteFolder = dir_->File("missing") + "/";
        RunDeleteCommand();
        QCOMPARE(hooks_->messages.size(), size_t(1));
        QCOMPARE(hooks_->messages[0].kind, MessageRequest::Kind::Warning);
        QCOMPARE(hooks_->messages[0].text,
                 QStringLiteral("次の 1 個のﾌｧｲﾙは削除できず、元の場所に残っています。\n\n") +
                     Text(remove_) + QStringLiteral(" (No such file or directory)"));
        QCOMPARE(hooks_->statusWhileAsked, QStringList{QString()});
        QVERIFY(PathTaken(remove_));
    }

    void reportsATrashFailureAndThenTheSummary() {
        std::filesystem::create_directories(dir_->File("data/Trash"));
        test::WriteFile(dir_->File("data/Trash/files"), std::string("not a folder"));
        RunDeleteCommand();
        QCOMPARE(hooks_->messages.size(), size_t(3));
        QCOMPARE(hooks_->messages[1].kind, MessageRequest::Kind::Warning);
        QCOMPARE(hooks_->messages[1].text,
                 QStringLiteral("ﾌｧｲﾙをごみ箱に移動できませんでした。\n\n") + Text(remove_) +
                     QStringLiteral("\n(Not a directory)"));
        QVERIFY(hooks_->messages[2].text.startsWith(QStringLiteral("次の 1 個のﾌｧｲﾙは削除できず")));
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

  private:
    std::string Picture(const std::string& name) {
        test::WriteFile(dir_->File("p/" + name), name);
        return dir_->File("p/" + name);
    }
    // As the user does it: open the Run menu, then choose the delete item.
    void RunDeleteCommand() {
        window_->MRunClick();
        QVERIFY(window_->MRDeleteFile->isEnabled());
        window_->MRDeleteFile->trigger();
    }

    std::unique_ptr<test::TempDir> dir_;
    std::unique_ptr<test::ScopedDataHome> dataHome_;
    std::unique_ptr<TFMain> window_;
    std::unique_ptr<Hooks> hooks_;
    std::string keep_;
    std::string remove_;
};

}  // namespace velmora

QTEST_MAIN(velmora::DeleteCommandsTest)
#include "DeleteCommandsTest.moc"
