// The attribute and comparison commands of a real main window with the result
// store: cold, warm, after changes to the folder, switched off, with other
// tolerances and over a broken store, the lists and texts are those of a
// window without the store.
#include <QAction>
#include <QPushButton>
#include <QtTest>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "cache/CacheTestSupport.h"
#include "cache/RandomPictureFolder.h"
#include "filelist/FolderPicker.h"
#include "support/DialogAnswers.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "viewer/CompareWindow.h"

using namespace velmora;

namespace {

struct WindowOutcome {
    QStringList attributed;  // the file list after the attribute command
    QStringList duplicates;
    QStringList statusTexts;  // both panels after each command
    int warnings = 0;
};

QStringList Lines(const std::vector<std::string>& lines) {
    QStringList list;
    for (const std::string& line : lines) list << QString::fromStdString(line);
    return list;
}

struct WindowSettings {
    bool useCache = true;
    int sameColor = 20;
    int diffColorVol = 10;
};

// The folder command, the attribute command, the sort and the comparison run
// through the menus of a window whose settings file names `store`.
WindowOutcome RunWindow(const std::string& programFolder, const std::string& folder,
                        const std::string& store, const WindowSettings& settings) {
    test::WriteFile(programFolder + "/velmora.ini",
                    "[Setting]\nCacheFile=" + store +
                        "\nUseCache=" + std::to_string(settings.useCache ? 1 : 0) +
                        "\nSameColor=" + std::to_string(settings.sameColor) +
                        "\nDiffColorVol=" + std::to_string(settings.diffColorVol) + "\n");
    test::DialogAnswers answers;
    TFMain window(programFolder + "/velmora");
    TFDirectory picker(&window);
    window.SetWindows(&picker, nullptr, nullptr);
    picker.SetFolder(folder);
    window.ScanFolder();
    window.SetCommandEnabledForTesting(MenuCommand::MEGraphicsAttribute,
                                       true);  // as the folder command leaves it
    WindowOutcome outcome;
    window.Action(MenuCommand::MEGraphicsAttribute)->trigger();
    outcome.attributed = Lines(window.Work.FileList.Lines());
    outcome.statusTexts << window.StatusText(0) << window.StatusText(1);
    window.Action(MenuCommand::MESortOfGraphAttribute)->trigger();
    window.Action(MenuCommand::MRDiffCheck)->trigger();
    outcome.statusTexts << window.StatusText(0) << window.StatusText(1);
    outcome.duplicates = Lines(window.DuplicateList.Lines());
    for (const MessageRequest& message : answers.messages) {
        if (message.kind == MessageRequest::Kind::Warning && message.text.contains("キャッシュ")) {
            ++outcome.warnings;
        }
    }
    return outcome;
}

enum class Change { kNone, kTouch, kReplace, kRename, kRemove, kAdd, kAll, kBreakStore };

}  // namespace

Q_DECLARE_METATYPE(Change)

class CacheCommandsTest : public QObject {
    Q_OBJECT

  private slots:
    void sameListsAsWithoutTheStore_data() {
        QTest::addColumn<bool>("earlierRun");
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("useCache");
        QTest::addColumn<int>("sameColor");     // of the last run; the earlier one has 20
        QTest::addColumn<int>("diffColorVol");  // of the last run; the earlier one has 10
        QTest::addColumn<int>("warnings");
        QTest::newRow("cold") << false << Change::kNone << true << 20 << 10 << 0;
        QTest::newRow("warm") << true << Change::kNone << true << 20 << 10 << 0;
        QTest::newRow("touched") << true << Change::kTouch << true << 20 << 10 << 0;
        QTest::newRow("replaced") << true << Change::kReplace << true << 20 << 10 << 0;
        QTest::newRow("renamed") << true << Change::kRename << true << 20 << 10 << 0;
        QTest::newRow("removed") << true << Change::kRemove << true << 20 << 10 << 0;
        QTest::newRow("added") << true << Change::kAdd << true << 20 << 10 << 0;
        QTest::newRow("all of them") << true << Change::kAll << true << 20 << 10 << 0;
        QTest::newRow("switched off") << true << Change::kAll << false << 20 << 10 << 0;
        QTest::newRow("SameColor changed") << true << Change::kNone << true << 60 << 10 << 0;
        QTest::newRow("DiffColorVol changed") << true << Change::kNone << true << 20 << 1000 << 0;
        // One warning for each of the two commands, nothing else changes.
        QTest::newRow("random bytes as the store")
            << true << Change::kBreakStore << true << 20 << 10 << 2;
    }

