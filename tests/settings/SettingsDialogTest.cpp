// The settings dialog and the two main-window commands that open it, driven
// through a real main window whose program file lies in a temporary folder.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "settings/IniFile.h"
#include "settings/SettingsDialog.h"
#include "support/TempDir.h"
#include "widgets/Dialogs.h"

using velmora::DiffSettingValues;
using velmora::FileDialogRequest;
using velmora::MenuCommand;
using velmora::MessageRequest;
using velmora::TFDiffSetting;
using velmora::TFMain;

namespace {

// Marks a cancelled choice in the answer queue, where each entry is a plain QString and so cannot
// be nullopt.
const QString kCancelled = QStringLiteral("<cancelled>");

// Answers the folder chooser from a queue and records every request.
class RecordingHooks : public velmora::DialogHooks {
  public:
    std::deque<QString> folderAnswers;  // kCancelled for a cancelled choice
    std::vector<FileDialogRequest> fileRequests;
    std::vector<MessageRequest> messages;

    // Nothing is shown and the answer is Ok at once, so a test never waits for a user. Tests look
    // at `messages` afterwards to see what would have been said.
    QMessageBox::StandardButton Message(const MessageRequest& request) override {
        messages.push_back(request);
        return QMessageBox::Ok;
    }
    // The request is recorded before the answer is picked, so a cancelled choice counts as a
    // request too.
    std::optional<QString> FileName(const FileDialogRequest& request) override {
        fileRequests.push_back(request);
        // An empty queue acts like a cancelled choice, which also keeps front() from being called
        // on an empty deque.
        if (folderAnswers.empty()) return std::nullopt;
        const QString answer = folderAnswers.front();
        folderAnswers.pop_front();
        if (answer == kCancelled) return std::nullopt;
        return answer;
    }
};

// Binary mode keeps CR and LF as they are in the file, which the byte-for-byte comparisons rely
// on. A file that cannot be opened gives an empty string.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The stream is a temporary, so it is flushed and closed at the end of the statement, and the text
// is on disk when this returns.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A main window with its settings dialog, over a settings file that holds
// `ini` (no file when it is empty).
class Session {
  public:
    // The file has to be there before the main window is made, because its settings are already
    // filled in when this constructor ends. The hooks come last, so only what happens after
    // construction is answered and recorded by them.
    explicit Session(const std::string& ini = std::string()) {
        if (!ini.empty()) WriteText(IniPath(), ini);
        main = std::make_unique<TFMain>(programPath);
        dialog = std::make_unique<TFDiffSetting>(main.get());
        main->SetWindows(nullptr, dialog.get(), nullptr);
        velmora::SetDialogHooks(&hooks);
    }
    // Both the modal action and the hooks are set outside this object. They are cleared before the
    // members go, so that no pointer to `hooks` is left behind for the next session.
    ~Session() {
        TFDiffSetting::SetModalActionForTesting({});
        velmora::SetDialogHooks(nullptr);
    }

    std::string IniPath() const { return folder.File("velmora.ini"); }
    std::string IniText() const { return ReadText(IniPath()); }
    // Reads the file anew on each call, so it gives what is on disk now. "<missing>" tells an
    // absent key from one stored empty: "DeleteFolder=" gives "", no such line gives "<missing>".
    std::string IniValue(const char* section, const char* key) const {
        bool found = false;
        const std::string value = velmora::IniLookUp(IniText(), section, key, &found);
        return found ? value : std::string("<missing>");
    }
    // Gathers the main window's present settings in the type the dialog works with, so the two can
    // be compared. The list is positional and must follow the order of the fields in
    // DiffSettingValues.
    DiffSettingValues Running() const {
        return {main->Settings.sameColor, main->Settings.diffColorVol, main->Settings.openFolder,
                main->Settings.deleteFolder, main->Settings.scanSubfolders};
    }

    // Chooses the menu item; `act` runs while the dialog is shown.
    void Open(QAction* item, std::function<void(TFDiffSetting&)> act) {
        // Must be set before the trigger, because the dialog is shown and `act` is run within
        // trigger(). Callers therefore read what `act` stored as soon as Open returns.
        TFDiffSetting::SetModalActionForTesting(std::move(act));
        item->trigger();
        // `act` mostly holds references to the calling test's locals, so it is dropped as soon as
        // the dialog is done.
        TFDiffSetting::SetModalActionForTesting({});
    }

    // Stands first because `programPath` and IniPath() are built from it. Members go in reverse
    // order, so the folder outlives both windows.
    velmora::test::TempDir folder;
    std::string programPath = folder.File("velmora");
    RecordingHooks hooks;
    std::unique_ptr<TFMain> main;
    std::unique_ptr<TFDiffSetting> dialog;  // goes before the main window
};

// The numbers all differ from the defaults (SameColor 20, DiffColorVol 10, SameWindow 4), so a
// value that was not read shows up. The comment, the [Position] and [Other] sections and the CRLF
// line ends are there to be kept by a write.
const char* const kHandSetIni =
    "; kept by hand\r\n"
    "[Position]\r\n"
    "Top=5\r\n"
    "[Setting]\r\n"
    "SameWindow=9\r\n"
    "SameColor=30\r\n"
    "DiffColorVol=40\r\n"
    "[File]\r\n"
    "OpenDirectory=/pics/\r\n"
    "DeleteFolder=/trash/\r\n"
    "[Other]\r\n"
    "x=1\r\n";

// Turns the values into one line, such as 30 40 "/pics/" "/trash/" folder only. A failed
// comparison then prints both sides in full, and the quotes make an empty folder or an outer blank
// visible.
QString Describe(const DiffSettingValues& v) {
    return QStringLiteral("%1 %2 \"%3\" \"%4\" %5")
        .arg(v.sameColor)
        .arg(v.diffColorVol)
        .arg(QString::fromStdString(v.openFolder), QString::fromStdString(v.deleteFolder))
        .arg(v.scanSubfolders ? "subfolders" : "folder only");
}

// A macro and not a function, so that a failed QCOMPARE returns from the test itself and reports
// the line of the caller.
#define COMPARE_VALUES(actual, expected) QCOMPARE(Describe(actual), Describe(expected))

// "F1" picks the item that opens the folder page; each other name gives the item for the color
// page, so the data rows need only these two.
QAction* MenuItem(TFMain& main, const QString& name) {
    return name == "F1" ? main.Action(MenuCommand::F1) : main.Action(MenuCommand::MSDIffSetting);
}

}  // namespace

