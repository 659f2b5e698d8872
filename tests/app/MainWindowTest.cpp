/*
 * Drives a real TFMain, built over a fresh temporary folder, and checks what it shows and does:
 * size and settings at start, the menu tree, which commands are enabled, list handling, and the
 * messages it raises. QtTest runs init before and cleanup after each test slot and data row, so no
 * state passes through the fixture from one to the next. The folder stands in for the program's
 * own, so a test places settings or help files there and the window finds them. Messages land in
 * answers_, where the tests read them back. The menu test is fed from one table whose row order is
 * itself the expected layout.
 */
#include <sys/stat.h>
#include <unistd.h>
#include <QAction>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QtTest>

#include <algorithm>
#include <iterator>
#include <memory>

#include "app/MainWindow.h"
#include "app/ShellServices.h"
#include "support/DialogAnswers.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "util/AtomicFile.h"
#include "util/Error.h"
#include "velmora_version.h"
#include "widgets/CloseItem.h"
#include "widgets/Dialogs.h"

using namespace velmora;

namespace {

// A component of the menu, read from the window under test; a separator has
// no key and is found through its menu.
using Component = QAction* (*)(const TFMain&);

// A kMenu row opens a group in the table; the rows after it, up to the next kMenu, are that menu's
// contents. A kSeparator row has its place checked but not its caption or enabled state.
enum class Kind { kMenu, kItem, kSeparator };

// One expected menu entry. It holds no index or parent, because both are worked out from where the
// row stands in the table; moving a row changes what the test demands.
struct DesignedItem {
    const char* name;
    // A function rather than a pointer to the action: the table is static, while the window is
    // built anew for every data row.
    Component component;
    Kind kind;
    const char* caption;  // "-" for a separator
    bool enabledAtStart;
};

// Yields the first two initializers of a row, the name as text and a lambda. The lambda captures
// nothing, which lets it convert to the plain function pointer Component. A menu is represented by
// its menuAction(), the entry that the menu bar lists.
#define MENU(name) #name, [](const TFMain& w) { return w.Menu(TopMenu::name)->menuAction(); }
#define ITEM(name) #name, [](const TFMain& w) { return w.Action(MenuCommand::name); }
// The cast fixes the lambda's return type as QAction*. A bare nullptr would make it
// std::nullptr_t, and the lambda would no longer convert to Component.
#define SEPARATOR(name) #name, [](const TFMain&) { return static_cast<QAction*>(nullptr); }

// The menu as designed, in display order: each menu followed by its items.
const DesignedItem kDesignedMenu[] = {
    {MENU(MFile), Kind::kMenu, "ﾌｧｲﾙ(&F)", true},
    {ITEM(MFFolderOpen), Kind::kItem, "ﾌｫﾙﾀﾞ指定(&F)...", true},
    {ITEM(MFOpen), Kind::kItem, "開く(&O)...", true},
    {SEPARATOR(N1), Kind::kSeparator, "-", false},
    {ITEM(MFSave), Kind::kItem, "保存(&S)", false},
    {ITEM(MFSaveAs), Kind::kItem, "名前を付けて保存(&A)...", false},
    {SEPARATOR(N2), Kind::kSeparator, "-", false},
    {ITEM(MFExit), Kind::kItem, "終了(&X)", true},
    {MENU(MEdit), Kind::kMenu, "編集(&E)", true},
    {ITEM(MEClearList), Kind::kItem, "ﾘｽﾄ消去(&C)", true},
    {SEPARATOR(N4), Kind::kSeparator, "-", false},
    {ITEM(MEGraphicsAttribute), Kind::kItem, "画像属性を取得(&A)", false},
    {ITEM(MESortOfGraphAttribute), Kind::kItem, "画像属性でｿｰﾄ(&S)", false},
    {MENU(MRun), Kind::kMenu, "実行(&R)", true},
    {ITEM(MRDiffCheck), Kind::kItem, "比較実行(&C)", false},
    {ITEM(MRViewWindow), Kind::kItem, "画像比較ｳｨﾝﾄﾞｳ(&V)...", false},
    {ITEM(MRPairOverview), Kind::kItem, "一覧表示(&L)...", false},
    {SEPARATOR(N6), Kind::kSeparator, "-", false},
    {ITEM(MRDeleteFile), Kind::kItem, "削除実行(&D)", false},
    {ITEM(MRUndoDelete), Kind::kItem, "削除を元に戻す(&U)", false},
    {MENU(MSetting), Kind::kMenu, "設定(&S)", true},
    {ITEM(MSDIffSetting), Kind::kItem, "判定設定（&D)...", true},
    {ITEM(F1), Kind::kItem, "ﾌｫﾙﾀﾞ設定(&F)...", true},
    {SEPARATOR(N5), Kind::kSeparator, "-", false},
    {ITEM(MSWindowAdjustSize), Kind::kItem, "ｻｲｽﾞ変更でﾌｨｯﾄ(&S)", true},
    {ITEM(MSWindowAdjustMove), Kind::kItem, "位置移動でﾌｨｯﾄ(&M)", true},
    {ITEM(MSPosition), Kind::kItem, "動作位置保存(&P)", true},
    {MENU(MHelp), Kind::kMenu, "ﾍﾙﾌﾟ(&H)", true},
    {ITEM(MHContents), Kind::kItem, "目次(&C)", true},
    {SEPARATOR(N3), Kind::kSeparator, "-", false},
    {ITEM(MHAbout), Kind::kItem, "ﾊﾞｰｼﾞｮﾝ情報(&A)", true},
};

#undef MENU
#undef ITEM
#undef SEPARATOR

}  // namespace

