#pragma once

#include <atomic>
#include <string>

#include "util/ThreadCount.h"

namespace velmora {

// Folds a store's write-ahead log into the database on a thread and a
// connection of its own. A commit that grows the log past its limit then
// starts the fold instead of copying the pages and waiting for the disk
// itself; readers and writers go on beside the fold, as WAL mode allows.
class LogFolder {
  public:
    // Log pages from which a commit asks for a fold (SQLite's own default).
    static constexpr int kFoldPages = 1000;

    explicit LogFolder(std::string path);
    // Waits for a fold under way.
    ~LogFolder();
    LogFolder(const LogFolder&) = delete;
    LogFolder& operator=(const LogFolder&) = delete;

    // After a commit that left `logPages` pages in the log: starts a fold
    // when they reach kFoldPages and none is under way.
    void Committed(int logPages);
    // Waits for a fold under way.
    void Wait();

  private:
    void Fold() const;

    std::string path_;
    std::atomic<bool> folding_{false};
    TaskBeside fold_;  // last: waited for before the rest goes
};

}  // namespace velmora
