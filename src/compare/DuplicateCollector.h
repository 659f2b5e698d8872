#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "cache/ComparedPairs.h"
#include "cache/FileIdentity.h"
#include "compare/PictureCompare.h"
#include "filelist/ListEntry.h"
#include "util/FileId.h"
#include "util/ProtectedFolders.h"
#include "util/TextOrder.h"

namespace velmora {

// The records of a run's matching pairs. Each is made when its pair is found
// and kept in the order found; the duplicate list takes them all at once, in
// its own order, when the run ends (also by an error or a stop), so that a run
// of many matches costs one sort rather than one sorted insert per record.
// Each file's size and identity (and, where the order asks for them, its time
// and whether a protected folder holds it) are taken once per run, when a
// matching pair first needs them; the protected folders are resolved once.
class DuplicateCollector {
  public:
    explicit DuplicateCollector(const std::vector<PictureEntry>& entries,
                                KeepRule rule = KeepRule::kLarger,
                                const std::vector<std::string>& protectedFolders = {});

    // Records the matching pair of entries i < j, ordered by the protected
    // folders and the keep rule (OrderedPair), unless both name one file: the same file listed
    // twice (a folder scanned twice, a hard or symbolic link) is no duplicate, since deleting the
    // second path would lose the picture. Raises velmora::Error when a size cannot be taken.
    // Returns whether the pair was recorded.
    bool Add(std::size_t i, std::size_t j);
    // Takes what Add needs of the files of `indices` beforehand, on up to
    // `threads` threads: for many pairs known at once. A size that cannot be
    // taken is left for Add, which raises its error in its place.
    void TakeFilesAhead(const std::vector<std::size_t>& indices, unsigned threads);
    // Adds the records found to `duplicates` and forgets them; with
    // `compared`, adds there each recorded pair whose two files had an
    // identity when the pair was recorded.
    void MoveInto(SortedStringList& duplicates, ComparedPairs* compared = nullptr);

  private:
    // What a matching pair has needed of an entry's file so far.
    struct File {
        std::string path;
        bool identified = false;
        bool sized = false;
        std::optional<FileId> id;
        std::optional<FileIdentity> identity;  // of a regular file
        std::int64_t size = 0;
        bool judged = false;  // time and protection taken
        std::optional<std::int64_t> modifiedNs;
        bool inProtectedFolder = false;
    };
    // Whether the keep rule asks for the files' times.
    bool Timed() const;
    // Takes the file's identity and id at `file.path`, and with an identity
    // its size and time too; false for a file without one.
    bool LookAt(File& file) const;
    File& Identified(std::size_t index);
    File& Sized(std::size_t index);
    File& Judged(std::size_t index);

    const std::vector<PictureEntry>& entries_;
    KeepRule rule_;
    ProtectedFolders protected_;
    std::unordered_map<std::size_t, File> files_;
    std::vector<std::string> records_;
    std::vector<std::pair<FileIdentity, FileIdentity>> identities_;
};

}  // namespace velmora
