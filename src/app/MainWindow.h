#pragma once

#include <QMainWindow>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/CommandStates.h"
#include "app/FileListModel.h"
#include "cache/ComparedPairs.h"
#include "delete/FileOperation.h"
#include "filelist/Workspace.h"
#include "settings/IniFile.h"
#include "signature/ScaledKey.h"
#include "util/RunProgress.h"
#include "util/RunStop.h"

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QShortcut;
class QStatusBar;

namespace velmora {

class TFDirectory;
class TFDiffSetting;
class TFViewGraph;
class TFPairOverview;

// The menus of the menu bar, in display order.
enum class TopMenu { MFile, MEdit, MRun, MSetting, MHelp };
inline constexpr std::size_t kTopMenuCount = static_cast<std::size_t>(TopMenu::MHelp) + 1;

// The main window FMain: owns the working data (the file list, the duplicate
// list, the running settings and the name of the current list file) and shows
// it; every command starts from its menus. Handlers are named after their menu
// items and are thin: each hands the work to its subsystem's function over the
// working data, shows texts and tells the command states (CommandStates) what
// happened; the menu shows those states, set in one place after each command
// (UpdateMenuActionState). Those of the shell live in MainWindow.cpp, the
// others in one file per menu area beside it (FileListCommands.cpp,
// AttributeCommands.cpp, CompareCommands.cpp, ...).
class TFMain : public QMainWindow {
    Q_OBJECT
  public:
    // `programPath` is the program file; the settings file lies beside it.
    explicit TFMain(std::string programPath, QWidget* parent = nullptr);
    ~TFMain() override;

    // The other windows, created once after the main window.
    void SetWindows(TFDirectory* directory, TFDiffSetting* diffSetting, TFViewGraph* viewGraph);

    // The menu's components, handed out by their names on the form. Their
    // enabled states come from the command states alone.
    QAction* Action(MenuCommand command) const;
    QMenu* Menu(TopMenu menu) const;
    // A command's state as a test's starting point, as the workflow's events
    // would have left it.
    void SetCommandEnabledForTesting(MenuCommand command, bool enabled);

    FileListBox* FileList = nullptr;
    QStatusBar* StatusBar = nullptr;
    // Beside panel 1 while the attribute command or the comparison run runs:
    // how far it has got, the time it has left and the stop button "中止"
    // (Escape does the same).
    QProgressBar* RunProgressBar = nullptr;
    QLabel* TimeLeftLabel = nullptr;
    QPushButton* BStop = nullptr;

    // The working data; the names below are its parts.
    Workspace Work;
    SortedStringList& DuplicateList = Work.DuplicateList;
    const std::string& ListFileName = Work.ListFileName;
    RunningSettings& Settings = Work.Settings;
    // The matching pairs of the last comparison run with their files'
    // identities as it saw them; emptied when a list file is opened.
    ComparedPairs Compared;
    // The keys of the pictures of the last attribute command, for the
    // comparison run's pass over copies at other sizes; emptied when a list
    // file is opened.
    ScaledKeys PictureKeys;

    // The shell file operation of the delete run; its dialogs are this window's.
    TFileOperation FileOperation;

    const std::string& ProgramPath() const { return programPath_; }
    const IniFile& SettingsFile() const { return settingsFile_; }
    TFDirectory* FDirectory() const { return directory_; }
    TFDiffSetting* FDiffSetting() const { return diffSetting_; }
    TFViewGraph* FViewGraph() const { return viewGraph_; }
    // The overview of all pairs, made at its first use and kept.
    TFPairOverview* FPairOverview();

    // Locks or unlocks the File, Edit, Run and Setting menus and the window's
    // close item; the Help menu stays usable.
    void EnableCommands(bool enabled);
    // The list file's name, shown in the caption and the application title.
    void SetListFileName(const std::string& name);

    // Status panels: 0 the entry count, 1 the running command's activity.
    void SetStatusText(int panel, const QString& text);
    QString StatusText(int panel) const;
    void RepaintStatusBar();
    // Lets pending window messages (input, painting) be handled.
    void HandlePendingMessages();

