#include "filelist/FolderScan.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "filelist/ListEntry.h"
#include "util/Error.h"
#include "util/Paths.h"
#include "util/TextHelpers.h"
#include "util/TextOrder.h"
#include "util/ThreadCount.h"
#include "util/UserFolders.h"

namespace velmora {
namespace {

// A plain entry is a full path, so it starts with "/" (and may hold a "?");
// an attributed entry starts with its size.
std::string FilePathOf(const std::string& entry) {
    if (!entry.empty() && entry.front() == '/') return entry;
    return std::string(EntryPath(entry));
}

// One folder as read ahead of the scan: what ReadFolder found, the folder's
// own identity when it was opened, and its files in list order, each with
// its identity and whether its path holds a line break.
struct FolderRead {
    struct File {
        std::string path;
        FileId id;
        FileStamp stamp;
        bool lineBreak = false;
    };
    FolderContent content;
    std::optional<FileId> self;
    std::vector<File> files;
};

FolderRead ReadFolderAhead(const std::string& folder, const FolderSearch& search) {
    FolderRead read;
    FolderSearch own = search;
    if (search.admit) {
        // Every folder is read; the scan admits it when it comes to it.
        own.admit = [&read](const FileId& id) {
            read.self = id;
            return true;
        };
    }
    read.content = ReadFolder(folder, own);
    std::vector<std::string>& paths = read.content.files;
    read.files.reserve(paths.size());
    for (std::size_t k = 0; k < paths.size(); ++k) {
        const bool lineBreak = HoldsLineBreak(paths[k]);
        read.files.push_back(
            {std::move(paths[k]), read.content.fileIds[k], read.content.fileStamps[k], lineBreak});
    }
    paths.clear();
    std::sort(read.files.begin(), read.files.end(),
              [](const FolderRead::File& a, const FolderRead::File& b) {
                  return ListTextLess()(a.path, b.path);
              });
    read.files.erase(std::unique(read.files.begin(), read.files.end(),
                                 [](const FolderRead::File& a, const FolderRead::File& b) {
                                     return a.path == b.path;
                                 }),
                     read.files.end());
    return read;
}

// Reads folders on worker threads ahead of the scan: the subfolders of each
// folder the scan takes are queued, those of the latest folder first, and
// the scan waits only for a folder still being read; one not started yet it
// reads itself. Only the reading runs ahead: which folders are searched and
// which files are listed stays the scan's, in its own order.
class FolderReadAhead {
  public:
    FolderReadAhead(const FolderSearch& search, unsigned threads) : search_(search) {
        for (unsigned t = 0; t < threads; ++t) {
            try {
                workers_.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                break;  // the scan reads the rest itself
            }
        }
    }
    ~FolderReadAhead() {
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
        }
        wake_.notify_all();
        for (std::thread& worker : workers_) worker.join();
    }
    FolderReadAhead(const FolderReadAhead&) = delete;
    FolderReadAhead& operator=(const FolderReadAhead&) = delete;

    // Queues `folders` ahead of those queued before, in their order.
    void Queue(const std::vector<std::string>& folders) {
        if (workers_.empty() || folders.empty()) return;
        {
            std::lock_guard lock(mutex_);
            for (const std::string& folder : folders) slots_[folder];
            pending_.insert(pending_.begin(), folders.begin(), folders.end());
        }
        wake_.notify_all();
    }

    FolderRead Take(const std::string& folder) {
        std::unique_lock lock(mutex_);
        const auto at = slots_.find(folder);
        if (at == slots_.end()) {
            lock.unlock();
            return ReadFolderAhead(folder, search_);
        }
        Slot& slot = at->second;
        if (!slot.started) {
            slot.started = true;
            lock.unlock();
            FolderRead read = ReadFolderAhead(folder, search_);
            lock.lock();
            slots_.erase(folder);
            return read;
        }
        done_.wait(lock, [&] { return slot.read.has_value(); });
        FolderRead read = std::move(*slot.read);
        slots_.erase(at);
        return read;
    }

  private:
    struct Slot {
        bool started = false;
        std::optional<FolderRead> read;
    };

    void Work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return ending_ || !pending_.empty(); });
            if (ending_) return;
            const std::string folder = std::move(pending_.front());
            pending_.pop_front();
            const auto at = slots_.find(folder);
            if (at == slots_.end() || at->second.started) continue;
            at->second.started = true;
            lock.unlock();
            FolderRead read = ReadFolderAhead(folder, search_);
            lock.lock();
            // The slot stays until the scan takes it: only Take erases it.
            slots_[folder].read = std::move(read);
            done_.notify_all();
        }
    }

    const FolderSearch& search_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<std::string> pending_;
    std::unordered_map<std::string, Slot> slots_;
    std::vector<std::thread> workers_;
    bool ending_ = false;
};

// Adds the files of one folder, in list order, to the result: those whose
// path holds a line break are counted, and so are those already listed.
void TakeFoundFiles(std::vector<FolderRead::File>& found, ListedFiles& listed,
                    FolderScanResult& result) {
    for (FolderRead::File& file : found) {
        if (file.lineBreak) {
            ++result.unlistable;
            continue;
        }
        if (!listed.insert(file.id).second) {
            ++result.alreadyListed;
            continue;
        }
        result.entries.push_back(std::move(file.path));
        result.ids.push_back(file.id);
        result.stamps.push_back(file.stamp);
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
    // A tree's folders are read ahead on a few threads: most of a scan's time
    // is the system's, one call per file.
    FolderReadAhead ahead(search, options.subfolders ? std::min(8u, WorkerThreadCount(0)) : 0);
    // Folders still to search, the next on top; paths end in "/". A stack
    // rather than recursion, so that no depth of tree exhausts the call stack,
    // and each folder is closed before its subfolders are opened.
    std::vector<std::string> pending{openFolder};
    while (!pending.empty()) {
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        if (options.onFolder) options.onFolder(folder);
        FolderRead read = ahead.Take(folder);
        FolderContent& content = read.content;
        if (content.outcome == FolderContent::Outcome::kRead && search.admit &&
            !search.admit(*read.self)) {
            content.outcome = FolderContent::Outcome::kNotAdmitted;
        }
        const bool wasTop = std::exchange(atTop, false);
        if (content.outcome == FolderContent::Outcome::kUnreadable) {
            if (wasTop) throw Error(UnreadableFolderText(folder, content.error));
            ++result.unreadableFolders;
            continue;
        }
        if (content.outcome != FolderContent::Outcome::kRead) continue;

        TakeFoundFiles(read.files, listed, result);

        std::vector<std::string>& names = content.subfolders;
        std::erase_if(names, [](const std::string& name) { return name.front() == '.'; });
        std::sort(names.begin(), names.end(), ListTextLess());
        std::vector<std::string> subfolders;
        subfolders.reserve(names.size());
        for (const std::string& name : names) subfolders.push_back(folder + name + "/");
        ahead.Queue(subfolders);
        pending.insert(pending.end(), subfolders.rbegin(), subfolders.rend());
    }
    return result;
}

FolderScanResult FindJpegFiles(const std::string& openFolder) {
    ListedFiles listed;
    return FindJpegFiles(openFolder, listed);
}

}  // namespace velmora
