#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "delete/ShellFileOperation.h"
#include "util/CommaText.h"

namespace velmora {

class TFileOperation;

struct DeleteRunResult {
    std::vector<ShellFailure> failures;  // files meant to go that are still in place
    bool aborted = false;                // the user cancelled the shell's batch

    // The files that a cancel in the shell's batch left in place, untried.
    std::vector<std::string> leftUndone;

    // Pairs left because their file to remove is protected.
    std::size_t protectedLeft = 0;
};

// Whether a file must never be removed (a protected folder holds it).
using ProtectedCheck = std::function<bool(const std::string& path)>;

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
// With `isProtected`, a pair not excluded whose file to remove it protects is
// left, whichever place the file had come to (a swap in the comparison window,
// a list written by hand), and counted in protectedLeft.
DeleteRunResult DeleteDuplicates(const std::vector<DuplicatePair>& pairs,
                                 const std::string& deleteFolder, TFileOperation& fileOperation,
                                 const ProtectedCheck& isProtected = {});

// The same over the records of the duplicate list, each read once.
DeleteRunResult DeleteDuplicates(const std::vector<std::string>& records,
                                 const std::string& deleteFolder, TFileOperation& fileOperation,
                                 const ProtectedCheck& isProtected = {});

}  // namespace velmora
