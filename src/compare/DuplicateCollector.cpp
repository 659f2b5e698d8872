/*
 * Turns matching pairs into record texts, gathering each file's facts in stages: Judged calls
 * Sized, which calls Identified, and each stage marks what it has done in the file's entry of
 * files_. TakeFilesAhead fills the same entries for many files at once, so that Add finds them
 * ready. Records and identities pile up until MoveInto hands them over.
 */
#include "compare/DuplicateCollector.h"

#include "compare/PictureCompare.h"
#include "util/CommaText.h"
#include "util/FileDir.h"
#include "util/ThreadCount.h"

namespace velmora {

DuplicateCollector::DuplicateCollector(const std::vector<PictureEntry>& entries, KeepRule rule,
                                       const std::vector<std::string>& protectedFolders)
    : entries_(entries), rule_(rule), protected_(protectedFolders) {}

bool DuplicateCollector::Timed() const {
    return rule_ == KeepRule::kOlder || rule_ == KeepRule::kNewer;
}

// False leaves the size and time to the caller; the id may still be known, so that Add can
// recognise one file under two paths.
bool DuplicateCollector::LookAt(File& file) const {
    file.identity = IdentityOf(file.path);
    if (!file.identity) {
        file.id = FileIdOf(file.path);
        return false;
    }
    // One look tells all of a regular file.
    file.id = *file.identity;
    file.size = file.identity->size;
    file.sized = true;
    if (Timed()) file.modifiedNs = file.identity->modifiedNs;
    return true;
}

DuplicateCollector::File& DuplicateCollector::Identified(std::size_t index) {
    // References into an unordered_map survive later insertions, so Add and TakeFilesAhead can
    // hold several at once.
    File& file = files_[index];
    if (!file.identified) {
        file.path = std::string(entries_[index].path);
        LookAt(file);
        file.identified = true;
    }
    return file;
}

DuplicateCollector::File& DuplicateCollector::Sized(std::size_t index) {
    File& file = Identified(index);
    if (!file.sized) {
        file.size = FileSizeOf(file.path);
        file.sized = true;
    }
    return file;
}

DuplicateCollector::File& DuplicateCollector::Judged(std::size_t index) {
    File& file = Sized(index);
    if (!file.judged) {
        if (Timed() && !file.identity) file.modifiedNs = ModifiedNsOf(file.path);
        file.inProtectedFolder = protected_.Protects(file.path);
        file.judged = true;
    }
    return file;
}

void DuplicateCollector::TakeFilesAhead(const std::vector<std::size_t>& indices, unsigned threads) {
    std::vector<File*> fresh;
    for (const std::size_t index : indices) {
        File& file = files_[index];
        // With indices 3, 5, 3 the second 3 is skipped here, so no two threads fill the same
        // entry.
        if (file.identified) continue;
        file.identified = true;  // marks it taken once; filled below
        file.path = std::string(entries_[index].path);
        fresh.push_back(&file);
    }
    // The threads write only to entries that already exist and leave the map itself alone, so they
    // need no lock.
    ForRangesInParallel(fresh.size(), threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            File& file = *fresh[k];
            if (LookAt(file)) continue;
            try {
                file.size = FileSizeOf(file.path);
                file.sized = true;
            } catch (const std::exception&) {
                continue;  // Add raises it
            }
            if (Timed()) file.modifiedNs = ModifiedNsOf(file.path);
        }
    });
    // The protected folders keep their answers per folder, for one thread.
    for (File* file : fresh) {
        if (!file->sized) continue;
        file->inProtectedFolder = protected_.Protects(file->path);
        file->judged = true;
    }
}

bool DuplicateCollector::Add(std::size_t i, std::size_t j) {
    const File& earlier = Identified(i);
    const File& later = Identified(j);
    // Tested before Sized is called, so one file listed twice never fails over its size. Where
    // either id is missing, only equal paths count as the same file.
    if (earlier.path == later.path || (earlier.id && later.id && *earlier.id == *later.id)) {
        return false;
    }
    // Sized in this order, so that of two files whose sizes cannot be taken
    // the earlier one is named, as MakeDuplicateRecord names it.
    Sized(i);
    Sized(j);
    const File& first = Judged(i);
    const File& second = Judged(j);
    records_.push_back(DuplicateRecordText(OrderedPair(
        PairFile{first.path, first.size, first.modifiedNs, first.inProtectedFolder},
        PairFile{second.path, second.size, second.modifiedNs, second.inProtectedFolder}, rule_)));
    // Three records may thus come with two identity pairs, so positions in the two lists need not
    // correspond.
    if (first.identity && second.identity)
        identities_.emplace_back(*first.identity, *second.identity);
    return true;
}

void DuplicateCollector::MoveInto(SortedStringList& duplicates, ComparedPairs* compared) {
    duplicates.AddAll(std::move(records_));
    // A moved-from vector has no guaranteed content; clearing it makes sure that a second call
    // adds no record twice.
    records_.clear();
    if (compared != nullptr) {
        for (const auto& [a, b] : identities_) compared->Add(a, b);
    }
    identities_.clear();
}

}  // namespace velmora
