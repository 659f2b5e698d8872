#include "cache/ResultCache.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_set>
#include <utility>

namespace velmora {
namespace {

// "VLMR": marks a database as this program's store.
constexpr std::int32_t kApplicationId = 0x564C4D52;

constexpr const char* kNotOurs = "キャッシュファイルは Velmora のキャッシュではありません";

constexpr const char* kSchema = R"sql(
CREATE TABLE file(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  folder BLOB NOT NULL,
  path BLOB NOT NULL,
  device INTEGER NOT NULL,
  inode INTEGER NOT NULL,
  size INTEGER NOT NULL,
  modified_ns INTEGER NOT NULL,
  changed_ns INTEGER NOT NULL,
  used_day INTEGER NOT NULL,
  width INTEGER,
  height INTEGER,
  signature INTEGER,
  drop_cause INTEGER,
  UNIQUE(path, device, inode, size, modified_ns, changed_ns));
CREATE INDEX file_folder ON file(folder);
CREATE INDEX file_used ON file(used_day);
CREATE TABLE comparison(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  same_color INTEGER NOT NULL,
  diff_color_vol INTEGER NOT NULL,
  picture_limit INTEGER NOT NULL,
  bitmap_limit INTEGER NOT NULL,
  used_day INTEGER NOT NULL,
  UNIQUE(same_color, diff_color_vol, picture_limit, bitmap_limit));
CREATE TABLE verdict_run(
  a INTEGER NOT NULL,
  comparison INTEGER NOT NULL,
  pairs BLOB NOT NULL,
  UNIQUE(a, comparison));
CREATE TABLE meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL);
)sql";

// Each file's pixel summary and the decoder's memory limit it was made under:
// its own table, so that a store of version 2 gains it by adding the table.
constexpr const char* kPixelSummaryTable = R"sql(
CREATE TABLE IF NOT EXISTS pixel_summary(
  file INTEGER PRIMARY KEY,
  bitmap_limit INTEGER NOT NULL,
  means BLOB NOT NULL);
)sql";

// The verdicts of version 1 move to verdict_run; its table goes, so that a
// program of that version still running fails on it instead of reading the
// new form as its own.
constexpr const char* kVerdictRunTable = R"sql(
CREATE TABLE IF NOT EXISTS verdict_run(
  a INTEGER NOT NULL,
  comparison INTEGER NOT NULL,
  pairs BLOB NOT NULL,
  UNIQUE(a, comparison));
)sql";

// The pairs the user excluded, by their two file ids, the smaller first.
// Its own step, run for a new store and when an older one is moved on.
constexpr const char* kExcludedPairTable = R"sql(
CREATE TABLE IF NOT EXISTS excluded_pair(
  a INTEGER NOT NULL,
  b INTEGER NOT NULL,
  UNIQUE(a, b));
CREATE INDEX IF NOT EXISTS excluded_pair_b ON excluded_pair(b);
)sql";

// Each file's ScaledKey (version 3); a row goes with its file's.
constexpr const char* kScaledKeyTable = R"sql(
CREATE TABLE IF NOT EXISTS scaled_key(
  file INTEGER PRIMARY KEY,
  key BLOB NOT NULL);
)sql";

// Whole runs' outcomes, each by the digest of everything its records follow
// from; a few of the latest are kept.
constexpr const char* kRunOutcomeTable = R"sql(
CREATE TABLE IF NOT EXISTS run_outcome(
  input BLOB PRIMARY KEY,
  used_day INTEGER NOT NULL,
  outcome BLOB NOT NULL);
)sql";
constexpr int kKeptOutcomes = 8;

// One prepared statement, finalized when it goes away.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) {
        code_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Ok() const { return code_ == SQLITE_OK || code_ == SQLITE_ROW || code_ == SQLITE_DONE; }
    int Code() const { return code_; }

    Statement& Bind(int column, std::int64_t value) {
        if (Ok()) code_ = sqlite3_bind_int64(statement_, column, value);
        return *this;
    }
    Statement& Bind(int column, std::uint64_t value) {
        return Bind(column, static_cast<std::int64_t>(value));
    }
    Statement& Bind(int column, std::int32_t value) {
        return Bind(column, static_cast<std::int64_t>(value));
    }
    Statement& Bind(int column, std::string_view bytes) {
        if (Ok()) {
            code_ = sqlite3_bind_blob64(statement_, column, bytes.data(), bytes.size(),
                                        SQLITE_TRANSIENT);
        }
        return *this;
    }
    // Binds the identity's six fields from `column` on.
    Statement& Bind(int column, const FileIdentity& file) {
        return Bind(column, std::string_view(file.path))
            .Bind(column + 1, file.device)
            .Bind(column + 2, file.inode)
            .Bind(column + 3, file.size)
            .Bind(column + 4, file.modifiedNs)
            .Bind(column + 5, file.changedNs);
    }

    // True while a row is at hand; Ok() tells an error from the end.
    bool Step() {
        if (!Ok()) return false;
        code_ = sqlite3_step(statement_);
        return code_ == SQLITE_ROW;
    }
    // Runs a statement that gives no rows, for reuse with new values.
    bool Run() {
        Step();
        const bool ok = code_ == SQLITE_DONE;
        Clear();
        if (ok) code_ = SQLITE_OK;
        return ok;
    }
    void Reset() {
        Clear();
        if (Ok()) code_ = SQLITE_OK;
    }

    std::int64_t Integer(int column) const { return sqlite3_column_int64(statement_, column); }
    bool IsNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
    // The column's bytes, valid until the next step or reset.
    std::string_view View(int column) const {
        const void* data = sqlite3_column_blob(statement_, column);
        const int size = sqlite3_column_bytes(statement_, column);
        return data == nullptr ? std::string_view()
                               : std::string_view(static_cast<const char*>(data),
                                                  static_cast<std::size_t>(size));
    }
    std::string Bytes(int column) const {
        const void* data = sqlite3_column_blob(statement_, column);
        const int size = sqlite3_column_bytes(statement_, column);
        return data == nullptr
                   ? std::string()
                   : std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
    }

  private:
    // A statement that failed to prepare (a table missing from a damaged
    // store) has nothing to clear, and keeps its error.
    void Clear() {
        if (statement_ == nullptr) return;
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }

    sqlite3_stmt* statement_ = nullptr;
    int code_ = SQLITE_OK;
};

// The folder of an item of StepFolderRows' folders: a folder, or a folder
// with what goes with it.
std::string_view FolderKey(std::string_view folder) {
    return folder;
}
template <typename Value>
std::string_view FolderKey(const std::pair<const std::string_view, Value>& folder) {
    return folder.first;
}

// Steps `rows`, whose one parameter is a folder, through each of `folders`,
// handing each row to `row` with its folder's item; the statement's code
// when it failed, else OK.
template <typename Folders, typename Row>
int StepFolderRows(const Folders& folders, Statement& rows, Row row) {
    for (const auto& folder : folders) {
        rows.Bind(1, FolderKey(folder));
        while (rows.Step()) row(folder);
        if (!rows.Ok()) return rows.Code();
        rows.Reset();
    }
    return SQLITE_OK;
}

// The verdicts of one file as A under one set of settings: for each B its
// file id shifted left by one with the match in the low bit, in ascending
// order. Stored as a run of unsigned LEB128 numbers: the first word, then
// each word's B minus the previous B, shifted left by one with its match,
// so that the close ids of a window's files take a byte or two each. File
// ids are never reused, so an entry of a B that has gone matches nothing;
// the daily pruning drops such entries.
using PairWords = std::vector<std::uint64_t>;

std::uint64_t PairWord(std::int64_t b, bool match) {
    return (static_cast<std::uint64_t>(b) << 1) | (match ? 1u : 0u);
}
std::int64_t PairB(std::uint64_t word) {
    return static_cast<std::int64_t>(word >> 1);
}

// Reads the stored run into `words`; false (and `words` empty) for bytes
// that are no such run, which are taken as no verdicts.
bool DecodePairs(std::string_view bytes, PairWords& words) {
    words.clear();
    std::uint64_t b = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        std::uint64_t value = 0;
        for (int shift = 0;; shift += 7) {
            if (at >= bytes.size() || shift > 63) {
                words.clear();
                return false;
            }
            const auto byte = static_cast<unsigned char>(bytes[at++]);
            value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) break;
        }
        b = words.empty() ? value >> 1 : b + (value >> 1);
        words.push_back((b << 1) | (value & 1));
    }
    return true;
}

std::string EncodePairs(const PairWords& words) {
    std::string bytes;
    bytes.reserve(words.size() * 2);
    std::uint64_t previous = 0;
    for (const std::uint64_t word : words) {
        std::uint64_t value = ((word >> 1) - previous) << 1 | (word & 1);
        previous = word >> 1;
        do {
            const auto low = static_cast<char>(value & 0x7F);
            value >>= 7;
            bytes.push_back(value != 0 ? static_cast<char>(low | 0x80) : low);
        } while (value != 0);
    }
    return bytes;
}

// The pairs as version 1 stored them: each word eight bytes little-endian.
PairWords DecodeFixedPairs(std::string_view bytes) {
    PairWords words(bytes.size() / 8);
    for (std::size_t n = 0; n < words.size(); ++n) {
        std::uint64_t word = 0;
        for (int k = 7; k >= 0; --k) {
            word = (word << 8) |
                   static_cast<unsigned char>(bytes[8 * n + static_cast<std::size_t>(k)]);
        }
        words[n] = word;
    }
    return words;
}

