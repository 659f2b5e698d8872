/*
 * Keeps a workspace's two lists, stage and list file name in step while entries are added,
 * cleared, loaded or saved. Loading turns the file's layout into the stage, and saving turns the
 * stage back into a layout, so a file list keeps its progress across both. The duplicate list has
 * no stage and is saved under a layout of its own.
 */
#include "filelist/ListCommands.h"

namespace velmora {

void AddScannedEntries(Workspace& work, std::vector<std::string> entries) {
    // A scan that found nothing returns before the stage is touched, so an attributed or sorted
    // list stays one.
    if (entries.empty()) return;
    work.FileList.AddLines(std::move(entries));
    work.Stage = ListStage::kPlain;
}

void ClearLists(Workspace& work) {
    work.FileList.Clear();
    work.DuplicateList.Clear();
    work.ListFileName.clear();
    work.FileList.SetSorted(false);
    work.Stage = ListStage::kPlain;
}

ListLayout LayoutOfStage(ListStage stage) {
    switch (stage) {
        case ListStage::kAttributed:
            return ListLayout::kAttributed;
        case ListStage::kSorted:
            return ListLayout::kSorted;
        case ListStage::kPlain:
            break;
    }
    return ListLayout::kPlain;
}

ListStage StageOfLayout(ListLayout layout) {
    switch (layout) {
        case ListLayout::kAttributed:
            return ListStage::kAttributed;
        case ListLayout::kSorted:
            return ListStage::kSorted;
        case ListLayout::kPlain:
        case ListLayout::kDeleteList:
            break;
    }
    return ListStage::kPlain;
}

// The content arrives already parsed, so a file that fails to read raises before either list is
// emptied. The file list's sorted setting is left as it is, unlike in ClearLists.
void TakeListFile(Workspace& work, const std::string& name, ListFileContent content) {
    work.ListFileName = name;
    work.FileList.Clear();
    work.DuplicateList.Clear();
    // A delete list leaves the file list empty, and an empty list is plain.
    work.Stage = StageOfLayout(content.layout);
    if (content.layout == ListLayout::kDeleteList) {
        work.DuplicateList.AddAll(std::move(content.lines));
    } else {
        work.FileList.SetLines(std::move(content.lines));
    }
}

void SaveFileList(Workspace& work, const std::string& name) {
    WriteListFile(name, LayoutOfStage(work.Stage), work.FileList.Lines());
    work.ListFileName = name;
}

void SaveDuplicates(Workspace& work, const std::string& name) {
    WriteListFile(name, ListLayout::kDeleteList, work.DuplicateList.Lines());
    work.ListFileName = name;
}

void ReplaceDuplicates(Workspace& work, std::vector<std::string> records) {
    work.DuplicateList.Clear();
    work.DuplicateList.AddAll(std::move(records));
}

}  // namespace velmora
