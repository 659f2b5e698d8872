#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/Paths.h"  // NormalFolderPath

// Folder paths as the folder picker walks them: bytes, absolute, no trailing
// "/" except the root "/" itself.
namespace velmora {

// The folders from the root down to `folder` itself: "/", "/home", "/home/u"
// for "/home/u". `folder` is a normal folder path.
std::vector<std::string> FolderAncestry(const std::string& folder);

// `folder` followed by "/" and `name` (no doubled "/" after the root).
std::string ChildFolderPath(const std::string& folder, std::string_view name);

// The names of the subfolders of `folder` (links to folders included), in
// list order. Hidden folders (names starting with ".") are left out. A folder
// that cannot be read has none.
std::vector<std::string> SubfolderNames(const std::string& folder);

// The normal path of `folder` when it is an existing folder, otherwise of its
// nearest existing parent; `fallback` when `folder` is empty.
std::string NearestExistingFolder(std::string_view folder, const std::string& fallback);

}  // namespace velmora
