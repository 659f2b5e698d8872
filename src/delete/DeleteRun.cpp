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

DeleteRunResult DeleteDuplicates(const std::vector<DuplicatePair>& pairs,
                                 const std::string& deleteFolder, TFileOperation& fileOperation,
                                 const DeleteRunOptions& options) {
    DeleteRunResult result;
    // Trailing "/" assured, so a file name is never glued onto the folder's own name.
    const std::string folder =
        deleteFolder.empty() ? std::string() : WithTrailingSeparator(deleteFolder);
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
        if (!removeId || gone.contains(*removeId)) continue;
        const std::optional<FileId> keepId = FileIdOf(keep, FileKind::kRegular);
        if (!keepId || *keepId == *removeId || gone.contains(*keepId)) continue;

        if (folder.empty()) {
            fileOperation.FromFiles.push_back(remove);
            if (options.journal != nullptr) options.journal->NoteKept(remove, keep);
            gone.insert(*removeId);
            continue;
        }
        std::string target = folder + std::string(FileNamePart(remove));
        if (PathTaken(target)) target = UniqueFileName(remove, folder);
        if (options.dryRun) result.planned.emplace_back(remove, target);
        const int error = options.dryRun ? 0 : MoveRecorded(options.journal, remove, target, keep);
        if (error == 0) {
            gone.insert(*removeId);
        } else {
            result.failures.push_back({remove, std::strerror(error)});
        }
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

DeleteRunResult DeleteDuplicates(const std::vector<std::string>& records,
                                 const std::string& deleteFolder, TFileOperation& fileOperation,
                                 const DeleteRunOptions& options) {
    std::vector<DuplicatePair> pairs;
    pairs.reserve(records.size());
    for (const std::string& record : records) {
        if (std::optional<DuplicatePair> pair = ReadDuplicatePair(record)) {
            pairs.push_back(std::move(*pair));
        }
    }
    return DeleteDuplicates(pairs, deleteFolder, fileOperation, options);
}

}  // namespace velmora