// QtTest runs the private slots as tests in the order they are declared. A slot ending in "_data"
// is not run by itself: it fills the table for the test of the same name without the ending, which
// then runs once per row.
class SettingsDialogTest : public QObject {
    Q_OBJECT
  private slots:
    void eachItemOpensItsPage_data();
    void eachItemOpensItsPage();
    void leavingWithoutOkChangesNothing_data();
    void leavingWithoutOkChangesNothing();
    void enterAndEscape_data();
    void enterAndEscape();
    void rangesStopAtTheirEnds_data();
    void rangesStopAtTheirEnds();
    void outOfRangeValuesShowAtTheNearestEnd_data();
    void outOfRangeValuesShowAtTheNearestEnd();
    void okWritesTheFourKeysAndKeepsTheRest_data();
    void okWritesTheFourKeysAndKeepsTheRest();
    void scanSubfoldersCheckBox_data();
    void scanSubfoldersCheckBox();
    void folderChoice_data();
    void folderChoice();
    void keysInFolderEdits_data();
    void keysInFolderEdits();
    void failedWriteIsReported();
    void tabOrder_data();
    void tabOrder();
    void controlsFitTheirPages();
    void everyTableRowOfTheDialog_data();
    void protectPageAddsAndRemovesFolders();
    void everyTableRowOfTheDialog();
};

// Each row opens the dialog twice. `pageLeftShown` is the page that is open when the first opening
// ends, and in each row it differs from `expectedPage`, so a dialog that merely stayed where it
// was would fail.
void SettingsDialogTest::eachItemOpensItsPage_data() {
    QTest::addColumn<QString>("firstItem");
    QTest::addColumn<QString>("pageLeftShown");
    QTest::addColumn<QString>("secondItem");
    QTest::addColumn<QString>("expectedPage");
    QTest::newRow("判定設定 after ﾌｫﾙﾀﾞ設定") << "F1"
                                              << "TSFolder"
                                              << "MSDIffSetting"
                                              << "TSDiff";
    QTest::newRow("ﾌｫﾙﾀﾞ設定 after 判定設定") << "MSDIffSetting"
                                              << "TSDiff"
                                              << "F1"
                                              << "TSFolder";
    // Here both openings use the same item: it shows TSDiff, the user turns to TSFolder, and the
    // second opening has to turn back to TSDiff.
    QTest::newRow("判定設定 after the user turned to ﾌｫﾙﾀﾞ設定") << "MSDIffSetting"
                                                                 << "TSFolder"
                                                                 << "MSDIffSetting"
                                                                 << "TSDiff";
    QTest::newRow("ﾌｫﾙﾀﾞ設定 after the user turned to 判定設定") << "F1"
                                                                 << "TSDiff"
                                                                 << "F1"
                                                                 << "TSFolder";
}

void SettingsDialogTest::eachItemOpensItsPage() {
    QFETCH(QString, firstItem);
    QFETCH(QString, pageLeftShown);
    QFETCH(QString, secondItem);
    QFETCH(QString, expectedPage);
    Session session;
    // Filled in the lambda and compared after Open returns. A check that fails inside the lambda
    // would only leave the lambda, and the test would run on.
    QString firstPage;
    session.Open(MenuItem(*session.main, firstItem), [&](TFDiffSetting& dialog) {
        firstPage = dialog.PCSetting->currentWidget()->objectName();
        // The pages are found by object name, the same names the data rows use. Turning the page
        // by hand stands for a user who clicks the other tab.
        dialog.PCSetting->setCurrentWidget(dialog.findChild<QWidget*>(pageLeftShown));
        // The user leaves the focus on the page, which the next opening hides.
        dialog.PCSetting->currentWidget()->nextInFocusChain()->setFocus();
        dialog.BCancel->click();
    });
    QCOMPARE(firstPage, firstItem == "F1" ? QString("TSFolder") : QString("TSDiff"));

    QString shownPage;
    QString focused;
    session.Open(MenuItem(*session.main, secondItem), [&](TFDiffSetting& dialog) {
        shownPage = dialog.PCSetting->currentWidget()->objectName();
        // A dialog may have no focus widget at all; "none" then makes the comparison fail with a
        // readable name instead of following a null pointer.
        focused = dialog.focusWidget() != nullptr ? dialog.focusWidget()->objectName() : "none";
        dialog.BCancel->click();
    });
    QCOMPARE(shownPage, expectedPage);
    // The first opening left the focus on a page, yet the second must start on the OK button
    // whichever page it shows.
    QCOMPARE(focused, QString("BOK"));
}

// Three ways out that are not OK: the button itself, the window's close box, and the Enter key
// while the cancel button has the focus.
void SettingsDialogTest::leavingWithoutOkChangesNothing_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("ｷｬﾝｾﾙ") << "BCancel";
    QTest::newRow("close box") << "close";
    QTest::newRow("Enter on the focused ｷｬﾝｾﾙ") << "enter";
}

void SettingsDialogTest::leavingWithoutOkChangesNothing() {
    QFETCH(QString, way);
    Session session(kHandSetIni);
    const DiffSettingValues before = session.Running();
    // The inner parentheses are needed: without them the preprocessor would take the commas in the
    // braces for further macro arguments. The check also proves that the file's values were
    // loaded, so a later "unchanged" means something.
    COMPARE_VALUES(before, (DiffSettingValues{30, 40, "/pics/", "/trash/"}));
    // The folder chooser has to give a real answer here; a cancelled choice would leave the delete
    // folder as it was and prove nothing.
    session.hooks.folderAnswers = {"/elsewhere"};

    session.Open(session.main->Action(MenuCommand::MSDIffSetting), [&](TFDiffSetting& dialog) {
        // The next four lines change each of the four stored values: 30 becomes 35, 40 becomes
        // 500, Backspace empties the first folder, and the chooser sets the delete folder. Leaving
        // must drop all of it.
        dialog.UDSameColor->stepBy(5);
        dialog.UDOverColor->setValue(500);
        QTest::keyClick(dialog.EOpenFolder, Qt::Key_Backspace);
        dialog.BDeleteFolder->click();
        if (way == "BCancel") dialog.BCancel->click();
        if (way == "close") dialog.close();
        if (way == "enter") QTest::keyClick(dialog.BCancel, Qt::Key_Return);
        QVERIFY(!dialog.isVisible());
    });
    // Compares the whole file and not single keys, so even a rewrite with the same values but
    // other line ends would be noticed.
    QCOMPARE(session.IniText(), std::string(kHandSetIni));
    COMPARE_VALUES(session.Running(), before);

    // The same dialog object is opened again, this time by the other item. Its controls still held
    // the dropped changes, so this shows that each opening fills them anew from the running
    // settings.
    DiffSettingValues shown;
    session.Open(session.main->Action(MenuCommand::F1), [&](TFDiffSetting& dialog) {
        shown = dialog.Values();
        QCOMPARE(dialog.ESameColor()->text(), QString("30"));
        QCOMPARE(dialog.EOverColor()->text(), QString("40"));
        QCOMPARE(dialog.EOpenFolder->text(), QString("/pics/"));
        QCOMPARE(dialog.EDeleteFolder->text(), QString("/trash/"));
        dialog.BCancel->click();
    });
    COMPARE_VALUES(shown, before);
    QVERIFY(session.hooks.messages.empty());
}

