#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cache/ComparedPairs.h"
#include "cache/ResultCache.h"
#include "compare/ComparisonRun.h"
#include "compare/RunOutcome.h"
#include "compare/ScaledSearch.h"
#include "filelist/Workspace.h"
#include "settings/Settings.h"

// The comparison run's work on the working data.
namespace velmora {

ComparisonSettings ComparisonSettingsOf(const RunningSettings& settings);

// Each picture decoded once, by the setting's threads, into a cache of the
// setting's size; all pictures the run holds within MaxPictureMegabytes.
DecodeOptions DecodeOptionsOf(const RunningSettings& settings);

// The run over the sorted `entries` (RunComparison, decoding each picture at
// 1/8) with the verdicts `cache` holds for its pairs: a pair whose two files
// and settings are those of a stored verdict is judged by it without its
// pictures, and each pair judged by its pictures is stored. The records, the
// progress steps and the point of failure are those of a run without the
// cache. A verdict is stored only when both files are still the same after
// their pictures were decoded. A pair whose two files have pixel summaries in
// the store (made by the attribute run under the run's decoder limit) that
// prove it cannot match is judged without its pictures too, and its verdict
// is not stored: it is proven again as cheaply. The summaries stand for the
// pictures LoadReducedPicture gives, as the stored verdicts do for `source`'s.
// With `progress.work`, the run's work is metered there: its total set to
// PlannedComparisonWork before the run, its done grown as pictures are
// decoded and pairs judged.
// `source` (optional) stands in for LoadReducedPicture. `compared`
// (optional) is started with the run's verdict settings and receives the
// matching pairs' identities.
void SearchDuplicatesWith(ResultCache& cache, const std::vector<PictureEntry>& entries,
                          const ComparisonSettings& settings, const DecodeOptions& options,
                          const ComparisonProgress& progress, SortedStringList& duplicates,
                          const PictureSource& source = {}, ComparedPairs* compared = nullptr);
// The identities of files that a look just before the run took, with each
// path's place among them: a run within one command need not look at each
// file again.
struct KnownIdentities {
    std::span<const std::optional<FileIdentity>> files;
    std::unordered_map<std::string_view, std::size_t> places;

