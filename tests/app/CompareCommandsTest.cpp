/*
 * Runs the comparison command of a real main window over generated pictures and checks the
 * records, status text, progress bar and command states it leaves. Most tests load a ready list of
 * attributed entries, trigger the command and read the results from the window; two go through the
 * attribute and sort commands first, since those prepare what the comparison uses. Code that must
 * act during a run is either queued before the trigger or called by a pump observer at each round
 * of messages. A finished run disables its command, while a stop or an error leaves it enabled,
 * and in each case the menus must be unlocked again.
 */
#include <QAction>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "compare/MixedPictureFolder.h"
#include "filelist/FolderPicker.h"
#include "filelist/ListEntry.h"
#include "filelist/ListFile.h"
#include "signature/PictureAttributes.h"
#include "support/DialogAnswers.h"
#include "support/PumpObserver.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "util/CommaText.h"
#include "widgets/CloseItem.h"
#include "widgets/Dialogs.h"

using namespace velmora;

namespace {

// Takes size and colour signature from the file as it is now. A test that spoils or removes a file
// must build the entry beforehand.
std::string AttributedEntry(const std::string& path) {
    const PictureSize size = GetPictureSize(path);
    return MakeAttributedEntry(size.width, size.height, std::stoi(ComputeColorSignature(path)),
                               path);
}

QString Utf8(const std::string& text) {
    return QString::fromStdString(text);
}

// As a QStringList, a failed comparison reports the first index that differs and its text.
QStringList Lines(const std::vector<std::string>& lines) {
    QStringList list;
    for (const std::string& line : lines) list << Utf8(line);
    return list;
}

}  // namespace

