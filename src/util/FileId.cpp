/*
 * Turns stat results into identities (device and inode numbers) and stamps (size and times), and
 * compares paths by identity, so two names of one file, through a hard or symbolic link, count as
 * the same.
 */
#include "util/FileId.h"

namespace velmora {
namespace {

bool IsKind(const struct stat& status, FileKind kind) {
    switch (kind) {
        case FileKind::kRegular:
            return S_ISREG(status.st_mode);
        case FileKind::kFolder:
            return S_ISDIR(status.st_mode);
        case FileKind::kAny:
            break;
    }
    return true;
}

}  // namespace

FileId FileIdOf(const struct stat& status) {
    return FileId{static_cast<std::uint64_t>(status.st_dev),
                  static_cast<std::uint64_t>(status.st_ino)};
}

FileStamp FileStampOf(const struct stat& status) {
    // Each time becomes one count of nanoseconds: 2 s and 5 ns give 2,000,000,005.
    constexpr std::int64_t kNanosecond = 1'000'000'000;
    return FileStamp{
        S_ISREG(status.st_mode), static_cast<std::int64_t>(status.st_size),
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * kNanosecond + status.st_mtim.tv_nsec,
        static_cast<std::int64_t>(status.st_ctim.tv_sec) * kNanosecond + status.st_ctim.tv_nsec};
}

std::optional<FileId> FileIdOf(const std::string& path, FileKind kind) {
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0 || !IsKind(status, kind)) {
        return std::nullopt;
    }
    return FileIdOf(status);
}

bool NameSameFile(const std::string& path1, const std::string& path2, FileKind kind) {
    // Equal paths are accepted without a look at the disk, so neither existence nor `kind` is
    // checked; for different paths both must be found.
    if (path1 == path2) return true;
    const std::optional<FileId> id1 = FileIdOf(path1, kind);
    if (!id1) return false;
    const std::optional<FileId> id2 = FileIdOf(path2, kind);
    return id2 && *id1 == *id2;
}

}  // namespace velmora