// `closes` and `writes` tell what the key does. In these rows they go together: only a key that
// presses the focused OK button both closes the dialog and stores the values.
void SettingsDialogTest::enterAndEscape_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("writes");
    // Escape neither closes the dialog nor stores anything, unlike in a plain QDialog, where it
    // rejects.
    QTest::newRow("Escape on OK") << "BOK" << int(Qt::Key_Escape) << false << false;
    QTest::newRow("Escape in a number") << "UDSameColor" << int(Qt::Key_Escape) << false << false;
    // Enter in a number edit must not reach the OK button as a default button would let it. The
    // keypad's Enter is a key code of its own and so has its own row.
    QTest::newRow("Enter in a number") << "UDSameColor" << int(Qt::Key_Return) << false << false;
    QTest::newRow("keypad Enter in a number")
        << "UDOverColor" << int(Qt::Key_Enter) << false << false;
    QTest::newRow("Enter on the focused OK") << "BOK" << int(Qt::Key_Return) << true << true;
    QTest::newRow("Space on the focused OK") << "BOK" << int(Qt::Key_Space) << true << true;
}

void SettingsDialogTest::enterAndEscape() {
    QFETCH(QString, target);
    QFETCH(int, key);
    QFETCH(bool, closes);
    QFETCH(bool, writes);
    Session session(kHandSetIni);
    bool visibleAfterKey = false;
    session.Open(session.main->Action(MenuCommand::MSDIffSetting), [&](TFDiffSetting& dialog) {
        auto* widget = dialog.findChild<QWidget*>(target);
        widget->setFocus();
        // Changes 30 to 31 before the key is sent. Afterwards 31 in the settings and in the file
        // means that OK was carried out, and 30 that it was not.
        dialog.UDSameColor->setValue(31);
        QTest::keyClick(widget, Qt::Key(key));
        // Has to be read here, while the key has just been handled; after Open returns it would
        // say nothing about the key.
        visibleAfterKey = dialog.isVisible();
    });
    QCOMPARE(visibleAfterKey, !closes);
    QCOMPARE(session.main->Settings.sameColor, writes ? 31 : 30);
    QCOMPARE(session.IniValue("Setting", "SameColor"), std::string(writes ? "31" : "30"));
}

// A row uses either `key` with `presses` or `typed`. Rows that type have 0 for both key and
// presses, rows that press keys have an empty text.
void SettingsDialogTest::rangesStopAtTheirEnds_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("presses");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("expected");
    // Each press moves by 1: from 763 the four presses give 764, 765, 765 and 765, so the last two
    // must do nothing.
    QTest::newRow("SameColor up past 765")
        << "UDSameColor" << 763 << int(Qt::Key_Up) << 4 << "" << 765;
    QTest::newRow("SameColor down past 0")
        << "UDSameColor" << 2 << int(Qt::Key_Down) << 4 << "" << 0;
    // The page step from 760 would go past the end; it has to stop at 765 and not be ignored.
    QTest::newRow("SameColor page up past 765")
        << "UDSameColor" << 760 << int(Qt::Key_PageUp) << 1 << "" << 765;
    QTest::newRow("SameColor at 765 does not wrap")
        << "UDSameColor" << 765 << int(Qt::Key_Up) << 1 << "" << 765;
    QTest::newRow("DiffColorVol up past 1000")
        << "UDOverColor" << 998 << int(Qt::Key_Up) << 4 << "" << 1000;
    QTest::newRow("DiffColorVol down past 0")
        << "UDOverColor" << 1 << int(Qt::Key_Down) << 3 << "" << 0;
    QTest::newRow("DiffColorVol page down past 0")
        << "UDOverColor" << 5 << int(Qt::Key_PageDown) << 1 << "" << 0;
    QTest::newRow("DiffColorVol at 0 does not wrap")
        << "UDOverColor" << 0 << int(Qt::Key_Down) << 1 << "" << 0;
    QTest::newRow("typed SameColor") << "UDSameColor" << 20 << 0 << 0 << "700" << 700;
    // Digits are checked as they come: 8 and 80 are taken, and the last 0 would make 800, above
    // 765, so it is refused and 80 stays.
    QTest::newRow("typed SameColor beyond 765") << "UDSameColor" << 20 << 0 << 0 << "800" << 80;
    QTest::newRow("typed DiffColorVol") << "UDOverColor" << 10 << 0 << 0 << "1000" << 1000;
    // The same at the other limit: 1, 10 and 100 are taken, and the final 1 would give 1001, so
    // 100 stays.
    QTest::newRow("typed DiffColorVol beyond 1000")
        << "UDOverColor" << 10 << 0 << 0 << "1001" << 100;
}

void SettingsDialogTest::rangesStopAtTheirEnds() {
    QFETCH(QString, control);
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, presses);
    QFETCH(QString, typed);
    QFETCH(int, expected);
    const bool sameColor = control == "UDSameColor";
    // Only the key under test is stored, so the start value reaches the control by the usual way
    // through the file and the running settings.
    Session session("[Setting]\n" + std::string(sameColor ? "SameColor=" : "DiffColorVol=") +
                    std::to_string(start) + "\n");
    QString shownInEdit;
    session.Open(session.main->Action(MenuCommand::MSDIffSetting), [&](TFDiffSetting& dialog) {
        velmora::UpDownEdit* upDown = sameColor ? dialog.UDSameColor : dialog.UDOverColor;
        for (int i = 0; i < presses; ++i) QTest::keyClick(upDown, Qt::Key(key));
        if (!typed.isEmpty()) {
            // Selects the start value so that the first typed digit replaces it; otherwise 700
            // would be typed into the 20 already there.
            upDown->selectAll();
            QTest::keyClicks(upDown, typed);
        }
        // Taken before OK, so that the text the user sees is checked apart from the value that OK
        // takes over and writes.
        shownInEdit = upDown->lineEdit()->text();
        dialog.BOK->click();
    });
    QCOMPARE(shownInEdit, QString::number(expected));
    QCOMPARE(sameColor ? session.main->Settings.sameColor : session.main->Settings.diffColorVol,
             expected);
    QCOMPARE(session.IniValue("Setting", sameColor ? "SameColor" : "DiffColorVol"),
             std::to_string(expected));
}

