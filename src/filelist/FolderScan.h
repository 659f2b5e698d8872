#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The folder scan's search: the JPEG files of one folder, as plain entries.
namespace velmora {

struct FolderScanResult {
    // Full paths of the folder's *.jpg and *.jpeg files (any letter case),
    // merged into list order; subfolders are not searched.
    std::vector<std::string> entries;
    // Files left out because their path holds a line break, which a list
    // line cannot store.
    std::size_t unlistable = 0;
};

// `openFolder` ends in "/".
FolderScanResult FindJpegFiles(const std::string& openFolder);

}  // namespace velmora
