// Help through the desktop's opener, xdg-open, replaced by a script on PATH:
// when the guide cannot be opened, one message names it.
#include <QAction>
#include <QtTest>
#include <filesystem>
#include <memory>

#include <sys/stat.h>

#include "app/MainWindow.h"
#include "app/ShellServices.h"
#include "support/DialogAnswers.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "util/AtomicFile.h"
#include "util/FileDir.h"

namespace velmora {

// Triggers the help command with a shell script in the place of xdg-open, found through a PATH the
// test rewrites, then checks what the script was given and which messages the program raised. init
// lays out the guide beside the program's path and saves PATH; cleanup puts it back. Results are
// awaited with retrying checks, and a last fixed wait shows that no further message follows.
class ShellServicesTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        dir_ = std::make_unique<test::TempDir>();
        std::filesystem::create_directories(dir_->File("bin"));
        guide_ = dir_->File("velmora.html");
        test::WriteFile(guide_, std::string("<html></html>"));
        answers_ = std::make_unique<test::DialogAnswers>();
        window_ = std::make_unique<TFMain>(dir_->File("velmora"));
        path_ = qgetenv("PATH");
    }
    void cleanup() {
        // qputenv changes the whole process, so without this the next test would start with a PATH
        // into a deleted folder.
        qputenv("PATH", path_);
        window_.reset();
        answers_.reset();
        dir_.reset();
    }

    void helpThatCannotBeOpenedNamesTheGuide_data() {
        QTest::addColumn<QString>("opener");  // the script's exit, or none on PATH
        QTest::addColumn<bool>("reported");
        QTest::newRow("opened") << "exit 0" << false;
        QTest::newRow("browser refuses to run") << "exit 4" << true;
        // $$ is the shell's own process id, so the script dies by a signal and has no exit code of
        // its own, unlike the row above.
        QTest::newRow("killed") << "kill -9 $$" << true;
        QTest::newRow("no xdg-open") << "" << true;
    }
    void helpThatCannotBeOpenedNamesTheGuide() {
        QFETCH(QString, opener);
        QFETCH(bool, reported);
        const std::string called = dir_->File("called");
        if (!opener.isEmpty()) {
            const std::string script = dir_->File("bin/xdg-open");
            // The argument is written before the opener's line runs, so the "exit 4" and "kill"
            // rows record it too.
            test::WriteFile(script, "#!/bin/sh\nprintf '%s' \"$1\" > '" + called + "'\n" +
                                        opener.toStdString() + "\n");
            QCOMPARE(::chmod(script.c_str(), 0755), 0);
        }
        // The test's folder stands first, so its script wins over an installed xdg-open, while the
        // shell's usual tools stay within reach.
        qputenv("PATH", QByteArray::fromStdString(dir_->File("bin") + ":/usr/bin:/bin"));
        // Leaves just the empty bin folder, so that an xdg-open installed on the machine is not
        // found.
        if (opener.isEmpty()) qputenv("PATH", QByteArray::fromStdString(dir_->File("bin")));

        window_->Action(MenuCommand::MHContents)->trigger();
        if (!opener.isEmpty()) {
            // The script's file shows before its text is in.
            const auto argument = [&called] {
                std::string text;
                return ReadWholeFile(called, &text) ? text : std::string();
            };
            QTRY_COMPARE(argument(), guide_);
        }
        if (reported) {
            QTRY_COMPARE(answers_->messages.size(), std::size_t(1));
            QVERIFY(answers_->messages[0].kind == MessageRequest::Kind::Warning);
            QCOMPARE(
                answers_->messages[0].text,
                QStringLiteral("ﾍﾙﾌﾟを開けませんでした。次のﾌｧｲﾙをﾌﾞﾗｳｻﾞで開いてください。\n\n") +
                    QString::fromStdString(guide_));
        }
        QTest::qWait(300);  // the opener's end is in: still no second message, or none
        QCOMPARE(answers_->messages.size(), std::size_t(reported ? 1 : 0));
    }

    void withoutAGuideNothingIsShown() {
        std::filesystem::remove(guide_);
        // The same PATH brings a warning in the "no xdg-open" row, where the guide exists, so the
        // silence here comes from the missing guide.
        qputenv("PATH", QByteArray::fromStdString(dir_->File("bin")));
        QVERIFY(!OpenHelpDocument(window_.get(), dir_->File("velmora")));
        QTest::qWait(100);
        QVERIFY(answers_->messages.empty());
    }

  private:
    std::unique_ptr<test::TempDir> dir_;
    std::unique_ptr<test::DialogAnswers> answers_;
    std::unique_ptr<TFMain> window_;
    std::string guide_;
    QByteArray path_;
};

}  // namespace velmora

QTEST_MAIN(velmora::ShellServicesTest)
#include "ShellServicesTest.moc"
