/*
 * Carries a user's exclusions from one run to the next through the result store. After a review,
 * the old and the new records are compared to find the pairs to remember and those to forget.
 * After a run, the new records are looked up in the store and the remembered ones are marked
 * excluded. Paths serve to match records with each other, while the store is asked by file
 * identities taken at the moment of the call.
 */
#include "compare/RememberedExclusions.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "cache/CacheLocation.h"
#include "cache/FileIdentity.h"
#include "filelist/ListCommands.h"
#include "util/CommaText.h"
#include "util/ThreadCount.h"

namespace velmora {
namespace {

using PathPair = std::pair<std::string, std::string>;

// A pair's two paths in one order, whichever file the record keeps.
PathPair Unordered(const DuplicatePair& pair) {
    // minmax yields references to the two paths, and the conversion to PathPair copies them, so
    // the result does not depend on `pair` staying alive.
    return std::minmax(pair.kept, pair.removed);
}

// The decisions a review made: the pairs to remember and those to forget.
struct Decisions {
    std::vector<PathPair> excluded;
    std::vector<PathPair> restored;
    bool Empty() const { return excluded.empty() && restored.empty(); }
};

Decisions DecisionsOf(const std::vector<std::string>& previous,
                      const std::vector<std::string>& accepted) {
    // Holds the pairs excluded before the review. An included pair absent from this set was never
    // excluded in `previous`, so there is nothing to forget.
    std::set<PathPair> wasExcluded;
    for (const std::string& record : previous) {
        const std::optional<DuplicatePair> pair = ReadDuplicatePair(record);
        if (pair && pair->excluded) wasExcluded.insert(Unordered(*pair));
    }
    Decisions decisions;
    for (const std::string& record : accepted) {
        const std::optional<DuplicatePair> pair = ReadDuplicatePair(record);
        if (!pair) continue;
        if (pair->excluded) {
            // Noted even if the pair was excluded before, so a review that changes nothing still
            // yields decisions when it holds exclusions.
            decisions.excluded.push_back(Unordered(*pair));
        } else if (wasExcluded.contains(Unordered(*pair))) {
            decisions.restored.push_back(Unordered(*pair));
        }
    }
    return decisions;
}

void Apply(ResultCache& cache, const Decisions& decisions) {
    for (const auto& [a, b] : decisions.excluded) {
        const std::optional<FileIdentity> first = IdentityOf(a);
        const std::optional<FileIdentity> second = IdentityOf(b);
        // Both files must be identified: if one has vanished since the review, the decision is
        // passed over.
        if (first && second) cache.RememberExcludedPair(*first, *second);
    }
    for (const auto& [a, b] : decisions.restored) {
        const std::optional<FileIdentity> first = IdentityOf(a);
        const std::optional<FileIdentity> second = IdentityOf(b);
        if (first && second) cache.ForgetExcludedPair(*first, *second);
    }
    cache.Flush();
}

}  // namespace

std::size_t RestoreExclusions(ResultCache& cache, SortedStringList& duplicates) {
    if (!cache.Usable() || duplicates.Empty()) return 0;
    // The records' two files, looked at on all cores: a library's run has
    // thousands of records.
    std::vector<std::optional<std::pair<FileIdentity, FileIdentity>>> identities(
        duplicates.Count());
    ForRangesInParallel(
        identities.size(), WorkerThreadCount(0), [&](std::size_t begin, std::size_t end) {
            for (std::size_t n = begin; n < end; ++n) {
                const std::optional<DuplicatePair> pair = ReadDuplicatePair(duplicates[n]);
                // A record already excluded must stay out, because the toggle further down would
                // include it again.
                if (!pair || pair->excluded) continue;
                std::optional<FileIdentity> kept = IdentityOf(pair->kept);
                std::optional<FileIdentity> removed = IdentityOf(pair->removed);
                // Threads write to different elements of a vector sized beforehand, so no lock is
                // needed.
                if (kept && removed) identities[n].emplace(std::move(*kept), std::move(*removed));
            }
        });
    // Maps the compact query back to the list. If records 0 and 2 have identities, places is {0,
    // 2}, and remembered[1] speaks of record 2.
    std::vector<std::size_t> places;
    std::vector<std::pair<FileIdentity, FileIdentity>> pairs;
    for (std::size_t n = 0; n < identities.size(); ++n) {
        if (!identities[n]) continue;
        places.push_back(n);
        pairs.push_back(std::move(*identities[n]));
    }
    const std::vector<bool> remembered = cache.LookUpExcludedPairs(pairs);
    // Without a hit the list is left untouched, sparing the copy and the rebuild.
    if (std::find(remembered.begin(), remembered.end(), true) == remembered.end()) return 0;
    std::vector<std::string> lines = duplicates.Lines();
    std::size_t restored = 0;
    for (std::size_t n = 0; n < places.size(); ++n) {
        if (!remembered[n]) continue;
        lines[places[n]] = ToggledExclusion(lines[places[n]]);
        ++restored;
    }
    // The mark moves a record to another place of the list's order.
    duplicates.Clear();
    duplicates.AddAll(std::move(lines));
    return restored;
}

void RecordExclusions(ResultCache& cache, const std::vector<std::string>& previous,
                      const std::vector<std::string>& accepted) {
    if (cache.Usable()) Apply(cache, DecisionsOf(previous, accepted));
}

void TakeReviewedDuplicates(Workspace& work, std::vector<std::string> records,
                            std::string* cacheWarning) {
    if (cacheWarning != nullptr) cacheWarning->clear();
    if (work.Settings.rememberExcluded) {
        // A review without a decision to keep leaves the store unopened.
        const Decisions decisions = DecisionsOf(work.DuplicateList.Lines(), records);
        if (!decisions.Empty()) {
            const std::unique_ptr<ResultCache> cache = OpenResultCache(work.Settings);
            // Declared after the store it refers to, so it is destroyed first, while the store
            // still exists.
            const CacheWarningPass passWarning(*cache, cacheWarning);
            if (cache->Usable()) Apply(*cache, decisions);
        }
    }
    // Has to come last: the decisions are found by comparing with the old list, and the records
    // are moved away here.
    ReplaceDuplicates(work, std::move(records));
}

}  // namespace velmora
