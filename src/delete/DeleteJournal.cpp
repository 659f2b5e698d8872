/*
 * Writes an append-only text record of file moves and reads such records back as JournalRun
 * values. For writing, Start creates the file and its head, then each move goes through Intend,
 * the move itself, and Done or Failed; MoveRecorded does this for one file, and the number from
 * Intend ties the marks to their move line. For reading, ReadJournalRuns lists a folder and
 * ReadJournalRun replays a file's lines in order, so a later mark replaces an earlier state. Both
 * sides rely on the escaping, which keeps spaces and line breaks out of the fields.
 */
#include "delete/DeleteJournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "delete/FileMove.h"
#include "util/FileDir.h"
#include "util/FileIo.h"
#include "util/Paths.h"
#include "util/UserFolders.h"

namespace velmora {
namespace {

// ReadJournalRun wants exactly this text as the first line, so changing it makes the journals
// already on disk unreadable.
constexpr std::string_view kHeader = "velmora-delete-journal 1";
constexpr std::string_view kSuffix = ".journal";
// A file above this size is not read at all: its text stays empty, fails the header check and
// counts as no journal.
constexpr std::size_t kLongestJournal = 256 * 1024 * 1024;

// Syncing a new file does not by itself make its name in the folder durable, so the folder is
// synced too. This is best effort: a folder that cannot be opened is passed over without an error.
void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The order of the four numbers must stay the one ReadIdentity expects.
std::string IdentityFields(const JournalIdentity& id) {
    return std::to_string(id.device) + " " + std::to_string(id.inode) + " " +
           std::to_string(id.size) + " " + std::to_string(id.modifiedNs);
}

// Splits at each single space: "a b" gives two fields, two spaces in a row give an empty field
// between them, and a trailing space adds none. The views point into the caller's text, which must
// outlive them.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    while (!line.empty()) {
        const std::size_t space = line.find(' ');
        fields.push_back(line.substr(0, space));
        if (space == std::string_view::npos) break;
        line.remove_prefix(space + 1);
    }
    return fields;
}

// The whole field must be the number: "12" is read, "12x" is refused. In the second case 12 has
// already been stored in `number`, so callers must go by the return value.
template <typename Number>
bool ReadNumber(std::string_view field, Number* number) {
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), *number);
    return error == std::errc() && end == field.data() + field.size();
}

// The count is tested first, so a line cut short of its four numbers is refused before a field
// past the end is touched.
bool ReadIdentity(const std::vector<std::string_view>& fields, std::size_t first,
                  JournalIdentity* id) {
    return fields.size() >= first + 4 && ReadNumber(fields[first], &id->device) &&
           ReadNumber(fields[first + 1], &id->inode) && ReadNumber(fields[first + 2], &id->size) &&
           ReadNumber(fields[first + 3], &id->modifiedNs);
}

// UTC and fixed-width parts make the order of the names follow the order of the start times, which
// ReadJournalRuns sorts by. A later attempt at the same instant gets "-1", "-2" and so on before
// the suffix.
std::string RunFileName(std::chrono::system_clock::time_point now, int attempt) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() %
        1000000;
    struct tm utc {};
    ::gmtime_r(&seconds, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &utc);
    // Adding 1000000 and dropping the first digit pads to six digits: 42 becomes 1000042, then
    // "000042".
    std::string name = std::string(text) + "." + std::to_string(1000000 + micros).substr(1) + "Z";
    if (attempt > 0) name += "-" + std::to_string(attempt);
    return name + std::string(kSuffix);
}

}  // namespace

std::optional<JournalIdentity> JournalIdentityOf(const std::string& path) {
    struct stat info {};
    // On failure errno is still that of lstat, and MoveRecorded returns it to its caller.
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    JournalIdentity id;
    id.device = info.st_dev;
    id.inode = info.st_ino;
    id.size = static_cast<std::uint64_t>(info.st_size);
    // One count of nanoseconds: 2 s and 5 ns give 2000000005. The cast comes first so that the
    // product is computed in 64 bits.
    id.modifiedNs =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return id;
}

