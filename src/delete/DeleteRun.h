#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "delete/PairCheck.h"
#include "delete/ShellFileOperation.h"
#include "util/CommaText.h"

namespace velmora {

class DeleteJournal;
class RunStop;
class TFileOperation;

// Whether a file must never be removed (a protected folder holds it).
using ProtectedCheck = std::function<bool(const std::string& path)>;

struct DeleteRunOptions {
    DeleteJournal* journal = nullptr;  // where every move is written down first
    bool dryRun = false;               // plan the moves, make none
    const RunStop* stop = nullptr;     // once requested, no further file goes
    ProtectedCheck isProtected{};      // none: nothing is protected
    // Each pair checked just before its file goes (CheckPair); the programs
    // always pass checks (DeleteChecksOf).
    const PairChecks* checks = nullptr;
};

struct DeleteRunResult {
    std::vector<ShellFailure> failures;  // files meant to go that are still in place
    bool aborted = false;                // the user cancelled the shell's batch

    // The files that a cancel in the shell's batch left in place, untried.
    std::vector<std::string> leftUndone;

    // Pairs left because their file to remove is protected.
    std::size_t protectedLeft = 0;
    // With dryRun: each file that would go and where (the delete folder's
    // free name, or empty for the trash).
    std::vector<std::pair<std::string, std::string>> planned;

    // With checks: the files moved into the delete folder or the trash, and
    // the records whose file the checks left in place, by cause.
    std::size_t moved = 0;
    LeftCounts left{};
    // With checks: the file to remove of each record left, with its cause
    // (none for a record that could not be read).
    std::vector<std::pair<std::string, LeftCause>> leftFiles;
    std::size_t LeftTotal() const;
};

// Removes the file to remove of each pair in `pairs`, in their order.
// Excluded pairs, pairs whose two paths name one file, and pairs whose file
// to remove is missing are skipped. The last copy is never removed: a pair's file to remove goes
// only while its kept file exists and has not itself been removed or queued
// by an earlier pair of this run.
//
// With an empty `deleteFolder` the files are queued once each in
// `fileOperation`.FromFiles and handed to its DeleteFiles after all records;
// otherwise each is moved at once into `deleteFolder` under its own name, or
// a free one (UniqueFileName) when that is taken, never replacing a file.
//
// With `options.isProtected`, a pair not excluded whose file to remove it protects is
// left, whichever place the file had come to (a swap in the comparison window,
// a list written by hand), and counted in protectedLeft.
//
// With `options.checks`, each pair not excluded goes through CheckPair just
// before its file is moved or queued, and each queued file is looked at again
// just before the shell takes it: a pair that fails is left in place and
// counted by cause; one whose file to remove this run already removed is
// skipped. A record without two paths counts as naming no picture.
DeleteRunResult DeleteDuplicates(const std::vector<DuplicatePair>& pairs,
                                 const std::string& deleteFolder, TFileOperation& fileOperation,
                                 const DeleteRunOptions& options = {});

// The same over the records of the duplicate list, each read once.
DeleteRunResult DeleteDuplicates(const std::vector<std::string>& records,
                                 const std::string& deleteFolder, TFileOperation& fileOperation,
                                 const DeleteRunOptions& options = {});

}  // namespace velmora
