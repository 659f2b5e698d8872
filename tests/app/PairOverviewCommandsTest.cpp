// The overview of all pairs, driven through a real TFMain: its keys and bulk
// commands, handing the records back only on "閉じる", the comparison window
// opened from it, and the delete run after it.
#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QTableView>
#include <QtTest>
#include <filesystem>
#include <set>

#include "app/MainWindow.h"
#include "support/DialogAnswers.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "util/CommaText.h"
#include "viewer/CompareWindow.h"
#include "viewer/OverviewWindow.h"
#include "widgets/Dialogs.h"

namespace velmora {
namespace {

QStringList Lines(const SortedStringList& list) {
    QStringList lines;
    for (const std::string& line : list.Lines()) lines << QString::fromUtf8(line.c_str());
    return lines;
}

}  // namespace

class PairOverviewCommandsTest : public QObject {
    Q_OBJECT

  private:
    // Pictures "one/a" ... in two folders; a record is written "a,b" by
    // letters, the folder "one" holding a, b, c and "two" holding d, e, f.
    std::string Path(QChar letter) const {
        const std::string folder = QString("abc").contains(letter) ? "one/" : "two/";
        return dir_->File(folder + QString(letter).toStdString() + ".jpg");
    }
    std::string Record(const QString& letters) const {
        const bool excluded = letters.startsWith(';');
        const QString pair = excluded ? letters.mid(1) : letters;
        return (excluded ? ";" : "") + MakeCommaRecord(Path(pair[0]), Path(pair[2]));
    }
    QStringList Records(const QStringList& letters) const {
        SortedStringList list;
        for (const QString& record : letters) list.Add(Record(record));
        return Lines(list);
    }

    // Runs `steps` on the overview once its loop runs, then the command.
    // Steps: "0".."9" make that row current alone; "v" Shift+Down, "c"
    // Ctrl+Down, "t" Ctrl+Space (add or take the current row); " " Space,
    // "x" X, "e" Delete; "k" keep the current file's folder, "r" give it to
    // the delete run; "f" sort by folder, "z" by size; then "C" for
    // "閉じる" or "X" for the close box.
    void RunOverview(const QString& steps, int column = 2) {
        TFPairOverview* overview = main_->FPairOverview();
        QMetaObject::invokeMethod(
            overview,
            [overview, steps, column] {
                QTableView* list = overview->List;
                for (const QChar step : steps) {
                    if (step.isDigit()) {
                        // A click, as the user makes a row current alone.
                        const QModelIndex index =
                            overview->Model()->index(step.digitValue(), column);
                        list->scrollTo(index);
                        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                                          list->visualRect(index).center());
                        continue;
                    }
                    switch (step.toLatin1()) {
                        case 'v':
                            QTest::keyClick(list, Qt::Key_Down, Qt::ShiftModifier);
                            break;
                        case 'c':
                            QTest::keyClick(list, Qt::Key_Down, Qt::ControlModifier);
                            break;
                        case 't':
                            QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
                            break;
                        case ' ':
                            QTest::keyClick(list, Qt::Key_Space);
                            break;
                        case 'x':
                            QTest::keyClick(list, Qt::Key_X);
                            break;
                        case 'e':
                            QTest::keyClick(list, Qt::Key_Delete);
                            break;
                        case 'k':
                            overview->PutCurrentFolder(OverviewSide::kKept);
                            break;
                        case 'r':
                            overview->PutCurrentFolder(OverviewSide::kRemoved);
                            break;
                        case 'f':
                            overview->SortBy(OverviewSort::kFolder);
                            break;
                        case 'z':
                            overview->SortBy(OverviewSort::kSize);
                            break;
                        case 'C':
                            QTest::mouseClick(overview->BClose, Qt::LeftButton);
                            break;
                        case 'X':
                            overview->close();
                            break;
                    }
                }
            },
            Qt::QueuedConnection);
        main_->MRunClick();
        QVERIFY(main_->Action(MenuCommand::MRPairOverview)->isEnabled());
        main_->Action(MenuCommand::MRPairOverview)->trigger();
        QVERIFY(!overview->isVisible());
    }

    std::unique_ptr<test::TempDir> dir_;
    std::unique_ptr<test::DialogAnswers> answers_;
    std::unique_ptr<TFMain> main_;
    std::unique_ptr<TFViewGraph> view_;

  private slots:
    void init() {
        dir_ = std::make_unique<test::TempDir>();
        std::filesystem::create_directory(dir_->File("one"));
        std::filesystem::create_directory(dir_->File("two"));
        // Sizes grow with the letter, so a sort by size has one order.
        int bytes = 100;
        for (const QChar letter : QString("abcdef")) {
            test::JpegOptions options;
            options.width = 64 + bytes / 10;
            options.height = 48;
            test::WriteJpeg(Path(letter), options);
            bytes += 100;
        }
        answers_ = std::make_unique<test::DialogAnswers>();
        main_ = std::make_unique<TFMain>(dir_->File("velmora"));
        view_ = std::make_unique<TFViewGraph>(main_.get());
        main_->SetWindows(nullptr, nullptr, view_.get());
    }

    void cleanup() {
        view_.reset();
        main_.reset();
        answers_.reset();
        dir_.reset();
    }

