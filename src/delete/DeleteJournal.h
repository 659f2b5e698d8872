#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The journal of delete runs: one file per run, in which every move is
// written down and flushed to disk before it is made, and marked done after
// it. Whatever ends the run (a crash, kill -9, a power cut), its journal
// tells which files moved and where, so that the run can be undone.
//
// Format: text lines, fields separated by one space, each field escaped so
// that any byte survives: "%", bytes below "!" and above "~" become %XX, and
// an empty field is "-" ("-" itself is %2D). A last line without its line
// break was cut by a crash and is ignored.
//   velmora-delete-journal 1
//   run START DESTINATION          start in seconds since 1970; the delete
//                                  folder, or "trash"
//   move N ORIGINAL MOVED KEPT INFO DEV INO SIZE MTIME_NS
//                                  written and synced before move N; INFO is
//                                  the .trashinfo of a trashed file; the
//                                  numbers identify the file at ORIGINAL
//   done N DEV INO SIZE MTIME_NS   after it, the file as found at MOVED
//   fail N ERRNO                   the move did not happen
//   undo N                         before moving it back
//   back N                         after moving it back
//   undone TIME                    the run was undone
namespace velmora {

// A file's identity and the content marks that tell whether it changed.
struct JournalIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    friend bool operator==(const JournalIdentity&, const JournalIdentity&) = default;
};

// What `path` names itself (no link followed), or nothing.
std::optional<JournalIdentity> JournalIdentityOf(const std::string& path);

std::string EscapeJournalField(std::string_view bytes);
// Nothing when `field` is no escaped field.
std::optional<std::string> UnescapeJournalField(std::string_view field);

enum class JournalEntryState {
    kIntended,  // written down, and maybe made: the run ended before its mark
    kDone,
    kFailed,
    kUndoing,  // being moved back when the undo ended
    kBack,
};

struct JournalEntry {
    std::size_t number = 0;
    std::string original;
    std::string moved;
    std::string kept;
    std::string trashInfo;  // empty when not trashed
    JournalIdentity before;
    std::optional<JournalIdentity> after;  // from the done mark
    JournalEntryState state = JournalEntryState::kIntended;
};

struct JournalRun {
    std::string file;  // the journal's path
    std::string name;  // its file name, by which the user names the run
    std::time_t start = 0;
    std::string destination;  // the delete folder, or "trash"
    bool undone = false;
    std::vector<JournalEntry> entries;

    bool ToTrash() const { return destination == "trash"; }
    // The files the run moved (or may have: it ended before the mark).
    std::size_t FileCount() const;
    // The entries whose file may be away from its original path.
    std::size_t MovedCount() const;
    // Not undone and with a file that may be away.
    bool Undoable() const { return !undone && MovedCount() > 0; }
};

// $XDG_STATE_HOME/velmora/runs, by default ~/.local/state/velmora/runs;
// empty when no home folder is known.
std::string DefaultJournalFolder();

// The points of a run that the journal reports to its test hook.
enum class JournalEvent {
    kIntended,  // the line is on disk, the move not begun
    kCopying,   // a copy across file systems is part way
    kDone,      // the done mark is on disk
};

class DeleteJournal {
  public:
    // Creates `folder` (mode 0700) when missing and a new journal named by
    // the start time. Nothing, with `error` saying why, when it cannot be
    // written: a run must then not begin.
    static std::unique_ptr<DeleteJournal> Start(const std::string& folder,
                                                const std::string& destination, std::string* error);
    // A journal that recorded no move is removed.
    ~DeleteJournal();
    DeleteJournal(const DeleteJournal&) = delete;
    DeleteJournal& operator=(const DeleteJournal&) = delete;

    const std::string& Path() const { return path_; }

    // The kept partner of a file queued for the trash, written with its move.
    void NoteKept(const std::string& removed, const std::string& kept);
    std::string KeptOf(const std::string& removed) const;

    // Writes and syncs the line of a move about to be made; its number in
    // `number`. Returns 0 or the errno.
    int Intend(const std::string& original, const std::string& moved, const std::string& kept,
               const std::string& trashInfo, const JournalIdentity& before, std::size_t* number);
    int Done(std::size_t number, const std::string& moved);
    int Failed(std::size_t number, int error);

    void Report(JournalEvent event, std::size_t number) const {
        if (onEvent) onEvent(event, number);
    }

    // Test hook: told of each point of the run as it is reached.
    std::function<void(JournalEvent, std::size_t)> onEvent;

  private:
    DeleteJournal(int fd, std::string path);
    int Append(const std::string& line, bool sync = true);

    int fd_;
    std::string path_;
    std::size_t moves_ = 0;
    std::map<std::string, std::string> kept_;
};

// Moves `source` to `target` as MoveFileNoReplace does, its line written
// before and its mark after; without a journal, the move alone. A move whose
// line cannot be written is not made. Returns 0 or the errno.
int MoveRecorded(DeleteJournal* journal, const std::string& source, const std::string& target,
                 const std::string& kept);

// The journal `file`, or nothing when it is no journal.
std::optional<JournalRun> ReadJournalRun(const std::string& file);
// Every journal of `folder`, newest first.
std::vector<JournalRun> ReadJournalRuns(const std::string& folder);

// Removes what a run or an undo cut short left behind: a copy (whole or in
// part) beside a file that is still at its place. Returns how many.
std::size_t RemoveUnfinishedCopies(const std::string& folder);

}  // namespace velmora
