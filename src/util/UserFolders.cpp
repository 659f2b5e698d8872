/*
 * Looks up per-user paths from the environment, the password database and /proc, and answers with
 * an empty string when a source gives nothing usable.
 */
#include "util/UserFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "util/Paths.h"

namespace velmora {

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return home;
    // Backs the strings of `entry`: pw_dir points into it, so the path has to be copied into the
    // result before this returns.
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return {};
}

std::string HomeTrashFolder() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // Relative values are not valid there and are ignored.
    if (dataHome != nullptr && dataHome[0] == '/') return JoinPath(dataHome, "Trash");
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : JoinPath(home, ".local/share/Trash");
}

std::string ProgramFilePath() {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink cuts a long path silently and adds no terminator, so a full buffer counts as
    // failure.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return {};
    return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace velmora
