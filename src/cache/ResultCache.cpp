#include "cache/ResultCache.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <functional>
#include <unordered_set>
#include <utility>

namespace velmora {
namespace {

// "VLMR": marks a database as this program's store.
constexpr std::int32_t kApplicationId = 0x564C4D52;

constexpr const char* kSchema = R"sql(
CREATE TABLE file(
  id INTEGER PRIMARY KEY,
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
  id INTEGER PRIMARY KEY,
  same_color INTEGER NOT NULL,
  diff_color_vol INTEGER NOT NULL,
  picture_limit INTEGER NOT NULL,
  bitmap_limit INTEGER NOT NULL,
  used_day INTEGER NOT NULL,
  UNIQUE(same_color, diff_color_vol, picture_limit, bitmap_limit));
CREATE TABLE verdict(
  a INTEGER NOT NULL REFERENCES file(id) ON DELETE CASCADE,
  comparison INTEGER NOT NULL REFERENCES comparison(id) ON DELETE CASCADE,
  b INTEGER NOT NULL REFERENCES file(id) ON DELETE CASCADE,
  match INTEGER NOT NULL,
  PRIMARY KEY(a, comparison, b)) WITHOUT ROWID;
CREATE INDEX verdict_b ON verdict(b);
CREATE TABLE meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL);
)sql";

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
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
        if (ok) code_ = SQLITE_OK;
        return ok;
    }
    void Reset() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
        if (Ok()) code_ = SQLITE_OK;
    }

    std::int64_t Integer(int column) const { return sqlite3_column_int64(statement_, column); }
    bool IsNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
    std::string Bytes(int column) const {
        const void* data = sqlite3_column_blob(statement_, column);
        const int size = sqlite3_column_bytes(statement_, column);
        return data == nullptr ? std::string() : std::string(static_cast<const char*>(data),
                                                             static_cast<std::size_t>(size));
    }

  private:
    sqlite3_stmt* statement_ = nullptr;
    int code_ = SQLITE_OK;
};

// Makes every missing folder of `path`'s folder part, for the user alone.
void MakeParentFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        ::mkdir(path.substr(0, slash).c_str(), 0700);
    }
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

}  // namespace

std::size_t ResultCache::IdentityHash::operator()(const FileIdentity& identity) const {
    std::size_t hash = std::hash<std::string>()(identity.path);
    for (const std::uint64_t part :
         {identity.device, identity.inode, static_cast<std::uint64_t>(identity.size),
          static_cast<std::uint64_t>(identity.modifiedNs),
          static_cast<std::uint64_t>(identity.changedNs)}) {
        hash ^= std::hash<std::uint64_t>()(part) + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
    }
    return hash;
}

ResultCache::ResultCache() = default;

ResultCache::ResultCache(std::string path) : ResultCache(std::move(path), Options()) {}

ResultCache::ResultCache(std::string path, const Options& options) : path_(std::move(path)) {
    keepDays_ = options.keepDays;
    batchRows_ = options.batchRows;
    today_ = options.today >= 0 ? options.today : static_cast<std::int64_t>(std::time(nullptr) / 86400);
    if (!path_.empty()) Open(options);
}

ResultCache::~ResultCache() {
    Flush();
    if (db_ != nullptr) sqlite3_close_v2(db_);
}

std::int64_t ResultCache::Today() const {
    return today_;
}

void ResultCache::Open(const Options& options) {
    if (options.createFolder) MakeParentFolders(path_);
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
    PrepareSchema();
}

bool ResultCache::Execute(const char* sql) {
    const int code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (code == SQLITE_OK) return true;
    TurnOff("", code);
    return false;
}

