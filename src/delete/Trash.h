#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>
#include <string_view>

// The desktop's trash by the freedesktop.org trash rules, over byte paths.
// A trash folder holds files/ with the trashed files and info/ with one
// NAME.trashinfo per file, recording where it came from and when, so that
// any file manager can restore it.
namespace velmora {

class DeleteJournal;

struct TrashResult {
    bool trashed = false;
    std::string reason;       // why not, when the file was not trashed
    std::string trashedPath;  // the file's new path in files/
    std::string infoPath;     // its record in info/
};

// Puts `path` (a file, a symbolic link or a folder) into the trash that
// serves its file system: the home trash when it lies on the same one,
// otherwise the trash at the top of its mount. When no trash can take it,
// the file stays where it is and the result says why.
// With a `journal`, the move is written down in it before it is made.
TrashResult MoveToTrash(const std::string& path, DeleteJournal* journal = nullptr);

// The trash of the mount whose top folder is `topDir`: $topdir/.Trash/$uid
// when $topdir/.Trash is a real folder (no symbolic link) with the sticky
// bit, otherwise $topdir/.Trash-$uid; a missing user folder is created with
// mode 0700. Empty when neither can be used.
std::string TopDirTrashFolder(const std::string& topDir, uid_t uid);

// Moves `path` into `trashFolder` (files/ and info/ are created when
// missing), recording `recordedPath` as its original location.
TrashResult MoveIntoTrashFolder(const std::string& path, const std::string& trashFolder,
                                const std::string& recordedPath, DeleteJournal* journal = nullptr);

// `path` percent-encoded for the Path= key: letters, digits, "-", "_", ".",
// "~" and "/" stay, every other byte becomes %XX.
std::string EncodeTrashPath(std::string_view path);

// The content of a .trashinfo file; the deletion date is local time.
std::string TrashInfoText(std::string_view recordedPath, std::time_t deletionTime);

}  // namespace velmora
