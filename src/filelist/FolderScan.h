#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "util/FileDir.h"

// The folder scan's search: the JPEG files of one folder, or of a folder tree,
// as plain entries.
namespace velmora {

// The files a list holds, by identity, so that a scan can leave out a file
// the list already holds under another name.
using ListedFiles = std::set<FileId>;

// The identities of the files that `entries` name, plain (a full path) or
// attributed entries alike; an entry whose file cannot be examined adds none.
ListedFiles ListedFilesOf(const std::vector<std::string>& entries);

struct FolderScanOptions {
    // Also search the subfolders: each folder's own files first, merged into
    // list order as in a scan of that folder alone, then each of its
    // subfolders in list order, depth first. The chosen folder itself is
    // always searched; below it these are skipped, with everything under them:
    // - a folder already searched in this scan, by device and inode, so that
    //   a symbolic link to a folder is followed at most once and a link to an
    //   ancestor of the chosen folder not at all (loops end);
    // - hidden folders (a name starting with "."), which include the trash
    //   folders at the top of each mount (.Trash, .Trash-UID);
    // - the home trash (HomeTrashFolder);
    // - `deleteFolder`, compared by identity: the duplicates moved there
    //   would be found again and paired with the files they were copies of;
    // - folders that cannot be opened, which are counted.
    // Folders of other file systems are searched like any other.
    bool subfolders = false;
    // The delete folder; empty, or a folder that does not exist, skips nothing.
    std::string deleteFolder;
    // Called with each folder (ending in "/") before it is read.
    std::function<void(const std::string& folder)> onFolder;
};

struct FolderScanResult {
    // Full paths of the folder's *.jpg and *.jpeg files (any letter case),
    // merged into list order; with subfolders, in the order above.
    std::vector<std::string> entries;
    // Each entry's file as the scan's look at it found it, by index.
    std::vector<FileId> ids;
    std::vector<FileStamp> stamps;
    // Files left out because their path holds a line break, which a list
    // line cannot store.
    std::size_t unlistable = 0;
    // Files left out because the list, or an earlier entry of this scan,
    // already holds the same file under another name: the same folder given
    // by two paths, a link, a hard link. Listing both would make each the
    // other's duplicate, and the delete run would remove the file.
    std::size_t alreadyListed = 0;
    // Subfolders skipped because they could not be read.
    std::size_t unreadableFolders = 0;
};

// `openFolder` ends in "/". Raises velmora::Error when the folder exists but
// cannot be read. Files whose identity is in `listed` are left out; those
// listed are added to it, so that successive scans with one set never list
// a file twice.
FolderScanResult FindJpegFiles(const std::string& openFolder, ListedFiles& listed,
                               const FolderScanOptions& options = {});

// The same for a list that holds nothing yet.
FolderScanResult FindJpegFiles(const std::string& openFolder);

}  // namespace velmora