    void sameListsAsWithoutTheStore() {
        QFETCH(bool, earlierRun);
        QFETCH(Change, change);
        QFETCH(bool, useCache);
        QFETCH(int, sameColor);
        QFETCH(int, diffColorVol);
        QFETCH(int, warnings);
        test::TempDir dir;
        const std::string folder = dir.File("pictures");
        std::filesystem::create_directory(folder);
        test::MakeRandomPictureFolder(folder, 9);
        const std::string store = dir.File("cache.sqlite3");
        if (earlierRun) QCOMPARE(RunWindow(dir.Path(), folder, store, {}).warnings, 0);
        switch (change) {
            case Change::kNone:
                break;
            case Change::kTouch:
                test::TouchSome(folder, 9);
                break;
            case Change::kReplace:
                test::ReplaceSome(folder, 9);
                break;
            case Change::kRename:
                test::RenameSome(folder, 9);
                break;
            case Change::kRemove:
                test::RemoveSome(folder, 9);
                break;
            case Change::kAdd:
                test::AddSome(folder, 9);
                break;
            case Change::kAll:
                test::ChangeEverything(folder, 9);
                break;
            case Change::kBreakStore:
                test::WriteRandomStore(store, 8192, 1);
                break;
        }
        const WindowOutcome run =
            RunWindow(dir.Path(), folder, store, {useCache, sameColor, diffColorVol});
        const WindowOutcome plain =
            RunWindow(dir.Path(), folder, store, {false, sameColor, diffColorVol});
        QCOMPARE(run.attributed, plain.attributed);
        QCOMPARE(run.duplicates, plain.duplicates);
        QCOMPARE(run.statusTexts, plain.statusTexts);
        QCOMPARE(run.warnings, warnings);
        QVERIFY(!plain.duplicates.isEmpty());
        if (useCache && change != Change::kBreakStore) {
            // Both commands kept their results in the store.
            QVERIFY(test::QueryInteger(store, "SELECT count(*) FROM file WHERE width > 0") > 0);
            QVERIFY(test::QueryInteger(store, "SELECT count(*) FROM verdict_run") > 0);
        }
    }

    // A pair excluded in the comparison window and kept with "閉じる" is
    // written excluded by the next run over the same files, whose text says
    // how many; with RememberExcluded=0 that run's records and text are those
    // of the first run.
    void excludedPairComesBackExcluded_data() {
        QTest::addColumn<bool>("remember");
        QTest::newRow("RememberExcluded=1") << true;
        QTest::newRow("RememberExcluded=0") << false;
    }

    void excludedPairComesBackExcluded() {
        QFETCH(bool, remember);
        test::TempDir dir;
        const std::string folder = dir.File("pictures");
        std::filesystem::create_directory(folder);
        for (const std::uint32_t scene : {1u, 2u}) {
            const std::string path = folder + "/scene" + std::to_string(scene) + ".jpg";
            test::WriteScene(path, 64, scene, 90);
            test::WriteFile(path + " copy.jpg", test::ReadFileBytes(path));
        }
        const std::string store = dir.File("cache.sqlite3");
        test::WriteFile(dir.File("velmora.ini"),
                        "[Setting]\nCacheFile=" + store +
                            "\nRememberExcluded=" + (remember ? "1" : "0") + "\n");
        test::DialogAnswers answers;
        TFMain window(dir.File("velmora"));
        TFDirectory picker(&window);
        TFViewGraph view(&window);
        window.SetWindows(&picker, nullptr, &view);
        picker.SetFolder(folder);
        window.ScanFolder();
        window.SetCommandEnabledForTesting(MenuCommand::MEGraphicsAttribute, true);
        window.Action(MenuCommand::MEGraphicsAttribute)->trigger();
        window.Action(MenuCommand::MESortOfGraphAttribute)->trigger();
        window.Action(MenuCommand::MRDiffCheck)->trigger();
        QCOMPARE(window.StatusText(1), QStringLiteral("2同一画像がありました"));
        const QStringList found = Lines(window.DuplicateList.Lines());

        QMetaObject::invokeMethod(
            &view,
            [&view] {
                QTest::mouseClick(view.BListOut, Qt::LeftButton);
                QTest::mouseClick(view.BClose, Qt::LeftButton);
            },
            Qt::QueuedConnection);
        window.MRViewWindowClick();
        const QStringList reviewed = Lines(window.DuplicateList.Lines());
        QCOMPARE(reviewed.filter(QRegularExpression("^;")).size(), 1);

        // As the sort command leaves it, once the same sorted list is made again.
        window.SetCommandEnabledForTesting(MenuCommand::MRDiffCheck, true);
        window.Action(MenuCommand::MRDiffCheck)->trigger();
        QCOMPARE(window.StatusText(1),
                 remember ? QStringLiteral("2同一画像がありました (以前の判断で除外: 1 組)")
                          : QStringLiteral("2同一画像がありました"));
        QCOMPARE(Lines(window.DuplicateList.Lines()), remember ? reviewed : found);
        QVERIFY(answers.messages.empty());
    }
};

QTEST_MAIN(CacheCommandsTest)
#include "CacheCommandsTest.moc"
