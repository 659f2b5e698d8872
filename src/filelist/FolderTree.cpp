/*
 * Lists and walks folders for a picker: the chain of paths down to a folder, its visible
 * subfolders, and the nearest folder above a path that still exists. The functions share no state
 * and look at the disk afresh on each call that needs it.
 */
#include "filelist/FolderTree.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "util/FileDir.h"
#include "util/Paths.h"
#include "util/TextOrder.h"

namespace velmora {

std::vector<std::string> FolderAncestry(const std::string& folder) {
    std::vector<std::string> chain{std::string(1, kPathSeparator)};
    if (folder.size() <= 1) return chain;
    std::size_t slash = 0;
    // For "/home/u" the searches give "/home", then npos, for which substr returns the whole path.
    // The root returned early above, as it would otherwise be listed twice.
    do {
        slash = folder.find(kPathSeparator, slash + 1);
        chain.push_back(folder.substr(0, slash));
    } while (slash != std::string::npos);
    return chain;
}

std::string ChildFolderPath(const std::string& folder, std::string_view name) {
    return JoinPath(folder, name);
}

std::vector<std::string> SubfolderNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return names;
    // The descriptor belongs to `dir` and ends with closedir, so it needs no close of its own.
    const int folderFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        if (entry->d_type != DT_DIR) {
            // Links, and entries whose file system reports no type, need a stat. With flags 0 it
            // follows links, so a link to a folder counts and a dangling one is skipped.
            if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) continue;
            struct stat info {};
            if (::fstatat(folderFd, entry->d_name, &info, 0) != 0 || !S_ISDIR(info.st_mode)) {
                continue;
            }
        }
        names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(), ListTextLess());
    return names;
}

std::string NearestExistingFolder(std::string_view folder, const std::string& fallback) {
    if (folder.empty()) return fallback;
    std::string candidate = NormalFolderPath(folder);
    while (!DirectoryExists(candidate)) {
        if (candidate == "/") return fallback;
        candidate = WithoutTrailingSeparator(FolderPart(candidate));
    }
    return candidate;
}

}  // namespace velmora
