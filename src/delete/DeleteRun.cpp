#include "delete/DeleteRun.h"

#include <sys/stat.h>

#include <cstring>
#include <optional>
#include <set>
#include <utility>

#include "delete/FileMove.h"
#include "delete/FileOperation.h"
#include "util/CommaText.h"
#include "util/FileDir.h"
#include "util/Paths.h"

namespace velmora {
namespace {

// A file by device and inode, so that two spellings of one path, or a
// link to it, count as the same file.
using FileIdentity = std::pair<dev_t, ino_t>;

std::optional<FileIdentity> RegularFileIdentity(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return FileIdentity{info.st_dev, info.st_ino};
}

}  // namespace

DeleteRunResult DeleteDuplicates(const std::vector<std::string>& records,
                                 const std::string& deleteFolder, TFileOperation& fileOperation) {
    DeleteRunResult result;
    // Trailing "/" assured, so a file name is never glued onto the folder's own name.
    const std::string folder =
        deleteFolder.empty() ? std::string() : WithTrailingSeparator(deleteFolder);
    std::set<FileIdentity> gone;  // removed or queued by this run
    fileOperation.FromFiles.clear();

    for (const std::string& line : records) {
        const DuplicateRecord record = ReadDuplicateRecord(line);
        if (record.excluded || record.fields.size() < 2) continue;
        const std::string& keep = record.fields[0];
        const std::string& remove = record.fields[1];

        const std::optional<FileIdentity> removeId = RegularFileIdentity(remove);
        if (!removeId || gone.contains(*removeId)) continue;
        const std::optional<FileIdentity> keepId = RegularFileIdentity(keep);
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

}  // namespace velmora
