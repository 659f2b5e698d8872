// The workflow's command states, event by event, driven through a real
// main window: which menu items each command enables and disables, what it
// leaves alone, and whether it locks the menus while it lets messages run.
#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "app/ShellServices.h"
#include "delete/DeleteJournal.h"
#include "delete/DeleteRun.h"
#include "delete/FileOperation.h"
#include "delete/UndoRunDialog.h"
#include "filelist/FolderPicker.h"
#include "filelist/ListEntry.h"
#include "settings/SettingsDialog.h"
#include "signature/PictureAttributes.h"
#include "support/DialogAnswers.h"
#include "support/PumpObserver.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "util/CommaText.h"
#include "viewer/CompareWindow.h"
#include "viewer/OverviewWindow.h"
#include "widgets/CloseItem.h"
#include "widgets/Dialogs.h"

namespace velmora {
namespace {

// The commands whose states the workflow changes, by their names; every
// other command stays enabled throughout.
const std::pair<const char*, MenuCommand> kWorkflowCommands[] = {
    {"MFSave", MenuCommand::MFSave},
    {"MFSaveAs", MenuCommand::MFSaveAs},
    {"MEGraphicsAttribute", MenuCommand::MEGraphicsAttribute},
    {"MESortOfGraphAttribute", MenuCommand::MESortOfGraphAttribute},
    {"MRDiffCheck", MenuCommand::MRDiffCheck},
    {"MRViewWindow", MenuCommand::MRViewWindow},
    {"MRPairOverview", MenuCommand::MRPairOverview},
    {"MRDeleteFile", MenuCommand::MRDeleteFile},
};

// The names come in the table's order. The test sorts both sides before comparing, so that order
// carries no meaning for a row.
QStringList AllWorkflowCommands() {
    QStringList names;
    for (const auto& [name, command] : kWorkflowCommands) names << name;
    return names;
}

// States an expectation by its exceptions: AllBut({"MRDiffCheck"}) gives the other seven of the
// eight names. removeAll does nothing for a name outside the table, so a misspelt exception yields
// the full list rather than an error.
QStringList AllBut(const QStringList& left) {
    QStringList names = AllWorkflowCommands();
    for (const QString& name : left) names.removeAll(name);
    return names;
}

// What the lists hold before the command.
enum class Content {
    // Fill does nothing for this value, so the lists stay as the new window has them.
    kEmpty,
    kPlain,       // paths of three pictures, two of them alike
    kManyPlain,   // 300 paths, enough for a stop to land within the run
    kAttributed,  // the three as attributed entries, unsorted
    kSorted,      // the three as the sort command leaves them
    kBroken,      // sorted, the second of two alike no longer a picture
    kDuplicates,  // one duplicate record, the file list empty
    kBoth,        // the three paths and one duplicate record
};

// A step is a situation rather than a menu item: ChosenCommand maps several steps to one item, and
// Run prepares the dialogs that tell them apart. The two stop steps trigger the same items as
// kAttributes and kCompare; the test clicks the stop button for them while the command handles
// messages.
enum class Step {
    kNone,  // the window as it opens
    kOpenFileMenu,
    kOpenRunMenu,
    kPickFolder,
    kCancelPicker,
    kOpenList,  // the list file's header line is the row's argument
    kClear,
    kAttributes,
    kStopAttributes,
    kSort,
    kCompare,
    kStopCompare,
    kSaveAs,
    kDiffSetting,
    kFolderSetting,
    kFitSize,
    kFitMove,
    kPosition,
    kHelp,
    kAbout,
    kViewWindow,
    kPairOverview,
    kDelete,
    kUndoDelete,
};

}  // namespace
}  // namespace velmora

// The macro specialises a Qt template and has to stand at global scope, so the namespaces are
// closed above and reopened below. Without it neither enum could be a column of the data table or
// be read back by QFETCH.
Q_DECLARE_METATYPE(velmora::Content)
Q_DECLARE_METATYPE(velmora::Step)

