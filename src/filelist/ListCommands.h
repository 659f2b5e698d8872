#pragma once

#include <string>
#include <vector>

#include "filelist/ListFile.h"
#include "filelist/Workspace.h"

// The file-list commands' work on the working data: what the folder scan,
// the list files and the clear command change. The window adds the status
// texts, the dialogs and the menu states.
namespace velmora {

// The folder scan's plain entries join the list, each at its sorted place in
// a sorted list. Plain entries make the list a plain one again.
void AddScannedEntries(Workspace& work, std::vector<std::string> entries);

// Both lists emptied, no list file, the file list unsorted and plain.
void ClearLists(Workspace& work);

// Takes a list file's content in place of both lists: the duplicate records
// of a delete list, otherwise the entries (into their sorted places when the
// file list is sorted), whose stage the file's header names. `name` becomes
// the list file.
void TakeListFile(Workspace& work, const std::string& name, ListFileContent content);

// The layout that records the file list's stage.
ListLayout LayoutOfStage(ListStage stage);
ListStage StageOfLayout(ListLayout layout);

// Writes the file list with the header of its stage, or the duplicate list;
// `name` becomes the list file once the write has succeeded. Raises
// velmora::Error, leaving the working data as it was.
void SaveFileList(Workspace& work, const std::string& name);
void SaveDuplicates(Workspace& work, const std::string& name);

// The records the comparison window hands back replace the duplicate list,
// in the list's own order and each only once.
void ReplaceDuplicates(Workspace& work, std::vector<std::string> records);

}  // namespace velmora
