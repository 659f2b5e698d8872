#include "delete/Trash.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "delete/DeleteJournal.h"
#include "delete/FileMove.h"
#include "util/FileDir.h"
#include "util/FileIo.h"
#include "util/Paths.h"
#include "util/TextHelpers.h"
#include "util/UserFolders.h"

namespace velmora {
namespace {

constexpr int kMaxNameTries = 100000;

std::string Reason(int error) {
    return std::strerror(error);
}

TrashResult NotTrashed(std::string reason) {
    TrashResult result;
    result.reason = std::move(reason);
    return result;
}

// A folder of the user's own: it is there or has just been made, is no
// symbolic link and belongs to `uid`.
bool OwnFolder(const std::string& folder, uid_t uid) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        if (errno != ENOENT || ::mkdir(folder.c_str(), 0700) != 0) return false;
        if (::lstat(folder.c_str(), &info) != 0) return false;
    }
    return S_ISDIR(info.st_mode) && info.st_uid == uid;
}

// The path by which `path` is recorded: its folder with links resolved and
// its own name as given, so a trashed symbolic link stays a link.
bool AbsoluteLocation(const std::string& path, std::string* location, std::string* reason) {
    const std::string name(FileNamePart(path));
    if (name.empty() || name == "." || name == "..") {
        *reason = Reason(EINVAL);
        return false;
    }
    std::string folder(FolderPart(path));
    if (folder.empty()) folder.push_back('.');
    char resolved[PATH_MAX];
    if (::realpath(folder.c_str(), resolved) == nullptr) {
        *reason = Reason(errno);
        return false;
    }
    *location = JoinPath(resolved, name);
    return true;
}

// The top folder of the mount holding `folder` (an absolute path without
// links): the highest folder above it on the same device.
std::string MountTopOf(const std::string& folder, dev_t device) {
    std::string top = folder;
    while (top != "/") {
        const std::string parent = WithoutTrailingSeparator(FolderPart(top));
        struct stat info {};
        if (parent.empty() || ::stat(parent.c_str(), &info) != 0 || info.st_dev != device) break;
        top = parent;
    }
    return top;
}

// `location` relative to `topDir`.
std::string RelativeTo(const std::string& location, const std::string& topDir) {
    const std::string prefix = topDir == "/" ? "/" : topDir + "/";
    return location.compare(0, prefix.size(), prefix) == 0 ? location.substr(prefix.size())
                                                           : location;
}

constexpr std::string_view kInfoSuffix = ".trashinfo";
// An extension longer than this is cut with the rest of a shortened name.
constexpr std::size_t kLongestKeptExtension = 32;

// The longest name that NAME.trashinfo in `infoFolder` allows.
std::size_t LongestTrashName(const std::string& infoFolder) {
    const long limit = ::pathconf(infoFolder.c_str(), _PC_NAME_MAX);
    const std::size_t nameMax = limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
    return nameMax > kInfoSuffix.size() ? nameMax - kInfoSuffix.size() : 1;
}

// The first `size` bytes of `text` or fewer, so as not to end inside a UTF-8
// sequence (a name that is no UTF-8 is cut at `size` after a short look).
std::string_view CutBytes(std::string_view text, std::size_t size) {
    if (text.size() <= size) return text;
    std::size_t end = size;
    for (int back = 0;
         back < 3 && end > 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++back) {
        --end;
    }
    if ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) end = size;
    return text.substr(0, end);
}

// The n-th name tried for `name` in the trash: the name itself, then
// "stem.2.ext", "stem.3.ext"... A name too long for its record is shortened
// (the trash's names need only be unique; the record keeps the real path).
std::string CandidateName(const std::string& name, int n, std::size_t longest) {
    std::string counter;
    if (n != 1) counter.append(".").append(std::to_string(n));  // appended: gcc 12 warns on "." + s
    std::string stem = NameWithoutExt(name);
    std::string extension(ExtensionPart(name));
    if (stem.empty()) {
        stem = name;
        extension.clear();
    }
    std::string candidate = stem + counter + extension;
    if (candidate.size() <= longest) return candidate;
    if (extension.size() > kLongestKeptExtension || counter.size() + extension.size() >= longest) {
        stem = name;
        extension.clear();
    }
    const std::size_t taken = counter.size() + extension.size();
    const std::size_t room = longest > taken + 1 ? longest - taken : std::size_t{1};
    return std::string(CutBytes(stem, room)) + counter + extension;
}

}  // namespace

