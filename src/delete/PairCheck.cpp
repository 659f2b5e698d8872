/*
 * Decides whether a pair's second file may go: it looks at both paths on disk, then seeks proof
 * that they are duplicates from the last comparison, the store and the judge, in that order.
 * CheckPair hands back the identities it saw, which ChangedSinceCheck can compare with a new look
 * at the disk. Where no proof is found, the file stays.
 */
#include "delete/PairCheck.h"

#include <sys/stat.h>

#include <array>
#include <exception>
#include <vector>

#include "util/FileDir.h"
#include "util/Paths.h"

namespace velmora {
namespace {

// The identity of a file the pair names, or why there is none.
struct Named {
    std::optional<FileIdentity> identity;
    bool missing = false;  // no entry at all (or a link to none)
};

Named Examine(const std::string& path) {
    Named named;
    named.identity = IdentityOf(path);
    if (!named.identity) {
        struct stat status {};
        // Any failure of stat counts as missing, even a folder that may not be searched; success
        // means something is there that has no identity.
        named.missing = ::stat(path.c_str(), &status) != 0;
    }
    return named;
}

PairCheckResult Left(LeftCause cause) {
    PairCheckResult result;
    result.outcome = PairCheckResult::Outcome::kLeft;
    result.cause = cause;
    return result;
}

// The store's verdict for the two files under `settings`, if it has one.
std::optional<bool> StoredVerdict(ResultCache& store, const FileIdentity& kept,
                                  const FileIdentity& removed, const VerdictSettings& settings) {
    // An unusable store and one without a verdict both give nothing, which sends CheckPair on to
    // the judge.
    if (!store.Usable()) return std::nullopt;
    const std::array<std::optional<FileIdentity>, 2> files{kept, removed};
    const std::vector<KnownVerdict> known = store.LookUpVerdicts(files, settings);
    if (known.empty()) return std::nullopt;
    return known.front().match;
}

}  // namespace

bool ScannablePicturePath(const std::string& path) {
    if (path.empty() || path.front() != '/') return false;
    const std::string_view name = FileNamePart(path);
    return MatchesNameMask("*.jpg", name) || MatchesNameMask("*.jpeg", name);
}

PairCheckResult CheckPair(const DuplicatePair& pair, const PairChecks& checks,
                          const RemovedFiles& removed) {
    if (!ScannablePicturePath(pair.kept) || !ScannablePicturePath(pair.removed)) {
        return Left(LeftCause::kNotPicture);
    }
    const Named second = Examine(pair.removed);
    // This comes before the identity is required: a file already taken by this run no longer has
    // one and would otherwise be reported as missing.
    if (removed.Holds(pair.removed,
                      second.identity ? std::optional<FileId>(*second.identity) : std::nullopt)) {
        PairCheckResult result;
        result.outcome = PairCheckResult::Outcome::kRemoved;
        return result;
    }
    if (!second.identity)
        return Left(second.missing ? LeftCause::kMissing : LeftCause::kNotPicture);

    const Named first = Examine(pair.kept);
    // Keeps the last copy alive. After the pair kept A, removed B has gone through, a pair kept B,
    // removed A stops here and A stays.
    if (removed.Holds(pair.kept,
                      first.identity ? std::optional<FileId>(*first.identity) : std::nullopt)) {
        return Left(LeftCause::kKeptRemoved);
    }
    if (!first.identity)
        return Left(first.missing ? LeftCause::kKeptMissing : LeftCause::kNotPicture);
    // Two names of one file would match as pictures although there is no second copy.
    if (first.identity->SameFileAs(*second.identity)) return Left(LeftCause::kSameFile);

    PairCheckResult pass;
    pass.outcome = PairCheckResult::Outcome::kMove;
    pass.kept = *first.identity;
    pass.removed = *second.identity;

    std::optional<ComparedPairs::Pair> seen;
    if (checks.compared != nullptr) seen = checks.compared->Find(pair.kept, pair.removed);
    // For a known pair, a changed file ends the check, without asking the store or the judge.
    // Unchanged files compared under other settings do go on to them, since that match was found
    // by different rules.
    if (seen) {
        if (*second.identity != seen->second) return Left(LeftCause::kChanged);
        if (*first.identity != seen->first) return Left(LeftCause::kKeptChanged);
        if (checks.compared->Settings() == checks.settings) return pass;
    }
    if (checks.store != nullptr) {
        if (const std::optional<bool> match =
                StoredVerdict(*checks.store, *first.identity, *second.identity, checks.settings)) {
            // A stored "no" is as final as a "yes"; the judge is not asked.
            return *match ? pass : Left(LeftCause::kNotDuplicate);
        }
    }
    if (!checks.judge) return Left(LeftCause::kNotDuplicate);
    bool match = false;
    try {
        match = checks.judge(pair.kept, pair.removed);
    } catch (const std::exception&) {
        // A picture that cannot be read proves nothing, so the file is left.
        return Left(LeftCause::kNotDuplicate);
    }
    if (!match) return Left(LeftCause::kNotDuplicate);
    // The verdict holds for the files as they were when judged.
    if (const std::optional<LeftCause> changed = ChangedSinceCheck(pass.kept, pass.removed)) {
        return Left(*changed);
    }
    return pass;
}

// The file to remove is examined first, so its cause is the one reported when both have changed. A
// path that still exists but yields no identity counts as changed, because it had one when the
// pair was checked.
std::optional<LeftCause> ChangedSinceCheck(const FileIdentity& kept, const FileIdentity& removed) {
    const Named second = Examine(removed.path);
    if (!second.identity) return second.missing ? LeftCause::kMissing : LeftCause::kChanged;
    if (*second.identity != removed) return LeftCause::kChanged;
    const Named first = Examine(kept.path);
    if (!first.identity) return first.missing ? LeftCause::kKeptMissing : LeftCause::kKeptChanged;
    if (*first.identity != kept) return LeftCause::kKeptChanged;
    return std::nullopt;
}

}  // namespace velmora
