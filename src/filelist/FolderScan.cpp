#include "filelist/FolderScan.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "filelist/ListEntry.h"
#include "util/Error.h"
#include "util/Paths.h"
#include "util/TextHelpers.h"
#include "util/TextOrder.h"
#include "util/UserFolders.h"

namespace velmora {
namespace {

// A plain entry is a full path, so it starts with "/" (and may hold a "?");
// an attributed entry starts with its size.
std::string FilePathOf(const std::string& entry) {
    if (!entry.empty() && entry.front() == '/') return entry;
    return std::string(EntryPath(entry));
}

// Adds the files of one folder, in list order, to the result: those whose
// path holds a line break are counted, and so are those already listed.
void TakeFoundFiles(const std::vector<std::string>& found, ListedFiles& listed,
                    FolderScanResult& result) {
    for (const std::string& path : found) {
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
}

// Adds the folders above `folder` (ending in "/"), both along its own path
// and along its real one: a link to one of them leads back over the tree.
void CloseAncestors(const std::string& folder, std::set<FileId>& closed) {
    std::vector<std::string> spellings{folder};
    if (char* real = ::realpath(folder.c_str(), nullptr)) {
        spellings.push_back(WithTrailingSeparator(real));
        std::free(real);
    }
    for (const std::string& path : spellings) {
        // Each "/" but the last ends an ancestor; the first is the root.
        for (std::size_t slash = path.find('/'); slash + 1 < path.size();
             slash = path.find('/', slash + 1)) {
            if (const auto identity = FileIdOf(path.substr(0, slash + 1))) {
                closed.insert(*identity);
            }
        }
    }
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

FolderScanResult FindJpegFiles(const std::string& openFolder, ListedFiles& listed,
                               const FolderScanOptions& options) {
    FolderSearch search;
    search.masks = {"*.jpg", "*.jpeg"};
    search.wanted = kWantArchive | kWantPlain;
    search.subfolders = options.subfolders;

    // Folders searched, or never to be searched, by identity.
    std::set<FileId> closed;
    bool atTop = true;
    if (options.subfolders) {
        CloseAncestors(openFolder, closed);
        for (const std::string& folder : {HomeTrashFolder(), options.deleteFolder}) {
            if (folder.empty()) continue;
            if (const auto identity = FileIdOf(folder)) closed.insert(*identity);
        }
        // The chosen folder is searched whatever it is.
        search.admit = [&](const FileId& folder) { return closed.insert(folder).second || atTop; };
    }

    FolderScanResult result;
    // Folders still to search, the next on top; paths end in "/". A stack
    // rather than recursion, so that no depth of tree exhausts the call stack,
    // and each folder is closed before its subfolders are opened.
    std::vector<std::string> pending{openFolder};
    while (!pending.empty()) {
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        if (options.onFolder) options.onFolder(folder);
        FolderContent content = ReadFolder(folder, search);
        const bool wasTop = std::exchange(atTop, false);
        if (content.outcome == FolderContent::Outcome::kUnreadable) {
            if (wasTop) throw Error(UnreadableFolderText(folder, content.error));
            ++result.unreadableFolders;
            continue;
        }
        if (content.outcome != FolderContent::Outcome::kRead) continue;

        SortedStringList found;
        found.AddAll(std::move(content.files));
        TakeFoundFiles(found.Lines(), listed, result);

        std::vector<std::string>& names = content.subfolders;
        std::erase_if(names, [](const std::string& name) { return name.front() == '.'; });
        std::sort(names.begin(), names.end(), ListTextLess());
        for (auto name = names.rbegin(); name != names.rend(); ++name) {
            pending.push_back(folder + *name + "/");
        }
    }
    return result;
}

FolderScanResult FindJpegFiles(const std::string& openFolder) {
    ListedFiles listed;
    return FindJpegFiles(openFolder, listed);
}

}  // namespace velmora