// Both sorted lists as one, `newer`'s verdict kept where both hold a B.
PairWords MergePairs(const PairWords& newer, const PairWords& older) {
    PairWords merged;
    merged.reserve(newer.size() + older.size());
    std::size_t o = 0;
    for (const std::uint64_t word : newer) {
        while (o < older.size() && PairB(older[o]) < PairB(word)) merged.push_back(older[o++]);
        if (o < older.size() && PairB(older[o]) == PairB(word)) ++o;
        merged.push_back(word);
    }
    merged.insert(merged.end(), older.begin() + static_cast<std::ptrdiff_t>(o), older.end());
    return merged;
}

// Makes every missing folder of `path`'s folder part, for the user alone.
void MakeParentFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        ::mkdir(path.substr(0, slash).c_str(), 0700);
    }
}

// What the file at the store's path is, looked at before SQLite opens it.
enum class StoreFile {
    kNone,        // missing or empty: a new store is made
    kDatabase,    // a store, or an SQLite database without tables or mark
    kForeign,     // a database of another program: marked so, or with tables
    kOther,       // any other regular file: SQLite says it is no database
    kNotRegular,  // a folder, a device, a FIFO...
    kUnknown,     // stat failed: SQLite tells why
};

StoreFile LookAtStoreFile(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return errno == ENOENT ? StoreFile::kNone : StoreFile::kUnknown;
    }
    if (!S_ISREG(info.st_mode)) return StoreFile::kNotRegular;
    if (info.st_size == 0) return StoreFile::kNone;
    // The database header: its magic text and, at offset 68, the application
    // id; after it the header of the schema's first page, whose count of
    // cells tells whether the file itself holds any table. A store that an
    // older version made may have its id and tables only in its log.
    std::array<unsigned char, 108> header{};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return StoreFile::kUnknown;
    const ssize_t n = ::pread(fd, header.data(), header.size(), 0);
    ::close(fd);
    if (n != static_cast<ssize_t>(header.size()) ||
        std::memcmp(header.data(), "SQLite format 3", 16) != 0) {
        return StoreFile::kOther;
    }
    const std::uint32_t application = (std::uint32_t{header[68]} << 24) |
                                      (std::uint32_t{header[69]} << 16) |
                                      (std::uint32_t{header[70]} << 8) | header[71];
    constexpr unsigned char kLeafTablePage = 0x0D;
    const bool noTables = header[100] == kLeafTablePage && header[103] == 0 && header[104] == 0;
    if (application == static_cast<std::uint32_t>(kApplicationId)) return StoreFile::kDatabase;
    return application == 0 && noTables ? StoreFile::kDatabase : StoreFile::kForeign;
}

// Whether a log of earlier writes lies beside the store: SQLite would fold
// its pages into whatever file now has the store's name.
bool HasWriteLog(const std::string& path) {
    struct stat info {};
    return ::stat((path + "-wal").c_str(), &info) == 0 && info.st_size > 0;
}

std::string CauseText(int code) {
    switch (code & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return "キャッシュファイルが別のプログラムに使われたままです";
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            return "キャッシュファイルが壊れています (削除すると作り直されます)";
        case SQLITE_FULL:
            return "キャッシュファイルのディスクがいっぱいです";
        case SQLITE_READONLY:
        case SQLITE_PERM:
            return "キャッシュファイルに書き込めません";
        case SQLITE_CANTOPEN:
            return "キャッシュファイルを開けません";
        default:
            return "キャッシュファイルを読み書きできません";
    }
}

// Steps the stored summaries of `ids` (row id and place, in id order) on
// `db`, within a transaction of the caller's: a few rows spread over many
// each by its key, others in one pass over their range. Gives SQLite's code
// of a failure, or SQLITE_OK.
int StepSummaries(sqlite3* db, std::span<const std::pair<std::int64_t, std::size_t>> ids,
                  std::uint64_t bitmapBytesLimit, bool withBytes,
                  const ResultCache::SummaryRow& row) {
    if (ids.empty()) return SQLITE_OK;
    const std::uint64_t span = static_cast<std::uint64_t>(ids.back().first - ids.front().first);
    if (ids.size() * 16 < span) {
        Statement one(db, withBytes
                              ? "SELECT file, bitmap_limit, means FROM pixel_summary WHERE file = ?"
                              : "SELECT file, bitmap_limit FROM pixel_summary WHERE file = ?");
        for (std::size_t m = 0; m < ids.size();) {
            const std::int64_t id = ids[m].first;
            one.Reset();
            const bool present = one.Bind(1, id).Step();
            if (!one.Ok()) return one.Code();
            const bool fits =
                present && static_cast<std::uint64_t>(one.Integer(1)) == bitmapBytesLimit;
            const std::string_view bytes = fits && withBytes ? one.View(2) : std::string_view();
            for (; m < ids.size() && ids[m].first == id; ++m) {
                if (fits) row(ids[m].second, bytes);
            }
        }
        return SQLITE_OK;
    }
    Statement rows(db, withBytes ? "SELECT file, bitmap_limit, means FROM pixel_summary WHERE "
                                   "file >= ? AND file <= ? ORDER BY file"
                                 : "SELECT file, bitmap_limit FROM pixel_summary WHERE "
                                   "file >= ? AND file <= ? ORDER BY file");
    rows.Bind(1, ids.front().first).Bind(2, ids.back().first);
    // The rows come in id order, as the ids are: one walk along both.
    std::size_t m = 0;
    while (rows.Step()) {
        const std::int64_t id = rows.Integer(0);
        while (m < ids.size() && ids[m].first < id) ++m;
        if (m == ids.size()) break;
        if (ids[m].first != id || static_cast<std::uint64_t>(rows.Integer(1)) != bitmapBytesLimit) {
            continue;
        }
        const std::string_view bytes = withBytes ? rows.View(2) : std::string_view();
        for (; m < ids.size() && ids[m].first == id; ++m) row(ids[m].second, bytes);
    }
    return rows.Ok() ? SQLITE_OK : rows.Code();
}

// StepSummaries on a read-only connection of its own to the store at `path`,
// in a transaction of its own.
// A read-only connection of one thread's to the store at `path` (its
// close folds nothing), with SQLite's code; the connection is closed by the
// caller, also on a failure.
int OpenReader(const std::string& path, int busyTimeoutMs, sqlite3** db) {
    const int code =
        sqlite3_open_v2(path.c_str(), db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK) return code;
    sqlite3_busy_timeout(*db, busyTimeoutMs);
    sqlite3_db_config(*db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    return SQLITE_OK;
}

int ReadSummariesAlone(const std::string& path, int busyTimeoutMs,
                       std::span<const std::pair<std::int64_t, std::size_t>> ids,
                       std::uint64_t bitmapBytesLimit, const ResultCache::SummaryRow& row) {
    sqlite3* db = nullptr;
    int code = OpenReader(path, busyTimeoutMs, &db);
    if (code == SQLITE_OK) code = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    if (code == SQLITE_OK) code = StepSummaries(db, ids, bitmapBytesLimit, true, row);
    if (code == SQLITE_OK) code = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
    return code;
}

}  // namespace

std::size_t ResultCache::IdentityHash::operator()(const FileIdentity& identity) const {
    std::size_t hash = std::hash<std::string>()(identity.path);
    for (const std::uint64_t part :
         {identity.device, identity.inode, static_cast<std::uint64_t>(identity.size),
          static_cast<std::uint64_t>(identity.modifiedNs),
          static_cast<std::uint64_t>(identity.changedNs)}) {
        hash ^=
            std::hash<std::uint64_t>()(part) + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
    }
    return hash;
}

ResultCache::ResultCache() = default;

ResultCache::ResultCache(std::string path) : ResultCache(std::move(path), Options()) {}

ResultCache::ResultCache(std::string path, const Options& options) : path_(std::move(path)) {
    keepDays_ = options.keepDays;
    batchRows_ = options.batchRows;
    today_ =
        options.today >= 0 ? options.today : static_cast<std::int64_t>(std::time(nullptr) / 86400);
    if (!path_.empty()) Open(options);
}

ResultCache::~ResultCache() {
    Flush();
    if (db_ != nullptr) sqlite3_close_v2(db_);
    // logFolder_ then waits for a fold under way.
}

std::int64_t ResultCache::Today() const {
    return today_;
}

void ResultCache::Open(const Options& options) {
    // SQLite counts its memory under one process-wide lock unless told not to
    // before its first use; readers on several threads would queue there, and
    // nothing here reads the counts.
    static const bool uncounted = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    static_cast<void>(uncounted);
    if (options.createFolder) MakeParentFolders(path_);
    busyTimeoutMs_ = options.busyTimeoutMs;
    // SQLite would put its journal beside a device or a FIFO, and fold a log
    // left beside the store into a file that has taken its place: neither is
    // opened.
    const StoreFile file = LookAtStoreFile(path_);
    if (file == StoreFile::kNotRegular) {
        TurnOff("キャッシュファイルを開けません", SQLITE_OK, "not a regular file");
        return;
    }
    if (file == StoreFile::kForeign || (file == StoreFile::kOther && HasWriteLog(path_))) {
        TurnOff(kNotOurs, SQLITE_OK);
        return;
    }
    const int code =
        sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (code != SQLITE_OK) {
        TurnOff("", code);
        return;
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, options.busyTimeoutMs);
    // The log is folded into the store when it grows large, not at every
    // close, so that a run waits for no disk flush; the next one reads it.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    if (!PrepareSchema() || !Usable()) return;
    // The log is folded on a thread of its own rather than inside the commit
    // that grew it (the hook takes SQLite's automatic fold's place).
    logFolder_ = std::make_unique<LogFolder>(path_);
    sqlite3_wal_hook(
        db_,
        [](void* folder, sqlite3*, const char*, int pages) {
            static_cast<LogFolder*>(folder)->Committed(pages);
            return SQLITE_OK;
        },
        logFolder_.get());
}