void SettingsDialogTest::outOfRangeValuesShowAtTheNearestEnd_data() {
    QTest::addColumn<int>("sameColor");
    QTest::addColumn<int>("diffColorVol");
    QTest::addColumn<int>("shownSameColor");
    QTest::addColumn<int>("shownDiffColorVol");
    QTest::newRow("below the ranges") << -5 << -1 << 0 << 0;
    QTest::newRow("above the ranges") << 766 << 1001 << 765 << 1000;
    // The lowest 32-bit number is written as a difference because 2147483648 does not fit an int,
    // so putting a minus before it would not give an int either. It is shown as 0, the highest one
    // as 765.
    QTest::newRow("the 32-bit ends") << 2147483647 << int(-2147483647 - 1) << 765 << 0;
    QTest::newRow("at the ends") << 765 << 0 << 765 << 0;
}

// Goes through two openings. The first is cancelled and shows that clamping only concerns the
// display; the second is left with OK and shows that the clamped values are then taken over.
void SettingsDialogTest::outOfRangeValuesShowAtTheNearestEnd() {
    QFETCH(int, sameColor);
    QFETCH(int, diffColorVol);
    QFETCH(int, shownSameColor);
    QFETCH(int, shownDiffColorVol);
    const std::string ini = "[Setting]\nSameColor=" + std::to_string(sameColor) +
                            "\nDiffColorVol=" + std::to_string(diffColorVol) + "\n";
    Session session(ini);

    QString shown;
    session.Open(session.main->Action(MenuCommand::MSDIffSetting), [&](TFDiffSetting& dialog) {
        shown = dialog.ESameColor()->text() + " " + dialog.EOverColor()->text();
        dialog.BCancel->click();
    });
    QCOMPARE(shown, QStringLiteral("%1 %2").arg(shownSameColor).arg(shownDiffColorVol));
    // A stored 766 is shown as 765, but after the cancel the running settings still hold 766 and
    // the file is the same text as before.
    QCOMPARE(session.main->Settings.sameColor, sameColor);
    QCOMPARE(session.main->Settings.diffColorVol, diffColorVol);
    QCOMPARE(session.IniText(), ini);

    // No control is touched, so the numbers that OK now stores are the clamped ones, for example
    // 765 for 766 and 0 for -5.
    session.Open(session.main->Action(MenuCommand::MSDIffSetting),
                 [](TFDiffSetting& dialog) { dialog.BOK->click(); });
    QCOMPARE(session.main->Settings.sameColor, shownSameColor);
    QCOMPARE(session.main->Settings.diffColorVol, shownDiffColorVol);
    QCOMPARE(session.IniValue("Setting", "SameColor"), std::to_string(shownSameColor));
    QCOMPARE(session.IniValue("Setting", "DiffColorVol"), std::to_string(shownDiffColorVol));
}

// `before` and `after` are whole files, so the rows fix the place, spelling and line ends of the
// written keys as well as their values.
void SettingsDialogTest::okWritesTheFourKeysAndKeepsTheRest_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");  // "$" stands for the program's folder
    // Empty bytes mean that no file exists. OK then creates one with the defaults; the first
    // folder defaults to the program's folder, and an empty delete folder is still written as a
    // key.
    QTest::newRow("no settings file") << QByteArray()
                                      << QByteArray(
                                             "[Setting]\nSameColor=20\nDiffColorVol=10\n[File]"
                                             "\nOpenDirectory=$\nDeleteFolder=\n");
    // The new keys join the existing [Setting] section behind SameWindow, the missing [File]
    // section goes to the end, and all of them take the file's CRLF.
    QTest::newRow("only a hand-set SameWindow and other lines")
        << QByteArray("; notes\r\n[Setting]\r\nSameWindow=9\r\n[Other]\r\nx=1\r\n")
        << QByteArray(
               "; notes\r\n[Setting]\r\nSameWindow=9\r\nSameColor=20\r\nDiffColorVol=10\r\n"
               "[Other]\r\nx=1\r\n[File]\r\nOpenDirectory=$\r\nDeleteFolder="
               "\r\n");
    // Nothing changes in the dialog and all four keys exist, so the file must come out exactly as
    // it went in.
    QTest::newRow("every key present, written in its place")
        << QByteArray(kHandSetIni) << QByteArray(kHandSetIni);
    // Keys that match in another case are replaced where they stand and get the program's spelling
    // without the blanks. Headers and the SAMEWINDOW line, which the dialog does not write, stay
    // as they are.
    QTest::newRow("keys in another case and spacing")
        << QByteArray("[setting]\nsamecolor = 7\nSAMEWINDOW=2\n[FILE]\ndeletefolder=/t/\n")
        << QByteArray(
               "[setting]\nSameColor=7\nSAMEWINDOW=2\nDiffColorVol=10\n"
               "[FILE]\n"
               "DeleteFolder=/t/\nOpenDirectory=$\n");
}

void SettingsDialogTest::okWritesTheFourKeysAndKeepsTheRest() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    Session session(before.toStdString());
    const DiffSettingValues running = session.Running();
    session.Open(session.main->Action(MenuCommand::MSDIffSetting),
                 [](TFDiffSetting& dialog) { dialog.BOK->click(); });
    // The temporary folder has a new name in each run, so the "$" in the row can be filled in only
    // here.
    const QByteArray expected =
        QByteArray(after).replace('$', QByteArray::fromStdString(session.folder.Path()));
    QCOMPARE(QByteArray::fromStdString(session.IniText()), expected);
    COMPARE_VALUES(session.Running(), running);
    // The dialog has no part in SameWindow, so it keeps what was loaded: 9 where the file says so,
    // the default 4 without a file, and 2 from the row that spells it SAMEWINDOW.
    QCOMPARE(session.main->Settings.sameWindow, before.contains("SameWindow=9") ? 9
                                                : before.isEmpty()              ? 4
                                                                                : 2);
    QVERIFY(session.hooks.messages.empty());
}

