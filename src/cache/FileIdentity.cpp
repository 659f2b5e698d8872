#include "cache/FileIdentity.h"

#include <sys/stat.h>

namespace velmora {

std::optional<FileIdentity> IdentityOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    constexpr std::int64_t kNanosecond = 1'000'000'000;
    FileIdentity identity;
    static_cast<FileId&>(identity) = FileIdOf(status);
    identity.path = path;
    identity.size = static_cast<std::int64_t>(status.st_size);
    identity.modifiedNs =
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * kNanosecond + status.st_mtim.tv_nsec;
    identity.changedNs =
        static_cast<std::int64_t>(status.st_ctim.tv_sec) * kNanosecond + status.st_ctim.tv_nsec;
    return identity;
}

std::string_view FolderOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

}  // namespace velmora
