#include "delete/FileMove.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "util/FileIo.h"

namespace velmora {
namespace {

bool NoReplaceRenameUnsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

int ErrnoOr(int result) {
    return result == 0 ? 0 : errno;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the new name in `target`'s folder durable; some file systems refuse
// to sync a folder, which is not an error of the move.
void SyncFolderOf(const std::string& target) {
    const int fd = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

int CopyContent(int from, int to, const std::function<void()>* onPart) {
    bool kernelCopy = true;
    for (;;) {
        if (kernelCopy) {
            const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, 1 << 24, 0);
            if (copied > 0) {
                if (onPart != nullptr) (*onPart)();
                continue;
            }
            if (copied == 0) return 0;
            if (errno == EINTR) continue;
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
                return errno;
            }
            kernelCopy = false;  // not between these file systems: copy through a buffer
        }
        static thread_local std::vector<char> buffer(1 << 20);
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got == 0) return 0;
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (!WriteAll(to, std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
            return errno;
        }
        if (onPart != nullptr) (*onPart)();
    }
}

// Copies the content, permissions and times of `from` into `to` and flushes it.
int FillCopy(int from, const struct stat& sourceInfo, int to, const std::function<void()>* onPart) {
    int error = CopyContent(from, to, onPart);
    if (error == 0) error = ErrnoOr(::fchmod(to, sourceInfo.st_mode & 0777));
    if (error == 0) {
        const struct timespec times[2] = {sourceInfo.st_atim, sourceInfo.st_mtim};
        error = ErrnoOr(::futimens(to, times));
    }
    if (error == 0) error = ErrnoOr(::fsync(to));
    return error;
}

// The copy is made as an unnamed file in the target's folder and given its
// name only when complete, so the folder never shows a partial file, not even
// after a crash. Returns -1 when the file system has no unnamed files.
int CopyThroughUnnamedFile(int from, const struct stat& sourceInfo, const std::string& target,
                           const std::function<void()>* onPart) {
    const int to =
        ::open(FolderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (to < 0) {
        return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? -1 : errno;
    }
    int error = FillCopy(from, sourceInfo, to, onPart);
    if (error == 0) {
        // Linking never replaces: EEXIST when the name was taken meanwhile.
        const std::string self = "/proc/self/fd/" + std::to_string(to);
        error =
            ErrnoOr(::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW));
    }
    ::close(to);
    return error;
}

// Copies a regular file to a target that this call creates, so nothing that
// was there is touched; the target is removed again when any step fails.
int CopyRegularFile(const std::string& source, const struct stat& sourceInfo,
                    const std::string& target, const std::function<void()>* onPart) {
    const int from = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (from < 0) return errno;
    int error = CopyThroughUnnamedFile(from, sourceInfo, target, onPart);
    if (error == -1) {
        const int to = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              S_IRUSR | S_IWUSR);
        if (to < 0) {
            error = errno;
        } else {
            error = FillCopy(from, sourceInfo, to, onPart);
            if (::close(to) != 0 && error == 0) error = errno;
            if (error != 0) ::unlink(target.c_str());
        }
    }
    ::close(from);
    return error;
}

int CopySymbolicLink(const std::string& source, const struct stat& sourceInfo,
                     const std::string& target) {
    std::string linkTarget(static_cast<std::size_t>(sourceInfo.st_size) + 1, '\0');
    const ssize_t length = ::readlink(source.c_str(), linkTarget.data(), linkTarget.size());
    if (length < 0) return errno;
    if (static_cast<std::size_t>(length) >= linkTarget.size()) return EIO;  // changed meanwhile
    linkTarget.resize(static_cast<std::size_t>(length));
    return ErrnoOr(::symlink(linkTarget.c_str(), target.c_str()));
}

int MoveAcrossFileSystems(const std::string& source, const std::string& target,
                          const std::function<void()>* onPart) {
    struct stat info {};
    if (::lstat(source.c_str(), &info) != 0) return errno;
    int error = 0;
    if (S_ISREG(info.st_mode)) {
        error = CopyRegularFile(source, info, target, onPart);
    } else if (S_ISLNK(info.st_mode)) {
        error = CopySymbolicLink(source, info, target);
    } else {
        return EXDEV;  // folders and special files are not carried across
    }
    if (error != 0) return error;
    SyncFolderOf(target);
    if (::unlink(source.c_str()) != 0) {
        error = errno;
        ::unlink(target.c_str());
        return error;
    }
    return 0;
}

// For file systems without a no-replace rename: a hard link never replaces
// an existing name either.
int MoveByLink(const std::string& source, const std::string& target) {
    if (::link(source.c_str(), target.c_str()) != 0) return errno;
    if (::unlink(source.c_str()) != 0) {
        const int error = errno;
        ::unlink(target.c_str());
        return error;
    }
    return 0;
}

}  // namespace

int RenameNoReplace(const std::string& source, const std::string& target) {
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    const int error = errno;
    return NoReplaceRenameUnsupported(error) ? MoveByLink(source, target) : error;
}

int MoveFileNoReplace(const std::string& source, const std::string& target,
                      const std::function<void()>* onCopyPart) {
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    int error = errno;
    if (NoReplaceRenameUnsupported(error)) {
        error = MoveByLink(source, target);
        // Without hard links, an exclusive copy still never replaces.
        if (error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EMLINK) {
            error = EXDEV;
        }
    }
    if (error == EXDEV) error = MoveAcrossFileSystems(source, target, onCopyPart);
    return error;
}

}  // namespace velmora
