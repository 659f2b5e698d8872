#include "delete/DeleteRun.h"

#include <cstring>
#include <optional>
#include <set>
#include <utility>

#include "delete/FileMove.h"
#include "delete/FileOperation.h"
#include "util/CommaText.h"
#include "util/FileDir.h"
#include "util/FileId.h"
#include "util/Paths.h"

namespace velmora {

std::size_t DeleteRunResult::LeftTotal() const {
    std::size_t total = 0;
    for (const std::size_t count : left) total += count;
    return total;
}

namespace {

DeleteRunResult DeleteChecked(const std::vector<DuplicatePair>& pairs, const std::string& folder,
                              TFileOperation& fileOperation, const PairChecks& checks,
                              DeleteRunResult result) {
    RemovedFiles removed;
    fileOperation.FromFiles.clear();
    // The queued pairs as checked, by their place in FromFiles.
    std::vector<PairCheckResult> queued;
    for (const DuplicatePair& pair : pairs) {
        if (pair.excluded) continue;
        PairCheckResult check = CheckPair(pair, checks, removed);
        if (check.outcome == PairCheckResult::Outcome::kRemoved) continue;
        if (check.outcome == PairCheckResult::Outcome::kLeft) {
            ++result.left[static_cast<std::size_t>(check.cause)];
            continue;
        }
        const std::string& remove = pair.removed;
        if (folder.empty()) {
            fileOperation.FromFiles.push_back(remove);
            removed.Add(remove, check.removed);
            queued.push_back(std::move(check));
            continue;
        }
        std::string target = folder + std::string(FileNamePart(remove));
        if (PathTaken(target)) target = UniqueFileName(remove, folder);
        const int error = MoveFileNoReplace(remove, target);
        if (error == 0) {
            removed.Add(remove, check.removed);
            ++result.moved;
        } else {
            result.failures.push_back({remove, std::strerror(error)});
        }
    }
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
    try {
        result.aborted = fileOperation.DeleteFiles();
    } catch (...) {
        fileOperation.StillMeant = nullptr;
        throw;
    }
    fileOperation.StillMeant = nullptr;
    const std::vector<ShellFailure>& failures = fileOperation.LastFailures();
    result.failures.insert(result.failures.end(), failures.begin(), failures.end());
    result.leftUndone = fileOperation.LastLeftUndone();
    for (const std::size_t index : fileOperation.LastTurnedAway()) {
        ++result.left[static_cast<std::size_t>(turnedAway[index])];
    }
    // A declined confirmation ends the batch before it begins.
    const bool declined = result.aborted && result.leftUndone.empty();
    if (!declined) {
        result.moved += queued.size() - failures.size() - result.leftUndone.size() -
                        fileOperation.LastTurnedAway().size();
    }
    return result;
}

// The run, adding to `result` (which may hold records counted before).
DeleteRunResult DeleteAll(const std::vector<DuplicatePair>& pairs, const std::string& deleteFolder,
                          TFileOperation& fileOperation, const PairChecks* checks,
                          DeleteRunResult result) {
    // Trailing "/" assured, so a file name is never glued onto the folder's own name.
    const std::string folder =
        deleteFolder.empty() ? std::string() : WithTrailingSeparator(deleteFolder);
    if (checks != nullptr) {
        return DeleteChecked(pairs, folder, fileOperation, *checks, std::move(result));
    }
    // By identity, so that two spellings of one path, or a link to it, count as one file.
    std::set<FileId> gone;  // removed or queued by this run
    fileOperation.FromFiles.clear();

    for (const DuplicatePair& pair : pairs) {
        if (pair.excluded) continue;
        const std::string& keep = pair.kept;
        const std::string& remove = pair.removed;

        const std::optional<FileId> removeId = FileIdOf(remove, FileKind::kRegular);
        if (!removeId || gone.contains(*removeId)) continue;
        const std::optional<FileId> keepId = FileIdOf(keep, FileKind::kRegular);
        if (!keepId || *keepId == *removeId || gone.contains(*keepId)) continue;

        if (folder.empty()) {
            fileOperation.FromFiles.push_back(remove);
            gone.insert(*removeId);
            continue;
        }
        std::string target = folder + std::string(FileNamePart(remove));
        if (PathTaken(target)) target = UniqueFileName(remove, folder);
        const int error = MoveFileNoReplace(remove, target);
        if (error == 0) {
            gone.insert(*removeId);
        } else {
            result.failures.push_back({remove, std::strerror(error)});
        }
    }

    if (!fileOperation.FromFiles.empty()) {
        result.aborted = fileOperation.DeleteFiles();
        const std::vector<ShellFailure>& failures = fileOperation.LastFailures();
        result.failures.insert(result.failures.end(), failures.begin(), failures.end());
        result.leftUndone = fileOperation.LastLeftUndone();
    }
    return result;
}

}  // namespace

DeleteRunResult DeleteDuplicates(const std::vector<DuplicatePair>& pairs,
                                 const std::string& deleteFolder, TFileOperation& fileOperation,
                                 const PairChecks* checks) {
    return DeleteAll(pairs, deleteFolder, fileOperation, checks, DeleteRunResult{});
}

DeleteRunResult DeleteDuplicates(const std::vector<std::string>& records,
                                 const std::string& deleteFolder, TFileOperation& fileOperation,
                                 const PairChecks* checks) {
    DeleteRunResult result;
    std::vector<DuplicatePair> pairs;
    pairs.reserve(records.size());
    for (const std::string& record : records) {
        if (std::optional<DuplicatePair> pair = ReadDuplicatePair(record)) {
            pairs.push_back(std::move(*pair));
        } else if (checks != nullptr && !ReadDuplicateRecord(record).excluded) {
            ++result.left[static_cast<std::size_t>(LeftCause::kNotPicture)];
        }
    }
    return DeleteAll(pairs, deleteFolder, fileOperation, checks, std::move(result));
}

}  // namespace velmora