    // The files with an identity, each by its path.
    explicit KnownIdentities(std::span<const std::optional<FileIdentity>> looked);
    const FileIdentity* Find(std::string_view path) const {
        const auto at = places.find(path);
        return at != places.end() ? &*files[at->second] : nullptr;
    }
};
// The same with the files' identities taken from `known` where it holds them.
// `settled` (optional) receives the run's outcome when the store holds it for
// the run's input: taken from it, or stored after the run.
void SearchDuplicatesWith(ResultCache& cache, const std::vector<PictureEntry>& entries,
                          const ComparisonSettings& settings, const DecodeOptions& options,
                          const ComparisonProgress& progress, SortedStringList& duplicates,
                          const KnownIdentities& known, std::optional<RunOutcome>* settled);

// The run that `outcome` tells, over the sorted `entries`: its last head and
// pair stepped, each of its pairs recorded again in its order through a
// collector of the settings' keep rule and protected folders.
void ReplayRunOutcome(const std::vector<PictureEntry>& entries, const ComparisonSettings& settings,
                      const RunOutcome& outcome, unsigned threads,
                      const ComparisonProgress& progress, SortedStringList& duplicates);
// The verdicts of `pairs` of the sorted `entries`, as a comparison run
// would have them (PicturesMatch): from the pixel summaries `cache` holds,
// or from the pictures, decoded on the options' threads; a pair of one file
// never matches, as it is never recorded. For pairs a run after a few
// changes judges anew: their stored verdicts are not looked for, as a file
// new to the store has none. `identityOf` gives an entry's file as the scan
// found it, `rowIdOf` its row in `cache` when known (else 0: it is looked
// up), `coarseOf` the slot of its file's coarse summary (or nothing): one
// that holds none is given the one made from the stored summary. Verdicts
// judged by pictures of files still as they were are stored.
// Nothing when a picture the run would request does not decode or does not
// fit its limit, or the pictures to decode would pass the options' cache
// bytes: a whole run then meets it in its place. `settled` turns false when a
// decoded file changed since its look or decoded with warnings, so that the
// run's memo is not kept. Raises RunStopped through `stop`. `beforeStore`
// (optional) is called once before `cache` is first used, which is after the
// coarse summaries at hand have bounded the pairs when each file has one.
std::optional<std::vector<bool>> JudgePairsWith(
    ResultCache& cache, const std::vector<PictureEntry>& entries,
    const std::function<const std::optional<FileIdentity>&(std::size_t entry)>& identityOf,
    const std::function<std::int64_t(std::size_t entry)>& rowIdOf,
    const std::function<CoarseSummary*(std::size_t entry)>& coarseOf,
    std::span<const std::pair<std::size_t, std::size_t>> pairs, const ComparisonSettings& settings,
    const DecodeOptions& options, const RunStop* stop, bool* settled,
    const std::function<void()>& beforeStore = {});
// The same over the lines of the sorted list, each read once.
void SearchDuplicatesWith(ResultCache& cache, const std::vector<std::string>& entries,
                          const ComparisonSettings& settings, const DecodeOptions& options,
                          const ComparisonProgress& progress, SortedStringList& duplicates,
                          const PictureSource& source = {}, ComparedPairs* compared = nullptr);

// The settings a verdict of a run under `settings` and `options` depends on.
VerdictSettings VerdictSettingsOf(const ComparisonSettings& settings, const DecodeOptions& options);

// The pass for copies at another size or turned (FindScaledCopies) over the
// sorted `entries`, after the same-size run, with the keys and reduced
// pictures the attribute run left in `keys` and `pictures` (each optional),
// each picture decoded within MaxPictureMegabytes and compared upright by
// its Exif orientation. An entry without a key in
// `keys` takes the one `cache` holds for its file, else one from its picture,
// which `cache` then keeps, and `keys` gets it. `source` (optional) stands in
// for LoadScaledPicture.
std::size_t SearchScaledCopiesWith(ResultCache& cache, const std::vector<PictureEntry>& entries,
                                   ScaledKeys* keys, const ReducedPictures* pictures,
                                   const RunningSettings& settings, const ScaledProgress& progress,
                                   SortedStringList& duplicates,
                                   const ScaledPictureSource& source = {});

// What the attribute run keeps for the scaled pass: its reduced pictures
// within PictureCacheMegabytes.
std::uint64_t KeptPictureBytes(const RunningSettings& settings);

// Empties the duplicate list and fills it from a run over the sorted file
// list, with the store the settings name. An error ends the run there, with
// the records found before it kept; so does a stop through `progress.stop`,
// with RunStopped. With FindScaledCopies on, the pass for copies at
// another size follows, with the keys of the attribute command in `keys`
// (optional; those the pass computes are added) and its progress told to
// `scaled` (optional; its stop is `progress.stop`). `cacheWarning` (optional)
// receives the store's warning, empty when there was none, also when the run
// raises. `compared` (optional) is emptied and receives the matching pairs'
// identities. With RememberExcluded on, the records of pairs excluded before
// are marked so (RestoreExclusions), also those a stop or an error left;
// their number goes to `restoredExclusions` (optional).
void SearchDuplicates(Workspace& work, const ComparisonProgress& progress,
                      std::string* cacheWarning = nullptr, ComparedPairs* compared = nullptr,
                      ScaledKeys* keys = nullptr, const ScaledProgress* scaled = nullptr,
                      std::size_t* restoredExclusions = nullptr);

// The pairs a run over the sorted `entries` will judge, known from the keys:
// the measure of its progress. An entry without a signature ends the count
// where the run will meet the same error.
std::uint64_t PlannedPairCount(const std::vector<PictureEntry>& entries,
                               const ComparisonSettings& settings);
std::uint64_t PlannedPairCount(const std::vector<std::string>& entries,
                               const ComparisonSettings& settings);

// The pixels of the picture of the attributed `entry` (at least 1).
std::uint64_t EntryPixels(std::string_view entry);

// The work of a run over the sorted `entries`, by which its time left is
// estimated: each compared picture's decode by its pixels, each pair that
// PlannedPairCount counts by the pixels compared at 1/8 of its size.
// SearchDuplicatesWith meters the same as its workers decode and it judges.
std::uint64_t PlannedComparisonWork(const std::vector<PictureEntry>& entries,
                                    const ComparisonSettings& settings);
std::uint64_t PlannedComparisonWork(const std::vector<std::string>& entries,
                                    const ComparisonSettings& settings);

}  // namespace velmora