namespace velmora {
namespace {

// The menu item a step chooses; none for the window's opening and the menus.
std::optional<MenuCommand> ChosenCommand(Step step) {
    // There is no default case, so a compiler that checks switches over enums can report a new
    // step that has no item here.
    switch (step) {
        case Step::kNone:
        case Step::kOpenFileMenu:
        case Step::kOpenRunMenu:
            return std::nullopt;
        case Step::kPickFolder:
        case Step::kCancelPicker:
            return MenuCommand::MFFolderOpen;
        case Step::kOpenList:
            return MenuCommand::MFOpen;
        case Step::kClear:
            return MenuCommand::MEClearList;
        case Step::kAttributes:
        case Step::kStopAttributes:
            return MenuCommand::MEGraphicsAttribute;
        case Step::kSort:
            return MenuCommand::MESortOfGraphAttribute;
        case Step::kCompare:
        case Step::kStopCompare:
            return MenuCommand::MRDiffCheck;
        case Step::kSaveAs:
            return MenuCommand::MFSaveAs;
        case Step::kDiffSetting:
            return MenuCommand::MSDIffSetting;
        case Step::kFolderSetting:
            return MenuCommand::F1;
        case Step::kFitSize:
            return MenuCommand::MSWindowAdjustSize;
        case Step::kFitMove:
            return MenuCommand::MSWindowAdjustMove;
        case Step::kPosition:
            return MenuCommand::MSPosition;
        case Step::kHelp:
            return MenuCommand::MHContents;
        case Step::kAbout:
            return MenuCommand::MHAbout;
        case Step::kViewWindow:
            return MenuCommand::MRViewWindow;
        case Step::kPairOverview:
            return MenuCommand::MRPairOverview;
        case Step::kDelete:
            return MenuCommand::MRDeleteFile;
        case Step::kUndoDelete:
            return MenuCommand::MRUndoDelete;
    }
    // Reached only by a value outside the enumerators; each enumerator returns from the switch.
    return std::nullopt;
}

// Reads size and colour signature from the file itself, so the path must hold a decodable picture
// at the time of the call. Contents that spoil a file therefore build its entry first. std::stoi
// throws if the signature does not begin with a number.
std::string AttributedEntry(const std::string& path) {
    const PictureSize size = GetPictureSize(path);
    return MakeAttributedEntry(size.width, size.height, std::stoi(ComputeColorSignature(path)),
                               path);
}

// The length is passed along, so the conversion does not depend on a terminating zero.
QString Text(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

}  // namespace

// One data-driven test does all the work. Qt Test calls init and cleanup around each row, so a row
// starts with a new folder, journal and window, and its result does not depend on the rows before
// it.
class CommandStatesTest : public QObject {
    Q_OBJECT

  private slots:
    // The order matters: the state folder and the settings file are in place before the window is
    // constructed, and the dialog answers exist before anything could ask for one.
    void init() {
        dir_ = std::make_unique<test::TempDir>();
        ::setenv("XDG_STATE_HOME", dir_->File("state").c_str(), 1);  // a journal of its own
        // Without the result store: each run computes what it shows.
        test::WriteFile(dir_->File("velmora.ini"), std::string("[Setting]\nUseCache=0\n"));
        // The picture folder is what the folder picker step answers with; the trash folder lies
        // beside it, so moved files do not land among the pictures.
        std::filesystem::create_directories(dir_->File("pictures"));
        std::filesystem::create_directories(dir_->File("trash"));
        // a_ and b_ hold the same bytes and form the one duplicate pair; c_ is drawn from another
        // seed.
        a_ = Picture("pictures/a.jpg", 5);
        b_ = dir_->File("pictures/b.jpg");
        test::WriteFile(b_, test::ReadFileBytes(a_));
        c_ = Picture("pictures/c.jpg", 37);
        answers_ = std::make_unique<test::DialogAnswers>();
        main_ = std::make_unique<TFMain>(dir_->File("velmora"));
        // The three windows are built on main_, and SetWindows then gives main_ plain pointers to
        // them. Ownership stays with this class, which is why cleanup has to release them in a
        // fixed order.
        picker_ = std::make_unique<TFDirectory>(main_.get());
        diffSetting_ = std::make_unique<TFDiffSetting>(main_.get());
        viewGraph_ = std::make_unique<TFViewGraph>(main_.get());
        main_->SetWindows(picker_.get(), diffSetting_.get(), viewGraph_.get());
        // Set on the live settings, so delete and undo runs move files within the temporary
        // folder. The path is written with its closing slash.
        main_->Settings.deleteFolder = dir_->File("trash") + "/";
    }