bool ResultCache::Execute(const char* sql) {
    const int code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (code == SQLITE_OK) return true;
    TurnOff("", code);
    return false;
}

bool ResultCache::ExecuteWaiting(const char* sql) {
    // SQLite gives up on a change of the journal mode at once while another
    // connection reads, without its busy handler: wait here as it would.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeoutMs_);
    for (;;) {
        const int code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
        if (code == SQLITE_OK) return true;
        if ((code & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= until) {
            TurnOff("", code);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool ResultCache::PrepareSchema() {
    // Reading the header is the first access: a file of random bytes fails here.
    const auto readSchema = [this](std::int64_t* tables, std::int64_t* application,
                                   std::int64_t* version, std::int64_t* pages) {
        Statement count(db_, "SELECT count(*) FROM sqlite_schema");
        Statement id(db_, "PRAGMA application_id");
        Statement schemaVersion(db_, "PRAGMA user_version");
        Statement pageCount(db_, "PRAGMA page_count");
        for (auto [statement, value] :
             {std::pair{&count, tables}, std::pair{&id, application},
              std::pair{&schemaVersion, version}, std::pair{&pageCount, pages}}) {
            if (!statement->Step()) {
                TurnOff("", statement->Code());
                return false;
            }
            *value = statement->Integer(0);
        }
        return true;
    };
    std::int64_t tables = 0;
    std::int64_t application = 0;
    std::int64_t version = 0;
    std::int64_t pages = 0;
    if (!readSchema(&tables, &application, &version, &pages)) return false;
    // Per connection: in WAL mode a commit waits for no disk flush; a power
    // cut may lose the last results, never the store.
    if (!Execute("PRAGMA synchronous = NORMAL")) return false;
    // No page yet: a new file. An empty database has its first page.
    if (tables == 0 && pages == 0) {
        // A new store, made without waiting for the disk: a cut while it is
        // made leaves at worst a store that is reported broken, and it held
        // nothing yet. It is made with a rollback journal, so that its header
        // with the application id is in the file itself before any log is
        // left beside it. Another program may be making it at the same
        // moment; the write lock decides, and the loser finds it made.
        if (!Execute("PRAGMA synchronous = OFF") || !Execute("BEGIN IMMEDIATE")) return false;
        if (!readSchema(&tables, &application, &version, &pages)) return false;
        if (tables == 0) {
            const std::string pragmas =
                "PRAGMA application_id = " + std::to_string(kApplicationId) +
                "; PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";";
            if (!Execute(kSchema) || !Execute(kExcludedPairTable) || !Execute(kScaledKeyTable) ||
                !Execute(kPixelSummaryTable) || !AddOutcomeTable() || !Execute(pragmas.c_str())) {
                return false;
            }
            application = kApplicationId;
            version = kSchemaVersion;
        }
        if (!Execute("COMMIT") || !Execute("PRAGMA synchronous = NORMAL")) return false;
    }
    // An empty database of another program is not taken over.
    if (application != kApplicationId || version < 1) {
        TurnOff(kNotOurs, SQLITE_OK);
        return false;
    }
    if (version > kSchemaVersion) {
        TurnOff("キャッシュファイルは新しい版の Velmora のものです", SQLITE_OK);
        return false;
    }
    if (!ExecuteWaiting("PRAGMA journal_mode = WAL")) return false;
    return (version == kSchemaVersion || Migrate()) && HoldsEveryTable();
}

bool ResultCache::HoldsEveryTable() {
    // A store of this version without one of its tables is damaged (or was
    // edited by hand): a run that needs no other table would not notice.
    Statement tables(db_,
                     "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN "
                     "('file', 'comparison', 'verdict_run', 'meta', 'excluded_pair', "
                     "'scaled_key', 'pixel_summary', 'run_outcome')");
    if (!tables.Step()) {
        TurnOff("", tables.Code());
        return false;
    }
    if (tables.Integer(0) != 8) {
        TurnOff("", SQLITE_CORRUPT, "a table is missing");
        return false;
    }
    return true;
}

bool ResultCache::Migrate() {
    if (!Execute("BEGIN IMMEDIATE")) return false;
    const auto fail = [this](const Statement& statement) {
        TurnOff("", statement.Code());
        return false;
    };
    std::int64_t version = 0;
    bool oldTable = false;
    {
        // Another program may have moved the store on while this one waited.
        Statement stored(db_, "PRAGMA user_version");
        Statement table(db_,
                        "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND "
                        "name = 'verdict'");
        if (!stored.Step()) return fail(stored);
        if (!table.Step()) return fail(table);
        version = stored.Integer(0);
        oldTable = table.Integer(0) != 0;
    }
    if (version >= kSchemaVersion) return Execute("COMMIT");
    if (!Execute(kVerdictRunTable) || !Execute(kExcludedPairTable) ||
        !Execute(kPixelSummaryTable) || !AddOutcomeTable()) {
        return false;
    }
    if (oldTable) {
        {
            Statement old(db_, "SELECT a, comparison, pairs FROM verdict");
            Statement add(db_,
                          "INSERT OR REPLACE INTO verdict_run(a, comparison, pairs) "
                          "VALUES(?, ?, ?)");
            while (old.Step()) {
                const std::string run = EncodePairs(DecodeFixedPairs(old.View(2)));
                if (!add.Bind(1, old.Integer(0)).Bind(2, old.Integer(1)).Bind(3, run).Run()) {
                    return fail(add);
                }
            }
            if (!old.Ok()) return fail(old);
        }
        if (!Execute("DROP TABLE verdict")) return false;
    }
    if (version < 3 && !Execute(kScaledKeyTable)) return false;
    const std::string mark = "PRAGMA user_version = " + std::to_string(kSchemaVersion);
    return Execute(mark.c_str()) && Execute("COMMIT");
}

bool ResultCache::AddOutcomeTable() {
    return Execute(kRunOutcomeTable);
}

void ResultCache::TurnOff(const std::string& what, int code, const char* detail) {
    if (warning_.empty()) {
        warning_ =
            (what.empty() ? CauseText(code) : what) + "。キャッシュを使わずに続けます: " + path_;
        // The connection's message only while it is that of this failure:
        // a later call may have cleared it.
        if (detail == nullptr && code != SQLITE_OK) {
            detail = db_ != nullptr && sqlite3_extended_errcode(db_) == code ? sqlite3_errmsg(db_)
                                                                             : sqlite3_errstr(code);
        }
        if (detail != nullptr) warning_ += std::string(" (") + detail + ")";
    }
    if (db_ != nullptr) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    ClearPending();
    fileIds_.clear();
    usedDay_.clear();
}

void ResultCache::ClearPending() {
    pendingAttributes_.clear();
    pendingScaledKeys_.clear();
    pendingSummaries_.clear();
    pendingVerdicts_.clear();
    pendingExclusions_.clear();
    verdictFiles_.clear();
    verdictFileSlots_.clear();
    verdictSettings_.clear();
    pendingRemovals_.clear();
    pendingUses_.clear();
    pendingSettingsUses_.clear();
}

std::vector<std::optional<CachedAttribute>> ResultCache::LookUpAttributes(
    std::span<const std::optional<FileIdentity>> files) {
    std::vector<std::optional<CachedAttribute>> found(files.size());
    if (!Usable()) return found;
    if (!Execute("BEGIN")) return std::vector<std::optional<CachedAttribute>>(files.size());
    if (!MatchFileRows(files, found, nullptr)) {
        return std::vector<std::optional<CachedAttribute>>(files.size());
    }
    if (!Execute("COMMIT")) return std::vector<std::optional<CachedAttribute>>(files.size());
    return found;
}

ResultCache::AttributesAndSummaries ResultCache::LookUpAttributesAndSummaries(
    std::span<const std::optional<FileIdentity>> files, std::uint64_t bitmapBytesLimit,
    bool fileByFile) {
    const auto none = [&] {
        return AttributesAndSummaries{std::vector<std::optional<CachedAttribute>>(files.size()),
                                      std::vector<bool>(files.size())};
    };
    AttributesAndSummaries found = none();
    if (!Usable() || !Execute("BEGIN")) return found;
    std::vector<std::pair<std::int64_t, std::size_t>> ids;
    const bool matched = fileByFile ? FindEachFileRow(files, found.attributes, &ids)
                                    : MatchFileRows(files, found.attributes, &ids);
    if (!matched ||
        !StepPixelSummaries(
            std::move(ids), bitmapBytesLimit, false,
            [&](std::size_t index, std::string_view) { found.summarized[index] = true; }) ||
        !Execute("COMMIT")) {
        return none();
    }
    return found;
}

bool ResultCache::FindEachFileRow(std::span<const std::optional<FileIdentity>> files,
                                  std::vector<std::optional<CachedAttribute>>& found,
                                  std::vector<std::pair<std::int64_t, std::size_t>>* ids) {
    olderRowsStay_ = true;
    Statement row(db_,
                  "SELECT id, used_day, width, height, signature, drop_cause FROM file WHERE "
                  "path = ? AND device = ? AND inode = ? AND size = ? AND modified_ns = ? AND "
                  "changed_ns = ?");
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!files[i]) continue;
        row.Reset();
        if (!row.Bind(1, *files[i]).Step()) {
            if (row.Ok()) continue;
            TurnOff("", row.Code());
            return false;
        }
        const std::int64_t id = row.Integer(0);
        if (ids != nullptr) ids->emplace_back(id, i);
        if (!row.IsNull(2)) {
            found[i] =
                CachedAttribute{static_cast<int>(row.Integer(2)), static_cast<int>(row.Integer(3)),
                                static_cast<int>(row.Integer(4)), static_cast<int>(row.Integer(5))};
        }
        if (row.Integer(1) < Today()) pendingUses_.push_back(id);
        fileIds_.insert_or_assign(*files[i], id);
        usedDay_.insert_or_assign(id, row.Integer(1));
    }
    return true;
}

bool ResultCache::MatchFileRows(std::span<const std::optional<FileIdentity>> files,
                                std::vector<std::optional<CachedAttribute>>& found,
                                std::vector<std::pair<std::int64_t, std::size_t>>* ids) {
    // The listed files by folder, each folder's by name: a folder's rows are
    // matched among its own few entries, which stay in the processor's cache
    // where one table of a library's paths would not.
    struct Listed {
        std::string_view name;
        std::size_t index = 0;
    };
    std::unordered_map<std::string_view, std::vector<Listed>> byFolder;
    std::size_t listedCount = 0;
    {
        std::string_view lastFolder;
        std::vector<Listed>* last = nullptr;
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (!files[i]) continue;
            const std::string_view path = files[i]->path;
            const std::string_view folder = FolderOf(path);
            // A scan lists a folder's files one after another.
            if (last == nullptr || folder != lastFolder) {
                last = &byFolder[folder];
                lastFolder = folder;
            }
            last->push_back(Listed{path.substr(folder.size()), i});
            ++listedCount;
        }
    }
    for (auto& [folder, listed] : byFolder) {
        std::sort(listed.begin(), listed.end(), [](const Listed& x, const Listed& y) {
            return x.name != y.name ? x.name < y.name : x.index < y.index;
        });
    }
    fileIds_.reserve(fileIds_.size() + listedCount);
    usedDay_.reserve(usedDay_.size() + listedCount);
    if (ids != nullptr) ids->reserve(listedCount);
    Statement rows(
        db_,
        "SELECT id, path, device, inode, size, modified_ns, changed_ns, used_day, width, "
        "height, signature, drop_cause FROM file WHERE folder = ?");
    const auto sameFile = [&rows](const FileIdentity& file) {
        return file.device == static_cast<std::uint64_t>(rows.Integer(2)) &&
               file.inode == static_cast<std::uint64_t>(rows.Integer(3)) &&
               file.size == rows.Integer(4) && file.modifiedNs == rows.Integer(5) &&
               file.changedNs == rows.Integer(6);
    };
    const int code = StepFolderRows(byFolder, rows, [&](const auto& folderListed) {
        const auto& [folder, listed] = folderListed;
        const std::int64_t id = rows.Integer(0);
        const std::string_view path = rows.View(1);
        const auto [first, end] =
            path.starts_with(folder)
                ? std::equal_range(listed.begin(), listed.end(),
                                   Listed{path.substr(folder.size()), 0},
                                   [](const Listed& x, const Listed& y) { return x.name < y.name; })
                : std::pair(listed.end(), listed.end());
        // A row is alive when a listed entry, or the disk for a path not
        // listed, shows the very same file.
        const FileIdentity* alive = nullptr;
        std::optional<FileIdentity> onDisk;
        if (first == end) {
            onDisk = IdentityOf(std::string(path));
            if (onDisk && sameFile(*onDisk)) alive = &*onDisk;
        } else {
            for (auto at = first; at != end; ++at) {
                const std::size_t i = at->index;
                if (!sameFile(*files[i])) continue;
                alive = &*files[i];
                if (ids != nullptr) ids->emplace_back(id, i);
                if (!rows.IsNull(8)) {
                    found[i] = CachedAttribute{
                        static_cast<int>(rows.Integer(8)), static_cast<int>(rows.Integer(9)),
                        static_cast<int>(rows.Integer(10)), static_cast<int>(rows.Integer(11))};
                }
            }
            if (alive != nullptr && rows.Integer(7) < Today()) pendingUses_.push_back(id);
        }
        if (alive != nullptr) {
            fileIds_.insert_or_assign(*alive, id);
            usedDay_.insert_or_assign(id, rows.Integer(7));
        } else {
            pendingRemovals_.push_back(id);
        }
    });
    if (code != SQLITE_OK) {
        TurnOff("", code);
        return false;
    }
    return true;
}

void ResultCache::StoreAttribute(const FileIdentity& file, const CachedAttribute& attribute) {
    if (!Usable()) return;
    pendingAttributes_.emplace_back(file, attribute);
    WriteIfDue();
}

std::vector<std::optional<StoredScaledKey>> ResultCache::LookUpScaledKeys(
    std::span<const std::optional<FileIdentity>> files) {
    std::vector<std::optional<StoredScaledKey>> found(files.size());
    if (!Usable()) return found;
    std::unordered_map<std::string_view, std::vector<std::size_t>> listed;
    std::unordered_set<std::string_view> folders;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!files[i]) continue;
        listed[files[i]->path].push_back(i);
        folders.insert(FolderOf(files[i]->path));
    }
    if (!Execute("BEGIN")) return std::vector<std::optional<StoredScaledKey>>(files.size());
    Statement rows(db_,
                   "SELECT f.path, f.device, f.inode, f.size, f.modified_ns, f.changed_ns, k.key "
                   "FROM file f JOIN scaled_key k ON k.file = f.id WHERE f.folder = ?");
    const int code = StepFolderRows(folders, rows, [&](std::string_view) {
        FileIdentity row;
        row.path = rows.Bytes(0);
        const auto at = listed.find(row.path);
        // A key of another length is no key of this version's.
        const std::string_view key = rows.View(6);
        if (at == listed.end() || key.size() != StoredScaledKey().size()) return;
        row.device = static_cast<std::uint64_t>(rows.Integer(1));
        row.inode = static_cast<std::uint64_t>(rows.Integer(2));
        row.size = rows.Integer(3);
        row.modifiedNs = rows.Integer(4);
        row.changedNs = rows.Integer(5);
        for (const std::size_t i : at->second) {
            if (*files[i] != row) continue;
            StoredScaledKey& cells = found[i].emplace();
            std::copy(key.begin(), key.end(), cells.begin());
        }
    });
    if (code != SQLITE_OK) {
        TurnOff("", code);
        return std::vector<std::optional<StoredScaledKey>>(files.size());
    }
    if (!Execute("COMMIT")) return std::vector<std::optional<StoredScaledKey>>(files.size());
    return found;
}

