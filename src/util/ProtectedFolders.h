#pragma once

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "util/FileId.h"

// Folders whose files the program never removes. A folder is known by its
// identity (device and inode), so a link to it, a bind mount or another
// spelling ("a//b/", "a/./b") protects just as well as its own name.
namespace velmora {

class ProtectedFolders {
  public:
    // Nothing is protected.
    ProtectedFolders() = default;
    // The identities of `folders`, taken once. A folder that does not exist
    // now protects nothing: no file can lie in it.
    explicit ProtectedFolders(const std::vector<std::string>& folders);

    bool Empty() const { return folders_.empty(); }

    // Whether `path` lies in a protected folder at any depth: its own folder
    // and each folder above it are compared by identity. The walk goes up the
    // folder's resolved path, so "x/link/../y" is judged by where it leads;
    // a folder that cannot be resolved (gone, out of reach) is walked by its
    // normal spelling (NormalFolderPath). Answers are kept per folder, so a run over many files in
    // few folders examines each folder once. Not for several threads at once.
    bool Protects(const std::string& path) const;

  private:
    bool ResolvedFolderProtected(const std::string& folder) const;

    std::set<FileId> folders_;
    // By the folder part of a path as spelled, and by resolved folder.
    mutable std::unordered_map<std::string, bool> spelled_;
    mutable std::unordered_map<std::string, bool> resolved_;
};

}  // namespace velmora