    // Releases in reverse order of construction: the windows that were built on main_ go before
    // it, and the folder goes last, when nothing is left that works on its files. The testing
    // hooks are static and outlive the window, so they are emptied here; otherwise the click set
    // by one row would still be in force for the next.
    void cleanup() {
        viewGraph_.reset();
        diffSetting_.reset();
        picker_.reset();
        main_.reset();
        answers_.reset();
        dir_.reset();
        TFDiffSetting::SetModalActionForTesting({});
        UndoRunDialog::SetModalActionForTesting({});
        SetDocumentOpenerForTesting({});
    }

    // Each row: the workflow commands enabled before, what the lists hold,
    // the command, and the workflow commands enabled after it; whether the
    // menus and the close item were locked while it let messages run, and
    // whether it ended in an error.
    void eachCommandLeavesItsStates_data() {
        // The columns must be added in the order in which the row helper streams its values, with
        // the same types, because Qt Test matches them by position.
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<Content>("content");
        QTest::addColumn<Step>("step");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("error");
        const QStringList all = AllWorkflowCommands();
        const QStringList none;
        // The defaults describe the plain case: no lock, no argument, no error. The argument comes
        // late in the parameters since few rows have one, although its column stands before the
        // expected states.
        const auto row = [](const char* name, const QStringList& before, Content content, Step step,
                            const QStringList& after, bool locked = false,
                            const QString& argument = QString(), bool error = false) {
            // newRow keeps its own copy of the name, so the callers below may pass a pointer into
            // a temporary byte array.
            QTest::newRow(name) << before << content << step << argument << after << locked
                                << error;
        };

        // For kNone the test skips setting the states, so this row checks what the window's
        // constructor leaves, not what the row put there.
        row("start", none, Content::kEmpty, Step::kNone, none);

        // Opening the File menu decides both save items from the contents. Entries alone or
        // duplicate records alone are enough to enable them; with neither, they are disabled even
        // if they were enabled before.
        row("File menu, nothing to save", none, Content::kEmpty, Step::kOpenFileMenu, none);
        row("File menu, entries", none, Content::kPlain, Step::kOpenFileMenu,
            {"MFSave", "MFSaveAs"});
        row("File menu, only duplicate records", none, Content::kDuplicates, Step::kOpenFileMenu,
            {"MFSave", "MFSaveAs"});
        row("File menu, nothing to save, all enabled", all, Content::kEmpty, Step::kOpenFileMenu,
            AllBut({"MFSave", "MFSaveAs"}));

        // The Run menu looks at the duplicate records alone: the second row has three file entries
        // but no record, and its three items are switched off.
        row("Run menu, duplicate records", none, Content::kDuplicates, Step::kOpenRunMenu,
            {"MRViewWindow", "MRPairOverview", "MRDeleteFile"});
        row("Run menu, no records, all enabled", all, Content::kPlain, Step::kOpenRunMenu,
            AllBut({"MRViewWindow", "MRPairOverview", "MRDeleteFile"}));

        // The attribute command becomes available after the picker even when the picker is
        // cancelled.
        row("folder picked", none, Content::kEmpty, Step::kPickFolder, {"MEGraphicsAttribute"});
        row("folder picker cancelled", none, Content::kPlain, Step::kCancelPicker,
            {"MEGraphicsAttribute"});
        row("folder picked, all enabled", all, Content::kSorted, Step::kPickFolder, all);

        // Opening enables the step of the list it restores and disables nothing.
        struct Header {
            const char* name;
            const char* line;
            const char* enabled;
        };
        // Two header values lead to a later step of the workflow; an absent header, an unknown
        // value and the delete list all lead to the attribute command. Each header gets two rows,
        // one from nothing enabled and one from everything enabled, where the lists are also
        // filled so that the opened file meets older contents.
        for (const Header& header :
             {Header{"attributed list", "Setting=Attribute", "MESortOfGraphAttribute"},
              Header{"sorted list", "Setting=Sort", "MRDiffCheck"},
              Header{"plain list", "", "MEGraphicsAttribute"},
              Header{"another header value", "Setting=Other", "MEGraphicsAttribute"},
              Header{"delete list", "Setting=DeleteList", "MEGraphicsAttribute"}}) {
            const QByteArray name = QByteArray("open ") + header.name;
            row(name.constData(), none, Content::kEmpty, Step::kOpenList, {header.enabled}, false,
                header.line);
            row((name + ", all enabled").constData(), all, Content::kBoth, Step::kOpenList, all,
                false, header.line);
        }

        // The Run menu's items wait for their menu; the attribute command stays.
        row("clear, all enabled", all, Content::kBoth, Step::kClear,
            {"MEGraphicsAttribute", "MRViewWindow", "MRPairOverview", "MRDeleteFile"});
        // Together with the row before, this shows that clearing leaves the attribute command as
        // it was: enabled stays enabled, disabled stays disabled.
        row("clear, attribute command disabled", AllBut({"MEGraphicsAttribute"}), Content::kBoth,
            Step::kClear, {"MRViewWindow", "MRPairOverview", "MRDeleteFile"});

        // A finished run hands over to the next step: its own command goes off and the sort
        // command comes on.
        row("attributes", {"MEGraphicsAttribute"}, Content::kPlain, Step::kAttributes,
            {"MESortOfGraphAttribute"}, true);
        row("attributes, all enabled", all, Content::kPlain, Step::kAttributes,
            AllBut({"MEGraphicsAttribute"}), true);
        // A stopped run hands over nothing. The states before and after are equal, so the user can
        // start the same command again, and the sort command stays off.
        row("attributes stopped", {"MEGraphicsAttribute", "MFSave", "MFSaveAs"},
            Content::kManyPlain, Step::kStopAttributes,
            {"MEGraphicsAttribute", "MFSave", "MFSaveAs"}, true);

        // Sorting is expected to show no lock. Should it handle messages at all, the samples must
        // find the menus enabled.
        row("sort", {"MESortOfGraphAttribute"}, Content::kAttributed, Step::kSort, {"MRDiffCheck"});
        row("sort, all enabled", all, Content::kAttributed, Step::kSort,
            AllBut({"MESortOfGraphAttribute"}));

        // Records found or not, the Run menu's items wait for their menu.
        row("comparison", {"MRDiffCheck"}, Content::kSorted, Step::kCompare, none, true);
        row("comparison, all enabled", all, Content::kSorted, Step::kCompare,
            AllBut({"MRDiffCheck"}), true);
        // kAttributed holds two different pictures and no copy, so the run goes to its end without
        // a record and still disables its command.
        row("comparison finding nothing", {"MRDiffCheck"}, Content::kAttributed, Step::kCompare,
            none, true);
        row("comparison stopped", {"MRDiffCheck"}, Content::kSorted, Step::kStopCompare,
            {"MRDiffCheck"}, true);
        // After an error, as after a stop, the command stays enabled. The last argument makes the
        // test expect exactly one error message.
        row("comparison ending in an error", {"MRDiffCheck"}, Content::kBroken, Step::kCompare,
            {"MRDiffCheck"}, true, QString(), true);

        // Every other command changes no state, from either side.
        struct Unchanging {
            const char* name;
            Step step;
            Content content;
            QStringList needs;  // what the command's own item needs to be chosen
        };
        // Each command is tried with just its own item enabled and with everything enabled. The
        // first would show a state it switches on, the second a state it switches off. The undo
        // item is not in the workflow table and follows the journal, so it needs nothing here.
        for (const Unchanging& command :
             {Unchanging{"save as", Step::kSaveAs, Content::kPlain, {"MFSave", "MFSaveAs"}},
              Unchanging{"judgement settings", Step::kDiffSetting, Content::kPlain, {}},
              Unchanging{"folder settings", Step::kFolderSetting, Content::kPlain, {}},
              Unchanging{"fit by size", Step::kFitSize, Content::kPlain, {}},
              Unchanging{"fit by moving", Step::kFitMove, Content::kPlain, {}},
              Unchanging{"position", Step::kPosition, Content::kPlain, {}},
              Unchanging{"help", Step::kHelp, Content::kPlain, {}},
              Unchanging{"about", Step::kAbout, Content::kPlain, {}},
              Unchanging{
                  "comparison window", Step::kViewWindow, Content::kDuplicates, {"MRViewWindow"}},
              Unchanging{
                  "pair overview", Step::kPairOverview, Content::kDuplicates, {"MRPairOverview"}},
              Unchanging{"delete run", Step::kDelete, Content::kBoth, {"MRDeleteFile"}},
              Unchanging{"undo of a delete run", Step::kUndoDelete, Content::kBoth, {}}}) {
            // The same list serves as before and after: what the command needs is also all that
            // may be enabled when it ends.
            row(command.name, command.needs, command.content, command.step, command.needs);
            row((QByteArray(command.name) + ", all enabled").constData(), all, command.content,
                command.step, all);
        }
    }