bool ResultCache::PrepareSchema() {
    // Reading the header is the first access: a file of random bytes fails here.
    const auto readSchema = [this](std::int64_t* tables, std::int64_t* application,
                                   std::int64_t* version) {
        Statement count(db_, "SELECT count(*) FROM sqlite_schema");
        Statement id(db_, "PRAGMA application_id");
        Statement schemaVersion(db_, "PRAGMA user_version");
        for (auto [statement, value] : {std::pair{&count, tables}, std::pair{&id, application},
                                        std::pair{&schemaVersion, version}}) {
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
    if (!readSchema(&tables, &application, &version)) return false;
    // Per connection: in WAL mode a commit waits for no disk flush; a power
    // cut may lose the last results, never the store.
    if (!Execute("PRAGMA synchronous = NORMAL")) return false;
    if (tables == 0) {
        // A new store, in WAL mode from the start, made without waiting for
        // the disk: a cut while it is made leaves at worst a store that is
        // reported broken, and it held nothing yet. Another program may be
        // making it at the same moment; the write lock decides, and the loser
        // finds it made.
        if (!Execute("PRAGMA synchronous = OFF") || !Execute("PRAGMA journal_mode = WAL") ||
            !Execute("BEGIN IMMEDIATE")) {
            return false;
        }
        if (!readSchema(&tables, &application, &version)) return false;
        if (tables == 0) {
            const std::string pragmas = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                                        "; PRAGMA user_version = " +
                                        std::to_string(kSchemaVersion) + ";";
            if (!Execute(kSchema) || !Execute(pragmas.c_str())) return false;
            application = kApplicationId;
            version = kSchemaVersion;
        }
        if (!Execute("COMMIT") || !Execute("PRAGMA synchronous = NORMAL")) return false;
    }
    if (application != kApplicationId || version < 1) {
        TurnOff("キャッシュファイルは Velmora のキャッシュではありません", SQLITE_OK);
        return false;
    }
    if (version > kSchemaVersion) {
        TurnOff("キャッシュファイルは新しい版の Velmora のものです", SQLITE_OK);
        return false;
    }
    return Execute("PRAGMA journal_mode = WAL") && Execute("PRAGMA foreign_keys = ON");
}

void ResultCache::TurnOff(const std::string& what, int code) {
    if (warning_.empty()) {
        warning_ = (what.empty() ? CauseText(code) : what) + "。キャッシュを使わずに続けます: " + path_;
        if (code != SQLITE_OK) {
            const char* detail = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
            warning_ += std::string(" (") + detail + ")";
        }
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
    pendingVerdicts_.clear();
    pendingRemovals_.clear();
    pendingUses_.clear();
    pendingSettingsUses_.clear();
}

std::vector<std::optional<CachedAttribute>> ResultCache::LookUpAttributes(
    std::span<const std::optional<FileIdentity>> files) {
    std::vector<std::optional<CachedAttribute>> found(files.size());
    if (!Usable()) return found;
    std::unordered_map<std::string_view, std::vector<std::size_t>> listed;
    std::unordered_set<std::string_view> folders;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!files[i]) continue;
        listed[files[i]->path].push_back(i);
        folders.insert(FolderOf(files[i]->path));
    }
    if (!Execute("BEGIN")) return std::vector<std::optional<CachedAttribute>>(files.size());
    Statement rows(db_,
                   "SELECT id, path, device, inode, size, modified_ns, changed_ns, used_day, width, "
                   "height, signature, drop_cause FROM file WHERE folder = ?");
    for (const std::string_view folder : folders) {
        rows.Bind(1, folder);
        while (rows.Step()) {
            const std::int64_t id = rows.Integer(0);
            FileIdentity row;
            row.path = rows.Bytes(1);
            row.device = static_cast<std::uint64_t>(rows.Integer(2));
            row.inode = static_cast<std::uint64_t>(rows.Integer(3));
            row.size = rows.Integer(4);
            row.modifiedNs = rows.Integer(5);
            row.changedNs = rows.Integer(6);
            const auto at = listed.find(row.path);
            // A row is alive when a listed entry, or the disk for a path not
            // listed, shows the very same file.
            bool alive = false;
            if (at == listed.end()) {
                alive = IdentityOf(row.path) == row;
            } else {
                for (const std::size_t i : at->second) {
                    if (*files[i] != row) continue;
                    alive = true;
                    if (!rows.IsNull(8)) {
                        found[i] = CachedAttribute{static_cast<int>(rows.Integer(8)),
                                                   static_cast<int>(rows.Integer(9)),
                                                   static_cast<int>(rows.Integer(10)),
                                                   static_cast<int>(rows.Integer(11))};
                    }
                }
                if (alive && rows.Integer(7) < Today()) pendingUses_.push_back(id);
            }
            if (alive) {
                fileIds_[row] = id;
                usedDay_[id] = rows.Integer(7);
            } else {
                pendingRemovals_.push_back(id);
            }
        }
        if (!rows.Ok()) {
            TurnOff("", rows.Code());
            return std::vector<std::optional<CachedAttribute>>(files.size());
        }
        rows.Reset();
    }
    if (!Execute("COMMIT")) return std::vector<std::optional<CachedAttribute>>(files.size());
    return found;
}

void ResultCache::StoreAttribute(const FileIdentity& file, const CachedAttribute& attribute) {
    if (!Usable()) return;
    pendingAttributes_.emplace_back(file, attribute);
    WriteIfDue();
}

std::vector<KnownVerdict> ResultCache::LookUpVerdicts(
    std::span<const std::optional<FileIdentity>> files, const VerdictSettings& settings) {
    std::vector<KnownVerdict> known;
    if (!Usable() || !Execute("BEGIN")) return known;
    const auto fail = [&](const Statement& statement) {
        TurnOff("", statement.Code());
        return std::vector<KnownVerdict>();
    };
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
        return known;
    }
    const std::int64_t comparisonId = comparison.Integer(0);
    if (comparison.Integer(1) < Today()) pendingSettingsUses_.push_back(comparisonId);

    Statement fileRow(db_,
                      "SELECT id, used_day FROM file WHERE path = ? AND device = ? AND inode = ? AND "
                      "size = ? AND modified_ns = ? AND changed_ns = ?");
    std::unordered_map<std::int64_t, std::vector<std::size_t>> indices;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!files[i]) continue;
        auto id = fileIds_.find(*files[i]);
        if (id == fileIds_.end()) {
            fileRow.Bind(1, *files[i]);
            if (!fileRow.Step()) {
                if (!fileRow.Ok()) return fail(fileRow);
                fileRow.Reset();
                continue;
            }
            id = fileIds_.emplace(*files[i], fileRow.Integer(0)).first;
            usedDay_[id->second] = fileRow.Integer(1);
            fileRow.Reset();
        }
        indices[id->second].push_back(i);
        if (usedDay_[id->second] < Today()) {
            usedDay_[id->second] = Today();
            pendingUses_.push_back(id->second);
        }
    }
    Statement verdicts(db_, "SELECT b, match FROM verdict WHERE a = ? AND comparison = ?");
    for (const auto& [a, rowsOfA] : indices) {
        verdicts.Bind(1, a).Bind(2, comparisonId);
        while (verdicts.Step()) {
            const auto b = indices.find(verdicts.Integer(0));
            if (b == indices.end()) continue;
            const bool match = verdicts.Integer(1) != 0;
            for (const std::size_t i : rowsOfA) {
                for (const std::size_t j : b->second) {
                    if (i < j && !files[i]->SameFileAs(*files[j])) known.push_back({i, j, match});
                }
            }
        }
        if (!verdicts.Ok()) return fail(verdicts);
        verdicts.Reset();
    }
    if (!Execute("COMMIT")) return {};
    return known;
}

