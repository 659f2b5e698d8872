#include "delete/DeleteUndo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "delete/FileMove.h"
#include "util/FileIo.h"
#include "util/Paths.h"

namespace velmora {
namespace {

// Appends the undo's lines to a run's journal, each synced before the step
// it announces.
class JournalAppender {
  public:
    explicit JournalAppender(const std::string& file)
        : fd_(::open(file.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC)),
          error_(fd_ < 0 ? errno : 0) {}
    ~JournalAppender() {
        if (fd_ >= 0) ::close(fd_);
    }
    JournalAppender(const JournalAppender&) = delete;
    JournalAppender& operator=(const JournalAppender&) = delete;

    // A mark after its step need not be synced: the file tells what
    // happened, and the next line's sync takes it along.
    int Append(const std::string& line, bool sync = true) {
        if (fd_ < 0) return error_;
        if (!WriteAll(fd_, line)) return errno;
        return !sync || ::fdatasync(fd_) == 0 ? 0 : errno;
    }

  private:
    int fd_;
    int error_;
};

bool SameFile(const JournalIdentity& a, const JournalIdentity& b) {
    return a.device == b.device && a.inode == b.inode;
}

// Whether `found` is the file that `entry` moved: the identity of its done
// mark, or, for a move the run could not mark, the file's size and time (a
// copy across file systems has a new inode on another device).
bool IsMovedFile(const JournalEntry& entry, const JournalIdentity& found) {
    if (entry.after) return found == *entry.after;
    if (found.size != entry.before.size || found.modifiedNs != entry.before.modifiedNs) {
        return false;
    }
    return found.device != entry.before.device || found.inode == entry.before.inode;
}

// Removes `copy`, what a copy that was cut short left beside the file it
// copies (`real`): a regular file, another one, and no larger.
bool RemoveLeftoverCopy(const std::string& copy, const JournalIdentity& copyId,
                        const JournalIdentity& realId) {
    struct stat info {};
    if (::lstat(copy.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (SameFile(copyId, realId) || copyId.size > realId.size) return false;
    return ::unlink(copy.c_str()) == 0;
}

bool FolderExists(const std::string& path) {
    const std::string folder(FolderPart(path));
    struct stat info {};
    return ::stat(folder.empty() ? "." : folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::size_t SettleEntry(const JournalEntry& entry, JournalAppender& journal) {
    const std::optional<JournalIdentity> moved = JournalIdentityOf(entry.moved);
    const std::optional<JournalIdentity> original = JournalIdentityOf(entry.original);
    if (entry.state == JournalEntryState::kIntended && original && *original == entry.before) {
        // The file never left: what is at the target is a copy cut short.
        std::size_t removed = 0;
        if (moved && RemoveLeftoverCopy(entry.moved, *moved, *original)) removed = 1;
        if (!moved || removed != 0) {
            // The trash record was made for this move alone.
            if (!entry.trashInfo.empty()) ::unlink(entry.trashInfo.c_str());
            journal.Append("fail " + std::to_string(entry.number) + " " +
                           std::to_string(ECANCELED) + "\n");
        }
        return removed;
    }
    if (entry.state == JournalEntryState::kUndoing && moved && IsMovedFile(entry, *moved) &&
        original && RemoveLeftoverCopy(entry.original, *original, *moved)) {
        return 1;
    }
    return 0;
}

}  // namespace

std::size_t RemoveUnfinishedCopies(const std::string& folder) {
    std::size_t removed = 0;
    for (const JournalRun& run : ReadJournalRuns(folder)) {
        JournalAppender journal(run.file);
        for (const JournalEntry& entry : run.entries) {
            if (entry.state == JournalEntryState::kIntended ||
                entry.state == JournalEntryState::kUndoing) {
                removed += SettleEntry(entry, journal);
            }
        }
    }
    return removed;
}

UndoResult UndoDeleteRun(const JournalRun& run,
                         const std::function<void(std::size_t, std::size_t)>& progress) {
    UndoResult result;
    JournalAppender journal(run.file);
    const auto leave = [&result](const JournalEntry& entry, UndoCause cause, int error = 0) {
        result.left.push_back({entry.original, entry.moved, cause, error});
        ++result.counts[static_cast<std::size_t>(cause)];
    };
    const auto markBack = [&](const JournalEntry& entry) {
        journal.Append("back " + std::to_string(entry.number) + "\n", false);
        if (!entry.trashInfo.empty()) ::unlink(entry.trashInfo.c_str());
        ++result.movedBack;
    };
    const std::size_t total = run.entries.size();
    std::size_t done = 0;
    for (auto it = run.entries.rbegin(); it != run.entries.rend(); ++it) {
        const JournalEntry& entry = *it;
        if (progress) progress(done++, total);
        if (entry.state == JournalEntryState::kFailed || entry.state == JournalEntryState::kBack) {
            continue;
        }
        SettleEntry(entry, journal);
        const std::optional<JournalIdentity> moved = JournalIdentityOf(entry.moved);
        const std::optional<JournalIdentity> original = JournalIdentityOf(entry.original);
        if (entry.state == JournalEntryState::kIntended && original && *original == entry.before) {
            continue;  // it never left
        }
        if (!moved) {
            if (entry.state == JournalEntryState::kUndoing && original &&
                IsMovedFile(entry, *original)) {
                markBack(entry);  // moved back before the last undo ended
            } else {
                leave(entry, UndoCause::kMissing);
            }
            continue;
        }
        if (!IsMovedFile(entry, *moved)) {
            leave(entry, UndoCause::kChanged);
            continue;
        }
        if (original) {
            leave(entry, UndoCause::kOriginalTaken);
            continue;
        }
        if (!FolderExists(entry.original)) {
            leave(entry, UndoCause::kFolderMissing);
            continue;
        }
        if (const int error = journal.Append("undo " + std::to_string(entry.number) + "\n");
            error != 0) {
            leave(entry, UndoCause::kJournalFailed, error);
            continue;
        }
        const int error = MoveFileNoReplace(entry.moved, entry.original);
        if (error != 0) {
            leave(entry, error == EEXIST ? UndoCause::kOriginalTaken : UndoCause::kMoveFailed,
                  error);
            continue;
        }
        markBack(entry);
    }
    if (progress) progress(total, total);
    journal.Append("undone " + std::to_string(std::time(nullptr)) + "\n");
    return result;
}

}  // namespace velmora
