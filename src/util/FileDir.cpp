#include "util/FileDir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>
#include <string_view>

#include "util/Error.h"
#include "util/Paths.h"
#include "util/TextHelpers.h"

namespace velmora {
namespace {

constexpr std::string_view kNameAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";

std::mt19937& NameRandom() {
    static std::mt19937 generator(static_cast<std::mt19937::result_type>(
        std::chrono::system_clock::now().time_since_epoch().count()));
    return generator;
}

// The generator is seeded from the clock once, when the program starts.
[[maybe_unused]] const bool g_nameRandomSeeded = (NameRandom(), true);

std::string RandomName(std::size_t length) {
    std::uniform_int_distribution<std::size_t> pick(0, kNameAlphabet.size() - 1);
    std::string name;
    for (std::size_t i = 0; i < length; ++i) name.push_back(kNameAlphabet[pick(NameRandom())]);
    return name;
}

}  // namespace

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

bool PathTaken(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::string UniqueFileName(const std::string& path, const std::string& folder) {
    const std::string plain = folder + std::string(FileNamePart(path));
    if (!PathTaken(plain)) return plain;
    const std::string base = NameWithoutExt(path);
    const std::string extension(ExtensionPart(path));
    for (const char c : kNameAlphabet) {
        std::string candidate = folder + base + c + extension;
        if (!PathTaken(candidate)) return candidate;
    }
    for (;;) {
        std::string candidate = folder + RandomName(8) + extension;
        if (!PathTaken(candidate)) return candidate;
    }
}

}  // namespace velmora
