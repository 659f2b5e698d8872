#include "cache/LogFolder.h"

#include <sqlite3.h>

#include <utility>

namespace velmora {

LogFolder::LogFolder(std::string path) : path_(std::move(path)) {}

LogFolder::~LogFolder() {
    Wait();
}

void LogFolder::Committed(int logPages) {
    if (logPages < kFoldPages || folding_.load()) return;
    folding_ = true;
    fold_.Start([this] {
        Fold();
        folding_ = false;
    });
}

void LogFolder::Wait() {
    fold_.Wait();
}

void LogFolder::Fold() const {
    // Never creates a file: a store that has gone in the meantime stays gone.
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        // Its close must not fold again, nor wait for the disk a second time.
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        // A connection learns that the store is in WAL mode at its first read.
        sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr);
        // A passive fold takes the pages no reader still needs and waits for
        // nobody; what it leaves, a later fold takes. Its failure loses
        // nothing: the pages stay in the log, which every reader reads.
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
    sqlite3_close_v2(db);
}

}  // namespace velmora