// `click` switches the box with the mouse, `leave` names the way out. "space" is a mix of both:
// the key switches the focused box, and the dialog is then left with OK.
void SettingsDialogTest::scanSubfoldersCheckBox_data() {
    QTest::addColumn<QByteArray>("stored");  // Setting/ScanSubfolders before, or none
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("click");
    QTest::addColumn<QString>("leave");
    QTest::addColumn<QByteArray>("storedAfter");
    QTest::addColumn<bool>("runningAfter");
    QTest::newRow("no key, turned on")
        << QByteArray() << false << true << "BOK" << QByteArray("1") << true;
    QTest::newRow("on, turned off")
        << QByteArray("1") << true << true << "BOK" << QByteArray("0") << false;
    QTest::newRow("on, OK without a change")
        << QByteArray("1") << true << false << "BOK" << QByteArray("1") << true;
    // Only 1 counts as on. A stored 2 is shown as off, and since the key exists, OK replaces it
    // with 0 even though nobody touched the box.
    QTest::newRow("a value other than 1 is off")
        << QByteArray("2") << false << false << "BOK" << QByteArray("0") << false;
    // As long as the key is absent and the box is left alone, OK does not add it. This keeps files
    // of users who never used the switch as they were.
    QTest::newRow("no key, OK without a change writes none")
        << QByteArray() << false << false << "BOK" << QByteArray("<missing>") << false;
    QTest::newRow("turned on, then cancelled")
        << QByteArray("0") << false << true << "BCancel" << QByteArray("0") << false;
    QTest::newRow("Space on the focused check box")
        << QByteArray() << false << false << "space" << QByteArray("1") << true;
}

void SettingsDialogTest::scanSubfoldersCheckBox() {
    QFETCH(QByteArray, stored);
    QFETCH(bool, shown);
    QFETCH(bool, click);
    QFETCH(QString, leave);
    QFETCH(QByteArray, storedAfter);
    QFETCH(bool, runningAfter);
    // Without a stored value the file still gets a [Setting] section with another key, so only the
    // one key is absent and not the whole section.
    Session session(stored.isEmpty() ? std::string("[Setting]\nSameColor=20\n")
                                     : "[Setting]\nScanSubfolders=" + stored.toStdString() + "\n");
    QCOMPARE(session.main->Settings.scanSubfolders, shown);
    // Starts as the opposite of what is expected, so the comparison below fails if the lambda
    // never ran.
    bool checked = !shown;
    session.Open(session.main->Action(MenuCommand::F1), [&](TFDiffSetting& dialog) {
        QCOMPARE(dialog.CKScanSubfolders->parentWidget(), dialog.TSFolder);
        QCOMPARE(dialog.CKScanSubfolders->text(), QStringLiteral("サブフォルダも検索する"));
        checked = dialog.CKScanSubfolders->isChecked();
        if (click) QTest::mouseClick(dialog.CKScanSubfolders, Qt::LeftButton);
        if (leave == "space") {
            // The key is sent to the check box directly; the focus is set first so that the box is
            // in the state a user would have it in.
            dialog.CKScanSubfolders->setFocus();
            QTest::keyClick(dialog.CKScanSubfolders, Qt::Key_Space);
        }
        (leave == "BCancel" ? dialog.BCancel : dialog.BOK)->click();
    });
    QCOMPARE(checked, shown);
    QCOMPARE(session.main->Settings.scanSubfolders, runningAfter);
    const std::string before = stored.isEmpty() ? "<missing>" : stored.toStdString();
    // After a cancel the file must hold what it held before, which is "<missing>" if there was no
    // key; after OK it must hold the value of the row.
    QCOMPARE(session.IniValue("Setting", "ScanSubfolders"),
             leave == "BCancel" ? before : storedAfter.toStdString());

    // The next opening shows what the running settings hold.
    session.Open(session.main->Action(MenuCommand::F1), [&](TFDiffSetting& dialog) {
        checked = dialog.CKScanSubfolders->isChecked();
        dialog.BCancel->click();
    });
    QCOMPARE(checked, runningAfter);
}

// The two folders follow different rules. The first folder is stored without a trailing "/" and
// its chooser starts from the stored text as it is; the delete folder is stored with a trailing
// "/" and its chooser starts without it.
void SettingsDialogTest::folderChoice_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("expectedStart");
    QTest::addColumn<QByteArray>("expectedAfter");
    QTest::addColumn<bool>("warns");
    // The byte 0xFF never occurs in UTF-8, so this name would be damaged by a plain conversion to
    // QString and back.
    const QByteArray notUtf8(
        "/p\xff"
        "x/");
    QTest::newRow("first folder") << "BOpenFilder" << QByteArray("/pics/") << "/pic"
                                  << "/pics/" << QByteArray("/pic") << false;
    QTest::newRow("first folder given with a slash")
        << "BOpenFilder" << QByteArray("/pics") << "/pic/"
        << "/pics" << QByteArray("/pic") << false;
    // The root is the one first folder that keeps its slash, since cutting it off would leave an
    // empty text.
    QTest::newRow("first folder the root") << "BOpenFilder" << QByteArray("/pics/") << "/"
                                           << "/pics/" << QByteArray("/") << false;
    QTest::newRow("first folder from none") << "BOpenFilder" << QByteArray() << "/a b"
                                            << "" << QByteArray("/a b") << false;
    QTest::newRow("first folder cancelled") << "BOpenFilder" << QByteArray("/pics/") << kCancelled
                                            << "/pics/" << QByteArray("/pics/") << false;
    // An ini value cannot span lines, so such a folder is refused with a warning, the edit keeps
    // the old one, and OK writes that.
    QTest::newRow("first folder with a line break")
        << "BOpenFilder" << QByteArray("/pics/") << "/a\nb"
        << "/pics/" << QByteArray("/pics/") << true;
    QTest::newRow("delete folder") << "BDeleteFolder" << QByteArray("/trash/") << "/pic"
                                   << "/trash" << QByteArray("/pic/") << false;
    QTest::newRow("delete folder given with a slash")
        << "BDeleteFolder" << QByteArray("/trash") << "/pic/"
        << "/trash" << QByteArray("/pic/") << false;
    // The start folder stays "/" and the stored text gets no second slash.
    QTest::newRow("delete folder the root") << "BDeleteFolder" << QByteArray("/") << "/"
                                            << "/" << QByteArray("/") << false;
    QTest::newRow("delete folder from none") << "BDeleteFolder" << QByteArray() << "/x"
                                             << "" << QByteArray("/x/") << false;
    QTest::newRow("delete folder cancelled")
        << "BDeleteFolder" << QByteArray("/trash/") << kCancelled << "/trash"
        << QByteArray("/trash/") << false;
    // The choice is cancelled, so OK writes back what was loaded. The bytes must survive although
    // the edit shows only a decoded form of them.
    QTest::newRow("a name that is not UTF-8 stays as its bytes")
        << "BDeleteFolder" << notUtf8 << kCancelled
        << QFile::decodeName(QByteArray("/p\xff"
                                        "x"))
        << notUtf8 << false;
}