void ResultCache::StoreScaledKey(const FileIdentity& file, const StoredScaledKey& key) {
    if (!Usable()) return;
    pendingScaledKeys_.emplace_back(file, key);
    WriteIfDue();
}

bool ResultCache::WritePendingScaledKeys(
    const std::function<std::optional<std::int64_t>(const FileIdentity&)>& fileId) {
    Statement write(db_, "INSERT OR REPLACE INTO scaled_key(file, key) VALUES(?, ?)");
    for (const auto& [file, key] : pendingScaledKeys_) {
        const std::optional<std::int64_t> id = fileId(file);
        if (!id) return false;
        const std::string_view bytes(reinterpret_cast<const char*>(key.data()), key.size());
        if (!write.Bind(1, *id).Bind(2, bytes).Run()) {
            TurnOff("", write.Code());
            return false;
        }
    }
    return true;
}

namespace {

// The listed files' row ids with their places in the list, by id, and where
// an id is among them: a table by id while the ids lie close together, as a
// library's do, else a binary search.
class ListedIds {
  public:
    explicit ListedIds(std::vector<std::pair<std::int64_t, std::size_t>> listed)
        : listed_(std::move(listed)) {
        if (!std::is_sorted(listed_.begin(), listed_.end())) {
            std::sort(listed_.begin(), listed_.end());
        }
        if (listed_.empty()) return;
        lowest_ = listed_.front().first;
        const auto span = static_cast<std::uint64_t>(listed_.back().first - lowest_);
        if (span > 4 * static_cast<std::uint64_t>(listed_.size()) + 4096) return;
        first_.assign(span + 2, kNone);
        for (std::size_t n = listed_.size(); n-- > 0;) {
            first_[static_cast<std::size_t>(listed_[n].first - lowest_)] =
                static_cast<std::uint32_t>(n);
        }
    }