    void eachCommandLeavesItsStates() {
        QFETCH(QStringList, before);
        QFETCH(Content, content);
        QFETCH(Step, step);
        QFETCH(QString, argument);
        QFETCH(QStringList, after);
        QFETCH(bool, locked);
        QFETCH(bool, error);
        // The lists are filled before the states are set, so the row's own states hold when the
        // command starts, whatever the filling may have changed.
        Fill(content);
        // Every workflow command is set explicitly, to enabled or to disabled, so the row does not
        // lean on the window's initial states.
        if (step != Step::kNone) {
            for (const auto& [name, command] : kWorkflowCommands) {
                main_->SetCommandEnabledForTesting(command, before.contains(name));
            }
        }

        // One look at the locks, taken while the command lets messages run. The help menu is
        // sampled as well because it must stay usable during a lock.
        struct Sample {
            bool menus;
            bool close;
            bool help;
        };
        std::vector<Sample> samples;
        const bool stop = step == Step::kStopAttributes || step == Step::kStopCompare;
        // The sample is taken before the stop button is clicked, so it shows the lock of the
        // running command and not the effect of the stop. The click is repeated at each round of
        // messages.
        test::PumpObserver observer([&] {
            samples.push_back({AnyLockableMenuEnabled(), IsCloseItemEnabled(main_.get()),
                               main_->Menu(TopMenu::MHelp)->menuAction()->isEnabled()});
            if (stop) main_->BStop->click();
        });
        // The checks below describe the finished command. The observer is stopped straight
        // afterwards so that later message handling adds no samples.
        Run(step, argument);
        observer.Stop();

        // Collected in table order while the rows list names in an order of their own; sorting
        // both makes the comparison one of sets.
        QStringList enabled;
        for (const auto& [name, command] : kWorkflowCommands) {
            if (main_->Action(command)->isEnabled()) enabled << name;
        }
        enabled.sort();
        after.sort();
        QCOMPARE(enabled, after);
        // The undo follows the journal alone: a delete run that moved a file
        // enables it, its undo disables it again.
        QCOMPARE(main_->Action(MenuCommand::MRUndoDelete)->isEnabled(),
                 step == Step::kDelete && !std::filesystem::exists(b_));
        // Runs over the whole enum by index, so a command added to it is covered without a change
        // here. It must stay enabled unless it is entered in the workflow table.
        for (std::size_t i = 0; i < kMenuCommandCount; ++i) {
            const auto command = static_cast<MenuCommand>(i);
            if (IsWorkflowCommand(command) || command == MenuCommand::MRUndoDelete) continue;
            QVERIFY2(main_->Action(command)->isEnabled(),
                     qPrintable(main_->Action(command)->text()));
        }
        // After the command all four menus are required, whereas the samples ask whether at least
        // one is enabled. For a lock the sample is the strict form: a single menu left open would
        // make it fail.
        QVERIFY(AllLockableMenusEnabled());
        QVERIFY(main_->Menu(TopMenu::MHelp)->menuAction()->isEnabled());
        QVERIFY(IsCloseItemEnabled(main_.get()));

        // Without this, a command that handled no messages would pass the loop below with nothing
        // checked. Rows without a lock may well have no samples.
        if (locked) QVERIFY(!samples.empty());
        for (const Sample& sample : samples) {
            QCOMPARE(sample.menus, !locked);
            QCOMPARE(sample.close, !locked);
            QVERIFY(sample.help);
        }
        // Counts error messages alone, each comparison adding 0 or 1, so questions and notices
        // that a command shows do not matter.
        int errors = 0;
        for (const MessageRequest& message : answers_->messages) {
            errors += message.kind == MessageRequest::Kind::Error;
        }
        QCOMPARE(errors, error ? 1 : 0);
        // Compares the beginning only, since the text may go on with a count, as the comparison's
        // does.
        if (stop) QVERIFY(main_->StatusText(1).startsWith(QStringLiteral("中止しました")));
    }

