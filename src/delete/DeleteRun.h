#pragma once

#include <string>
#include <vector>

#include "delete/PairCheck.h"
#include "delete/ShellFileOperation.h"
#include "util/CommaText.h"

namespace velmora {

class TFileOperation;

struct DeleteRunResult {
    std::vector<ShellFailure> failures;  // files meant to go that are still in place
    bool aborted = false;                // the user cancelled the shell's batch

    // The files that a cancel in the shell's batch left in place, untried.
    std::vector<std::string> leftUndone;

    // With checks: the files moved into the delete folder or the trash, and
    // the records whose file the checks left in place, by cause.
    std::size_t moved = 0;
    LeftCounts left{};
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
// With `checks`, each pair not excluded goes through CheckPair just before
// its file is moved or queued: a pair that fails is left in place and
// counted by cause; one whose file to remove this run already removed is
// skipped. The programs always pass checks (DeleteChecksOf).
DeleteRunResult DeleteDuplicates(const std::vector<DuplicatePair>& pairs,
                                 const std::string& deleteFolder, TFileOperation& fileOperation,
                                 const PairChecks* checks = nullptr);

// The same over the records of the duplicate list, each read once; a
// record without two paths is counted as one naming no picture.
DeleteRunResult DeleteDuplicates(const std::vector<std::string>& records,
                                 const std::string& deleteFolder, TFileOperation& fileOperation,
                                 const PairChecks* checks = nullptr);

}  // namespace velmora
