#pragma once

#include <array>
#include <cstddef>

#include "filelist/ListFile.h"
#include "filelist/Workspace.h"

// The enabled states of the main window's menu commands: the workflow's state
// machine. Each command enables the next step of the workflow; the states
// change only on the events below, and every other command changes none.
//
// The states are history, not a function of the list's stage: opening a list
// file enables the step it restores and disables nothing, so steps enabled
// before stay enabled whatever the list now holds; a comparison run that is
// stopped or ends in an error keeps its command enabled, as does a stopped
// attribute run; Save and the Run menu's items follow the lists only as their
// menus open. The window shows these states and keeps none of its own.
namespace velmora {

// The menu items that run a command, in menu order.
enum class MenuCommand {
    MFFolderOpen,
    MFOpen,
    MFSave,
    MFSaveAs,
    MFExit,
    MEClearList,
    MEGraphicsAttribute,
    MESortOfGraphAttribute,
    MRDiffCheck,
    MRViewWindow,
    MRPairOverview,  // beside the comparison window, by its rule
    MRDeleteFile,
    MRUndoDelete,
    MSDIffSetting,
    F1,
    MSWindowAdjustSize,
    MSWindowAdjustMove,
    MSPosition,
    MHContents,
    MHAbout,
};
inline constexpr std::size_t kMenuCommandCount = static_cast<std::size_t>(MenuCommand::MHAbout) + 1;

class CommandStates {
  public:
    // As at start: Save, Save As, the attribute, sort and comparison commands,
    // the comparison window, the delete run and its undo disabled, the rest
    // enabled.
    CommandStates();

    bool Enabled(MenuCommand command) const { return enabled_[static_cast<std::size_t>(command)]; }
    // The File, Edit, Run and Setting menus and the window's close item are
    // locked while a long command lets messages be handled; the items inside
    // keep their states, and the Help menu stays usable.
    bool Locked() const { return locked_; }

    // The File menu opened: Save and Save As when either list holds something.
    void FileMenuOpened(const Workspace& work);
    // The Run menu opened: the comparison window, the overview of all pairs
    // and the delete run while there are duplicate records. The comparison command is not touched.
    void RunMenuOpened(const Workspace& work);
    // The folder picker closed, confirmed (after the scan) or cancelled.
    void FolderPickerClosed();
    // A list file read: the command of the next step of the list it restores.
    void ListFileOpened(ListLayout layout);
    // Both lists emptied; the attribute command keeps its state.
    void ListsCleared();
    // The attribute command ran to its end.
    void AttributesComputed();
    void ListSorted();
    // The comparison run ran to its end.
    void ComparisonCompleted();
    // The delete journal read: the undo of a delete run while it holds a run
    // that can be undone. No workflow state depends on it.
    void JournalRead(bool undoableRun);
    void SetLocked(bool locked) { locked_ = locked; }

    void Set(MenuCommand command, bool enabled) {
        enabled_[static_cast<std::size_t>(command)] = enabled;
    }

  private:
    std::array<bool, kMenuCommandCount> enabled_;
    bool locked_ = false;
};

}  // namespace velmora