std::string EncodeTrashPath(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') || c == '-' || c == '_' || c == '.' || c == '~' ||
            c == '/') {
            encoded.push_back(c);
        } else {
            encoded.push_back('%');
            encoded.push_back(kHex[byte >> 4]);
            encoded.push_back(kHex[byte & 0x0F]);
        }
    }
    return encoded;
}

std::string TrashInfoText(std::string_view recordedPath, std::time_t deletionTime) {
    struct tm local {};
    ::localtime_r(&deletionTime, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return "[Trash Info]\nPath=" + EncodeTrashPath(recordedPath) + "\nDeletionDate=" + date + "\n";
}

std::string TopDirTrashFolder(const std::string& topDir, uid_t uid) {
    const std::string shared = JoinPath(topDir, ".Trash");
    struct stat info {};
    if (::lstat(shared.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
        (info.st_mode & S_ISVTX) != 0) {
        const std::string own = JoinPath(shared, std::to_string(uid));
        if (OwnFolder(own, uid)) return own;
    }
    const std::string own = JoinPath(topDir, ".Trash-" + std::to_string(uid));
    return OwnFolder(own, uid) ? own : std::string();
}

TrashResult MoveIntoTrashFolder(const std::string& path, const std::string& trashFolder,
                                const std::string& recordedPath, DeleteJournal* journal) {
    const std::string files = JoinPath(trashFolder, "files");
    const std::string info = JoinPath(trashFolder, "info");
    if (!MakePrivateFolders(files) || !MakePrivateFolders(info)) return NotTrashed(Reason(errno));

    const std::string name(FileNamePart(WithoutTrailingSeparator(recordedPath)));
    const std::string infoText = TrashInfoText(recordedPath, std::time(nullptr));
    const std::size_t longest = LongestTrashName(info);
    for (int n = 1; n <= kMaxNameTries; ++n) {
        const std::string candidate = CandidateName(name, n, longest);
        const std::string infoPath = JoinPath(info, candidate + std::string(kInfoSuffix));
        const std::string trashedPath = JoinPath(files, candidate);
        // The exclusive creation of the record claims the name.
        const int fd =
            ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   S_IRUSR | S_IWUSR);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return NotTrashed(Reason(errno));
        }
        int error = WriteAll(fd, infoText) ? 0 : errno;
        if (error == 0 && ::fsync(fd) != 0) error = errno;
        if (::close(fd) != 0 && error == 0) error = errno;
        std::size_t number = 0;
        if (error == 0 && journal != nullptr) {
            const std::optional<JournalIdentity> before = JournalIdentityOf(path);
            error = before ? journal->Intend(path, trashedPath, journal->KeptOf(path), infoPath,
                                             *before, &number)
                           : errno;
            if (error != 0) {
                ::unlink(infoPath.c_str());
                return NotTrashed(Reason(error));
            }
        }
        if (error == 0) error = RenameNoReplace(path, trashedPath);
        if (journal != nullptr && number != 0) {
            if (error == 0) {
                journal->Done(number, trashedPath);
            } else {
                journal->Failed(number, error);
            }
        }
        if (error == 0) {
            TrashResult result;
            result.trashed = true;
            result.trashedPath = trashedPath;
            result.infoPath = infoPath;
            return result;
        }
        ::unlink(infoPath.c_str());
        if (error != EEXIST) return NotTrashed(Reason(error));
    }
    return NotTrashed(Reason(EEXIST));
}

TrashResult MoveToTrash(const std::string& path, DeleteJournal* journal) {
    struct stat file {};
    if (::lstat(path.c_str(), &file) != 0) return NotTrashed(Reason(errno));
    std::string location;
    std::string reason;
    if (!AbsoluteLocation(path, &location, &reason)) return NotTrashed(reason);

    const std::string home = HomeTrashFolder();
    struct stat homeInfo {};
    if (!home.empty() && MakePrivateFolders(home) && ::stat(home.c_str(), &homeInfo) == 0 &&
        homeInfo.st_dev == file.st_dev) {
        return MoveIntoTrashFolder(path, home, location, journal);
    }
    const std::string topDir =
        MountTopOf(std::string(WithoutTrailingSeparator(FolderPart(location))), file.st_dev);
    const std::string trash = TopDirTrashFolder(topDir, ::getuid());
    if (trash.empty()) return NotTrashed("このﾌｧｲﾙを置けるごみ箱がありません");
    return MoveIntoTrashFolder(path, trash, RelativeTo(location, topDir), journal);
}

}  // namespace velmora