// Each data row gets a new folder and window through init, so records, status text and settings do
// not carry over between rows.
class CompareCommandsTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<test::TempDir> dir_;
    std::unique_ptr<TFMain> window_;
    std::unique_ptr<test::DialogAnswers> answers_;

    // Pictures drawn from different seeds serve as unlike ones throughout; likeness is made by
    // copying a file or by drawing one scene at two sizes.
    std::string Picture(const std::string& name, std::uint32_t seed) {
        const std::string path = dir_->File(name);
        test::JpegOptions options;
        options.width = 96;
        options.height = 64;
        options.pixel = test::PhotoPattern(seed);
        test::WriteJpeg(path, options);
        return path;
    }
    // A smooth scene placed by the relative position, so that pictures of
    // several sizes show the same scene.
    std::string ScenePicture(const std::string& name, int width, int height) {
        const std::string path = dir_->File(name);
        test::JpegOptions options;
        options.width = width;
        options.height = height;
        options.pixel = [width, height](int x, int y) {
            // Takes the pixel's centre, so that sizes line up: at width 240 the first pixel lies
            // at 0.5/240, the mean of the first two at width 480, 0.5/480 and 1.5/480. Without the
            // half pixel the scene would shift slightly between sizes.
            const double u = (x + 0.5) / width;
            const double v = (y + 0.5) / height;
            // The radius is relative too, so the disc scales with the picture: at 480 by 320 it is
            // an ellipse reaching 96 pixels across and 64 down from its centre.
            const double disc = std::hypot(u - 0.35, v - 0.45) < 0.2 ? 60 : 0;
            // A conversion of an out-of-range value to a byte would be undefined. The present
            // formulas stay within range, red reaching at most 40 + 150 + 60 = 250, so the clamp
            // matters when they are changed.
            const auto channel = [](double value) {
                return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
            };
            return test::Rgb{channel(40 + 150 * u + disc), channel(70 + 110 * v),
                             channel(210 - 130 * u * v + disc / 2)};
        };
        test::WriteJpeg(path, options);
        return path;
    }
    // Copies the bytes without decoding, so the result is an exact duplicate and not a re-encoded
    // one.
    std::string Copy(const std::string& from, const std::string& name) {
        const std::string path = dir_->File(name);
        test::WriteFile(path, test::ReadFileBytes(from));
        return path;
    }

    // The list as the sort command leaves it.
    void LoadSorted(std::vector<std::string> entries) {
        // The flag only declares the order: no sort command runs here, so the entries are taken as
        // the caller lists them, and the comparison item has to be enabled by hand.
        window_->FileList->Items().SetSorted(true);
        window_->FileList->Items().SetLines(std::move(entries));
        window_->SetCommandEnabledForTesting(MenuCommand::MRDiffCheck, true);
    }

    // True only if all four menus and the close item are enabled. False therefore means that at
    // least one is locked, not that all are; a test for a complete lock has to ask for each
    // separately.
    bool CommandsEnabled() const {
        for (QMenu* menu : {window_->Menu(TopMenu::MFile), window_->Menu(TopMenu::MEdit),
                            window_->Menu(TopMenu::MRun), window_->Menu(TopMenu::MSetting)}) {
            if (!menu->menuAction()->isEnabled()) return false;
        }
        return IsCloseItemEnabled(window_.get());
    }

  private slots:
    void init() {
        // The folder starts empty, without a settings file, so tests that need other settings
        // change them on the window itself.
        dir_ = std::make_unique<test::TempDir>();
        answers_ = std::make_unique<test::DialogAnswers>();
        window_ = std::make_unique<TFMain>(dir_->File("velmora"));
    }

    void cleanup() {
        // The window goes first, while the answers and the folder it may still use exist.
        window_.reset();
        answers_.reset();
        dir_.reset();
    }

    // The three rows cover a list without entries, one with nothing to pair, and one whose pairs
    // all fail to match.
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
            // Seeds 11, 51 and 91 for the three entries, far enough apart to give unlike pictures.
            list.push_back(AttributedEntry(Picture("p" + std::to_string(i) + ".jpg", 11 + 40 * i)));
        }
        // The run has to clear this record. Without it, an empty list at the end would not show
        // that old results are dropped.
        window_->DuplicateList.Add("stale");  // from an earlier run
        LoadSorted(list);
        window_->Action(MenuCommand::MRDiffCheck)->trigger();
        QVERIFY(answers_->messages.empty());
        QVERIFY(window_->DuplicateList.Empty());
        QCOMPARE(window_->StatusText(1), QString("同一ﾌｧｲﾙはありませんでした"));
        // Finding nothing still counts as a finished run, so the command is disabled just as after
        // a find.
        QVERIFY(!window_->Action(MenuCommand::MRDiffCheck)->isEnabled());
        QVERIFY(CommandsEnabled());
    }

    void recordsDuplicatesAndDisablesTheCommand() {
        const std::string a = Picture("a.jpg", 5);
        // The blank in the name takes a path with a space through the record format.
        const std::string b = Copy(a, "b copy.jpg");
        const std::string c = Picture("c.jpg", 37);
        const std::string d = Copy(c, "d.jpg");
        const std::string e = Picture("e.jpg", 60);
        LoadSorted({AttributedEntry(a), AttributedEntry(b), AttributedEntry(c), AttributedEntry(d),
                    AttributedEntry(e)});

        // The starting values are those that fail the checks below, so the test also fails if the
        // queued call never runs during the command.
        bool lockedWhileRunning = false;
        bool helpWhileRunning = false;
        int selectedWhileRunning = -1;
        // Runs at the run's first message handling, right after the first head is selected.
        QMetaObject::invokeMethod(
            window_.get(),
            [&] {
                // Each menu is asked on its own, because a negated CommandsEnabled would already
                // be satisfied by a single locked one.
                lockedWhileRunning = !window_->Menu(TopMenu::MFile)->menuAction()->isEnabled() &&
                                     !window_->Menu(TopMenu::MEdit)->menuAction()->isEnabled() &&
                                     !window_->Menu(TopMenu::MRun)->menuAction()->isEnabled() &&
                                     !window_->Menu(TopMenu::MSetting)->menuAction()->isEnabled() &&
                                     !IsCloseItemEnabled(window_.get());
                helpWhileRunning = window_->Menu(TopMenu::MHelp)->menuAction()->isEnabled();
                selectedWhileRunning = window_->FileList->ItemIndex();
            },
            Qt::QueuedConnection);
        window_->Action(MenuCommand::MRDiffCheck)->trigger();

        QVERIFY(answers_->messages.empty());
        QVERIFY(lockedWhileRunning);
        QVERIFY(helpWhileRunning);
        QCOMPARE(selectedWhileRunning, 0);
        // Five entries give two records. The picture e has no partner and must not appear.
        QCOMPARE(Lines(window_->DuplicateList.Lines()),
                 Lines({MakeCommaRecord(a, b), MakeCommaRecord(c, d)}));
        QCOMPARE(window_->StatusText(1), QString("2同一画像がありました"));
        QVERIFY(!window_->Action(MenuCommand::MRDiffCheck)->isEnabled());
        QVERIFY(CommandsEnabled());
        QVERIFY(window_->FileList->ItemIndex() > 0);  // the last head stays selected
    }

    void errorEndsTheRunKeepingEarlierRecords() {
        const std::string a = Picture("a.jpg", 5);
        const std::string b = Copy(a, "b.jpg");
        const std::string c = Copy(a, "c.jpg");
        LoadSorted({AttributedEntry(a), AttributedEntry(b), AttributedEntry(c)});
        // Spoiled after its entry was made, so the list still claims equal attributes and the run
        // fails only when it reads the file.
        test::WriteFile(c, std::string("no longer a picture"));
        // A marker: it must be gone afterwards, which shows that the run had begun to report its
        // progress.
        window_->SetStatusText(1, "before");

        window_->Action(MenuCommand::MRDiffCheck)->trigger();

        QCOMPARE(answers_->messages.size(), std::size_t{1});
        QCOMPARE(answers_->messages[0].kind, MessageRequest::Kind::Error);
        QVERIFY2(answers_->messages[0].text.contains(Utf8(c)),
                 qPrintable(answers_->messages[0].text));
        // The pair of entries 0 and 1 was judged before the broken third entry was needed, and its
        // record survives the error.
        QCOMPARE(Lines(window_->DuplicateList.Lines()), Lines({MakeCommaRecord(a, b)}));
        // The progress text of the last pair judged stays; no closing text replaces it.
        QCOMPARE(window_->StatusText(1), QString("0 と 1 をﾁｪｯｸ中"));
        QVERIFY(window_->Action(MenuCommand::MRDiffCheck)->isEnabled());
        QVERIFY(CommandsEnabled());
    }

    // The window's whole workflow and velmora-cli over the same folder.
    void windowAndCommandLineFindTheSameDuplicates() {
        test::MakeMixedPictureFolder(dir_->Path());
        const QString listFile = QString::fromStdString(dir_->File("cli.txt"));
        QProcess cli;
        // The limits are given explicitly while the window keeps its own settings, so equal
        // results require that both amount to the same. The list file is written into the very
        // folder the window scans later.
        cli.start(VELMORA_CLI, {"--same-color", "20", "--same-window", "4", "--diff-color-vol",
                                "10", "-o", listFile, QString::fromStdString(dir_->Path())});
        // Also false if the program could not be started. The exit status is checked before the
        // code, since the code means something only after a normal exit.
        QVERIFY(cli.waitForFinished(120000));
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli.exitCode(), 0);
        const ListFileContent fromCli = ReadListFile(listFile.toStdString());
        QCOMPARE(fromCli.layout, ListLayout::kDeleteList);

        TFDirectory picker(window_.get());
        window_->SetWindows(&picker, nullptr, nullptr);
        picker.SetFolder(dir_->Path());
        // Called directly in place of the picker dialog. The item that the folder command would
        // enable is therefore enabled by hand in the next step.
        window_->ScanFolder();
        window_->SetCommandEnabledForTesting(MenuCommand::MEGraphicsAttribute,
                                             true);  // as the folder command leaves it
        // The order is fixed: each command enables the next one when it finishes, and triggering a
        // disabled item does nothing. None of the items after this one is enabled by hand.
        window_->Action(MenuCommand::MEGraphicsAttribute)->trigger();
        window_->Action(MenuCommand::MESortOfGraphAttribute)->trigger();
        window_->Action(MenuCommand::MRDiffCheck)->trigger();
        QVERIFY(answers_->messages.empty());

        // Checked before the comparison of the lists, as two empty lists would be equal as well.
        QCOMPARE(fromCli.lines.size(), std::size_t{6});  // copies and a re-encode of two scenes
        QCOMPARE(Lines(window_->DuplicateList.Lines()), Lines(fromCli.lines));
    }

    // Six entries of one key, one window of fifteen pairs; (0, 1), (0, 4),
    // (1, 4) and (2, 5) match. Entry 3 is a large picture that keeps its
    // worker busy for a while, so the run waits for it after pair (0, 2) and
    // handles messages meanwhile. At the third round of messages the stop
    // button is clicked. The bar, which counts the pairs judged, keeps its
    // last value; the records are exactly those of the pairs it counts.
    void stopKeepsTheRecordsOfThePairsJudgedBeforeIt() {
        const std::string a = Picture("a.jpg", 5);
        const std::string c = Picture("c.jpg", 37);
        const std::string large = dir_->File("large.jpg");
        // About a thousand million pixels: 32000 times 32000 is 1,024,000,000. Decoding them takes
        // the time in which the stop arrives.
        test::WriteFile(large, test::FlatGreyJpeg(32000, 32000));
        const std::vector<std::string> paths = {a,     Copy(a, "b.jpg"), c,
                                                large, Copy(a, "d.jpg"), Copy(c, "e.jpg")};
        std::vector<std::string> entries;
        // The prefix is written by hand and is the same for all six, small pictures included, so
        // they share one key. Otherwise the large picture would not be paired with the others.
        for (const std::string& path : paths) entries.push_back("32000x32000:06144?" + path);
        LoadSorted(entries);
        // The order in which the run judges its pairs: (0, 1), (0, 2) and so on up to (4, 5),
        // fifteen in all. The expected records rest on this order.
        std::vector<std::pair<int, int>> order;
        for (int i = 0; i < 6; ++i) {
            for (int j = i + 1; j < 6; ++j) order.emplace_back(i, j);
        }
        const std::set<std::pair<int, int>> matching = {{0, 1}, {0, 4}, {1, 4}, {2, 5}};

        int pumps = 0;
        test::PumpObserver observer([&] {
            // Compares for equality, so the button is clicked once and not again at later rounds.
            if (++pumps == 3) QTest::mouseClick(window_->BStop, Qt::LeftButton);
        });
        window_->Action(MenuCommand::MRDiffCheck)->trigger();
        observer.Stop();

        QVERIFY(answers_->messages.empty());
        QCOMPARE(window_->RunProgressBar->maximum(), 15);
        // The bar is hidden after the run but keeps its value, which tells how far the run came.
        // That depends on timing, so the expectation is computed from it and not fixed.
        const int judged = window_->RunProgressBar->value();
        // At 0 or 15 the run would have stopped before any pair or not at all, and the check of
        // partial records would prove nothing.
        QVERIFY2(judged >= 1 && judged < 15, qPrintable(QString::number(judged)));
        SortedStringList expected;
        // Replays the judged pairs. With judged at 2, (0, 1) matches and (0, 2) does not, so one
        // record is expected and the closing text must say 1.
        for (int k = 0; k < judged; ++k) {
            if (matching.count(order[k]) == 0) continue;
            expected.Add(MakeCommaRecord(paths[order[k].first], paths[order[k].second]));
        }
        QCOMPARE(Lines(window_->DuplicateList.Lines()), Lines(expected.Lines()));
        QCOMPARE(window_->StatusText(1),
                 QString("中止しました (%1 同一画像)").arg(expected.Count()));
        QVERIFY(window_->Action(MenuCommand::MRDiffCheck)->isEnabled());
        QVERIFY(CommandsEnabled());
        QVERIFY(!window_->RunProgressBar->isVisible());
    }

    // With FindScaledCopies on, the pass over copies at other sizes takes the
    // keys the attribute command kept: a picture of no pair is not read
    // again, here since it is gone. The pass shows a stage of its own, and
    // the stop button ends it as any other stage.
    void scaledPassTakesTheAttributeCommandsKeys_data() {
        QTest::addColumn<bool>("stop");
        QTest::newRow("to its end") << false;
        QTest::newRow("stopped in the pass") << true;
    }

    void scaledPassTakesTheAttributeCommandsKeys() {
        QFETCH(bool, stop);
        // The first two show the scene at the same proportions, one at half the size. The square
        // third picture has other proportions and belongs to no pair.
        const std::string a = ScenePicture("a.jpg", 480, 320);
        const std::string half = ScenePicture("half.jpg", 240, 160);
        const std::string other = ScenePicture("other.jpg", 300, 300);
        window_->Settings.findScaledCopies = true;
        // Keeps the stored results inside the temporary folder, so each row starts with an empty
        // store.
        window_->Settings.cacheFile = dir_->File("cache.sqlite3");
        window_->FileList->Items().SetLines({a, half, other});
        // The attribute command must really run here, since it fills PictureKeys; entries loaded
        // ready-made would leave the pass without its keys.
        window_->SetCommandEnabledForTesting(MenuCommand::MEGraphicsAttribute, true);
        window_->Action(MenuCommand::MEGraphicsAttribute)->trigger();
        window_->Action(MenuCommand::MESortOfGraphAttribute)->trigger();
        QCOMPARE(window_->PictureKeys.size(), std::size_t{3});
        // The file goes only after the keys are kept. If the pass read it again, the run would
        // meet a missing file, and the check for messages is there to notice it.
        QVERIFY(std::remove(other.c_str()) == 0);

        QStringList shown;
        test::PumpObserver observer([&] {
            const QString text = window_->StatusText(1);
            // Rounds of messages from other stages are passed over, so the stop falls within this
            // pass and not before it.
            if (!text.startsWith(QString("サイズ違い・回転したコピーを比較しています"))) return;
            // The text is appended after this check, so the button is clicked at the first sight
            // of the pass and not again.
            if (stop && shown.empty()) QTest::mouseClick(window_->BStop, Qt::LeftButton);
            shown << text;
        });
        window_->Action(MenuCommand::MRDiffCheck)->trigger();
        observer.Stop();

        QVERIFY(answers_->messages.empty());
        // Makes sure that the pass was seen at all; otherwise the stop row would have had no
        // click.
        QVERIFY(!shown.empty());
        if (stop) {
            QVERIFY(window_->DuplicateList.Empty());
            QCOMPARE(window_->StatusText(1), QString("中止しました (0 同一画像)"));
        } else {
            QCOMPARE(Lines(window_->DuplicateList.Lines()),
                     QStringList{Utf8(MakeCommaRecord(a, half))});
            QCOMPARE(window_->StatusText(1), QString("1同一画像がありました"));
        }
        QVERIFY(CommandsEnabled());
        QVERIFY(!window_->RunProgressBar->isVisible());
    }

    // On a run that is not stopped the bar rises from 0 by the pairs judged
    // to its maximum and goes; the closing text is the usual one.
    void barRisesToItsMaximum() {
        const std::string a = Picture("a.jpg", 5);
        std::vector<std::string> entries;
        // Twelve copies of one picture match each other in 12 * 11 / 2 = 66 pairs, the number in
        // the closing text. The thirteenth entry, added below, is unlike them and adds no record.
        for (int i = 0; i < 12; ++i) {
            entries.push_back(AttributedEntry(Copy(a, "p" + std::to_string(i) + ".jpg")));
        }
        entries.push_back(AttributedEntry(Picture("q.jpg", 60)));
        LoadSorted(entries);
        QList<int> values;
        // The signal comes on a change of value only, so the list holds the distinct steps of the
        // bar and not each call that sets it.
        connect(window_->RunProgressBar, &QProgressBar::valueChanged, this,
                [&values](int value) { values << value; });
        // Slows the run at each round of messages, so that it lasts long enough for the bar to be
        // updated on the way.
        test::PumpObserver observer(
            [] { std::this_thread::sleep_for(std::chrono::milliseconds(17)); });
        window_->Action(MenuCommand::MRDiffCheck)->trigger();
        observer.Stop();

        // How many frames fall within the run depends on the machine's load:
        // the bar starts at 0 and never falls back on its way to the end.
        QVERIFY(values.size() >= 2);
        QCOMPARE(values.front(), 0);
        for (qsizetype i = 1; i < values.size(); ++i) QVERIFY(values[i - 1] <= values[i]);
        QCOMPARE(values.back(), window_->RunProgressBar->maximum());
        QVERIFY(!window_->RunProgressBar->isVisible());
        QCOMPARE(window_->StatusText(1), QString("66同一画像がありました"));
        QVERIFY(!window_->Action(MenuCommand::MRDiffCheck)->isEnabled());
    }

    // A long list: the run counts its pairs, reads its entries and plans its
    // picture cache while the window handles messages. A stop at the first
    // round of them ends the run before any pair; without it the run ends as
    // usual.
    void longListStopsAtItsFirstRoundOfMessages_data() {
        QTest::addColumn<bool>("stop");
        QTest::newRow("to its end") << false;
        QTest::newRow("stopped at the first round") << true;
    }

    void longListStopsAtItsFirstRoundOfMessages() {
        QFETCH(bool, stop);
        // Each entry of a size of its own: no pair to judge, no picture to read.
        std::vector<std::string> entries;
        // The sizes run from 16x16 to 115x1015: entry 999 is 16x1015 and entry 1000 is 17x16, so
        // no two are equal. The files are not created, so an attempt to read one would fail.
        for (int i = 0; i < 100000; ++i) {
            entries.push_back(MakeAttributedEntry(16 + i / 1000, 16 + i % 1000, 0,
                                                  dir_->File("p" + std::to_string(i) + ".jpg")));
        }
        LoadSorted(entries);
        int pumps = 0;
        bool unlocked = false;
        test::PumpObserver observer([&] {
            // The click comes before the lock is sampled, so the round that brings the stop must
            // also still find the window locked.
            if (++pumps == 1 && stop) QTest::mouseClick(window_->BStop, Qt::LeftButton);
            // Once true it stays true, so a single unlocked round anywhere in the run is noticed.
            unlocked = unlocked || CommandsEnabled();
        });
        window_->Action(MenuCommand::MRDiffCheck)->trigger();
        observer.Stop();

        QVERIFY(answers_->messages.empty());
        // Guards both rows: without a round of messages the stop would never have been clicked and
        // the lock never sampled.
        QVERIFY(pumps >= 1);
        QVERIFY(!unlocked);
        QVERIFY(window_->DuplicateList.Empty());
        QCOMPARE(window_->StatusText(1), stop ? QString("中止しました (0 同一画像)")
                                              : QString("同一ﾌｧｲﾙはありませんでした"));
        // Enabled exactly when the run was stopped, so it can be started again; a run to its end
        // disables the command even without a pair.
        QCOMPARE(window_->Action(MenuCommand::MRDiffCheck)->isEnabled(), stop);
        QVERIFY(CommandsEnabled());
        QVERIFY(!window_->RunProgressBar->isVisible());
    }

    void entriesWithoutAttributesEndTheRunAtOnce() {
        // Bare paths without size or signature, and no such files exist, so the run has nothing it
        // could compare by.
        LoadSorted({dir_->File("a.jpg"), dir_->File("b.jpg")});
        window_->SetStatusText(1, "before");
        window_->Action(MenuCommand::MRDiffCheck)->trigger();
        QCOMPARE(answers_->messages.size(), std::size_t{1});
        QCOMPARE(answers_->messages[0].kind, MessageRequest::Kind::Error);
        QVERIFY(window_->DuplicateList.Empty());
        // The marker is untouched: the error comes before the run shows any progress text, unlike
        // the error in the middle of a run above.
        QCOMPARE(window_->StatusText(1), QString("before"));
        // The error leaves the command enabled and unlocks the menus, even though the run ended
        // before judging a pair.
        QVERIFY(window_->Action(MenuCommand::MRDiffCheck)->isEnabled());
        QVERIFY(CommandsEnabled());
    }
};

// Provides the program's entry point and the application object. The generated code included below
// has to follow the class definition it describes.
QTEST_MAIN(CompareCommandsTest)
#include "CompareCommandsTest.moc"
