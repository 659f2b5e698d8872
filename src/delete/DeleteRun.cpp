/*
 * Carries out the removal of duplicates from a list of pairs, either by moving each file into a
 * folder at once or, when no folder is given, by queuing them in FromFiles for one DeleteFiles
 * call at the end. Both public overloads lead to DeleteAll, which hands over to DeleteChecked when
 * the options carry checks. Each loop remembers what it has removed or queued and takes that into
 * account for later pairs. Moves, failures and files left alone are gathered in one
 * DeleteRunResult, which is passed along by value and returned.
 */
#include "delete/DeleteRun.h"

#include <cstring>
#include <optional>
#include <set>
#include <utility>

#include "delete/DeleteJournal.h"
#include "delete/FileOperation.h"
#include "util/CommaText.h"
#include "util/FileDir.h"
#include "util/FileId.h"
#include "util/Paths.h"
#include "util/RunStop.h"

namespace velmora {

std::size_t DeleteRunResult::LeftTotal() const {
    std::size_t total = 0;
    for (const std::size_t count : left) total += count;
    return total;
}

namespace {

void CountLeft(DeleteRunResult& result, LeftCause cause, const std::string& file = {}) {
    // The cause serves as the index into `left`. Without a file name the case is counted but not
    // listed in leftFiles.
    ++result.left[static_cast<std::size_t>(cause)];
    if (!file.empty()) result.leftFiles.emplace_back(file, cause);
}

// Moves `remove` into `folder` under its own name, or a free one when that is
// taken, written down in the journal first; a dry run only plans it. False
// when the move failed, which is recorded among the failures.
bool MoveIntoFolder(const std::string& remove, const std::string& keep, const std::string& folder,
                    const DeleteRunOptions& options, DeleteRunResult& result) {
    // Plain joining relies on `folder` ending in a separator, which DeleteAll sees to.
    std::string target = folder + std::string(FileNamePart(remove));
    if (PathTaken(target)) target = UniqueFileName(remove, folder);
    if (options.dryRun) result.planned.emplace_back(remove, target);
    // A dry run reports success, so the caller marks the file as removed and plans the later pairs
    // as a real run would treat them.
    const int error = options.dryRun ? 0 : MoveRecorded(options.journal, remove, target, keep);
    if (error != 0) result.failures.push_back({remove, std::strerror(error)});
    return error == 0;
}

// The run with checks: CheckPair decides on each pair, and queued files are compared again before
// they go. `folder` is empty or ends in a separator, and options.checks must be set.
DeleteRunResult DeleteChecked(const std::vector<DuplicatePair>& pairs, const std::string& folder,
                              TFileOperation& fileOperation, const DeleteRunOptions& options,
                              DeleteRunResult result) {
    const PairChecks& checks = *options.checks;
    RemovedFiles removed;
    fileOperation.FromFiles.clear();
    // The queued pairs as checked, by their place in FromFiles.
    std::vector<PairCheckResult> queued;
    for (const DuplicatePair& pair : pairs) {
        // A stop request only ends the loop; files queued before it still go on to the batch
        // below.
        if (options.stop != nullptr && options.stop->Requested()) break;
        if (pair.excluded) continue;
        if (options.isProtected && options.isProtected(pair.removed)) {
            ++result.protectedLeft;  // told in the status bar
            continue;
        }
        PairCheckResult check = CheckPair(pair, checks, removed);
        // Passed over without being counted among the files left.
        if (check.outcome == PairCheckResult::Outcome::kRemoved) continue;
        if (check.outcome == PairCheckResult::Outcome::kLeft) {
            CountLeft(result, check.cause, pair.removed);
            continue;
        }
        const std::string& keep = pair.kept;
        const std::string& remove = pair.removed;
        if (folder.empty()) {
            fileOperation.FromFiles.push_back(remove);
            if (options.journal != nullptr) options.journal->NoteKept(remove, keep);
            // Noted when queued, not when deleted, so that the checks of later pairs already take
            // this file as removed.
            removed.Add(remove, check.removed);
            // Pushed in step with FromFiles, since the callback below gets an index and looks up
            // the pair here by it.
            queued.push_back(std::move(check));
            continue;
        }
        if (MoveIntoFolder(remove, keep, folder, options, result)) {
            removed.Add(remove, check.removed);
            if (!options.dryRun) ++result.moved;
        }
    }
    if (options.dryRun) {
        for (const std::string& file : fileOperation.FromFiles)
            result.planned.emplace_back(file, "");
        return result;
    }
    // With a folder given, the files have been moved in the loop and nothing is queued.
    if (fileOperation.FromFiles.empty()) return result;

    // The batch waits for the user's confirmation: each file is looked at
    // again just before it goes.
    std::vector<LeftCause> turnedAway(queued.size(), LeftCause::kChanged);
    fileOperation.StillMeant = [&](std::size_t index) {
        if (index >= queued.size()) return false;
        const std::optional<LeftCause> changed =
            ChangedSinceCheck(queued[index].kept, queued[index].removed);
        // A file gone meanwhile is the shell's to report, as any it cannot handle.
        if (!changed || *changed == LeftCause::kMissing) return true;
        turnedAway[index] = *changed;
        return false;
    };
    fileOperation.Journal = options.journal;
    try {
        result.aborted = fileOperation.DeleteFiles();
    } catch (...) {
        // The callback refers to locals of this function, while the operation object belongs to
        // the caller, so it must not stay set when an exception leaves.
        fileOperation.StillMeant = nullptr;
        fileOperation.Journal = nullptr;
        throw;
    }
    fileOperation.StillMeant = nullptr;
    fileOperation.Journal = nullptr;
    const std::vector<ShellFailure>& failures = fileOperation.LastFailures();
    result.failures.insert(result.failures.end(), failures.begin(), failures.end());
    result.leftUndone = fileOperation.LastLeftUndone();
    for (const std::size_t index : fileOperation.LastTurnedAway()) {
        CountLeft(result, turnedAway[index],
                  index < fileOperation.FromFiles.size() ? fileOperation.FromFiles[index] : "");
    }
    // A declined confirmation ends the batch before it begins.
    const bool declined = result.aborted && result.leftUndone.empty();
    if (!declined) {
        // What remains after the exceptions is taken as moved: of 10 queued, with 1 failed, 2 left
        // undone and 3 turned away, 4 are added.
        result.moved += queued.size() - failures.size() - result.leftUndone.size() -
                        fileOperation.LastTurnedAway().size();
    }
    return result;
}

// The run, adding to `result` (which may hold records counted before).
DeleteRunResult DeleteAll(const std::vector<DuplicatePair>& pairs, const std::string& deleteFolder,
                          TFileOperation& fileOperation, const DeleteRunOptions& options,
                          DeleteRunResult result) {
    // Trailing "/" assured, so a file name is never glued onto the folder's own name.
    const std::string folder =
        deleteFolder.empty() ? std::string() : WithTrailingSeparator(deleteFolder);
    if (options.checks != nullptr) {
        return DeleteChecked(pairs, folder, fileOperation, options, std::move(result));
    }
    // By identity, so that two spellings of one path, or a link to it, count as one file.
    std::set<FileId> gone;  // removed or queued by this run
    fileOperation.FromFiles.clear();

    for (const DuplicatePair& pair : pairs) {
        if (options.stop != nullptr && options.stop->Requested()) break;
        if (pair.excluded) continue;
        const std::string& keep = pair.kept;
        const std::string& remove = pair.removed;
        if (options.isProtected && options.isProtected(remove)) {
            ++result.protectedLeft;
            continue;
        }

        const std::optional<FileId> removeId = FileIdOf(remove, FileKind::kRegular);
        // A path that names no regular file, or a file already removed or queued, is skipped
        // without being counted.
        if (!removeId || gone.contains(*removeId)) continue;
        const std::optional<FileId> keepId = FileIdOf(keep, FileKind::kRegular);
        // The kept file must exist, be another file than the one to remove, and not have gone in
        // this run. After "keep A, remove B", a pair "keep B, remove A" is skipped because B is
        // gone, so A stays.
        if (!keepId || *keepId == *removeId || gone.contains(*keepId)) continue;

        if (folder.empty()) {
            fileOperation.FromFiles.push_back(remove);
            if (options.journal != nullptr) options.journal->NoteKept(remove, keep);
            gone.insert(*removeId);
            continue;
        }
        // A file whose move failed is not noted as gone, so it can still be the kept partner of a
        // later pair.
        if (MoveIntoFolder(remove, keep, folder, options, result)) gone.insert(*removeId);
    }

    if (options.dryRun) {
        for (const std::string& file : fileOperation.FromFiles)
            result.planned.emplace_back(file, "");
    } else if (!fileOperation.FromFiles.empty()) {
        fileOperation.Journal = options.journal;
        result.aborted = fileOperation.DeleteFiles();
        fileOperation.Journal = nullptr;
        const std::vector<ShellFailure>& failures = fileOperation.LastFailures();
        result.failures.insert(result.failures.end(), failures.begin(), failures.end());
        result.leftUndone = fileOperation.LastLeftUndone();
    }
    return result;
}

}  // namespace

DeleteRunResult DeleteDuplicates(const std::vector<DuplicatePair>& pairs,
                                 const std::string& deleteFolder, TFileOperation& fileOperation,
                                 const DeleteRunOptions& options) {
    return DeleteAll(pairs, deleteFolder, fileOperation, options, DeleteRunResult{});
}

DeleteRunResult DeleteDuplicates(const std::vector<std::string>& records,
                                 const std::string& deleteFolder, TFileOperation& fileOperation,
                                 const DeleteRunOptions& options) {
    // Made before the pairs are read, so that records counted here are carried into the run's own
    // result.
    DeleteRunResult result;
    std::vector<DuplicatePair> pairs;
    pairs.reserve(records.size());
    for (const std::string& record : records) {
        if (std::optional<DuplicatePair> pair = ReadDuplicatePair(record)) {
            // A record that gives no pair is counted as left only when checks are on and it is not
            // excluded; otherwise it is dropped silently. No file is named for it.
            pairs.push_back(std::move(*pair));
        } else if (options.checks != nullptr && !ReadDuplicateRecord(record).excluded) {
            CountLeft(result, LeftCause::kNotPicture);
        }
    }
    return DeleteAll(pairs, deleteFolder, fileOperation, options, std::move(result));
}

}  // namespace velmora
