#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

// Which file a name leads to. Every "is this the same file?" question of the
// program is answered by this identity: hard links, symbolic links, a folder
// reached by two paths and "a/../a" spellings all give one identity.
namespace velmora {

// The device and inode of a file.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    auto operator<=>(const FileId&) const = default;
};

// What a name must lead to for its identity to count.
enum class FileKind {
    kAny,
    kRegular,  // a regular file
    kFolder,
};

FileId FileIdOf(const struct stat& status);

// What one look at a file tells besides its FileId: whether it is a regular
// file, its size, and its modification and change times in nanoseconds.
struct FileStamp {
    bool regular = false;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
};

FileStamp FileStampOf(const struct stat& status);

// The identity of what `path` names (symbolic links followed), or nothing when
// it cannot be examined or is not of the `kind` asked for.
std::optional<FileId> FileIdOf(const std::string& path, FileKind kind = FileKind::kAny);

// True when both paths name one file of `kind`: the same path, or one identity.
bool NameSameFile(const std::string& path1, const std::string& path2,
                  FileKind kind = FileKind::kAny);

}  // namespace velmora