void SettingsDialogTest::folderChoice() {
    QFETCH(QString, button);
    QFETCH(QByteArray, before);
    QFETCH(QString, answer);
    QFETCH(QString, expectedStart);
    QFETCH(QByteArray, expectedAfter);
    QFETCH(bool, warns);
    const bool openFolder = button == "BOpenFilder";
    const std::string key = openFolder ? "OpenDirectory" : "DeleteFolder";
    // Only the folder under test is stored; `before` goes in as raw bytes, so the row that is not
    // UTF-8 reaches the file unchanged.
    Session session("[File]\n" + key + "=" + before.toStdString() + "\n");
    session.hooks.folderAnswers = {answer};

    QString shown;
    session.Open(session.main->Action(MenuCommand::F1), [&](TFDiffSetting& dialog) {
        dialog.findChild<QPushButton*>(button)->click();
        // Read before OK, so it shows what the chooser's answer did to the edit, apart from what
        // is stored afterwards.
        shown = (openFolder ? dialog.EOpenFolder : dialog.EDeleteFolder)->text();
        dialog.BOK->click();
    });
    QCOMPARE(int(session.hooks.fileRequests.size()), 1);
    const FileDialogRequest& request = session.hooks.fileRequests.front();
    QCOMPARE(int(request.kind), int(FileDialogRequest::Kind::Folder));
    QCOMPARE(request.title, openFolder ? QString("最初に開くﾌｫﾙﾀﾞ") : QString("削除ﾌｫﾙﾀﾞ"));
    QCOMPARE(request.startFolder, expectedStart);
    // The edit shows the folder decoded, while the running settings and the file are compared as
    // bytes below, where a lossy conversion would show.
    QCOMPARE(shown, QFile::decodeName(expectedAfter));
    const std::string& running =
        openFolder ? session.main->Settings.openFolder : session.main->Settings.deleteFolder;
    QCOMPARE(QByteArray::fromStdString(running), expectedAfter);
    QCOMPARE(QByteArray::fromStdString(session.IniValue("File", key.c_str())), expectedAfter);
    QCOMPARE(session.hooks.messages.size() == 1, warns);
    // The first message is looked at only in rows that expect one; in the others the list may be
    // empty and front() would not be allowed.
    if (warns)
        QCOMPARE(int(session.hooks.messages.front().kind), int(MessageRequest::Kind::Warning));
}

// The folder edits are not typed into: Backspace empties the whole text, and the other keys in the
// table, cutting with Ctrl+X included, leave it alone.
void SettingsDialogTest::keysInFolderEdits_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("clears");
    QTest::newRow("Backspace in the first folder")
        << "EOpenFolder" << int(Qt::Key_Backspace) << 0 << true;
    QTest::newRow("Backspace in the delete folder")
        << "EDeleteFolder" << int(Qt::Key_Backspace) << 0 << true;
    QTest::newRow("Delete in the first folder")
        << "EOpenFolder" << int(Qt::Key_Delete) << 0 << false;
    QTest::newRow("Delete in the delete folder")
        << "EDeleteFolder" << int(Qt::Key_Delete) << 0 << false;
    QTest::newRow("a letter in the first folder") << "EOpenFolder" << int(Qt::Key_A) << 0 << false;
    QTest::newRow("a letter in the delete folder")
        << "EDeleteFolder" << int(Qt::Key_X) << 0 << false;
    QTest::newRow("Ctrl+X in the delete folder")
        << "EDeleteFolder" << int(Qt::Key_X) << int(Qt::ControlModifier) << false;
}

void SettingsDialogTest::keysInFolderEdits() {
    QFETCH(QString, edit);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, clears);
    Session session(kHandSetIni);
    const bool openFolder = edit == "EOpenFolder";
    const std::string before = openFolder ? "/pics/" : "/trash/";
    QString shown;
    session.Open(session.main->Action(MenuCommand::F1), [&](TFDiffSetting& dialog) {
        auto* lineEdit = dialog.findChild<QLineEdit*>(edit);
        lineEdit->setFocus();
        // Puts the cursor inside the text, where an ordinary edit would react to the keys:
        // Backspace at 3 would turn "/pics/" into "/pcs/". The test expects either an empty text
        // or the full one.
        lineEdit->setCursorPosition(3);
        QTest::keyClick(lineEdit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        shown = lineEdit->text();
        dialog.BOK->click();
    });
    const std::string expected = clears ? std::string() : before;
    QCOMPARE(shown, QString::fromStdString(expected));
    QCOMPARE(openFolder ? session.main->Settings.openFolder : session.main->Settings.deleteFolder,
             expected);
    QCOMPARE(session.IniValue("File", openFolder ? "OpenDirectory" : "DeleteFolder"), expected);
    // The folder that was not touched has to keep its value, so clearing one edit must not reach
    // the other.
    QCOMPARE(openFolder ? session.main->Settings.deleteFolder : session.main->Settings.openFolder,
             std::string(openFolder ? "/trash/" : "/pics/"));
}

// The session starts without a file, and the folder is put in its place only afterwards, so the
// settings are loaded normally and only the write on OK runs into it.
void SettingsDialogTest::failedWriteIsReported() {
    Session session;
    // A folder where the settings file should be: neither read nor replaced.
    QVERIFY(QDir().mkdir(QString::fromStdString(session.IniPath())));
    bool closed = false;
    session.Open(session.main->Action(MenuCommand::MSDIffSetting), [&](TFDiffSetting& dialog) {
        dialog.UDSameColor->setValue(55);
        dialog.BOK->click();
        closed = !dialog.isVisible();
    });
    // The dialog closes even though the write failed, and the user learns of it from one error
    // message that names the path.
    QVERIFY(closed);
    QCOMPARE(int(session.hooks.messages.size()), 1);
    QCOMPARE(int(session.hooks.messages.front().kind), int(MessageRequest::Kind::Error));
    QVERIFY(
        session.hooks.messages.front().text.contains(QString::fromStdString(session.IniPath())));
    // The new value is in force for the running program all the same; only storing it failed.
    QCOMPARE(session.main->Settings.sameColor, 55);
    QVERIFY(QFileInfo(QString::fromStdString(session.IniPath())).isDir());
}

