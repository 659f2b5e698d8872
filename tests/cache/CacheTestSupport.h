/*
 * Helpers that bring a store into the state a test needs and look at it without going through the
 * cache class. Faults that would hit the whole process, and a write lock that must belong to
 * someone else, live in forked children, so the test process keeps its own limits and connections.
 * The SQL helpers open a connection of their own for each call and so see only what has been
 * committed. WriteLockHolder speaks with its child over two pipes: one tells whether the lock was
 * taken, the closing of the other lets the child go.
 */
#pragma once

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "support/TestJpeg.h"

namespace velmora::test {

// Runs `body` in a forked child and returns its exit status (-1 when it did
// not exit normally); for process-wide faults such as a file size limit.
inline int RunInChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        int status = 1;
        try {
            status = body();
        } catch (...) {
            status = 3;
        }
        // _exit runs no stdio cleanup, so what the body printed would be lost without these
        // flushes.
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(status);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Another process that holds the store's write lock while it lives.
class WriteLockHolder {
  public:
    explicit WriteLockHolder(const std::string& path) {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
        child_ = ::fork();
        if (child_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            sqlite3* db = nullptr;
            char answer = 'n';
            // BEGIN IMMEDIATE takes the write lock at once, not at the first write; the
            // transaction stays open until the process ends.
            if (sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
                answer = 'y';
            }
            (void)!::write(ready[1], &answer, 1);
            char ignored;
            (void)!::read(release[0], &ignored, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char answer = 'n';
        // Waits for the child's answer, so Held() is settled when the constructor returns. A child
        // that dies first gives end of file, which counts as not held.
        held_ = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
    }
    ~WriteLockHolder() {
        // Must come before waitpid: the child sits in its read until this end closes.
        if (release_ >= 0) ::close(release_);
        if (child_ > 0) ::waitpid(child_, nullptr, 0);
    }
    WriteLockHolder(const WriteLockHolder&) = delete;
    WriteLockHolder& operator=(const WriteLockHolder&) = delete;

    bool Held() const { return held_; }

  private:
    pid_t child_ = -1;
    int release_ = -1;
    bool held_ = false;
};

// The integer the query gives, for looking into a store directly.
inline long long QueryInteger(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    // Stays -1 for a store that does not open, a bad query or no row, which keeps a failure apart
    // from a count of 0.
    long long value = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            value = sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

// A failed ASSERT leaves this function only; the calling test goes on.
inline void ExecuteSql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// Random bytes in place of the store, its log and shared memory gone.
inline void WriteRandomStore(const std::string& store, std::size_t size, std::uint32_t seed) {
    std::filesystem::remove(store + "-wal");
    std::filesystem::remove(store + "-shm");
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    WriteFile(store, bytes);
}

}  // namespace velmora::test
