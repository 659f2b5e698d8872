#include "util/FileDir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/Error.h"

namespace velmora {

bool FileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::int64_t FileSizeOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return 0;
        throw Error(SystemErrorText("ファイルの大きさを取得できません", path, errno));
    }
    if (S_ISDIR(info.st_mode)) return 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw Error(SystemErrorText("ファイルを開けません", path, errno));
    struct stat opened {};
    const int statResult = ::fstat(fd, &opened);
    const int statError = errno;
    ::close(fd);
    if (statResult != 0) {
        throw Error(SystemErrorText("ファイルの大きさを取得できません", path, statError));
    }
    return static_cast<std::int64_t>(opened.st_size);
}

}  // namespace velmora