    const std::vector<std::pair<std::int64_t, std::size_t>>& All() const { return listed_; }
    // Whether the file at place `m` is also listed under another id: another
    // name of it, or an older identity of it.
    bool Shared(std::size_t m) const { return shared_[m] != 0; }
    template <typename FileOf>
    void MarkShared(FileOf fileOf) {
        std::vector<std::size_t> places(listed_.size());
        std::iota(places.begin(), places.end(), std::size_t{0});
        const auto key = [&](std::size_t m) {
            const FileId& file = fileOf(listed_[m].second);
            return std::pair{file.device, file.inode};
        };
        std::sort(places.begin(), places.end(),
                  [&](std::size_t x, std::size_t y) { return key(x) < key(y); });
        shared_.assign(listed_.size(), 0);
        for (std::size_t n = 1; n < places.size(); ++n) {
            if (key(places[n]) == key(places[n - 1]))
                shared_[places[n]] = shared_[places[n - 1]] = 1;
        }
    }

    // The first place of `id`, or All().size() when it is not listed.
    std::size_t Find(std::int64_t id) const {
        if (listed_.empty() || id < lowest_) return listed_.size();
        if (!first_.empty()) {
            const auto offset = static_cast<std::uint64_t>(id - lowest_);
            if (offset >= first_.size() || first_[offset] == kNone) return listed_.size();
            return first_[offset];
        }
        const auto at = std::lower_bound(listed_.begin(), listed_.end(),
                                         std::pair<std::int64_t, std::size_t>{id, 0});
        return at != listed_.end() && at->first == id
                   ? static_cast<std::size_t>(at - listed_.begin())
                   : listed_.size();
    }

  private:
    static constexpr std::uint32_t kNone = static_cast<std::uint32_t>(-1);
    std::vector<std::pair<std::int64_t, std::size_t>> listed_;
    std::int64_t lowest_ = 0;
    std::vector<std::uint32_t> first_;  // by id - lowest_
    std::vector<char> shared_;          // by place
};

}  // namespace

std::vector<KnownVerdict> ResultCache::LookUpVerdicts(
    std::span<const std::optional<FileIdentity>> files, const VerdictSettings& settings) {
    std::vector<KnownVerdict> known;
    ReadVerdicts(files, settings, [&known](std::span<const KnownVerdict> row) {
        known.insert(known.end(), row.begin(), row.end());
    });
    return known;
}

void ResultCache::ReadVerdicts(std::span<const std::optional<FileIdentity>> files,
                               const VerdictSettings& settings, const VerdictRow& row) {
    StepVerdicts(files, nullptr, settings, row);
}

void ResultCache::ReadVerdicts(std::span<const std::optional<FileIdentity>> files,
                               const FileRows& rows, const VerdictSettings& settings,
                               const VerdictRow& row) {
    StepVerdicts(files, &rows, settings, row);
}

std::optional<ResultCache::FileRows> ResultCache::FindFileRows(
    std::span<const std::optional<FileIdentity>> files) {
    if (!Usable() || !Execute("BEGIN")) return std::nullopt;
    FileRows rows;
    if (!ListedFileIds(files, &rows.ids) || !Execute("COMMIT")) return std::nullopt;
    // In the order each read takes them, so that no read sorts them again.
    std::sort(rows.ids.begin(), rows.ids.end());
    return rows;
}

std::int64_t ResultCache::KnownRowId(const FileIdentity& file) const {
    const auto at = fileIds_.find(file);
    return at != fileIds_.end() ? at->second : 0;
}

void ResultCache::StepVerdicts(std::span<const std::optional<FileIdentity>> files,
                               const FileRows* known, const VerdictSettings& settings,
                               const VerdictRow& row) {
    if (!Usable() || !Execute("BEGIN")) return;
    const auto fail = [&](const Statement& statement) { TurnOff("", statement.Code()); };
    std::int64_t comparisonId = 0;
    {
        Statement comparison(db_,
                             "SELECT id, used_day FROM comparison WHERE same_color = ? AND "
                             "diff_color_vol = ? AND picture_limit = ? AND bitmap_limit = ?");
        comparison.Bind(1, settings.sameColor)
            .Bind(2, settings.diffColorVol)
            .Bind(3, settings.pictureBytesLimit)
            .Bind(4, settings.bitmapBytesLimit);
        if (!comparison.Step()) {
            if (!comparison.Ok()) return fail(comparison);
            Execute("COMMIT");
            return;
        }
        comparisonId = comparison.Integer(0);
        if (comparison.Integer(1) < Today()) pendingSettingsUses_.push_back(comparisonId);
    }

    std::vector<std::pair<std::int64_t, std::size_t>> ids;
    if (known != nullptr) {
        ids = known->ids;
    } else if (!ListedFileIds(files, &ids)) {
        return;
    }
    ListedIds listed(std::move(ids));
    listed.MarkShared([&](std::size_t i) -> const velmora::FileId& { return *files[i]; });
    const auto& all = listed.All();
    if (all.empty()) {
        Execute("COMMIT");
        return;
    }
    // One pass over the runs of the listed ids, in id order; each run's Bs
    // are found in the listed ids as they come.
    Statement runs(db_,
                   "SELECT a, pairs FROM verdict_run WHERE a >= ? AND a <= ? AND comparison = ? "
                   "ORDER BY a");
    runs.Bind(1, all.front().first).Bind(2, all.back().first).Bind(3, comparisonId);
    PairWords words;
    std::vector<KnownVerdict> found;
    std::size_t at = 0;
    while (runs.Step()) {
        const std::int64_t a = runs.Integer(0);
        while (at < all.size() && all[at].first < a) ++at;
        if (at == all.size()) break;
        if (all[at].first != a || !DecodePairs(runs.View(1), words)) continue;
        for (; at < all.size() && all[at].first == a; ++at) {
            const std::size_t i = all[at].second;
            const bool shared = listed.Shared(at);
            found.clear();
            for (const std::uint64_t word : words) {
                const bool match = (word & 1) != 0;
                for (std::size_t m = listed.Find(PairB(word));
                     m < all.size() && all[m].first == PairB(word); ++m) {
                    const std::size_t j = all[m].second;
                    if (i < j && !(shared && listed.Shared(m) && files[i]->SameFileAs(*files[j]))) {
                        found.push_back({i, j, match});
                    }
                }
            }
            if (!found.empty()) row(found);
        }
    }
    if (!runs.Ok()) return fail(runs);
    Execute("COMMIT");
}

bool ResultCache::ListedFileIds(std::span<const std::optional<FileIdentity>> files,
                                std::vector<std::pair<std::int64_t, std::size_t>>* ids) {
    Statement fileRow(db_,
                      "SELECT id, used_day FROM file WHERE path = ? AND device = ? AND inode = ? "
                      "AND size = ? AND modified_ns = ? AND changed_ns = ?");
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!files[i]) continue;
        auto id = fileIds_.find(*files[i]);
        if (id == fileIds_.end()) {
            fileRow.Bind(1, *files[i]);
            if (!fileRow.Step()) {
                if (!fileRow.Ok()) {
                    TurnOff("", fileRow.Code());
                    return false;
                }
                fileRow.Reset();
                continue;
            }
            id = fileIds_.emplace(*files[i], fileRow.Integer(0)).first;
            usedDay_[id->second] = fileRow.Integer(1);
            fileRow.Reset();
        }
        ids->emplace_back(id->second, i);
        std::int64_t& used = usedDay_[id->second];
        if (used < Today()) {
            used = Today();
            pendingUses_.push_back(id->second);
        }
    }
    return true;
}

std::vector<std::optional<std::string>> ResultCache::LookUpPixelSummaries(
    std::span<const std::optional<FileIdentity>> files, std::uint64_t bitmapBytesLimit,
    bool withBytes) {
    std::vector<std::optional<std::string>> found(files.size());
    const bool read = ReadPixelSummaries(
        files, bitmapBytesLimit, withBytes,
        [&](std::size_t index, std::string_view bytes) { found[index] = std::string(bytes); });
    if (!read) return std::vector<std::optional<std::string>>(files.size());
    return found;
}

bool ResultCache::ReadPixelSummaries(std::span<const std::optional<FileIdentity>> files,
                                     std::uint64_t bitmapBytesLimit, bool withBytes,
                                     const SummaryRow& row) {
    if (!Usable() || !Execute("BEGIN")) return false;
    std::vector<std::pair<std::int64_t, std::size_t>> ids;
    if (!ListedFileIds(files, &ids) ||
        !StepPixelSummaries(std::move(ids), bitmapBytesLimit, withBytes, row)) {
        return false;
    }
    return Execute("COMMIT");
}

bool ResultCache::ReadPixelSummaries(const FileRows& rows, std::uint64_t bitmapBytesLimit,
                                     bool withBytes, const SummaryRow& row) {
    if (!Usable() || !Execute("BEGIN")) return false;
    return StepPixelSummaries(rows.ids, bitmapBytesLimit, withBytes, row) && Execute("COMMIT");
}

bool ResultCache::StepPixelSummaries(std::vector<std::pair<std::int64_t, std::size_t>> ids,
                                     std::uint64_t bitmapBytesLimit, bool withBytes,
                                     const SummaryRow& row) {
    if (!std::is_sorted(ids.begin(), ids.end())) std::sort(ids.begin(), ids.end());
    const int code = StepSummaries(db_, ids, bitmapBytesLimit, withBytes, row);
    if (code == SQLITE_OK) return true;
    TurnOff("", code);
    return false;
}

