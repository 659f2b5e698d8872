/*
 * Turns workflow events into enabled flags for the menu commands. The handlers share one array and
 * write just the flags they name, so the outcome depends on the order of events. The two menu
 * handlers instead recompute their flags from the workspace at each opening.
 */
#include "app/CommandStates.h"

namespace velmora {

CommandStates::CommandStates() {
    // The array has no initializer, so this fill must precede the loop; a command missing from the
    // loop's list starts enabled.
    enabled_.fill(true);
    for (MenuCommand command :
         {MenuCommand::MFSave, MenuCommand::MFSaveAs, MenuCommand::MEGraphicsAttribute,
          MenuCommand::MESortOfGraphAttribute, MenuCommand::MRDiffCheck, MenuCommand::MRViewWindow,
          MenuCommand::MRPairOverview, MenuCommand::MRDeleteFile, MenuCommand::MRUndoDelete}) {
        Set(command, false);
    }
}

void CommandStates::FileMenuOpened(const Workspace& work) {
    // Either list suffices: no files but one duplicate record still gives true.
    const bool somethingToSave = work.FileList.Count() > 0 || !work.DuplicateList.Empty();
    Set(MenuCommand::MFSave, somethingToSave);
    // Reads the flag set just above; in the reverse order Save As would lag one opening behind.
    Set(MenuCommand::MFSaveAs, Enabled(MenuCommand::MFSave));
}

void CommandStates::RunMenuOpened(const Workspace& work) {
    const bool haveDuplicates = !work.DuplicateList.Empty();
    Set(MenuCommand::MRViewWindow, haveDuplicates);
    Set(MenuCommand::MRPairOverview, Enabled(MenuCommand::MRViewWindow));
    Set(MenuCommand::MRDeleteFile, haveDuplicates);
}

void CommandStates::FolderPickerClosed() {
    Set(MenuCommand::MEGraphicsAttribute, true);
}

void CommandStates::ListFileOpened(ListLayout layout) {
    switch (layout) {
        case ListLayout::kAttributed:
            Set(MenuCommand::MESortOfGraphAttribute, true);
            break;
        case ListLayout::kSorted:
            Set(MenuCommand::MRDiffCheck, true);
            break;
        case ListLayout::kPlain:
        case ListLayout::kDeleteList:
            Set(MenuCommand::MEGraphicsAttribute, true);
            break;
    }
}

void CommandStates::ListsCleared() {
    // The comparison window and delete items are left out; they keep their states until
    // RunMenuOpened recomputes them.
    for (MenuCommand command : {MenuCommand::MESortOfGraphAttribute, MenuCommand::MFSave,
                                MenuCommand::MFSaveAs, MenuCommand::MRDiffCheck}) {
        Set(command, false);
    }
}

void CommandStates::AttributesComputed() {
    // Stays off until the folder picker closes or a plain or delete list is opened.
    Set(MenuCommand::MEGraphicsAttribute, false);
    Set(MenuCommand::MESortOfGraphAttribute, true);
}

void CommandStates::ListSorted() {
    Set(MenuCommand::MESortOfGraphAttribute, false);
    Set(MenuCommand::MRDiffCheck, true);
}

void CommandStates::ComparisonCompleted() {
    Set(MenuCommand::MRDiffCheck, false);
}

void CommandStates::JournalRead(bool undoableRun) {
    Set(MenuCommand::MRUndoDelete, undoableRun);
}

}  // namespace velmora
