#include <QAction>
#include <QMenu>
#include <QProcess>
#include <QtTest>

#include <memory>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "compare/MixedPictureFolder.h"
#include "filelist/FolderPicker.h"
#include "filelist/ListEntry.h"
#include "filelist/ListFile.h"
#include "signature/PictureAttributes.h"
#include "support/DialogAnswers.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "util/CommaText.h"
#include "widgets/CloseItem.h"
#include "widgets/Dialogs.h"

using namespace velmora;

namespace {

std::string AttributedEntry(const std::string& path) {
    const PictureSize size = GetPictureSize(path);
    return MakeAttributedEntry(size.width, size.height, std::stoi(ComputeColorSignature(path)),
                               path);
}

QString Utf8(const std::string& text) {
    return QString::fromStdString(text);
}

QStringList Lines(const std::vector<std::string>& lines) {
    QStringList list;
    for (const std::string& line : lines) list << Utf8(line);
    return list;
}

}  // namespace

class CompareCommandsTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<test::TempDir> dir_;
    std::unique_ptr<TFMain> window_;
    std::unique_ptr<test::DialogAnswers> answers_;

    std::string Picture(const std::string& name, std::uint32_t seed) {
        const std::string path = dir_->File(name);
        test::JpegOptions options;
        options.width = 96;
        options.height = 64;
        options.pixel = test::PhotoPattern(seed);
        test::WriteJpeg(path, options);
        return path;
    }
    std::string Copy(const std::string& from, const std::string& name) {
        const std::string path = dir_->File(name);
        test::WriteFile(path, test::ReadFileBytes(from));
        return path;
    }

    // The list as the sort command leaves it.
    void LoadSorted(std::vector<std::string> entries) {
        window_->FileList->Items().SetSorted(true);
        window_->FileList->Items().SetLines(std::move(entries));
        window_->MRDiffCheck->setEnabled(true);
    }

    bool CommandsEnabled() const {
        for (QMenu* menu : {window_->MFile, window_->MEdit, window_->MRun, window_->MSetting}) {
            if (!menu->menuAction()->isEnabled()) return false;
        }
        return IsCloseItemEnabled(window_.get());
    }

  private slots:
    void init() {
        dir_ = std::make_unique<test::TempDir>();
        answers_ = std::make_unique<test::DialogAnswers>();
        window_ = std::make_unique<TFMain>(dir_->File("velmora"));
    }

    void cleanup() {
        window_.reset();
        answers_.reset();
        dir_.reset();
    }

    void nothingToCompare_data() {
        QTest::addColumn<int>("entries");
        QTest::newRow("empty list") << 0;
        QTest::newRow("one entry") << 1;
        QTest::newRow("no two alike") << 3;
    }

    void nothingToCompare() {
        QFETCH(int, entries);
        std::vector<std::string> list;
        for (int i = 0; i < entries; ++i) {
            list.push_back(AttributedEntry(Picture("p" + std::to_string(i) + ".jpg", 11 + 40 * i)));
        }
        window_->DuplicateList.Add("stale");  // from an earlier run
        LoadSorted(list);
        window_->MRDiffCheck->trigger();
        QVERIFY(answers_->messages.empty());
        QVERIFY(window_->DuplicateList.Empty());
        QCOMPARE(window_->StatusText(1), QString("同一ﾌｧｲﾙはありませんでした"));
        QVERIFY(!window_->MRDiffCheck->isEnabled());
        QVERIFY(CommandsEnabled());
    }

    void recordsDuplicatesAndDisablesTheCommand() {
        const std::string a = Picture("a.jpg", 5);
        const std::string b = Copy(a, "b copy.jpg");
        const std::string c = Picture("c.jpg", 37);
        const std::string d = Copy(c, "d.jpg");
        const std::string e = Picture("e.jpg", 60);
        LoadSorted({AttributedEntry(a), AttributedEntry(b), AttributedEntry(c), AttributedEntry(d),
                    AttributedEntry(e)});

        bool lockedWhileRunning = false;
        bool helpWhileRunning = false;
        int selectedWhileRunning = -1;
        // Runs at the run's first message handling, right after the first head is selected.
        QMetaObject::invokeMethod(
            window_.get(),
            [&] {
                lockedWhileRunning = !window_->MFile->menuAction()->isEnabled() &&
                                     !window_->MEdit->menuAction()->isEnabled() &&
                                     !window_->MRun->menuAction()->isEnabled() &&
                                     !window_->MSetting->menuAction()->isEnabled() &&
                                     !IsCloseItemEnabled(window_.get());
                helpWhileRunning = window_->MHelp->menuAction()->isEnabled();
                selectedWhileRunning = window_->FileList->ItemIndex();
            },
            Qt::QueuedConnection);
        window_->MRDiffCheck->trigger();

        QVERIFY(answers_->messages.empty());
        QVERIFY(lockedWhileRunning);
        QVERIFY(helpWhileRunning);
        QCOMPARE(selectedWhileRunning, 0);
        QCOMPARE(Lines(window_->DuplicateList.Lines()),
                 Lines({MakeCommaRecord(a, b), MakeCommaRecord(c, d)}));
        QCOMPARE(window_->StatusText(1), QString("2同一画像がありました"));
        QVERIFY(!window_->MRDiffCheck->isEnabled());
        QVERIFY(CommandsEnabled());
        QVERIFY(window_->FileList->ItemIndex() > 0);  // the last head stays selected
    }

    void errorEndsTheRunKeepingEarlierRecords() {
        const std::string a = Picture("a.jpg", 5);
        const std::string b = Copy(a, "b.jpg");
        const std::string c = Copy(a, "c.jpg");
        LoadSorted({AttributedEntry(a), AttributedEntry(b), AttributedEntry(c)});
        test::WriteFile(c, std::string("no longer a picture"));
        window_->SetStatusText(1, "before");

        window_->MRDiffCheck->trigger();

        QCOMPARE(answers_->messages.size(), std::size_t{1});
        QCOMPARE(answers_->messages[0].kind, MessageRequest::Kind::Error);
        QVERIFY2(answers_->messages[0].text.contains(Utf8(c)),
                 qPrintable(answers_->messages[0].text));
        QCOMPARE(Lines(window_->DuplicateList.Lines()), Lines({MakeCommaRecord(a, b)}));
        QCOMPARE(window_->StatusText(1), QString("0 と 1 をﾁｪｯｸ中"));
        QVERIFY(window_->MRDiffCheck->isEnabled());
        QVERIFY(CommandsEnabled());
    }

    // The window's whole workflow and velmora-cli over the same folder.
    void windowAndCommandLineFindTheSameDuplicates() {
        test::MakeMixedPictureFolder(dir_->Path());
        const QString listFile = QString::fromStdString(dir_->File("cli.txt"));
        QProcess cli;
        cli.start(VELMORA_CLI, {"--same-color", "20", "--same-window", "4", "--diff-color-vol",
                                "10", "-o", listFile, QString::fromStdString(dir_->Path())});
        QVERIFY(cli.waitForFinished(120000));
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli.exitCode(), 0);
        const ListFileContent fromCli = ReadListFile(listFile.toStdString());
        QCOMPARE(fromCli.layout, ListLayout::kDeleteList);

        TFDirectory picker(window_.get());
        window_->SetWindows(&picker, nullptr, nullptr);
        picker.SetFolder(dir_->Path());
        window_->ScanFolder();
        window_->MEGraphicsAttribute->setEnabled(true);  // as the folder command leaves it
        window_->MEGraphicsAttribute->trigger();
        window_->MESortOfGraphAttribute->trigger();
        window_->MRDiffCheck->trigger();
        QVERIFY(answers_->messages.empty());

        QCOMPARE(fromCli.lines.size(), std::size_t{6});  // copies and a re-encode of two scenes
        QCOMPARE(Lines(window_->DuplicateList.Lines()), Lines(fromCli.lines));
    }

    void entriesWithoutAttributesEndTheRunAtOnce() {
        LoadSorted({dir_->File("a.jpg"), dir_->File("b.jpg")});
        window_->SetStatusText(1, "before");
        window_->MRDiffCheck->trigger();
        QCOMPARE(answers_->messages.size(), std::size_t{1});
        QCOMPARE(answers_->messages[0].kind, MessageRequest::Kind::Error);
        QVERIFY(window_->DuplicateList.Empty());
        QCOMPARE(window_->StatusText(1), QString("before"));
        QVERIFY(window_->MRDiffCheck->isEnabled());
        QVERIFY(CommandsEnabled());
    }
};

QTEST_MAIN(CompareCommandsTest)
#include "CompareCommandsTest.moc"