void ResultCache::StoreVerdict(const FileIdentity& a, const FileIdentity& b,
                               const VerdictSettings& settings, bool match) {
    if (!Usable() || a.SameFileAs(b)) return;
    pendingVerdicts_.push_back(PendingVerdict{a, b, settings, match});
    WriteIfDue();
}

void ResultCache::WriteIfDue() {
    if (pendingAttributes_.size() + pendingVerdicts_.size() >= batchRows_) WritePending();
}

void ResultCache::Flush() {
    if (Usable()) WritePending();
}

bool ResultCache::WritePending() {
    if (pendingAttributes_.empty() && pendingVerdicts_.empty() && pendingRemovals_.empty() &&
        pendingUses_.empty() && pendingSettingsUses_.empty()) {
        return true;
    }
    if (!Execute("BEGIN IMMEDIATE")) return false;
    const auto fail = [this](const Statement& statement) {
        TurnOff("", statement.Code());
        return false;
    };
    Statement remove(db_, "DELETE FROM file WHERE id = ?");
    for (const std::int64_t id : pendingRemovals_) {
        if (!remove.Bind(1, id).Run()) return fail(remove);
        usedDay_.erase(id);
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
    Statement forget(db_, "DELETE FROM file WHERE path = ?");
    Statement insert(db_,
                     "INSERT INTO file(path, device, inode, size, modified_ns, changed_ns, folder, "
                     "used_day) VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
    // The row of `file`; a new one replaces the rows of older files at its path.
    const auto fileId = [&](const FileIdentity& file) -> std::optional<std::int64_t> {
        if (const auto known = fileIds_.find(file); known != fileIds_.end()) return known->second;
        select.Bind(1, file);
        if (select.Step()) {
            const std::int64_t id = select.Integer(0);
            select.Reset();
            return fileIds_[file] = id;
        }
        if (!select.Ok()) return std::nullopt;
        select.Reset();
        if (!forget.Bind(1, std::string_view(file.path)).Run()) return std::nullopt;
        if (!insert.Bind(1, file).Bind(7, FolderOf(file.path)).Bind(8, Today()).Run()) {
            return std::nullopt;
        }
        const std::int64_t id = sqlite3_last_insert_rowid(db_);
        usedDay_[id] = Today();
        return fileIds_[file] = id;
    };
    const auto failed = [&]() {
        for (const Statement* statement : {&select, &forget, &insert}) {
            if (!statement->Ok()) return fail(*statement);
        }
        TurnOff("", sqlite3_errcode(db_));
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

    Statement findSettings(db_,
                           "SELECT id FROM comparison WHERE same_color = ? AND diff_color_vol = ? "
                           "AND picture_limit = ? AND bitmap_limit = ?");
    Statement addSettings(db_,
                          "INSERT INTO comparison(same_color, diff_color_vol, picture_limit, "
                          "bitmap_limit, used_day) VALUES(?, ?, ?, ?, ?)");
    Statement verdict(db_, "INSERT OR REPLACE INTO verdict(a, comparison, b, match) VALUES(?, ?, ?, ?)");
    std::optional<std::pair<VerdictSettings, std::int64_t>> settingsId;
    for (const PendingVerdict& pending : pendingVerdicts_) {
        if (!settingsId || settingsId->first != pending.settings) {
            const VerdictSettings& s = pending.settings;
            findSettings.Bind(1, s.sameColor)
                .Bind(2, s.diffColorVol)
                .Bind(3, s.pictureBytesLimit)
                .Bind(4, s.bitmapBytesLimit);
            if (findSettings.Step()) {
                settingsId.emplace(s, findSettings.Integer(0));
            } else if (!findSettings.Ok()) {
                return fail(findSettings);
            } else if (addSettings.Bind(1, s.sameColor)
                           .Bind(2, s.diffColorVol)
                           .Bind(3, s.pictureBytesLimit)
                           .Bind(4, s.bitmapBytesLimit)
                           .Bind(5, Today())
                           .Run()) {
                settingsId.emplace(s, sqlite3_last_insert_rowid(db_));
            } else {
                return fail(addSettings);
            }
            findSettings.Reset();
        }
        const std::optional<std::int64_t> a = fileId(pending.a);
        const std::optional<std::int64_t> b = a ? fileId(pending.b) : std::nullopt;
        if (!b) return failed();
        if (!verdict.Bind(1, *a)
                 .Bind(2, settingsId->second)
                 .Bind(3, *b)
                 .Bind(4, std::int64_t{pending.match ? 1 : 0})
                 .Run()) {
            return fail(verdict);
        }
    }
    Prune();
    if (!Usable() || !Execute("COMMIT")) return false;
    ClearPending();
    return true;
}

void ResultCache::Prune() {
    Statement pruned(db_, "SELECT value FROM meta WHERE key = 'pruned_day'");
    if (pruned.Step() && pruned.Integer(0) >= Today()) return;
    if (!pruned.Ok()) {
        TurnOff("", pruned.Code());
        return;
    }
    const std::int64_t oldest = Today() - keepDays_;
    Statement files(db_, "DELETE FROM file WHERE used_day < ?");
    Statement settings(db_, "DELETE FROM comparison WHERE used_day < ?");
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
    if (!settings.Bind(1, oldest).Run() || !mark.Bind(1, Today()).Run()) {
        TurnOff("", sqlite3_errcode(db_));
    }
}

}  // namespace velmora
