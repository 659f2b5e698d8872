#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "delete/DeleteJournal.h"

// Taking a delete run back: each file of the run's journal goes back to its
// original path, but only while it is still the file that was moved and
// that path is free. Nothing is ever overwritten.
namespace velmora {

// Why a file was not moved back.
enum class UndoCause {
    kOriginalTaken,  // another file is at the original path
    kMissing,        // the moved file is not found
    kChanged,        // the moved file is no longer the one that was moved
    kFolderMissing,  // the original folder is gone
    kMoveFailed,     // the move back failed
    kJournalFailed,  // the journal could not be written, so nothing was moved
};
inline constexpr std::size_t kUndoCauseCount = 6;

struct UndoLeft {
    std::string original;
    std::string moved;
    UndoCause cause;
    int error = 0;  // for kMoveFailed and kJournalFailed
};

struct UndoResult {
    std::size_t movedBack = 0;
    std::vector<UndoLeft> left;
    std::array<std::size_t, kUndoCauseCount> counts{};  // of `left`, by cause
};

// Moves the files of `run` back, the last moved first, writing each step to
// its journal, which is marked undone at the end. A .trashinfo of a file back
// from the trash is removed. `progress` (may be empty) hears of each file.
UndoResult UndoDeleteRun(
    const JournalRun& run,
    const std::function<void(std::size_t done, std::size_t total)>& progress = {});

}  // namespace velmora