std::string EscapeJournalField(std::string_view bytes) {
    if (bytes.empty()) return "-";
    if (bytes == "-") return "%2D";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(bytes.size());
    for (const char c : bytes) {
        // Where char is signed, a byte from 0x80 up would be negative, and the shift below would
        // index before the start of kHex. As an example of the result, "a b%" becomes "a%20b%25".
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= ' ' || byte > '~' || c == '%') {
            escaped.push_back('%');
            escaped.push_back(kHex[byte >> 4]);
            escaped.push_back(kHex[byte & 0x0F]);
        } else {
            escaped.push_back(c);
        }
    }
    return escaped;
}

std::optional<std::string> UnescapeJournalField(std::string_view field) {
    if (field.empty()) return std::nullopt;
    // Only a bare dash means empty; a field that really was "-" arrives as "%2D" and is decoded by
    // the loop.
    if (field == "-") return std::string();
    std::string bytes;
    bytes.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '%') {
            bytes.push_back(field[i]);
            continue;
        }
        unsigned value = 0;
        // Both digits must lie within the field: "%4" has size 2, and 0 + 2 >= 2 refuses it before
        // anything is read past the end.
        if (i + 2 >= field.size()) return std::nullopt;
        const auto [end, error] =
            std::from_chars(field.data() + i + 1, field.data() + i + 3, value, 16);
        // Both digits must have been used: for "%4G" the parse succeeds after one digit, but its
        // end falls short.
        if (error != std::errc() || end != field.data() + i + 3) return std::nullopt;
        bytes.push_back(static_cast<char>(value));
        // Steps over the two digits; the loop's own increment steps over the "%".
        i += 2;
    }
    return bytes;
}

// Files already moved back still count here, unlike in MovedCount. A run with one done, one back
// and one failed entry has a FileCount of 2 and a MovedCount of 1.
std::size_t JournalRun::FileCount() const {
    return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [](auto& e) {
        return e.state != JournalEntryState::kFailed;
    }));
}

std::size_t JournalRun::MovedCount() const {
    return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [](auto& e) {
        // An intended entry counts because its move may have happened before the run ended, and an
        // undoing one because its return may not have. Undoable builds on this.
        return e.state == JournalEntryState::kIntended || e.state == JournalEntryState::kDone ||
               e.state == JournalEntryState::kUndoing;
    }));
}

std::string DefaultJournalFolder() {
    const char* stateHome = std::getenv("XDG_STATE_HOME");
    // A relative path is ignored as if unset, so the journal's place does not depend on the
    // working folder.
    if (stateHome != nullptr && stateHome[0] == '/') return JoinPath(stateHome, "velmora/runs");
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : JoinPath(home, ".local/state/velmora/runs");
}

// The journal is handed out only once its head has been written and synced, so a caller that gets
// one can record moves at once.
std::unique_ptr<DeleteJournal> DeleteJournal::Start(const std::string& folder,
                                                    const std::string& destination,
                                                    std::string* error) {
    const auto fail = [error](const std::string& text) {
        *error = text;
        return nullptr;
    };
    if (folder.empty()) return fail("no home folder for the journal");
    if (!MakePrivateFolders(folder)) return fail(std::strerror(errno));
    const auto now = std::chrono::system_clock::now();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = JoinPath(folder, RunFileName(now, attempt));
        // O_EXCL makes a taken name fail instead of opening another run's journal, and O_APPEND
        // puts each write at the end. Only the owner may read or write the file.
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC,
                   S_IRUSR | S_IWUSR);
        if (fd < 0) {
            // Another run took this name; the same time with the next attempt number is tried, up
            // to 100 names in all. Other errors end the start at once.
            if (errno == EEXIST) continue;
            return fail(std::strerror(errno));
        }
        // From here the object owns the descriptor. If the head cannot be written, its destructor
        // closes and removes the file, since no move has been counted.
        std::unique_ptr<DeleteJournal> journal(new DeleteJournal(fd, path));
        const std::string head = std::string(kHeader) + "\nrun " +
                                 std::to_string(std::chrono::system_clock::to_time_t(now)) + " " +
                                 EscapeJournalField(destination) + "\n";
        if (const int failure = journal->Append(head); failure != 0) {
            return fail(std::strerror(failure));
        }
        SyncFolder(folder);
        return journal;
    }
    return fail(std::strerror(EEXIST));
}

