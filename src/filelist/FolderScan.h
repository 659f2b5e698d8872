#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "util/FileDir.h"

// The folder scan's search: the JPEG files of one folder, as plain entries.
namespace velmora {

// The files a list holds, by identity, so that a scan can leave out a file
// the list already holds under another name.
using ListedFiles = std::set<FileId>;

// The identities of the files that `entries` name, plain (a full path) or
// attributed entries alike; an entry whose file cannot be examined adds none.
ListedFiles ListedFilesOf(const std::vector<std::string>& entries);

struct FolderScanResult {
    // Full paths of the folder's *.jpg and *.jpeg files (any letter case),
    // merged into list order; subfolders are not searched.
    std::vector<std::string> entries;
    // Files left out because their path holds a line break, which a list
    // line cannot store.
    std::size_t unlistable = 0;
    // Files left out because the list, or an earlier entry of this scan,
    // already holds the same file under another name: the same folder given
    // by two paths, a link, a hard link. Listing both would make each the
    // other's duplicate, and the delete run would remove the file.
    std::size_t alreadyListed = 0;
};

// `openFolder` ends in "/". Raises velmora::Error when the folder exists but
// cannot be read. Files whose identity is in `listed` are left out; those
// listed are added to it, so that successive scans with one set never list
// a file twice.
FolderScanResult FindJpegFiles(const std::string& openFolder, ListedFiles& listed);

// The same for a list that holds nothing yet.
FolderScanResult FindJpegFiles(const std::string& openFolder);

}  // namespace velmora