    // The progress of a long run in the status bar, shown from BeginRun with
    // the run's total to EndRun; ShowRunProgress moves it on, and its callers
    // keep it to screen rate. The stop that the button and Escape request is
    // RunStopRequest, reset at each begin.
    void BeginRun(std::uint64_t total);
    // With the cost of the work done and in all (RunWork), the time left
    // follows the cost; the bar stays with the steps.
    void ShowRunProgress(std::uint64_t done, std::uint64_t workDone = 0,
                         std::uint64_t workTotal = 0);
    // A further stage of the same run with its own total: the bar starts
    // again, the stop stays as it is.
    void BeginRunStage(std::uint64_t total);
    // `completed`: the bar shows the whole before it goes.
    void EndRun(bool completed);
    const RunStop* RunStopRequest() const { return &runStop_; }
    // Shows the result store's warning of a command, when it gave one.
    void ShowCacheWarning(const std::string& warning);

    // Runs a command, showing an error that escapes it in the default error
    // report; the program then carries on with the state the command reached.
    // The menu shows the command states after each command, whichever way it
    // ended.
    void RunCommand(const std::function<void()>& command);

  public slots:
    // The menu's actions run these through RunCommand, so the menu follows
    // after each; the File and Run handlers set the menu states themselves.
    void MFileClick();
    void MRunClick();
    void MFFolderOpenClick();
    void MFOpenClick();
    void MFSaveClick();
    void MFSaveAsClick();
    void MFExitClick();
    void MEClearListClick();
    void MEGraphicsAttributeClick();
    void MESortOfGraphAttributeClick();
    void MRDiffCheckClick();
    void MRViewWindowClick();
    void MRPairOverviewClick();
    void MRDeleteFileClick();
    void MRUndoDeleteClick();
    void MSDIffSettingClick();
    void F1Click();
    void MSWindowAdjustSizeClick();
    void MSWindowAdjustMoveClick();
    void MSPositionClick();
    void MHContentsClick();
    void MHAboutClick();

  public:
    // Commands of the file list (filelist/FileListCommands.cpp).
    void ScanFolder();
    void LoadListFile(const std::string& name);
    void SaveListFile(const std::string& name);
    void SaveDuplicateList(const std::string& name);
    // Enables the undo of a delete run while the journal holds one to undo.
    void ReadDeleteJournal();

  private:
    void FormCreate();
    void FormDestroy();
    void CreateMenus();
    QMenu* AddMenu(TopMenu menu, const QString& caption);
    void AddCommand(TopMenu menu, MenuCommand command, const QString& caption,
                    void (TFMain::*handler)());
    // Sets every menu item, the four lockable menus and the close item from
    // the command states.
    void UpdateMenuActionState();
    // EnableCommands(!locked) without its repaint, for a command that lets
    // messages be handled right after.
    void LockCommands(bool locked);

    std::string programPath_;
    IniFile settingsFile_;
    std::array<QMenu*, kTopMenuCount> menus_{};
    std::array<QAction*, kMenuCommandCount> actions_{};
    CommandStates commandStates_;
    QLabel* statusPanels_[2] = {nullptr, nullptr};
    QShortcut* stopShortcut_ = nullptr;
    RunStop runStop_;
    std::optional<RunProgress> runProgress_;
    TFDirectory* directory_ = nullptr;
    TFDiffSetting* diffSetting_ = nullptr;
    TFViewGraph* viewGraph_ = nullptr;
    TFPairOverview* pairOverview_ = nullptr;
};

// A long run of the main window from construction to destruction: the
// commands locked and its progress shown, both undone on every way out.
class LongRun {
  public:
    LongRun(TFMain& window, std::uint64_t total) : window_(window) {
        window_.BeginRun(total);
        window_.EnableCommands(false);
    }
    ~LongRun() {
        window_.EndRun(completed_);
        window_.EnableCommands(true);
    }
    LongRun(const LongRun&) = delete;
    LongRun& operator=(const LongRun&) = delete;

    void Completed() { completed_ = true; }

  private:
    TFMain& window_;
    bool completed_ = false;
};

}  // namespace velmora
