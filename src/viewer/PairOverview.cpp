/*
 * Turns duplicate records into pairs of file numbers, so that sorting, swapping and totalling work
 * on small integers and file facts read once instead of on text. SetRecords rebuilds all tables
 * and ends in Sort, which fills order_ and, through NumberRows, its inverse rowOfRecord_. Commands
 * go from rows to records by way of order_, then change pairs_ and the matching text in records_
 * together, because Records hands out that text while the queries read the pairs. Swaps and marks
 * leave files_, protected_, recordsOfFile_ and the row order valid; a different set of files needs
 * SetRecords again.
 */
#include "viewer/PairOverview.h"

#include <sys/stat.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "util/CommaText.h"
#include "util/TextHelpers.h"
#include "util/TextOrder.h"

namespace velmora {
namespace {

// Splits at the last slash: "/a/b.jpg" gives folder "/a" and name "b.jpg", while "/b.jpg" and
// "b.jpg" both give an empty folder. stat follows symbolic links, so a link to a regular file
// counts as existing. A directory, a failed stat or an empty path leaves exists false and both
// numbers 0.
OverviewFile ReadFileEntry(const std::string& path) {
    OverviewFile file;
    file.path = path;
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        file.name = path;
    } else {
        file.folder = path.substr(0, slash);
        file.name = path.substr(slash + 1);
    }
    struct stat info {};
    if (!path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        file.exists = true;
        file.bytes = static_cast<std::int64_t>(info.st_size);
        file.modifiedNs =
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    }
    return file;
}

}  // namespace

void PairOverview::SetRecords(std::vector<std::string> records) {
    records_ = std::move(records);
    pairs_.clear();
    files_.clear();
    recordsOfFile_.clear();
    std::unordered_map<std::string, FileIndex> ids;
    const auto idOf = [&](const std::string& path) {
        // The size is taken before the entry is appended, so a new path gets the index its entry
        // is about to have. For a known path emplace inserts nothing and yields the earlier
        // number.
        const auto [found, added] = ids.emplace(path, files_.size());
        if (added) {
            files_.push_back(ReadFileEntry(path));
            recordsOfFile_.emplace_back();
        }
        return found->second;
    };
    pairs_.reserve(records_.size());
    for (std::size_t record = 0; record < records_.size(); ++record) {
        DuplicateRecord read = ReadDuplicateRecord(records_[record]);
        // A record with fewer than two fields is padded with empty paths, so both sides can be
        // indexed below and records and pairs stay equal in number.
        read.fields.resize(std::max<std::size_t>(read.fields.size(), 2));
        Pair pair;
        pair.excluded = read.excluded;
        pair.kept = idOf(read.fields[0]);
        pair.removed = idOf(read.fields[1]);
        recordsOfFile_[pair.kept].push_back(record);
        // A record naming one file on both sides is listed once for that file.
        if (pair.removed != pair.kept) recordsOfFile_[pair.removed].push_back(record);
        pairs_.push_back(pair);
    }
    protected_.assign(files_.size(), false);
    if (isProtected_) {
        for (FileIndex id = 0; id < files_.size(); ++id)
            protected_[id] = isProtected_(files_[id].path);
    }
    // Sort refills order_ only at its present length, so the length must be set first. sort_ still
    // holds the last chosen sorting, which the new records take over.
    order_.resize(records_.size());
    for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = i;
    Sort(sort_);
}

std::vector<std::size_t> PairOverview::TakeRecords(std::vector<std::string> records) {
    std::vector<std::size_t> changed;
    if (records.size() != records_.size()) {
        SetRecords(std::move(records));
        return changed;
    }
    // The changes gather in a copy that replaces pairs_ only after the last record has matched,
    // together with the new texts.
    std::vector<Pair> pairs = pairs_;
    for (std::size_t record = 0; record < records.size(); ++record) {
        if (records[record] == records_[record]) continue;
        DuplicateRecord read = ReadDuplicateRecord(records[record]);
        read.fields.resize(std::max<std::size_t>(read.fields.size(), 2));
        Pair& pair = pairs[record];
        const std::string& kept = files_[pair.kept].path;
        const std::string& removed = files_[pair.removed].path;
        // The paths are compared with the pair as it stands: for kept "a" and removed "b", the
        // fields "b", "a" mean a swap, "a", "b" at most a new mark, and anything else other files,
        // which need new numbers.
        if (read.fields[0] == removed && read.fields[1] == kept) {
            // recordsOfFile_ lists a file's records whichever side it is on, so it needs no update
            // here.
            std::swap(pair.kept, pair.removed);
        } else if (read.fields[0] != kept || read.fields[1] != removed) {
            SetRecords(std::move(records));
            return {};
        }
        pair.excluded = read.excluded;
        changed.push_back(record);
    }
    pairs_ = std::move(pairs);
    records_ = std::move(records);
    return changed;
}

void PairOverview::SetProtection(ProtectedPredicate isProtected) {
    isProtected_ = std::move(isProtected);
    // The answers are stored per file, so State and Summary never call the predicate. SetRecords
    // asks it again for its new files.
    protected_.assign(files_.size(), false);
    if (isProtected_) {
        for (FileIndex id = 0; id < files_.size(); ++id)
            protected_[id] = isProtected_(files_[id].path);
    }
}

PairState PairOverview::State(std::size_t row) const {
    const Pair& pair = pairs_[order_[row]];
    // Protection comes before the mark, and only the file to remove is asked about. A swap can
    // therefore change a row's state without touching its mark.
    if (protected_[pair.removed]) return PairState::kProtected;
    return pair.excluded ? PairState::kExcluded : PairState::kToRemove;
}