    void keysAndBulkCommandsChangeTheirRecords_data() {
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QStringList>("expected");
        // In the list's order: a,d  b,e  c,f  d,b (rows 0 to 3).
        const QStringList four{"a,d", "b,e", "c,f", "d,b"};
        QTest::newRow("space swaps the current row")
            << four << "1 C" << QStringList{"a,d", "e,b", "c,f", "d,b"};
        QTest::newRow("X excludes, Delete restores")
            << four << "2x0eC" << QStringList{";a,d", "b,e", ";c,f", "d,b"};
        QTest::newRow("X twice restores") << four << "2xxC" << four;
        QTest::newRow("Shift+Down swaps two rows")
            << four << "1v C" << QStringList{"a,d", "e,b", "f,c", "d,b"};
        QTest::newRow("Ctrl picks rows apart")
            << four << "0cctxC" << QStringList{";a,d", "b,e", ";c,f", "d,b"};
        QTest::newRow("keep the kept file's folder")
            << four << "0kC" << QStringList{"a,d", "b,e", "c,f", "b,d"};
        QTest::newRow("give folder two to the delete run")
            << four << "3rC" << QStringList{"a,d", "b,e", "c,f", "b,d"};
        QTest::newRow("keep folder two")
            << four << "3kC" << QStringList{"d,a", "e,b", "f,c", "d,b"};
        QTest::newRow("after a sort, keys act on the rows shown")
            << four << "z0 C" << QStringList{"a,d", "b,e", "f,c", "d,b"};
        QTest::newRow("the close box discards everything") << four << "0 x3kX" << four;
    }

    void keysAndBulkCommandsChangeTheirRecords() {
        QFETCH(QStringList, records);
        QFETCH(QString, steps);
        QFETCH(QStringList, expected);
        for (const QString& record : records) main_->DuplicateList.Add(Record(record));
        RunOverview(steps);
        QVERIFY(answers_->messages.empty());
        QCOMPARE(Lines(main_->DuplicateList), Records(expected));
    }

    // Enter opens the current pair in the comparison window on the
    // overview's copy; the overview takes back what that window hands back.
    void enterOpensTheComparisonWindowOnTheRow_data() {
        QTest::addColumn<bool>("closeCompare");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("閉じる there") << true << QStringList{"a,d", "e,b"};
        QTest::newRow("close box there") << false << QStringList{"a,d", "b,e"};
    }

    void enterOpensTheComparisonWindowOnTheRow() {
        QFETCH(bool, closeCompare);
        QFETCH(QStringList, expected);
        main_->DuplicateList.Add(Record("a,d"));
        main_->DuplicateList.Add(Record("b,e"));
        TFPairOverview* overview = main_->FPairOverview();
        TFViewGraph* view = view_.get();
        std::string shownLeft;
        QMetaObject::invokeMethod(
            overview,
            [&, overview, view] {
                overview->List->selectionModel()->setCurrentIndex(
                    overview->Model()->index(1, 0),
                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                QMetaObject::invokeMethod(
                    view,
                    [&, view] {
                        shownLeft = view->LeftFile;
                        QTest::mouseClick(view->BSwap, Qt::LeftButton);
                        if (closeCompare) {
                            QTest::mouseClick(view->BClose, Qt::LeftButton);
                        } else {
                            view->close();
                        }
                    },
                    Qt::QueuedConnection);
                QTest::keyClick(overview->List, Qt::Key_Return);
                QTest::mouseClick(overview->BClose, Qt::LeftButton);
            },
            Qt::QueuedConnection);
        main_->MRPairOverviewClick();
        QCOMPARE(QString::fromStdString(shownLeft), QString::fromStdString(Path('b')));
        QCOMPARE(Lines(main_->DuplicateList), Records(expected));
    }

    // The delete run moves away exactly the files the overview showed on
    // the delete side of its rows still to remove.
    void deleteRunRemovesWhatTheOverviewShowed() {
        for (const char* record : {"a,d", "b,e", "c,f", "d,b"}) {
            main_->DuplicateList.Add(Record(record));
        }
        std::filesystem::create_directory(dir_->File("trash"));
        main_->Settings.deleteFolder = dir_->File("trash") + "/";
        // Give folder one to the delete run (a, b, c), then exclude f,c.
        RunOverview("0r2xC");
        const PairOverview& overview = main_->FPairOverview()->Overview();
        std::set<std::string> shownRemoved;
        for (std::size_t row = 0; row < overview.RowCount(); ++row) {
            if (overview.State(row) == PairState::kToRemove) {
                shownRemoved.insert(overview.FileInfo(overview.Removed(row)).path);
            }
        }
        const DeleteSummary summary = overview.Summary();
        QCOMPARE(shownRemoved, (std::set<std::string>{Path('a'), Path('b')}));
        QCOMPARE(summary.files, std::size_t{2});
        QCOMPARE(summary.bytes, static_cast<std::int64_t>(std::filesystem::file_size(Path('a')) +
                                                          std::filesystem::file_size(Path('b'))));

        // The delete run moves only pairs it finds duplicates when judged
        // again: one picture for all, the sizes still growing with the letter.
        std::size_t padding = 0;
        for (const QChar letter : QString("abcdef")) {
            test::JpegOptions options;
            options.width = 64;
            options.height = 48;
            std::vector<std::uint8_t> bytes = test::EncodeJpeg(options);
            bytes.resize(bytes.size() + (padding += 100), 0);  // after the end marker
            test::WriteFile(Path(letter), bytes);
        }
        main_->MRunClick();
        main_->Action(MenuCommand::MRDeleteFile)->trigger();
        for (const QChar letter : QString("abcdef")) {
            const bool removed = shownRemoved.count(Path(letter)) > 0;
            QVERIFY2(std::filesystem::exists(Path(letter)) != removed,
                     QString(letter).toLatin1().constData());
        }
        std::size_t moved = 0;
        for ([[maybe_unused]] const auto& entry :
             std::filesystem::directory_iterator(dir_->File("trash"))) {
            ++moved;
        }
        QCOMPARE(moved, std::size_t{2});
    }
};

}  // namespace velmora

QTEST_MAIN(velmora::PairOverviewCommandsTest)
#include "PairOverviewCommandsTest.moc"
