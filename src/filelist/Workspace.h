#pragma once

#include <string>

#include "filelist/EntryList.h"
#include "settings/Settings.h"
#include "util/TextOrder.h"

// The working data of one session of the program: the file list and how far
// it has got, the duplicate list, the current list file and the running
// settings. The main window owns one and shows it; the commands work on it.
namespace velmora {

// What the file list holds, which is what a save of it records.
enum class ListStage {
    kPlain,       // paths, attributes not yet computed (or an empty list)
    kAttributed,  // attributed entries, not yet sorted
    kSorted,      // attributed entries in list order, ready for the comparison run
};

struct Workspace {
    EntryList FileList;
    ListStage Stage = ListStage::kPlain;
    SortedStringList DuplicateList;
    std::string ListFileName;
    RunningSettings Settings;
};

}  // namespace velmora