// Inverts order_: with order_ {2, 0, 1}, record 2 is on row 0, record 0 on row 1 and record 1 on
// row 2, so rowOfRecord_ becomes {1, 2, 0}. It must run after each reordering, or RowOf would
// answer for the old order.
void PairOverview::NumberRows() {
    rowOfRecord_.assign(order_.size(), 0);
    for (std::size_t row = 0; row < order_.size(); ++row) rowOfRecord_[order_[row]] = row;
}

void PairOverview::Sort(OverviewSort sort) {
    sort_ = sort;
    const auto removed = [this](std::size_t record) -> const OverviewFile& {
        return files_[pairs_[record].removed];
    };
    const auto kept = [this](std::size_t record) -> const OverviewFile& {
        return files_[pairs_[record].kept];
    };
    // Ties keep the records' order, so each sort is one fixed order.
    for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = i;
    switch (sort) {
        case OverviewSort::kRecords:
            break;
        case OverviewSort::kFolder:
            std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
                if (const int c = CompareTextIgnoreCase(removed(a).folder, removed(b).folder);
                    c != 0) {
                    return c < 0;
                }
                return CompareTextIgnoreCase(kept(a).folder, kept(b).folder) < 0;
            });
            break;
        case OverviewSort::kDate:
            std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
                // A missing file has 0 here and so sorts as if modified at the epoch, behind files
                // with later dates.
                return removed(a).modifiedNs > removed(b).modifiedNs;
            });
            break;
        case OverviewSort::kSize:
            std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
                return removed(a).bytes > removed(b).bytes;
            });
            break;
    }
    NumberRows();
}

// Builds the text from the pair, so the pair must be changed before this is called.
void PairOverview::WriteRecord(std::size_t record) {
    const Pair& pair = pairs_[record];
    records_[record] =
        DuplicateRecordText(pair.excluded, files_[pair.kept].path, files_[pair.removed].path);
}

namespace {

// The records of `rows`, each once, in row order.
std::vector<std::size_t> RecordsOfRows(const PairOverview& overview,
                                       const std::vector<std::size_t>& rows) {
    std::vector<std::size_t> sorted = rows;
    // Repeats must go before the commands run: a row given twice would be swapped twice and end as
    // it began.
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::vector<std::size_t> records;
    for (const std::size_t row : sorted) {
        // RecordOf indexes without a check, so rows past the end are dropped here.
        if (row < overview.RowCount()) records.push_back(overview.RecordOf(row));
    }
    return records;
}

}  // namespace

std::vector<std::size_t> PairOverview::Swap(const std::vector<std::size_t>& rows) {
    const std::vector<std::size_t> records = RecordsOfRows(*this, rows);
    for (const std::size_t record : records) {
        std::swap(pairs_[record].kept, pairs_[record].removed);
        WriteRecord(record);
    }
    return records;
}

std::vector<std::size_t> PairOverview::ToggleExclusion(const std::vector<std::size_t>& rows) {
    const std::vector<std::size_t> records = RecordsOfRows(*this, rows);
    // One unmarked record is enough to make the command exclude. With marks yes, no, yes only the
    // second record changes; a repeat then finds all three marked and restores them. For no
    // records this is true, but the loop below has nothing to change.
    const bool allExcluded = std::all_of(records.begin(), records.end(),
                                         [this](std::size_t r) { return pairs_[r].excluded; });
    std::vector<std::size_t> changed;
    for (const std::size_t record : records) {
        if (pairs_[record].excluded == !allExcluded) continue;
        pairs_[record].excluded = !allExcluded;
        // The mark alone changes: the rest of the text stays as it came.
        records_[record] = ToggledExclusion(records_[record]);
        changed.push_back(record);
    }
    return changed;
}

std::vector<std::size_t> PairOverview::PutFolder(const std::string& folder, OverviewSide side) {
    std::vector<std::size_t> changed;
    for (std::size_t record = 0; record < pairs_.size(); ++record) {
        Pair& pair = pairs_[record];
        const bool keptThere = files_[pair.kept].folder == folder;
        const bool removedThere = files_[pair.removed].folder == folder;
        // Equal answers mean both files are there or neither is. The folder must match exactly,
        // without a final slash, so files in its subfolders do not count.
        if (keptThere == removedThere) continue;
        // With side kKept and folder "/a", a record keeping "/b/x" and removing "/a/y" has its
        // file on the wrong side and is swapped.
        const bool wrongSide = side == OverviewSide::kKept ? removedThere : keptThere;
        if (!wrongSide) continue;
        std::swap(pair.kept, pair.removed);
        WriteRecord(record);
        changed.push_back(record);
    }
    return changed;
}

DeleteSummary PairOverview::Summary() const {
    DeleteSummary summary;
    std::unordered_set<FileIndex> counted;
    for (const Pair& pair : pairs_) {
        if (pair.excluded || protected_[pair.removed]) continue;
        const OverviewFile& file = files_[pair.removed];
        // insert reports false for a file already counted, so a file of 5,000 bytes to be removed
        // on three rows adds one file and 5,000 bytes. A mark on one of those rows does not take
        // it out while another still removes it.
        if (!file.exists || !counted.insert(pair.removed).second) continue;
        ++summary.files;
        summary.bytes += file.bytes;
    }
    return summary;
}

std::string SummaryText(const DeleteSummary& summary) {
    return "削除 " + GroupThousands(static_cast<std::int64_t>(summary.files)) + " ファイル / " +
           GroupThousands(summary.bytes) + " byte";
}

}  // namespace velmora
