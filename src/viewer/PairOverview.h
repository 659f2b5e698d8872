#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The overview of all pairs without the window: its own copy of the duplicate
// records, one row per record, the rows' order, and the commands that change
// records (swap, exclude and restore, keep or remove a folder's files), with
// what the delete run would remove. The window shows rows and forwards the
// user's keys; the records go back to the caller only when it says so.
//
// Files are numbered once per set of records (FileIndex), so a file on several
// rows is looked up, measured and given a thumbnail once.
namespace velmora {

using FileIndex = std::size_t;

// What the delete run does with a record's second file.
enum class PairState {
    kToRemove,   // moved away by the delete run
    kExcluded,   // the exclusion mark ";": left alone
    kProtected,  // in a protected folder: left alone whatever the mark says
};

// What the overview knows of a file from its folder entry, read once when the
// records are set.
struct OverviewFile {
    std::string path;
    std::string folder;  // the path up to its last "/", without it
    std::string name;    // the rest
    bool exists = false;
    std::int64_t bytes = 0;       // 0 when the file is gone
    std::int64_t modifiedNs = 0;  // modification time, nanoseconds since the epoch
};

enum class OverviewSort {
    kRecords,  // the records' own order (the duplicate list's)
    kFolder,   // by the file to remove's folder, then the kept file's
    kDate,     // the file to remove, newest first
    kSize,     // the file to remove, largest first
};

enum class OverviewSide { kKept, kRemoved };

struct DeleteSummary {
    std::size_t files = 0;   // different files the delete run would move away
    std::int64_t bytes = 0;  // what they take
};

class PairOverview {
  public:
    // True for a file in a protected folder. None yet: nothing is protected.
    using ProtectedPredicate = std::function<bool(const std::string& path)>;

    PairOverview() = default;

    // A fresh copy of the records, in their order; reads each file's entry once.
    void SetRecords(std::vector<std::string> records);
    // The records as they stand, in the order they were set, for the caller
    // to take back.
    const std::vector<std::string>& Records() const { return records_; }

    // The same records as they came back from another window (the
    // comparison window, on its own copy), in the same order: takes their
    // swaps and marks, keeping the files' numbers and the rows' order.
    // Returns the records that changed; records of other files, or another
    // count, are set afresh (an empty return then says nothing).
    std::vector<std::size_t> TakeRecords(std::vector<std::string> records);

    void SetProtection(ProtectedPredicate isProtected);

    std::size_t RowCount() const { return order_.size(); }
    // The record a row shows.
    std::size_t RecordOf(std::size_t row) const { return order_[row]; }
    // The row that shows a record.
    std::size_t RowOf(std::size_t record) const { return rowOfRecord_[record]; }

    FileIndex Kept(std::size_t row) const { return pairs_[order_[row]].kept; }
    FileIndex Removed(std::size_t row) const { return pairs_[order_[row]].removed; }
    FileIndex File(std::size_t row, OverviewSide side) const {
        return side == OverviewSide::kKept ? Kept(row) : Removed(row);
    }
    bool Excluded(std::size_t row) const { return pairs_[order_[row]].excluded; }
    PairState State(std::size_t row) const;

    std::size_t FileCount() const { return files_.size(); }
    const OverviewFile& FileInfo(FileIndex id) const { return files_[id]; }
    // The records that hold a file, on either side, in record order.
    const std::vector<std::size_t>& RecordsOfFile(FileIndex id) const { return recordsOfFile_[id]; }

    void Sort(OverviewSort sort);
    OverviewSort Sorting() const { return sort_; }

    // Each command takes rows (in any order, repeats allowed) and returns the
    // records it changed, in row order. A row's place does not change: the rows stay in
    // their order until the next Sort.
    // Swap: the kept file becomes the one to remove; the mark stays.
    std::vector<std::size_t> Swap(const std::vector<std::size_t>& rows);
    // Excludes them all, or, when all are excluded already, restores them all.
    std::vector<std::size_t> ToggleExclusion(const std::vector<std::size_t>& rows);
    // Every record with a file directly in `folder` keeps that file (or, with
    // kRemoved, gives it to the delete run). A record with both files there
    // stays as it is.
    std::vector<std::size_t> PutFolder(const std::string& folder, OverviewSide side);

    // What the delete run would remove: the second file of every record that
    // is neither excluded nor protected, each file once.
    DeleteSummary Summary() const;

  private:
    struct Pair {
        FileIndex kept = 0;
        FileIndex removed = 0;
        bool excluded = false;
    };

    void WriteRecord(std::size_t record);
    void NumberRows();

    std::vector<std::string> records_;
    std::vector<Pair> pairs_;
    std::vector<OverviewFile> files_;
    std::vector<std::vector<std::size_t>> recordsOfFile_;
    std::vector<std::size_t> order_;
    std::vector<std::size_t> rowOfRecord_;
    OverviewSort sort_ = OverviewSort::kRecords;
    ProtectedPredicate isProtected_;
    std::vector<bool> protected_;  // per file, from the predicate
};

// "削除 12 ファイル / 34,567,890 byte": the overview's line on what the delete run frees.
std::string SummaryText(const DeleteSummary& summary);

}  // namespace velmora
