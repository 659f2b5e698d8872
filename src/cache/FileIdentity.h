#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/FileId.h"

namespace velmora {

// What tells one file from another across runs: its path bytes, the device
// and inode it lives on, its size, and its modification and change times in
// nanoseconds. Any write, rename, chmod or replacement moves the change time,
// which no program can set back; so a file replaced by one of the same size
// within the same nanosecond is the only change that keeps the identity.
struct FileIdentity : FileId {
    std::string path;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;

    bool operator==(const FileIdentity&) const = default;
    // Both name one file on disk: the same inode of the same device.
    bool SameFileAs(const FileIdentity& other) const {
        return static_cast<const FileId&>(*this) == other;
    }
};

// The identity of the regular file at `path` (symbolic links followed), or
// nothing when there is none: no such file, no access, or no regular file.
std::optional<FileIdentity> IdentityOf(const std::string& path);
// The same from what a look at the file at `path` gave.
std::optional<FileIdentity> IdentityFrom(std::string path, const FileId& id,
                                         const FileStamp& stamp);

// The folder part of `path`, up to and including its last "/".
std::string_view FolderOf(std::string_view path);

}  // namespace velmora