// Each list ends with the control it began with, so the whole round is checked: no control is left
// out, and Tab leads back to the start.
void SettingsDialogTest::tabOrder_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("判定設定") << "TSDiff"
                              << QStringList{"UDSameColor", "UDOverColor", "CKFindScaledCopies",
                                             "BCancel",     "BOK",         "PCSetting",
                                             "UDSameColor"};
    QTest::newRow("ﾌｫﾙﾀﾞ設定") << "TSFolder"
                               << QStringList{"EOpenFolder",   "BOpenFilder",      "EDeleteFolder",
                                              "BDeleteFolder", "CKScanSubfolders", "BCancel",
                                              "BOK",           "PCSetting",        "EOpenFolder"};
}

void SettingsDialogTest::tabOrder() {
    QFETCH(QString, page);
    QFETCH(QStringList, order);
    Session session;
    QStringList visited;
    session.Open(page == "TSDiff" ? session.main->Action(MenuCommand::MSDIffSetting)
                                  : session.main->Action(MenuCommand::F1),
                 [&](TFDiffSetting& dialog) {
                     // The walk needs a known start, since the dialog opens with the focus on OK.
                     // The first name is noted by hand, and the loop therefore begins at 1.
                     dialog.findChild<QWidget*>(order.front())->setFocus();
                     visited << order.front();
                     for (qsizetype i = 1; i < order.size(); ++i) {
                         // Tab is sent to whatever has the focus now, as the keyboard would do, so
                         // each step builds on the one before.
                         QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab);
                         QWidget* focused = dialog.focusWidget();
                         // The page control takes the focus on its tab bar.
                         while (focused != nullptr && (focused->objectName().isEmpty() ||
                                                       focused->objectName().startsWith("qt_"))) {
                             // Climbs until a parent has a name of its own; Qt gives its inner
                             // widgets names that begin with "qt_". The tab bar is thus noted as
                             // PCSetting, and running out of parents ends as "none".
                             focused = focused->parentWidget();
                         }
                         visited << (focused != nullptr ? focused->objectName() : "none");
                     }
                     dialog.BCancel->click();
                 });
    QCOMPARE(visited, order);
}

// Findings are collected in `problems` and reported together at the end, so one run lists all
// controls that are out of place and not just the first.
void SettingsDialogTest::controlsFitTheirPages() {
    Session session;
    QStringList problems;
    QSize clientSize;
    session.Open(session.main->Action(MenuCommand::MSDIffSetting), [&](TFDiffSetting& dialog) {
        clientSize = dialog.size();
        for (QWidget* page : {dialog.TSDiff, dialog.TSFolder, dialog.TSProtect}) {
            // Each page is made the current one before it is measured, because a page that was
            // never shown may not have its final size yet.
            dialog.PCSetting->setCurrentWidget(page);
            // Only direct children: their geometry is in the page's coordinates, while that of
            // deeper widgets is relative to their own parent and cannot be compared with the page.
            for (QWidget* child : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (!page->rect().contains(child->geometry())) {
                    problems << QStringLiteral("%1 outside its page").arg(child->objectName());
                }
                // A label narrower than its size hint cuts off its text, which can happen when the
                // font differs from the one the fixed layout was made for.
                if (auto* label = qobject_cast<QLabel*>(child);
                    label != nullptr && label->width() < label->sizeHint().width()) {
                    problems << QStringLiteral("%1 clipped").arg(label->text());
                }
                // A check box must have exactly its hinted size, since it is checked for overlaps
                // by its geometry below: too small would clip the text, too large would claim
                // space it does not need.
                if (auto* check = qobject_cast<QCheckBox*>(child);
                    check != nullptr && check->size() != check->sizeHint()) {
                    problems << QStringLiteral("%1 clipped").arg(check->text());
                }
            }
        }
        // The folder page's controls where the form puts them.
        const std::pair<QWidget*, QRect> placed[] = {
            {dialog.EOpenFolder, QRect(8, 24, 289, 20)},
            {dialog.BOpenFilder, QRect(296, 24, 17, 20)},
            {dialog.EDeleteFolder, QRect(8, 72, 289, 20)},
            {dialog.BDeleteFolder, QRect(296, 72, 19, 20)},
            {dialog.Label3, QRect(QPoint(8, 8), dialog.Label3->size())},
            {dialog.Label4, QRect(QPoint(8, 56), dialog.Label4->size())},
        };
        // For the two labels only the position is fixed; their size is taken from the label
        // itself, as it depends on the font. The other controls must match in both.
        for (const auto& [control, bounds] : placed) {
            if (control->geometry() != bounds)
                problems << QStringLiteral("%1 moved").arg(control->objectName());
        }
        // The check box was added in free space: it covers none of the form's
        // controls (which keep their places, the edits touching their buttons).
        for (QWidget* other : dialog.TSFolder->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // The check box is among the page's children too and would overlap itself, so it is
            // passed over.
            if (other != dialog.CKScanSubfolders &&
                other->geometry().intersects(dialog.CKScanSubfolders->geometry())) {
                problems << QStringLiteral("CKScanSubfolders overlaps %1").arg(other->objectName());
            }
        }
        dialog.BCancel->click();
    });
    // The dialog has a fixed client size, on which all the positions above are based.
    QCOMPARE(clientSize, QSize(326, 157));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(", ")));
}

// The rows come from the program's own settings table, so a setting added there is tested without
// a change here.
void SettingsDialogTest::everyTableRowOfTheDialog_data() {
    QTest::addColumn<QString>("key");
    for (const velmora::SettingRow& row : velmora::SettingRows()) {
        QTest::newRow(std::string(row.key).c_str()) << QString::fromUtf8(row.key);
    }
}