DeleteJournal::DeleteJournal(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

DeleteJournal::~DeleteJournal() {
    ::close(fd_);
    // The count is of recorded intentions, so a run whose moves all failed still keeps its
    // journal.
    if (moves_ == 0) ::unlink(path_.c_str());
}

int DeleteJournal::Append(const std::string& line, bool sync) {
    if (!WriteAll(fd_, line)) return errno;
    // Without sync, a successful write is enough for 0; otherwise the line must also have reached
    // the disk.
    return !sync || ::fdatasync(fd_) == 0 ? 0 : errno;
}

void DeleteJournal::NoteKept(const std::string& removed, const std::string& kept) {
    // A second note for the same path replaces the first.
    kept_[removed] = kept;
}

std::string DeleteJournal::KeptOf(const std::string& removed) const {
    // The lookup is by exact path text, so another spelling of the same file finds nothing and
    // gives an empty string.
    const auto found = kept_.find(removed);
    return found == kept_.end() ? std::string() : found->second;
}

// Numbers start at 1. The count goes up only after the line is on disk, so a failed call leaves
// its number to the next one, and the caller must not make the move.
int DeleteJournal::Intend(const std::string& original, const std::string& moved,
                          const std::string& kept, const std::string& trashInfo,
                          const JournalIdentity& before, std::size_t* number) {
    *number = moves_ + 1;
    const int error =
        Append("move " + std::to_string(*number) + " " + EscapeJournalField(original) + " " +
               EscapeJournalField(moved) + " " + EscapeJournalField(kept) + " " +
               EscapeJournalField(trashInfo) + " " + IdentityFields(before) + "\n");
    if (error != 0) return error;
    ++moves_;
    Report(JournalEvent::kIntended, *number);
    return 0;
}

int DeleteJournal::Done(std::size_t number, const std::string& moved) {
    // When the moved file cannot be looked at, four zeros are written, so the line keeps its shape
    // and the entry still reads as done.
    const std::optional<JournalIdentity> after = JournalIdentityOf(moved);
    // Not synced: a mark lost in a crash leaves the move's line, which the
    // undo checks against the file itself; the next line's sync takes it along.
    const int error = Append("done " + std::to_string(number) + " " +
                                 IdentityFields(after.value_or(JournalIdentity{})) + "\n",
                             false);
    if (error == 0) Report(JournalEvent::kDone, number);
    return error;
}

int DeleteJournal::Failed(std::size_t number, int error) {
    return Append("fail " + std::to_string(number) + " " + std::to_string(error) + "\n");
}

int MoveRecorded(DeleteJournal* journal, const std::string& source, const std::string& target,
                 const std::string& kept) {
    if (journal == nullptr) return MoveFileNoReplace(source, target);
    // Taken before the move, because afterwards the source path no longer names the file.
    const std::optional<JournalIdentity> before = JournalIdentityOf(source);
    if (!before) return errno;
    std::size_t number = 0;
    if (const int error = journal->Intend(source, target, kept, {}, *before, &number); error != 0) {
        return error;
    }
    const std::function<void()> copying = [journal, number] {
        journal->Report(JournalEvent::kCopying, number);
    };
    // The callback is passed only when a hook is set. It is a local, so the pointer is good only
    // during this call.
    const int error = MoveFileNoReplace(source, target, journal->onEvent ? &copying : nullptr);
    if (error != 0) {
        journal->Failed(number, error);
        return error;
    }
    // The file has moved: a mark that cannot be written leaves the line,
    // which the undo reads as a move that may have happened.
    journal->Done(number, target);
    return 0;
}

std::optional<JournalRun> ReadJournalRun(const std::string& file) {
    std::uint64_t size = 0;
    const int fd = OpenRegularFileDescriptor(file, &size);
    if (fd < 0) return std::nullopt;
    std::string text;
    if (size <= kLongestJournal) {
        text.resize(size);
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::read(fd, text.data() + got, size - got);
            if (n < 0 && errno == EINTR) continue;
            // An error or an early end stops the reading; what was read so far is kept and parsed.
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        text.resize(got);
    }
    ::close(fd);
    if (text.rfind(std::string(kHeader) + "\n", 0) != 0) return std::nullopt;

    JournalRun run;
    run.file = file;
    run.name = std::string(FileNamePart(file));
    std::map<std::size_t, std::size_t> index;  // entry number to its place
    // Parsing begins just behind the header and its line break.
    std::size_t begin = kHeader.size() + 1;
    while (begin < text.size()) {
        const std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) break;  // cut by a crash
        const std::vector<std::string_view> fields =
            SplitFields(std::string_view(text).substr(begin, end - begin));
        begin = end + 1;
        if (fields.empty()) continue;
        const std::string_view kind = fields[0];
        if (kind == "run" && fields.size() >= 3) {
            std::int64_t start = 0;
            ReadNumber(fields[1], &start);
            run.start = static_cast<std::time_t>(start);
            run.destination = UnescapeJournalField(fields[2]).value_or(std::string());
            continue;
        }
        if (kind == "undone") {
            run.undone = true;
            continue;
        }
        std::size_t number = 0;
        // A line without a usable number is skipped, and the rest of the journal is still read.
        if (fields.size() < 2 || !ReadNumber(fields[1], &number)) continue;
        // Ten fields: the kind, the number, four escaped texts at 2 to 5 and four identity numbers
        // from 6.
        if (kind == "move" && fields.size() >= 10) {
            JournalEntry entry;
            entry.number = number;
            const auto original = UnescapeJournalField(fields[2]);
            const auto moved = UnescapeJournalField(fields[3]);
            const auto kept = UnescapeJournalField(fields[4]);
            const auto info = UnescapeJournalField(fields[5]);
            // A move line that cannot be decoded is dropped whole. As it never enters the index,
            // its later marks are skipped too.
            if (!original || !moved || !kept || !info || !ReadIdentity(fields, 6, &entry.before)) {
                continue;
            }
            entry.original = *original;
            entry.moved = *moved;
            entry.kept = *kept;
            entry.trashInfo = *info;
            // The size before the push is the place the new entry is about to take.
            index[number] = run.entries.size();
            run.entries.push_back(std::move(entry));
            continue;
        }
        const auto found = index.find(number);
        if (found == index.end()) continue;
        JournalEntry& entry = run.entries[found->second];
        if (kind == "done") {
            JournalIdentity after;
            // A done mark with unreadable numbers still sets the state; only `after` stays empty.
            if (ReadIdentity(fields, 2, &after)) entry.after = after;
            entry.state = JournalEntryState::kDone;
        } else if (kind == "fail") {
            entry.state = JournalEntryState::kFailed;
        } else if (kind == "undo") {
            entry.state = JournalEntryState::kUndoing;
        } else if (kind == "back") {
            entry.state = JournalEntryState::kBack;
        }
    }
    return run;
}

std::vector<JournalRun> ReadJournalRuns(const std::string& folder) {
    std::vector<JournalRun> runs;
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened, such as one not yet created, gives an empty list, not an
    // error.
    if (dir == nullptr) return runs;
    while (const dirent* item = ::readdir(dir)) {
        const std::string_view name = item->d_name;
        // A name that is nothing but the suffix is passed over as well.
        if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix)) continue;
        if (std::optional<JournalRun> run = ReadJournalRun(JoinPath(folder, name))) {
            runs.push_back(std::move(*run));
        }
    }
    ::closedir(dir);
    // The names are start times, so their order is the runs'.
    std::sort(runs.begin(), runs.end(),
              [](const JournalRun& a, const JournalRun& b) { return a.name > b.name; });
    return runs;
}

}  // namespace velmora