  private:
    // Writes a picture of 96 by 64 pixels and returns its full path. The seed alone decides the
    // contents: the same seed gives the same picture, while seeds 5 and 37 serve as two that do
    // not match.
    std::string Picture(const std::string& name, std::uint32_t seed) {
        test::JpegOptions options;
        options.width = 96;
        options.height = 64;
        options.pixel = test::PhotoPattern(seed);
        test::WriteJpeg(dir_->File(name), options);
        return dir_->File(name);
    }

    // Puts contents straight into the window's lists without running the commands that would
    // normally produce them. The command states are set afterwards by the test.
    void Fill(Content content) {
        FileListModel& items = main_->FileList->Items();
        switch (content) {
            case Content::kEmpty:
                break;
            case Content::kPlain:
                items.SetLines({a_, b_, c_});
                break;
            // The same path 300 times: only the length matters here, so one picture file is
            // enough.
            case Content::kManyPlain:
                items.SetLines(std::vector<std::string>(300, a_));
                break;
            // Two entries, c_ before a_, with the sorted flag left unset. b_ is left out, so a
            // comparison over them finds no pair.
            case Content::kAttributed:
                items.SetLines({AttributedEntry(c_), AttributedEntry(a_)});
                break;
            // The sorted flag is set before the lines go in, here and in the broken case.
            case Content::kSorted:
                items.SetSorted(true);
                items.SetLines({AttributedEntry(a_), AttributedEntry(b_), AttributedEntry(c_)});
                break;
            // The entries are made while b_ is still a picture, then its file is overwritten. Both
            // keep equal attributes, so the comparison takes them for a candidate pair and meets
            // the damage when it reads b_.
            case Content::kBroken:
                items.SetSorted(true);
                items.SetLines({AttributedEntry(a_), AttributedEntry(b_)});
                test::WriteFile(b_, std::string("no longer a picture"));
                break;
            case Content::kDuplicates:
                main_->DuplicateList.Add(MakeCommaRecord(a_, b_));
                break;
            case Content::kBoth:
                items.SetLines({a_, b_, c_});
                main_->DuplicateList.Add(MakeCommaRecord(a_, b_));
                break;
        }
    }

