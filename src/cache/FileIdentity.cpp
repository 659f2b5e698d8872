/*
 * Builds a file's identity from a single stat of its path, and cuts a path down to its folder.
 */
#include "cache/FileIdentity.h"

#include <sys/stat.h>

#include <utility>

namespace velmora {

std::optional<FileIdentity> IdentityOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return IdentityFrom(path, FileIdOf(status), FileStampOf(status));
}

std::optional<FileIdentity> IdentityFrom(std::string path, const FileId& id,
                                         const FileStamp& stamp) {
    if (!stamp.regular) return std::nullopt;
    FileIdentity identity;
    // Fills only the FileId base, which holds device and inode.
    static_cast<FileId&>(identity) = id;
    identity.path = std::move(path);
    identity.size = stamp.size;
    identity.modifiedNs = stamp.modifiedNs;
    identity.changedNs = stamp.changedNs;
    return identity;
}

std::string_view FolderOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    // The view borrows the caller's bytes: "/a/b.jpg" gives "/a/", while "b.jpg" gives an empty
    // view.
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

}  // namespace velmora