// Each row the table puts on a page has its control there, with the table's
// range; OK writes the value the dialog was opened with; every other row has
// no control.
void SettingsDialogTest::everyTableRowOfTheDialog() {
    QFETCH(QString, key);
    // Dereferenced without a check because the key was taken from this same table.
    const velmora::SettingRow& row = *velmora::FindSettingRow(key.toStdString());
    Session session;
    // A row without a page must have no control, and its writer must not be the dialog's OK, or OK
    // would store a value nobody can see there.
    if (row.page == velmora::DialogPage::kNone) {
        QCOMPARE(session.dialog->ControlOf(row.key), nullptr);
        QVERIFY(row.writer != velmora::SettingWriter::kDialogOK);
        return;
    }
    QCOMPARE(row.writer, velmora::SettingWriter::kDialogOK);
    const bool folderPage = row.page == velmora::DialogPage::kFolder;
    // A sample for folder texts; the branches below replace it for other kinds of field. It has to
    // be a text that comes back unchanged, as it is compared with the file at the end.
    std::string sample = "/pics/";
    // A switch set away from its default, which OK writes once used.
    if (std::holds_alternative<velmora::SwitchField>(row.field))
        sample = row.defaultNumber != 0 ? "0" : "1";
    // The upper end of the range is a value the control can hold without clamping, so it comes
    // back as it went in.
    if (std::holds_alternative<velmora::IntegerField>(row.field))
        sample = std::to_string(row.editRange.maximum);
    // Two folders joined by "|", one of them with a blank in it, so both the splitting and the
    // joining are used.
    if (std::holds_alternative<velmora::ListField>(row.field)) sample = "/pics|/more pics";
    velmora::WindowBounds bounds;
    // Puts the sample straight into the running settings and not into a file. The file is
    // therefore first written by OK, and finding the sample in it means that it went through the
    // control.
    QVERIFY(velmora::TakeSettingText(row, sample, &bounds, &session.main->Settings));

    QWidget* control = nullptr;
    QWidget* shownPage = nullptr;
    // Rows of the third page are opened by the color page's item, as they have no item of their
    // own. OK is pressed without a change.
    session.Open(session.main->Action(folderPage ? MenuCommand::F1 : MenuCommand::MSDIffSetting),
                 [&](TFDiffSetting& dialog) {
                     control = dialog.ControlOf(row.key);
                     shownPage = dialog.PCSetting->currentWidget();
                     dialog.BOK->click();
                 });
    // Checked before the control is used below. It still exists here, since the session keeps the
    // dialog after it has closed.
    QVERIFY(control != nullptr);
    if (row.page == velmora::DialogPage::kProtect) {
        // Reached by its tab: neither menu item opens it.
        QCOMPARE(control->parentWidget(), session.dialog->TSProtect);
        QCOMPARE(shownPage, session.dialog->TSDiff);
    } else {
        QCOMPARE(control->parentWidget(),
                 folderPage ? session.dialog->TSFolder : session.dialog->TSDiff);
        QCOMPARE(shownPage, control->parentWidget());
    }
    // Applies to number controls only; for the others the cast gives null and there is no range to
    // compare.
    if (const auto* upDown = qobject_cast<const velmora::UpDownEdit*>(control)) {
        QCOMPARE(upDown->minimum(), row.editRange.minimum);
        QCOMPARE(upDown->maximum(), row.editRange.maximum);
    }
    const std::string section(row.section);
    const std::string name(row.key);
    QCOMPARE(session.IniValue(section.c_str(), name.c_str()), sample);
    // After OK the running settings must still give the same text, so the way into the control and
    // back has lost nothing.
    QCOMPARE(velmora::SettingText(row, bounds, session.main->Settings), sample);
}

// The third page keeps a list of folders (a folder chosen twice is listed
// once, without its trailing "/") and the keep rule; OK stores both, and
// once stored an emptied list is written empty.
void SettingsDialogTest::protectPageAddsAndRemovesFolders() {
    Session session;
    QCOMPARE(session.dialog->PCSetting->count(), 3);
    QCOMPARE(session.dialog->PCSetting->tabText(2), QStringLiteral("保護設定"));
    // The three answers bring two different folders: "/keep/" is listed as "/keep", and the last
    // answer is then a repeat of it.
    session.hooks.folderAnswers = {"/keep/", "/backup", "/keep"};
    session.Open(session.main->Action(MenuCommand::F1), [&](TFDiffSetting& dialog) {
        QCOMPARE(dialog.CBKeepRule->currentIndex(), 0);
        QCOMPARE(dialog.CBKeepRule->currentText(), QStringLiteral("大きい方"));
        dialog.PCSetting->setCurrentWidget(dialog.TSProtect);
        // Each click takes one answer from the queue, so the number of clicks matches the number
        // of answers.
        for (int i = 0; i < 3; ++i) dialog.BAddProtected->click();
        QCOMPARE(dialog.LBProtectedFolders->count(), 2);
        // Row 0 is "/keep", the first one added. Its removal has to leave "/backup", which moves
        // up to row 0.
        dialog.LBProtectedFolders->setCurrentRow(0);
        dialog.BRemoveProtected->click();
        QCOMPARE(dialog.LBProtectedFolders->item(0)->text(), QStringLiteral("/backup"));
        dialog.CBKeepRule->setCurrentIndex(3);
        dialog.BOK->click();
    });
    QCOMPARE(session.IniValue("Setting", "ProtectedFolders"), std::string("/backup"));
    // The rule is stored as the index of the chosen entry, so the order of the entries in the box
    // is part of the file format.
    QCOMPARE(session.IniValue("Setting", "KeepRule"), std::string("3"));
    QCOMPARE(session.main->Settings.protectedFolders, std::vector<std::string>{"/backup"});
    QCOMPARE(session.main->Settings.keepRule, 3);

    // Opened by the other item to show that the page is filled from the running settings either
    // way. Then both values are set back, which OK must store just like the first change.
    session.Open(session.main->Action(MenuCommand::MSDIffSetting), [&](TFDiffSetting& dialog) {
        QCOMPARE(dialog.LBProtectedFolders->count(), 1);
        QCOMPARE(dialog.CBKeepRule->currentIndex(), 3);
        dialog.LBProtectedFolders->setCurrentRow(0);
        dialog.BRemoveProtected->click();
        dialog.CBKeepRule->setCurrentIndex(0);
        dialog.BOK->click();
    });
    // An empty string here and not "<missing>": the key stays in the file without a value, so the
    // emptied list replaces the stored "/backup".
    QCOMPARE(session.IniValue("Setting", "ProtectedFolders"), std::string());
    QCOMPARE(session.IniValue("Setting", "KeepRule"), std::string("0"));
    QVERIFY(session.main->Settings.protectedFolders.empty());
}

// Supplies main() with the application object that widgets need. The moc file has to be included
// below it, because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(SettingsDialogTest)
#include "SettingsDialogTest.moc"