    // Chooses the step's menu item as the user would, its dialogs answered.
    void Run(Step step, const QString& argument) {
        // Answers and hooks are set up before the item is triggered at the end, because a modal
        // dialog would otherwise hold up the test inside trigger.
        switch (step) {
            case Step::kNone:
                return;
            // Emitting the signal runs what is connected to the menu's opening without a popup on
            // the screen, which would wait for a user.
            case Step::kOpenFileMenu:
                emit main_->Menu(TopMenu::MFile)->aboutToShow();
                return;
            case Step::kOpenRunMenu:
                emit main_->Menu(TopMenu::MRun)->aboutToShow();
                return;
            case Step::kPickFolder:
                answers_->Answer(Text(dir_->File("pictures")));
                break;
            // An empty optional stands for the user cancelling the dialog.
            case Step::kCancelPicker:
                answers_->Answer(std::nullopt);
                break;
            // The entry has to suit the header: a comma record for a delete list, a bare path for
            // a list without header, an attributed entry for any other value.
            case Step::kOpenList: {
                const std::string line = argument == "Setting=DeleteList" ? MakeCommaRecord(a_, b_)
                                         : argument.isEmpty()             ? a_
                                                                          : AttributedEntry(a_);
                const std::string header = argument.toStdString();
                const std::string file = dir_->File("list.txt");
                // Without a header the file begins with the entry itself, not with an empty line.
                // For "Setting=Sort" it holds two lines, each ended by a carriage return and a
                // line feed.
                test::WriteFile(file, (header.empty() ? "" : header + "\r\n") + line + "\r\n");
                answers_->Answer(Text(file));
                break;
            }
            case Step::kSaveAs:
                answers_->Answer(Text(dir_->File("saved.txt")));
                break;
            // Both items are answered through the same dialog class, so one hook that presses its
            // OK button serves them both.
            case Step::kDiffSetting:
            case Step::kFolderSetting:
                TFDiffSetting::SetModalActionForTesting(
                    [](TFDiffSetting& dialog) { dialog.BOK->click(); });
                break;
            // The replacement reports success without opening anything, so no outside program
            // starts.
            case Step::kHelp:
                SetDocumentOpenerForTesting([](const std::string&) { return true; });
                break;
            // The undo item is enabled only by a journal that holds a run, so this case first
            // makes one and moves b_ away.
            case Step::kUndoDelete: {
                // A run to undo, made through the core with the window's journal.
                std::string error;
                const std::unique_ptr<DeleteJournal> journal =
                    DeleteJournal::Start(DefaultJournalFolder(), "trash", &error);
                QVERIFY2(journal != nullptr, error.c_str());
                TFileOperation operation;
                DeleteDuplicates(std::vector<std::string>{MakeCommaRecord(a_, b_)},
                                 main_->Settings.deleteFolder, operation, {journal.get()});
                // Proves that there is something to undo; otherwise the row would say nothing
                // about the undo.
                QVERIFY(!std::filesystem::exists(b_));
                // The run went past the window, which has to read the journal again before its
                // undo item is enabled. The check before the trigger depends on this.
                main_->ReadDeleteJournal();
                UndoRunDialog::SetModalActionForTesting(
                    [](UndoRunDialog& dialog) { dialog.BOK->click(); });
                break;
            }
            // The click is queued, not made now: the window is not open yet, and trigger may not
            // return until it is closed. The queued call is delivered once the opened window
            // handles events. The pair overview below works the same way.
            case Step::kViewWindow:
                QMetaObject::invokeMethod(
                    viewGraph_.get(), [this] { viewGraph_->BClose->click(); },
                    Qt::QueuedConnection);
                break;
            case Step::kPairOverview:
                QMetaObject::invokeMethod(
                    main_->FPairOverview(), [this] { main_->FPairOverview()->BClose->click(); },
                    Qt::QueuedConnection);
                break;
            // The remaining steps need nothing prepared here. For the stop steps the click comes
            // from the observer in the test.
            default:
                break;
        }
        // The optional holds a value here, since the three steps without an item have returned
        // above. Triggering a disabled action does nothing in Qt, so without the check a row that
        // forgot an item would pass as a command that changes no state.
        QAction* const item = main_->Action(*ChosenCommand(step));
        QVERIFY2(item->isEnabled(), qPrintable(item->text()));
        item->trigger();
    }

