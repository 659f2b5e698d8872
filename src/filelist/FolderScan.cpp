#include "filelist/FolderScan.h"

#include "util/FileDir.h"
#include "util/TextOrder.h"

namespace velmora {

FolderScanResult FindJpegFiles(const std::string& openFolder) {
    SortedStringList found;
    FindFiles(openFolder + "*.jpg", kWantArchive | kWantPlain, found);
    FindFiles(openFolder + "*.jpeg", kWantArchive | kWantPlain, found);

    FolderScanResult result;
    result.entries.reserve(found.Count());
    for (const std::string& path : found.Lines()) {
        if (path.find_first_of("\r\n") != std::string::npos) {
            ++result.unlistable;
        } else {
            result.entries.push_back(path);
        }
    }
    return result;
}

}  // namespace velmora
