#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "cache/ComparedPairs.h"
#include "cache/FileIdentity.h"
#include "cache/ResultCache.h"
#include "util/CommaText.h"
#include "util/FileId.h"

// The delete run's last look at a pair before its file to remove goes: that
// both names still lead to the pictures that were found duplicates.
namespace velmora {

// Why a record's file to remove was left in place.
enum class LeftCause {
    kNotPicture,    // a path that is not absolute, or names no *.jpg / *.jpeg regular file
    kMissing,       // the file to remove is gone
    kChanged,       // the file to remove is not the file that was compared
    kKeptMissing,   // the file to keep is gone
    kKeptChanged,   // the file to keep is not the file that was compared
    kSameFile,      // both names lead to one file
    kKeptRemoved,   // the file to keep was removed earlier in this run
    kNotDuplicate,  // the pictures are not, or could not be confirmed, duplicates
};
inline constexpr std::size_t kLeftCauseCount = 8;

// Files left in place, counted by cause.
using LeftCounts = std::array<std::size_t, kLeftCauseCount>;

// What the delete run checks a pair against.
struct PairChecks {
    // The matching pairs of the last comparison run, with their files'
    // identities; nothing when the list came from a file.
    const ComparedPairs* compared = nullptr;
    // The settings the pair must match under now: the running settings'.
    VerdictSettings settings;
    // The verdicts of earlier runs (optional).
    ResultCache* store = nullptr;
    // Judges the two files' pictures again as the comparison does; may raise
    // when a picture cannot be read. Without it, a pair not known from a
    // comparison or the store is not confirmed.
    std::function<bool(const std::string& kept, const std::string& removed)> judge;
};

// What this run has removed or queued so far, by identity and by name.
struct RemovedFiles {
    std::set<FileId> ids;
    std::set<std::string> paths;

    bool Holds(const std::string& path, const std::optional<FileId>& id) const {
        return paths.contains(path) || (id && ids.contains(*id));
    }
    void Add(const std::string& path, const FileId& id) {
        paths.insert(path);
        ids.insert(id);
    }
};

struct PairCheckResult {
    enum class Outcome {
        kMove,     // the file to remove may go
        kRemoved,  // it already went earlier in this run: nothing to do
        kLeft,     // it stays, for `cause`
    };
    Outcome outcome = Outcome::kLeft;
    LeftCause cause = LeftCause::kNotPicture;
    // The two files as checked, when the file to remove may go.
    FileIdentity kept;
    FileIdentity removed;
};

// True when `path` is absolute and its file name matches the folder scan's
// masks *.jpg and *.jpeg (any letter case).
bool ScannablePicturePath(const std::string& path);

// Checks the pair just before its file to remove goes:
// - both paths absolute, naming regular *.jpg / *.jpeg files;
// - the file to keep not removed earlier in this run (`removed`);
// - both files distinct, and, for a pair a comparison found, both still the
//   files it compared (device, inode, size, modification and change time);
// - the pair a duplicate under `checks.settings`: found by a comparison under
//   those settings, else by the store's verdict for the two files, else by
//   judging the pictures again.
PairCheckResult CheckPair(const DuplicatePair& pair, const PairChecks& checks,
                          const RemovedFiles& removed);

// Why a pair that passed CheckPair as `kept` and `removed` may no longer go:
// either file gone or not the same file any more. Nothing while both are.
std::optional<LeftCause> ChangedSinceCheck(const FileIdentity& kept, const FileIdentity& removed);

}  // namespace velmora
