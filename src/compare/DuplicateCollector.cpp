#include "compare/DuplicateCollector.h"

#include "compare/PictureCompare.h"
#include "util/CommaText.h"
#include "util/FileDir.h"

namespace velmora {

DuplicateCollector::DuplicateCollector(const std::vector<PictureEntry>& entries)
    : entries_(entries) {}

DuplicateCollector::File& DuplicateCollector::Identified(std::size_t index) {
    File& file = files_[index];
    if (!file.identified) {
        file.path = std::string(entries_[index].path);
        file.identity = IdentityOf(file.path);
        file.id = file.identity ? std::optional<FileId>(*file.identity) : FileIdOf(file.path);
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

bool DuplicateCollector::Add(std::size_t i, std::size_t j) {
    const File& earlier = Identified(i);
    const File& later = Identified(j);
    if (earlier.path == later.path || (earlier.id && later.id && *earlier.id == *later.id)) {
        return false;
    }
    // Sized in this order, so that of two files whose sizes cannot be taken
    // the earlier one is named, as MakeDuplicateRecord names it.
    const std::int64_t earlierSize = Sized(i).size;
    const std::int64_t laterSize = Sized(j).size;
    records_.push_back(DuplicateRecordText(
        OrderedPair(Identified(i).path, earlierSize, Identified(j).path, laterSize)));
    if (Identified(i).identity && Identified(j).identity) {
        identities_.emplace_back(*Identified(i).identity, *Identified(j).identity);
    }
    return true;
}

void DuplicateCollector::MoveInto(SortedStringList& duplicates, ComparedPairs* compared) {
    duplicates.AddAll(std::move(records_));
    records_.clear();
    if (compared != nullptr) {
        for (const auto& [a, b] : identities_) compared->Add(a, b);
    }
    identities_.clear();
}

}  // namespace velmora