bool ResultCache::ReadPixelSummariesOnThreads(const FileRows& rows, std::uint64_t bitmapBytesLimit,
                                              unsigned threads, const SummaryRow& row) {
    // Below this many rows a reader's connection costs more than it saves:
    // fewer for rows spread over many, each found by its key, than for a
    // range read in one pass.
    const auto [lowest, highest] = std::minmax_element(rows.ids.begin(), rows.ids.end());
    const bool spread =
        !rows.ids.empty() &&
        rows.ids.size() * 16 < static_cast<std::uint64_t>(highest->first - lowest->first);
    const std::size_t rowsPerReader = spread ? 512 : 16384;
    const std::size_t readers = std::min<std::size_t>(threads, rows.ids.size() / rowsPerReader);
    if (readers < 2 || !Usable()) return ReadPixelSummaries(rows, bitmapBytesLimit, true, row);
    // The ids in `readers` ranges of their values, of about equal counts
    // when sorted already, and each range sorted by its own reader.
    using Ids = std::span<const std::pair<std::int64_t, std::size_t>>;
    std::vector<std::pair<std::int64_t, std::size_t>> arranged;
    std::vector<std::size_t> starts(readers + 1, rows.ids.size());
    const bool sorted = std::is_sorted(rows.ids.begin(), rows.ids.end());
    if (sorted) {
        for (std::size_t reader = 0; reader < readers; ++reader) {
            starts[reader] = rows.ids.size() * reader / readers;
        }
    } else {
        const std::uint64_t width =
            static_cast<std::uint64_t>(highest->first - lowest->first) / readers + 1;
        const auto rangeOf = [&, low = lowest->first](std::int64_t id) {
            return static_cast<std::size_t>(static_cast<std::uint64_t>(id - low) / width);
        };
        std::vector<std::size_t> counts(readers, 0);
        for (const auto& id : rows.ids) ++counts[rangeOf(id.first)];
        starts[0] = 0;
        for (std::size_t reader = 0; reader < readers; ++reader) {
            starts[reader + 1] = starts[reader] + counts[reader];
        }
        arranged.resize(rows.ids.size());
        std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
        for (const auto& id : rows.ids) arranged[next[rangeOf(id.first)]++] = id;
    }
    // Each reader reads its range on a read-only connection of its own,
    // which sees what this connection committed.
    std::mutex failedMutex;
    std::vector<Ids> failed;
    const auto read = [&](std::size_t reader) {
        const std::size_t begin = starts[reader];
        const std::size_t count = starts[reader + 1] - begin;
        if (count == 0) return;
        Ids ids;
        if (sorted) {
            ids = Ids(rows.ids).subspan(begin, count);
        } else {
            std::sort(arranged.begin() + begin, arranged.begin() + begin + count);
            ids = Ids(arranged).subspan(begin, count);
        }
        if (ReadSummariesAlone(path_, busyTimeoutMs_, ids, bitmapBytesLimit, row) != SQLITE_OK) {
            const std::lock_guard<std::mutex> lock(failedMutex);
            failed.push_back(ids);
        }
    };
    std::vector<std::thread> started;
    for (std::size_t reader = 1; reader < readers; ++reader) {
        try {
            started.emplace_back(read, reader);
        } catch (const std::system_error&) {
            read(reader);
        }
    }
    read(0);
    for (std::thread& thread : started) thread.join();
    // A reader that failed has its range read again here, where a failure of
    // the store turns it off.
    for (const auto ids : failed) {
        if (!Execute("BEGIN") ||
            !StepPixelSummaries({ids.begin(), ids.end()}, bitmapBytesLimit, true, row) ||
            !Execute("COMMIT")) {
            return false;
        }
    }
    return true;
}

void ResultCache::StorePixelSummary(const FileIdentity& file, std::uint64_t bitmapBytesLimit,
                                    std::string summary) {
    if (!Usable()) return;
    pendingSummaries_.push_back(PendingSummary{file, bitmapBytesLimit, std::move(summary)});
    WriteIfDue();
}

void ResultCache::StoreVerdict(const FileIdentity& a, const FileIdentity& b,
                               const VerdictSettings& settings, bool match) {
    const std::optional<FileIdentity> files[] = {a, b};
    const KnownVerdict verdict{0, 1, match};
    StoreVerdicts(files, settings, std::span<const KnownVerdict>(&verdict, 1));
}

void ResultCache::StoreVerdicts(std::span<const std::optional<FileIdentity>> files,
                                const VerdictSettings& settings,
                                std::span<const KnownVerdict> verdicts) {
    if (!Usable()) return;
    std::size_t settingsSlot = 0;
    while (settingsSlot < verdictSettings_.size() && verdictSettings_[settingsSlot] != settings) {
        ++settingsSlot;
    }
    if (settingsSlot == verdictSettings_.size()) verdictSettings_.push_back(settings);
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<std::size_t> slots(files.size(), kNone);  // index in `files` to verdictFiles_
    const auto slotOf = [&](std::size_t index) {
        if (slots[index] == kNone) {
            const auto [known, isNew] =
                verdictFileSlots_.try_emplace(*files[index], verdictFiles_.size());
            if (isNew) verdictFiles_.push_back(*files[index]);
            slots[index] = known->second;
        }
        return slots[index];
    };
    for (const KnownVerdict& verdict : verdicts) {
        if (!files[verdict.first] || !files[verdict.second] ||
            files[verdict.first]->SameFileAs(*files[verdict.second])) {
            continue;
        }
        pendingVerdicts_.push_back(PendingVerdict{slotOf(verdict.first), slotOf(verdict.second),
                                                  settingsSlot, verdict.match});
    }
    WriteIfDue();
}

std::optional<std::int64_t> ResultCache::FileId(const FileIdentity& file) {
    if (const auto known = fileIds_.find(file); known != fileIds_.end()) return known->second;
    Statement row(db_,
                  "SELECT id, used_day FROM file WHERE path = ? AND device = ? AND inode = ? AND "
                  "size = ? AND modified_ns = ? AND changed_ns = ?");
    row.Bind(1, file);
    if (!row.Step()) {
        if (!row.Ok()) TurnOff("", row.Code());
        return std::nullopt;
    }
    const std::int64_t id = row.Integer(0);
    usedDay_[id] = row.Integer(1);
    return fileIds_[file] = id;
}

void ResultCache::AddPendingExclusion(const FileIdentity& a, const FileIdentity& b, bool excluded) {
    if (!Usable() || a.SameFileAs(b)) return;
    pendingExclusions_.push_back({a, b, excluded});
    WriteIfDue();
}

void ResultCache::RememberExcludedPair(const FileIdentity& a, const FileIdentity& b) {
    AddPendingExclusion(a, b, true);
}

void ResultCache::ForgetExcludedPair(const FileIdentity& a, const FileIdentity& b) {
    AddPendingExclusion(a, b, false);
}

std::vector<bool> ResultCache::LookUpExcludedPairs(
    std::span<const std::pair<FileIdentity, FileIdentity>> pairs) {
    std::vector<bool> found(pairs.size(), false);
    if (!Usable() || !WritePending() || !Execute("BEGIN")) return found;
    const auto fail = [&](const Statement& statement) {
        TurnOff("", statement.Code());
        return std::vector<bool>(pairs.size(), false);
    };
    {
        // Most stores hold none: then no file is looked up.
        Statement any(db_, "SELECT EXISTS(SELECT 1 FROM excluded_pair)");
        if (!any.Step()) return fail(any);
        if (any.Integer(0) == 0) {
            Execute("COMMIT");
            return found;
        }
    }
    Statement pair(db_, "SELECT 1 FROM excluded_pair WHERE a = ? AND b = ?");
    for (std::size_t n = 0; n < pairs.size(); ++n) {
        const auto& [first, second] = pairs[n];
        if (first.SameFileAs(second)) continue;
        const std::optional<std::int64_t> a = FileId(first);
        const std::optional<std::int64_t> b = a ? FileId(second) : std::nullopt;
        if (!Usable()) return std::vector<bool>(pairs.size(), false);
        if (!a || !b) continue;
        pair.Bind(1, std::min(*a, *b)).Bind(2, std::max(*a, *b));
        found[n] = pair.Step();
        if (!pair.Ok()) return fail(pair);
        pair.Reset();
        if (!found[n]) continue;
        // A remembered pair keeps its files' rows alive.
        for (const std::int64_t id : {*a, *b}) {
            std::int64_t& used = usedDay_[id];
            if (used < Today()) {
                used = Today();
                pendingUses_.push_back(id);
            }
        }
    }
    Execute("COMMIT");
    return found;
}

void ResultCache::KeepInUse(std::span<const std::optional<FileIdentity>> files,
                            const VerdictSettings& settings) {
    if (!Usable() || !Execute("BEGIN")) return;
    const auto fail = [&](const Statement& statement) { TurnOff("", statement.Code()); };
    Statement comparison(db_,
                         "SELECT id, used_day FROM comparison WHERE same_color = ? AND "
                         "diff_color_vol = ? AND picture_limit = ? AND bitmap_limit = ?");
    comparison.Bind(1, settings.sameColor)
        .Bind(2, settings.diffColorVol)
        .Bind(3, settings.pictureBytesLimit)
        .Bind(4, settings.bitmapBytesLimit);
    if (comparison.Step()) {
        if (comparison.Integer(1) < Today()) pendingSettingsUses_.push_back(comparison.Integer(0));
    } else if (!comparison.Ok()) {
        return fail(comparison);
    }
    Statement fileRow(db_,
                      "SELECT id, used_day FROM file WHERE path = ? AND device = ? AND inode = ? "
                      "AND size = ? AND modified_ns = ? AND changed_ns = ?");
    for (const std::optional<FileIdentity>& file : files) {
        if (!file) continue;
        auto id = fileIds_.find(*file);
        if (id == fileIds_.end()) {
            fileRow.Bind(1, *file);
            if (!fileRow.Step()) {
                if (!fileRow.Ok()) return fail(fileRow);
                fileRow.Reset();
                continue;
            }
            id = fileIds_.emplace(*file, fileRow.Integer(0)).first;
            usedDay_[id->second] = fileRow.Integer(1);
            fileRow.Reset();
        }
        std::int64_t& used = usedDay_[id->second];
        if (used < Today()) {
            used = Today();
            pendingUses_.push_back(id->second);
        }
    }
    Execute("COMMIT");
}