// Lets the function pointer travel through QVariant, as addColumn and QFETCH require. The macro
// has to stand at global scope.
Q_DECLARE_METATYPE(Component)

class MainWindowTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<test::TempDir> dir_;
    std::unique_ptr<TFMain> window_;
    std::unique_ptr<test::DialogAnswers> answers_;

    // No file is created under this name. It matters for its folder and base name, beside which
    // velmora.ini, velmora.txt and the like are looked up.
    std::string Program() const { return dir_->File("velmora"); }

  private slots:
    // The folder comes first because Program() reads dir_. The answers precede the window so that
    // a message raised while it is being constructed is already recorded.
    void init() {
        dir_ = std::make_unique<test::TempDir>();
        answers_ = std::make_unique<test::DialogAnswers>();
        window_ = std::make_unique<TFMain>(Program());
    }

    // The window goes first, while the message recorder and the folder it may still use exist.
    void cleanup() {
        window_.reset();
        answers_.reset();
        dir_.reset();
    }

    void opensAtDesignSizeWithTitle() {
        QCOMPARE(window_->size(), QSize(542, 361));
        QCOMPARE(window_->windowTitle(), QString("Velmora"));
        QCOMPARE(window_->StatusBar->height(), 19);
        QVERIFY(window_->FileList->Items().Count() == 0);
        QVERIFY(!window_->FileList->Items().Sorted());
        // No velmora.ini exists yet, so this and the values below are the built-in defaults, the
        // open folder being the program's own.
        QCOMPARE(window_->Settings.openFolder, dir_->Path());
        QCOMPARE(window_->Settings.sameColor, 20);
        QCOMPARE(window_->Settings.sameWindow, 4);
        QCOMPARE(window_->Settings.diffColorVol, 10);
    }

    void appliesStoredGeometry() {
        test::WriteFile(
            dir_->File("velmora.ini"),
            std::string("[Position]\nWidth=600\nHeight=400\n[Setting]\nSameWindow=0\n"));
        // The window from init was built before the file was written, so a second one is needed to
        // see the stored values.
        TFMain window(Program());
        QCOMPARE(window.size(), QSize(600, 400));
        // The stored 0 is not taken over: the value is 4, the same as without a settings file.
        QCOMPARE(window.Settings.sameWindow, 4);
    }

    // A settings file that is not a regular file, or too large, must neither
    // hang the start nor be written over: the defaults apply, one warning
    // names the file, and storing the position then fails with an error.
    void aSettingsFileThatCannotBeReadWarnsOnceAtStart_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("link to /dev/zero") << "zero";
        QTest::newRow("larger than 1 MiB") << "large";
    }

    void aSettingsFileThatCannotBeReadWarnsOnceAtStart() {
        QFETCH(QString, kind);
        const std::string ini = dir_->File("velmora.ini");
        // Opening a FIFO for reading normally blocks until a writer appears, and here none ever
        // does.
        if (kind == "fifo") QCOMPARE(::mkfifo(ini.c_str(), 0600), 0);
        // Reading this one to its end would never finish.
        if (kind == "zero") QCOMPARE(::symlink("/dev/zero", ini.c_str()), 0);
        if (kind == "large") {
            // The 2^20 semicolons alone make 1 MiB, and the 23 bytes before them push the file
            // over it. SameColor=99 differs from the default 20, so a partly read file would show
            // in the check below.
            test::WriteFile(ini,
                            "[Setting]\nSameColor=99\n" + std::string(std::size_t{1} << 20, ';'));
        }
        // Drops anything the window from init may have raised, so the counts below belong to the
        // second window.
        answers_->messages.clear();
        TFMain window(Program());
        QCOMPARE(answers_->messages.size(), std::size_t(1));
        QVERIFY(answers_->messages[0].kind == MessageRequest::Kind::Warning);
        QVERIFY(answers_->messages[0].text.contains(QString::fromStdString(ini)));
        QCOMPARE(window.Settings.sameColor, 20);
        // Storing the position is the attempt to write the file; it must add an error as the
        // second message.
        window.Action(MenuCommand::MSPosition)->trigger();
        QCOMPARE(answers_->messages.size(), std::size_t(2));
        QVERIFY(answers_->messages[1].kind == MessageRequest::Kind::Error);
    }

    // Each row: where the component sits (its menu in the menu bar and its
    // place in that menu, -1 for the menu itself), among how many siblings,
    // and what it shows at start.
    void menuAsDesigned_data() {
        QTest::addColumn<Component>("component");
        QTest::addColumn<int>("menu");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("siblings");
        QTest::addColumn<bool>("separator");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("enabled");
        const auto isMenu = [](const DesignedItem& item) { return item.kind == Kind::kMenu; };
        const int menus = static_cast<int>(
            std::count_if(std::begin(kDesignedMenu), std::end(kDesignedMenu), isMenu));
        // Running coordinates of the current row: menu counts the kMenu rows seen so far, position
        // restarts at -1 under each. MFSave, for example, comes out as menu 0, position 3, among 7
        // siblings.
        int menu = -1;
        int position = -1;
        int items = 0;
        for (const DesignedItem* item = std::begin(kDesignedMenu); item != std::end(kDesignedMenu);
             ++item) {
            if (isMenu(*item)) {
                ++menu;
                position = -1;
                // The distance to the next menu row, less the menu itself. For MFile the next menu
                // is 8 rows on, giving 7 items; for the last menu the search stops at the table's
                // end, which counts the same way.
                items = static_cast<int>(std::find_if(item + 1, std::end(kDesignedMenu), isMenu) -
                                         item) -
                        1;
            } else {
                ++position;
            }
            // A menu's siblings are the other menus in the bar, an item's are the entries of its
            // own menu, separators included.
            QTest::newRow(item->name)
                << item->component << menu << position << (isMenu(*item) ? menus : items)
                << (item->kind == Kind::kSeparator) << QString::fromUtf8(item->caption)
                << item->enabledAtStart;
        }
    }

    void menuAsDesigned() {
        QFETCH(Component, component);
        QFETCH(int, menu);
        QFETCH(int, position);
        QFETCH(int, siblings);
        QFETCH(bool, separator);
        QFETCH(QString, caption);
        QFETCH(bool, enabled);
        const QList<QAction*> bar = window_->menuBar()->actions();
        // Keeps bar.at(menu) in range; the sibling count below does the same for the lookups in
        // around.
        QVERIFY(menu < bar.size());
        const QList<QAction*> around = position < 0 ? bar : bar.at(menu)->menu()->actions();
        QCOMPARE(around.size(), siblings);
        // A separator has no accessor, so it is taken from its expected place and isSeparator()
        // below is what proves it.
        QAction* const action = separator ? around.at(position) : component(*window_);
        QCOMPARE(around.at(position < 0 ? menu : position), action);
        QCOMPARE(action->isSeparator(), separator);
        if (!separator) {
            QCOMPARE(action->text(), caption);
            QCOMPARE(action->isEnabled(), enabled);
        }
        // Holds for menus, items and separators alike: no entry carries a keyboard shortcut.
        QVERIFY(action->shortcut().isEmpty());
    }

    void fileMenuEnablesSaveWhenThereIsSomethingToSave() {
        // Emitting the signal by hand runs the update that opening the menu would, without a
        // popup. The states are refreshed at that moment, hence the repeated emits after each
        // change.
        emit window_->Menu(TopMenu::MFile)->aboutToShow();
        QVERIFY(!window_->Action(MenuCommand::MFSave)->isEnabled());
        QVERIFY(!window_->Action(MenuCommand::MFSaveAs)->isEnabled());

        window_->DuplicateList.Add("/p/a.jpg,/p/b.jpg");
        emit window_->Menu(TopMenu::MFile)->aboutToShow();
        QVERIFY(window_->Action(MenuCommand::MFSave)->isEnabled());
        QVERIFY(window_->Action(MenuCommand::MFSaveAs)->isEnabled());

        // Leaves the file list as the sole content, showing that either list is enough to enable
        // saving.
        window_->DuplicateList.Clear();
        window_->FileList->Items().Add("/p/a.jpg");
        emit window_->Menu(TopMenu::MFile)->aboutToShow();
        QVERIFY(window_->Action(MenuCommand::MFSave)->isEnabled());

        window_->FileList->Items().Clear();
        emit window_->Menu(TopMenu::MFile)->aboutToShow();
        QVERIFY(!window_->Action(MenuCommand::MFSaveAs)->isEnabled());
    }

    void runMenuFollowsTheDuplicateList() {
        // This command is disabled at start, so it is switched on first; otherwise the last check
        // could not tell whether the Run menu had left it alone.
        window_->SetCommandEnabledForTesting(MenuCommand::MRDiffCheck, true);
        window_->DuplicateList.Add("/p/a.jpg,/p/b.jpg");
        emit window_->Menu(TopMenu::MRun)->aboutToShow();
        QVERIFY(window_->Action(MenuCommand::MRViewWindow)->isEnabled());
        QVERIFY(window_->Action(MenuCommand::MRPairOverview)->isEnabled());
        QVERIFY(window_->Action(MenuCommand::MRDeleteFile)->isEnabled());
        window_->DuplicateList.Clear();
        emit window_->Menu(TopMenu::MRun)->aboutToShow();
        QVERIFY(!window_->Action(MenuCommand::MRViewWindow)->isEnabled());
        QVERIFY(!window_->Action(MenuCommand::MRPairOverview)->isEnabled());
        QVERIFY(!window_->Action(MenuCommand::MRDeleteFile)->isEnabled());
        QVERIFY(
            window_->Action(MenuCommand::MRDiffCheck)->isEnabled());  // not touched by the Run menu
    }

    void enableCommandsLocksMenusAndCloseButKeepsHelp() {
        // The window must be visible first, or the later checks that it stayed open would prove
        // nothing.
        window_->show();
        window_->EnableCommands(false);
        for (QMenu* menu : {window_->Menu(TopMenu::MFile), window_->Menu(TopMenu::MEdit),
                            window_->Menu(TopMenu::MRun), window_->Menu(TopMenu::MSetting)}) {
            QVERIFY(!menu->menuAction()->isEnabled());
        }
        QVERIFY(window_->Menu(TopMenu::MHelp)->menuAction()->isEnabled());
        QVERIFY(window_->Action(MenuCommand::MFFolderOpen)
                    ->isEnabled());  // items inside keep their states
        QVERIFY(!IsCloseItemEnabled(window_.get()));
        window_->close();
        QVERIFY(window_->isVisible());
        // An event starts out accepted, so finding it not accepted shows that the window's own
        // handler refused it.
        QCloseEvent closeEvent;
        QCoreApplication::sendEvent(window_.get(), &closeEvent);
        QVERIFY(!closeEvent.isAccepted());
        QVERIFY(window_->isVisible());

        window_->EnableCommands(true);
        for (QMenu* menu : {window_->Menu(TopMenu::MFile), window_->Menu(TopMenu::MEdit),
                            window_->Menu(TopMenu::MRun), window_->Menu(TopMenu::MSetting)}) {
            QVERIFY(menu->menuAction()->isEnabled());
        }
        // close() returns true when the close event was accepted, so the lock is lifted along with
        // the menus.
        QVERIFY(window_->close());
    }

    void listFileNameSetsCaptionAndTitle() {
        // The title takes the base name alone, while ListFileName keeps the full path. The file
        // need not exist for this.
        window_->SetListFileName(dir_->File("pics.txt"));
        QCOMPARE(window_->windowTitle(), QString("pics.txt - Velmora"));
        QCOMPARE(ApplicationTitle(), QString("pics.txt - Velmora"));
        QCOMPARE(window_->ListFileName, dir_->File("pics.txt"));
        window_->Action(MenuCommand::MEClearList)->trigger();
        QCOMPARE(window_->windowTitle(), QString("Velmora"));
        QCOMPARE(ApplicationTitle(), QString("Velmora"));
        QVERIFY(window_->ListFileName.empty());
    }

    void clearListKeepsTheAttributeCommand() {
        // These commands start out disabled, so they are forced on to make visible which ones
        // clearing the list turns off and which it keeps.
        window_->SetCommandEnabledForTesting(MenuCommand::MEGraphicsAttribute, true);
        window_->SetCommandEnabledForTesting(MenuCommand::MESortOfGraphAttribute, true);
        window_->SetCommandEnabledForTesting(MenuCommand::MRDiffCheck, true);
        window_->FileList->Items().SetSorted(true);
        window_->SetStatusText(1, "busy");
        window_->Action(MenuCommand::MEClearList)->trigger();
        QVERIFY(window_->Action(MenuCommand::MEGraphicsAttribute)->isEnabled());
        QVERIFY(!window_->Action(MenuCommand::MESortOfGraphAttribute)->isEnabled());
        QVERIFY(!window_->Action(MenuCommand::MRDiffCheck)->isEnabled());
        QVERIFY(!window_->Action(MenuCommand::MFSave)->isEnabled());
        QVERIFY(!window_->FileList->Items().Sorted());
        QVERIFY(window_->StatusText(1).isEmpty());
    }

    void positionCommandCreatesTheSettingsFile() {
        window_->Action(MenuCommand::MSPosition)->trigger();
        std::string content;
        QVERIFY(ReadWholeFile(dir_->File("velmora.ini"), &content));
        // find() returning 0 means the file begins with this text. The value of Top is left open,
        // as it depends on where the window was placed.
        QVERIFY(content.find("[Position]\nTop=") == 0);
        QVERIFY(content.find("Width=542\nHeight=361\n") != std::string::npos);
        QVERIFY(content.find("[File]") == std::string::npos);
    }

    void helpOpensTheFirstCandidate() {
        std::vector<std::string> opened;
        // Replaces the opening of documents with a recorder; returning true reports success to the
        // caller. The lambda refers to the local vector, so it is taken out again before the
        // function ends.
        SetDocumentOpenerForTesting([&](const std::string& path) {
            opened.push_back(path);
            return true;
        });
        window_->Action(MenuCommand::MHContents)->trigger();
        // With no help file in the folder the opener is not called at all, and the direct call
        // below reports this by returning false.
        QVERIFY(opened.empty());
        QVERIFY(!OpenHelpDocument(window_.get(), Program()));

        // A folder with a help file's name must be passed over, leaving velmora.txt as the one
        // document opened.
        QVERIFY(QDir().mkdir(QString::fromStdString(dir_->File("velmora.html"))));
        test::WriteFile(dir_->File("velmora.txt"), std::string("help"));
        window_->Action(MenuCommand::MHContents)->trigger();
        SetDocumentOpenerForTesting({});
        QCOMPARE(opened.size(), std::size_t(1));
        QCOMPARE(opened[0], dir_->File("velmora.txt"));
        // Covers both attempts: a missing help file raises no message either.
        QVERIFY(answers_->messages.empty());
    }

    void aboutIsAPlainMessageWithVersion() {
        window_->Action(MenuCommand::MHAbout)->trigger();
        QCOMPARE(answers_->messages.size(), std::size_t(1));
        QVERIFY(answers_->messages[0].kind == MessageRequest::Kind::Plain);
        QCOMPARE(answers_->messages[0].title, QString("Velmora"));
        QVERIFY(answers_->messages[0].text.contains("Velmora"));
        QVERIFY(answers_->messages[0].text.contains(QString::fromUtf8(kVersion)));
    }

    void errorsOfACommandAreReported() {
        // RunCommand must catch the exception and turn its text into an error message; if it
        // escaped, the test itself would fail.
        window_->RunCommand([] { throw Error("broken"); });
        QCOMPARE(answers_->messages.size(), std::size_t(1));
        QVERIFY(answers_->messages[0].kind == MessageRequest::Kind::Error);
        QCOMPARE(answers_->messages[0].text, QString("broken"));
    }

    void japaneseFontIsAvailable() {
        // QFontInfo describes the font actually resolved, which can differ from the family
        // requested. A failure prints that family.
        const QFontInfo info(window_->font());
        QVERIFY2(QFontDatabase::writingSystems(info.family()).contains(QFontDatabase::Japanese),
                 qPrintable(info.family()));
        QCOMPARE(window_->font().pixelSize(), 12);
    }
};

// Supplies main() with a QApplication, which widgets need. The class with Q_OBJECT is defined in
// this source file, so its moc code is included after it.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
