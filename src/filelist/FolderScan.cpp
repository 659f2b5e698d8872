#include "filelist/FolderScan.h"

#include "filelist/ListEntry.h"
#include "util/TextHelpers.h"
#include "util/TextOrder.h"

namespace velmora {
namespace {

// A plain entry is a full path, so it starts with "/" (and may hold a "?");
// an attributed entry starts with its size.
std::string FilePathOf(const std::string& entry) {
    if (!entry.empty() && entry.front() == '/') return entry;
    return std::string(EntryPath(entry));
}

}  // namespace

ListedFiles ListedFilesOf(const std::vector<std::string>& entries) {
    ListedFiles listed;
    for (const std::string& entry : entries) {
        if (const auto identity = FileIdOf(FilePathOf(entry))) {
            listed.insert(*identity);
        }
    }
    return listed;
}

FolderScanResult FindJpegFiles(const std::string& openFolder, ListedFiles& listed) {
    SortedStringList found;
    FindFiles(openFolder + "*.jpg", kWantArchive | kWantPlain, found);
    FindFiles(openFolder + "*.jpeg", kWantArchive | kWantPlain, found);

    FolderScanResult result;
    result.entries.reserve(found.Count());
    for (const std::string& path : found.Lines()) {
        if (HoldsLineBreak(path)) {
            ++result.unlistable;
            continue;
        }
        // A file that vanished since it was found is listed; the attribute
        // command drops it.
        const auto identity = FileIdOf(path);
        if (identity && !listed.insert(*identity).second) {
            ++result.alreadyListed;
            continue;
        }
        result.entries.push_back(path);
    }
    return result;
}

FolderScanResult FindJpegFiles(const std::string& openFolder) {
    ListedFiles listed;
    return FindJpegFiles(openFolder, listed);
}

}  // namespace velmora