    // Lets the test leave out the commands it has already compared by name when it requires all
    // others to be enabled.
    static bool IsWorkflowCommand(MenuCommand command) {
        for (const auto& [name, workflow] : kWorkflowCommands) {
            if (workflow == command) return true;
        }
        return false;
    }

    // False means that all four menus are locked. The help menu is not among them, since it stays
    // enabled during a run.
    bool AnyLockableMenuEnabled() const {
        for (TopMenu menu : {TopMenu::MFile, TopMenu::MEdit, TopMenu::MRun, TopMenu::MSetting}) {
            if (main_->Menu(menu)->menuAction()->isEnabled()) return true;
        }
        return false;
    }

    // The counterpart for the time after a command: one menu left locked is enough to make it
    // false.
    bool AllLockableMenusEnabled() const {
        for (TopMenu menu : {TopMenu::MFile, TopMenu::MEdit, TopMenu::MRun, TopMenu::MSetting}) {
            if (!main_->Menu(menu)->menuAction()->isEnabled()) return false;
        }
        return true;
    }

    // Declared first, so that it would also be destroyed last if cleanup had not released the
    // members already.
    std::unique_ptr<test::TempDir> dir_;
    std::unique_ptr<test::DialogAnswers> answers_;
    std::unique_ptr<TFMain> main_;
    std::unique_ptr<TFDirectory> picker_;
    std::unique_ptr<TFDiffSetting> diffSetting_;
    std::unique_ptr<TFViewGraph> viewGraph_;
    // Full paths of the three pictures: b_ is the copy of a_, c_ the odd one out.
    std::string a_;
    std::string b_;
    std::string c_;
};

}  // namespace velmora

// Creates the application object that the widgets need and runs the test slots. The include below
// brings in the generated meta-object code, which a Q_OBJECT class defined in a source file
// requires.
QTEST_MAIN(velmora::CommandStatesTest)
#include "CommandStatesTest.moc"