std::optional<std::string> ResultCache::LookUpOutcome(std::string_view input) {
    if (!Usable()) return std::nullopt;
    Statement stored(db_, "SELECT used_day, outcome FROM run_outcome WHERE input = ?");
    if (!stored.Bind(1, input).Step()) {
        if (!stored.Ok()) TurnOff("", stored.Code());
        return std::nullopt;
    }
    std::string outcome = stored.Bytes(1);
    if (stored.Integer(0) < Today()) {
        stored.Reset();
        Statement use(db_, "UPDATE run_outcome SET used_day = ? WHERE input = ?");
        if (!use.Bind(1, Today()).Bind(2, input).Run()) {
            TurnOff("", use.Code());
            return std::nullopt;
        }
    }
    return outcome;
}

std::optional<std::string> ResultCache::ReadOutcomeAlone(const std::string& path,
                                                         std::string_view input,
                                                         int busyTimeoutMs) {
    if (path.empty() || LookAtStoreFile(path) != StoreFile::kDatabase) return std::nullopt;
    sqlite3* db = nullptr;
    std::optional<std::string> outcome;
    if (OpenReader(path, busyTimeoutMs, &db) == SQLITE_OK) {
        Statement application(db, "PRAGMA application_id");
        Statement version(db, "PRAGMA user_version");
        Statement stored(db, "SELECT outcome FROM run_outcome WHERE input = ?");
        if (application.Step() && application.Integer(0) == kApplicationId && version.Step() &&
            version.Integer(0) == kSchemaVersion && stored.Bind(1, input).Step()) {
            outcome = stored.Bytes(0);
        }
    }
    sqlite3_close_v2(db);
    return outcome;
}

void ResultCache::StoreOutcome(std::string_view input, std::string_view outcome) {
    const StoredOutcome one{input, outcome};
    StoreOutcomes(std::span<const StoredOutcome>(&one, 1));
}

void ResultCache::StoreOutcomes(std::span<const StoredOutcome> outcomes) {
    if (!Usable() || !Execute("BEGIN IMMEDIATE")) return;
    Statement write(db_,
                    "INSERT OR REPLACE INTO run_outcome(input, used_day, outcome) VALUES(?, ?, ?)");
    Statement trim(db_,
                   "DELETE FROM run_outcome WHERE rowid NOT IN (SELECT rowid FROM run_outcome "
                   "ORDER BY used_day DESC, rowid DESC LIMIT ?)");
    for (const auto& [input, outcome] : outcomes) {
        if (!write.Bind(1, input).Bind(2, Today()).Bind(3, outcome).Run()) {
            TurnOff("", write.Code());
            return;
        }
    }
    if (!trim.Bind(1, std::int64_t{kKeptOutcomes}).Run()) {
        TurnOff("", trim.Code());
        return;
    }
    Execute("COMMIT");
}

void ResultCache::WriteIfDue() {
    if (pendingAttributes_.size() + pendingScaledKeys_.size() + pendingSummaries_.size() +
            pendingVerdicts_.size() + pendingExclusions_.size() >=
        batchRows_) {
        WritePending();
    }
}

void ResultCache::Flush() {
    if (Usable()) WritePending();
}

bool ResultCache::WritePending() {
    if (pendingAttributes_.empty() && pendingScaledKeys_.empty() && pendingSummaries_.empty() &&
        pendingVerdicts_.empty() && pendingExclusions_.empty() && pendingRemovals_.empty() &&
        pendingUses_.empty() && pendingSettingsUses_.empty()) {
        return true;
    }
    if (!Execute("BEGIN IMMEDIATE")) return false;
    const auto fail = [this](const Statement& statement) {
        TurnOff("", statement.Code());
        return false;
    };
    Statement remove(db_, "DELETE FROM file WHERE id = ?");
    Statement removeVerdicts(db_, "DELETE FROM verdict_run WHERE a = ?");
    Statement removeExclusions(db_, "DELETE FROM excluded_pair WHERE a = ?1 OR b = ?1");
    Statement removeKey(db_, "DELETE FROM scaled_key WHERE file = ?");
    Statement removeSummary(db_, "DELETE FROM pixel_summary WHERE file = ?");
    // A file's verdicts as A, its exclusions, its key and its summary go with
    // it; its verdicts as B match nothing from now on.
    const auto removeFile = [&](std::int64_t id) {
        usedDay_.erase(id);
        return remove.Bind(1, id).Run() && removeVerdicts.Bind(1, id).Run() &&
               removeExclusions.Bind(1, id).Run() && removeKey.Bind(1, id).Run() &&
               removeSummary.Bind(1, id).Run();
    };
    const auto removeFailed = [&]() {
        return fail(!remove.Ok()             ? remove
                    : !removeVerdicts.Ok()   ? removeVerdicts
                    : !removeExclusions.Ok() ? removeExclusions
                    : !removeKey.Ok()        ? removeKey
                                             : removeSummary);
    };
    for (const std::int64_t id : pendingRemovals_) {
        if (!removeFile(id)) return removeFailed();
    }
    if (!pendingRemovals_.empty()) {
        const std::unordered_set<std::int64_t> removed(pendingRemovals_.begin(),
                                                       pendingRemovals_.end());
        std::erase_if(fileIds_, [&](const auto& known) { return removed.contains(known.second); });
    }
    Statement use(db_, "UPDATE file SET used_day = ? WHERE id = ?");
    for (const std::int64_t id : pendingUses_) {
        if (!use.Bind(1, Today()).Bind(2, id).Run()) return fail(use);
    }
    Statement useSettings(db_, "UPDATE comparison SET used_day = ? WHERE id = ?");
    for (const std::int64_t id : pendingSettingsUses_) {
        if (!useSettings.Bind(1, Today()).Bind(2, id).Run()) return fail(useSettings);
    }

    Statement select(db_,
                     "SELECT id FROM file WHERE path = ? AND device = ? AND inode = ? AND size = ? "
                     "AND modified_ns = ? AND changed_ns = ?");
    Statement atPath(db_, "SELECT id FROM file WHERE path = ?");
    Statement insert(db_,
                     "INSERT INTO file(path, device, inode, size, modified_ns, changed_ns, folder, "
                     "used_day) VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
    Statement insertNew(db_,
                        "INSERT INTO file(path, device, inode, size, modified_ns, changed_ns, "
                        "folder, used_day) VALUES(?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING");
    // The row of `file`; a new one replaces the rows of older files at its path.
    const auto fileId = [&](const FileIdentity& file) -> std::optional<std::int64_t> {
        if (const auto known = fileIds_.find(file); known != fileIds_.end()) return known->second;
        if (olderRowsStay_) {
            // A file looked up by itself and not known is mostly new to the
            // store: its row is added at once, and looked for only when
            // another connection added it meanwhile.
            if (!insertNew.Bind(1, file).Bind(7, FolderOf(file.path)).Bind(8, Today()).Run()) {
                return std::nullopt;
            }
            if (sqlite3_changes(db_) > 0) {
                const std::int64_t id = sqlite3_last_insert_rowid(db_);
                usedDay_[id] = Today();
                return fileIds_[file] = id;
            }
        }
        select.Bind(1, file);
        if (select.Step()) {
            const std::int64_t id = select.Integer(0);
            select.Reset();
            return fileIds_[file] = id;
        }
        if (!select.Ok()) return std::nullopt;
        select.Reset();
        std::vector<std::int64_t> older;
        if (!olderRowsStay_) {
            atPath.Bind(1, std::string_view(file.path));
            while (atPath.Step()) older.push_back(atPath.Integer(0));
            if (!atPath.Ok()) return std::nullopt;
            atPath.Reset();
        }
        for (const std::int64_t id : older) {
            if (!removeFile(id)) return std::nullopt;
            std::erase_if(fileIds_, [id](const auto& known) { return known.second == id; });
        }
        if (!insert.Bind(1, file).Bind(7, FolderOf(file.path)).Bind(8, Today()).Run()) {
            return std::nullopt;
        }
        const std::int64_t id = sqlite3_last_insert_rowid(db_);
        usedDay_[id] = Today();
        return fileIds_[file] = id;
    };
    const auto failed = [&]() {
        for (const Statement* statement :
             {&select, &atPath, &insert, &insertNew, &remove, &removeVerdicts, &removeExclusions,
              &removeKey, &removeSummary}) {
            if (!statement->Ok()) return fail(*statement);
        }
        TurnOff("", sqlite3_extended_errcode(db_));
        return false;
    };

    Statement attribute(db_,
                        "UPDATE file SET width = ?, height = ?, signature = ?, drop_cause = ? "
                        "WHERE id = ?");
    for (const auto& [file, value] : pendingAttributes_) {
        const std::optional<std::int64_t> id = fileId(file);
        if (!id) return failed();
        if (!attribute.Bind(1, std::int64_t{value.width})
                 .Bind(2, std::int64_t{value.height})
                 .Bind(3, std::int64_t{value.signature})
                 .Bind(4, std::int64_t{value.dropCause})
                 .Bind(5, *id)
                 .Run()) {
            return fail(attribute);
        }
    }
    Statement summary(db_,
                      "INSERT OR REPLACE INTO pixel_summary(file, bitmap_limit, means) "
                      "VALUES(?, ?, ?)");
    for (const PendingSummary& pending : pendingSummaries_) {
        const std::optional<std::int64_t> id = fileId(pending.file);
        if (!id) return failed();
        if (!summary.Bind(1, *id)
                 .Bind(2, pending.bitmapBytesLimit)
                 .Bind(3, std::string_view(pending.bytes))
                 .Run()) {
            return fail(summary);
        }
    }

    if (!WritePendingScaledKeys(fileId)) {
        if (Usable()) failed();
        return false;
    }

    Statement findSettings(db_,
                           "SELECT id FROM comparison WHERE same_color = ? AND diff_color_vol = ? "
                           "AND picture_limit = ? AND bitmap_limit = ?");
    Statement addSettings(db_,
                          "INSERT INTO comparison(same_color, diff_color_vol, picture_limit, "
                          "bitmap_limit, used_day) VALUES(?, ?, ?, ?, ?)");
    std::vector<std::int64_t> settingsIds;
    for (const VerdictSettings& settings : verdictSettings_) {
        findSettings.Bind(1, settings.sameColor)
            .Bind(2, settings.diffColorVol)
            .Bind(3, settings.pictureBytesLimit)
            .Bind(4, settings.bitmapBytesLimit);
        if (findSettings.Step()) {
            settingsIds.push_back(findSettings.Integer(0));
        } else if (!findSettings.Ok()) {
            return fail(findSettings);
        } else if (addSettings.Bind(1, settings.sameColor)
                       .Bind(2, settings.diffColorVol)
                       .Bind(3, settings.pictureBytesLimit)
                       .Bind(4, settings.bitmapBytesLimit)
                       .Bind(5, Today())
                       .Run()) {
            settingsIds.push_back(sqlite3_last_insert_rowid(db_));
        } else {
            return fail(addSettings);
        }
        findSettings.Reset();
    }
    std::vector<std::int64_t> fileIds;
    fileIds.reserve(verdictFiles_.size());
    for (const FileIdentity& file : verdictFiles_) {
        const std::optional<std::int64_t> id = fileId(file);
        if (!id) return failed();
        fileIds.push_back(*id);
    }
    // New verdicts join those stored for the same A and settings; a later
    // verdict of a pair replaces an earlier one.
    std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::size_t>> order;
    order.reserve(pendingVerdicts_.size());
    for (std::size_t n = 0; n < pendingVerdicts_.size(); ++n) {
        const PendingVerdict& pending = pendingVerdicts_[n];
        order.emplace_back(fileIds[pending.a], settingsIds[pending.settings], fileIds[pending.b],
                           n);
    }
    std::sort(order.begin(), order.end());
    Statement stored(db_, "SELECT pairs FROM verdict_run WHERE a = ? AND comparison = ?");
    Statement write(db_,
                    "INSERT OR REPLACE INTO verdict_run(a, comparison, pairs) VALUES(?, ?, ?)");
    PairWords older;
    for (std::size_t first = 0; first < order.size();) {
        const auto [a, comparison, unusedB, unusedN] = order[first];
        PairWords words;
        std::size_t next = first;
        for (; next < order.size() && std::get<0>(order[next]) == a &&
               std::get<1>(order[next]) == comparison;
             ++next) {
            const std::int64_t b = std::get<2>(order[next]);
            const bool match = pendingVerdicts_[std::get<3>(order[next])].match;
            if (!words.empty() && PairB(words.back()) == b) words.pop_back();
            words.push_back(PairWord(b, match));
        }
        first = next;
        stored.Bind(1, a).Bind(2, comparison);
        if (stored.Step()) {
            DecodePairs(stored.View(0), older);
            words = MergePairs(words, older);
        }
        if (!stored.Ok()) return fail(stored);
        stored.Reset();
        if (!write.Bind(1, a).Bind(2, comparison).Bind(3, EncodePairs(words)).Run()) {
            return fail(write);
        }
    }
    // In the order given: a pair excluded and then restored is forgotten. A
    // pair is only forgotten through rows that exist.
    Statement exclude(db_, "INSERT OR IGNORE INTO excluded_pair(a, b) VALUES(?, ?)");
    Statement include(db_, "DELETE FROM excluded_pair WHERE a = ? AND b = ?");
    for (const PendingExclusion& pending : pendingExclusions_) {
        std::optional<std::int64_t> a;
        std::optional<std::int64_t> b;
        if (pending.excluded) {
            a = fileId(pending.a);
            if (a) b = fileId(pending.b);
            if (!a || !b) return failed();
        } else {
            a = FileId(pending.a);
            if (a) b = FileId(pending.b);
            if (!Usable()) return false;
            if (!a || !b) continue;
        }
        Statement& write = pending.excluded ? exclude : include;
        if (!write.Bind(1, std::min(*a, *b)).Bind(2, std::max(*a, *b)).Run()) return fail(write);
    }
    Prune();
    if (!Usable() || !Execute("COMMIT")) return false;
    ClearPending();
    return true;
}

void ResultCache::Prune() {
    Statement pruned(db_, "SELECT value FROM meta WHERE key = 'pruned_day'");
    if (pruned.Step() && pruned.Integer(0) == Today()) return;
    if (!pruned.Ok()) {
        TurnOff("", pruned.Code());
        return;
    }
    // Days past today come from a clock that was ahead: they are taken as
    // today, so that one such run neither stops the pruning nor keeps its
    // rows for as long as the clock was wrong.
    for (const char* sql : {"UPDATE file SET used_day = ?1 WHERE used_day > ?1",
                            "UPDATE comparison SET used_day = ?1 WHERE used_day > ?1",
                            "UPDATE run_outcome SET used_day = ?1 WHERE used_day > ?1"}) {
        Statement bound(db_, sql);
        if (!bound.Bind(1, Today()).Run()) {
            TurnOff("", bound.Code());
            return;
        }
    }
    for (auto& [id, day] : usedDay_) day = std::min(day, Today());
    const std::int64_t oldest = Today() - keepDays_;
    Statement files(db_, "DELETE FROM file WHERE used_day < ?");
    Statement settings(db_, "DELETE FROM comparison WHERE used_day < ?");
    Statement outcomes(db_, "DELETE FROM run_outcome WHERE used_day < ?");
    Statement mark(db_, "INSERT OR REPLACE INTO meta(key, value) VALUES('pruned_day', ?)");
    if (!files.Bind(1, oldest).Run()) {
        TurnOff("", files.Code());
        return;
    }
    if (sqlite3_changes(db_) > 0) {
        // Rows of this session may have gone; they are looked up again.
        fileIds_.clear();
        usedDay_.clear();
    }
    if (!settings.Bind(1, oldest).Run() || !outcomes.Bind(1, oldest).Run() ||
        !mark.Bind(1, Today()).Run()) {
        TurnOff("", sqlite3_extended_errcode(db_));
        return;
    }
    if (!Execute(
            "DELETE FROM verdict_run WHERE a NOT IN (SELECT id FROM file) OR comparison NOT IN "
            "(SELECT id FROM comparison)") ||
        !Execute("DELETE FROM excluded_pair WHERE a NOT IN (SELECT id FROM file) OR b NOT IN "
                 "(SELECT id FROM file)") ||
        !Execute("DELETE FROM scaled_key WHERE file NOT IN (SELECT id FROM file)") ||
        !Execute("DELETE FROM pixel_summary WHERE file NOT IN (SELECT id FROM file)")) {
        return;
    }
    // Entries of B files that have gone.
    std::unordered_set<std::int64_t> live;
    Statement ids(db_, "SELECT id FROM file");
    while (ids.Step()) live.insert(ids.Integer(0));
    Statement all(db_, "SELECT a, comparison, pairs FROM verdict_run");
    PairWords words;
    std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> rewrites;
    while (all.Step()) {
        DecodePairs(all.View(2), words);
        if (std::erase_if(words, [&](std::uint64_t word) { return !live.contains(PairB(word)); }) >
            0) {
            rewrites.emplace_back(all.Integer(0), all.Integer(1), EncodePairs(words));
        }
    }
    if (!ids.Ok() || !all.Ok()) {
        TurnOff("", ids.Ok() ? all.Code() : ids.Code());
        return;
    }
    Statement rewrite(db_, "UPDATE verdict_run SET pairs = ? WHERE a = ? AND comparison = ?");
    for (const auto& [a, comparison, bytes] : rewrites) {
        if (!rewrite.Bind(1, std::string_view(bytes)).Bind(2, a).Bind(3, comparison).Run()) {
            TurnOff("", rewrite.Code());
            return;
        }
    }
    Execute("DELETE FROM verdict_run WHERE length(pairs) = 0");
}

}  // namespace velmora
