#include "compare/DuplicateSearch.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "cache/CacheLocation.h"
#include "compare/PictureCompare.h"
#include "compare/PictureMemory.h"
#include "compare/ProvenPairs.h"
#include "compare/RememberedExclusions.h"
#include "compare/RunOutcome.h"
#include "signature/ExifOrientation.h"
#include "signature/JpegDecoder.h"
#include "signature/ListAttributes.h"
#include "signature/PixelSummary.h"
#include "util/ThreadCount.h"

namespace velmora {
namespace {

using Identities = std::vector<std::optional<FileIdentity>>;

// The pixels of the entry's picture (at least 1).
std::uint64_t PixelsOf(const PictureEntry& entry) {
    return std::max<std::uint64_t>(1, std::uint64_t{entry.width} * entry.height);
}

// Judging a pair: its pictures' pixels at 1/8 of their size, which share the
// size of `entry`.
std::uint64_t PairWork(const PictureEntry& entry) {
    return std::max<std::uint64_t>(1, PixelsOf(entry) / 64);
}

// `progress` and `source` that add to `progress.work` each pair judged and each
// picture decoded, by the measure of PlannedComparisonWork.
struct MeteredRun {
    ComparisonProgress progress;
    PictureSource source;
};

MeteredRun Metered(const std::vector<PictureEntry>& entries, const ComparisonSettings& settings,
                   const ComparisonProgress& progress, const PictureSource& source) {
    MeteredRun run{progress, source};
    const std::shared_ptr<RunWork> work = progress.work;
    if (work == nullptr) return run;
    // A walk over the whole list: the progress waits meanwhile (RunWhileWaiting).
    RunWhileWaiting([&] { work->total.store(PlannedComparisonWork(entries, settings)); },
                    progress.waiting);
    run.progress.pairStep = [&entries, work, step = progress.pairStep](std::size_t i,
                                                                       std::size_t j) {
        work->done.fetch_add(PairWork(entries[i]));
        if (step) step(i, j);
    };
    // Stretches of pairs only where the caller takes them so.
    if (progress.pairSteps || !progress.pairStep) {
        run.progress.pairSteps = [&entries, work, steps = progress.pairSteps](
                                     std::size_t i, std::size_t first, std::size_t end) {
            work->done.fetch_add((end - first) * PairWork(entries[i]));
            if (steps) steps(i, first, end);
        };
    }
    if (progress.windowSteps || (!progress.pairStep && !progress.pairSteps)) {
        // A window's entries are of one size: each pair's work is its first row's.
        run.progress.windowSteps = [&entries, work, steps = progress.windowSteps](
                                       const ComparisonWindow& window, std::uint64_t pairs) {
            work->done.fetch_add(pairs * PairWork(entries[window.first]));
            if (steps) steps(window, pairs);
        };
    }
    // On the decoding workers; a decode that a stop left running may still come.
    run.source = [work, source](const std::string& path, Bitmap& bitmap) {
        source(path, bitmap);
        work->done.fetch_add(std::max<std::uint64_t>(
            1, std::uint64_t{64} * static_cast<std::uint64_t>(bitmap.Width()) *
                   static_cast<std::uint64_t>(bitmap.Height())));
    };
    return run;
}

// The identities of the entries that the run's windows compare, taken on
// `threads` threads; nothing for the others.
Identities IdentitiesOfCompared(const std::vector<PictureEntry>& entries,
                                const ComparisonSettings& settings, unsigned threads,
                                const KnownIdentities* known) {
    std::vector<std::size_t> compared;
    std::size_t covered = 0;
    for (const ComparisonWindow& window : PlanWindows(entries, settings)) {
        for (std::size_t index = std::max(covered, std::min(window.first, window.split));
             index <= window.last; ++index) {
            compared.push_back(index);
        }
        covered = std::max(covered, window.last + 1);
    }
    Identities identities(entries.size());
    ForRangesInParallel(
        compared.size(), WorkerThreadCount(threads), [&](std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k < end; ++k) {
                const std::string_view path = entries[compared[k]].path;
                const FileIdentity* file = nullptr;
                if (known != nullptr) file = known->Find(path);
                identities[compared[k]] = file != nullptr ? std::optional<FileIdentity>(*file)
                                                          : IdentityOf(std::string(path));
            }
        });
    return identities;
}

// The files whose picture the run decoded with libjpeg's warnings (data cut
// short or corrupt): the run compares them as decoded, but such a picture is
// not the file's for certain, so its verdicts are not stored. Filled by the
// decoding workers.
class WarnedPictures {
  public:
    void Add(const std::string& path) {
        std::lock_guard lock(mutex_);
        paths_.insert(path);
    }
    bool Holds(const std::string& path) const {
        std::lock_guard lock(mutex_);
        return paths_.contains(path);
    }
    bool Any() const {
        std::lock_guard lock(mutex_);
        return !paths_.empty();
    }

  private:
    mutable std::mutex mutex_;
    std::unordered_set<std::string> paths_;
};

// The verdicts the run judges by pictures, stored in batches; the files of a
// batch are looked at again first, so that a file that changed while the run
// decoded it leaves no verdict.
class VerdictRecorder {
  public:
    VerdictRecorder(ResultCache& cache, const Identities& identities,
                    const VerdictSettings& settings, const WarnedPictures& warned)
        : cache_(cache), identities_(identities), settings_(settings), warned_(warned) {}

    void Judged(std::size_t i, std::size_t j, bool match) {
        if (!identities_[i] || !identities_[j]) return;
        pending_.push_back({i, j, match});
        if (pending_.size() >= kBatch) Store();
    }

    void Store() {
        std::unordered_map<std::size_t, bool> unchanged;
        const auto same = [&](std::size_t index) {
            const auto [at, added] = unchanged.try_emplace(index, false);
            if (added) {
                at->second = !warned_.Holds(identities_[index]->path) &&
                             IdentityOf(identities_[index]->path) == identities_[index];
                if (!at->second) leftOut_ = true;
            }
            return at->second;
        };
        std::erase_if(pending_, [&](const KnownVerdict& verdict) {
            return !same(verdict.first) || !same(verdict.second);
        });
        cache_.StoreVerdicts(identities_, settings_, pending_);
        pending_.clear();
        cache_.Flush();
    }
    // Whether a file of a stored batch was left out: changed since its look,
    // or decoded with warnings.
    bool AnyLeftOut() const { return leftOut_; }

  private:
    // 24 bytes each: a run's verdicts go in one write unless they are millions.
    static constexpr std::size_t kBatch = std::size_t{1} << 20;

    ResultCache& cache_;
    const Identities& identities_;
    VerdictSettings settings_;
    const WarnedPictures& warned_;
    std::vector<KnownVerdict> pending_;
    bool leftOut_ = false;
};

// Takes the run's outcome as the run goes: the progress as given, with the
// last head, the last pair and each recorded pair noted.
ComparisonProgress NotingOutcome(const ComparisonProgress& progress, RunOutcome& outcome) {
    ComparisonProgress noting = progress;
    noting.headSelected = [&outcome, step = progress.headSelected](std::size_t head) {
        outcome.lastHead = head;
        if (step) step(head);
    };
    noting.pairStep = [&outcome, step = progress.pairStep](std::size_t i, std::size_t j) {
        outcome.lastPair = RunOutcome::Pair{i, j};
        if (step) step(i, j);
    };
    if (progress.pairSteps || !progress.pairStep) {
        noting.pairSteps = [&outcome, steps = progress.pairSteps](std::size_t i, std::size_t first,
                                                                  std::size_t end) {
            outcome.lastPair = RunOutcome::Pair{i, end - 1};
            if (steps) steps(i, first, end);
        };
    }
    if (progress.windowSteps || (!progress.pairStep && !progress.pairSteps)) {
        noting.windowSteps = [&outcome, steps = progress.windowSteps](
                                 const ComparisonWindow& window, std::uint64_t pairs) {
            outcome.lastPair = RunOutcome::Pair{window.last - 1, window.last};
            if (steps) steps(window, pairs);
        };
    }
    // A pair is recorded right after its own step.
    noting.recorded = [&outcome, step = progress.recorded] {
        outcome.recorded.push_back(*outcome.lastPair);
        if (step) step();
    };
    return noting;
}

// The run told by a stored outcome: its last head and pair stepped, each of
// its pairs recorded again in its order, the records (or those before an
// error) handed over as the walk would.
void ReplayOutcome(const std::vector<PictureEntry>& entries, const ComparisonSettings& settings,
                   const RunOutcome& outcome, unsigned threads, const ComparisonProgress& progress,
                   SortedStringList& duplicates, ComparedPairs* compared) {
    ThrowIfStopped(progress.stop);
    if (outcome.lastHead && progress.headSelected) progress.headSelected(*outcome.lastHead);
    if (outcome.lastPair && progress.pairStep) {
        progress.pairStep(outcome.lastPair->first, outcome.lastPair->second);
    }
    DuplicateCollector found(entries, settings.keepRule, settings.protectedFolders);
    std::vector<std::size_t> files;
    files.reserve(outcome.recorded.size() * 2);
    for (const auto& [i, j] : outcome.recorded) {
        files.push_back(i);
        files.push_back(j);
    }
    found.TakeFilesAhead(files, WorkerThreadCount(threads));
    try {
        for (const auto& [i, j] : outcome.recorded) {
            if (found.Add(i, j) && progress.recorded) progress.recorded();
        }
    } catch (...) {
        found.MoveInto(duplicates, compared);
        throw;
    }
    found.MoveInto(duplicates, compared);
    if (progress.work != nullptr) progress.work->done.store(progress.work->total.load());
}

// Whether every file the run compared is still the one it was before the run.
bool UnchangedSince(const std::vector<PictureEntry>& entries, const Identities& identities,
                    unsigned threads) {
    std::atomic<bool> unchanged{true};
    ForRangesInParallel(
        entries.size(), WorkerThreadCount(threads), [&](std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k < end && unchanged; ++k) {
                if (identities[k] && IdentityOf(identities[k]->path) != identities[k]) {
                    unchanged = false;
                }
            }
        });
    return unchanged;
}

// A stored verdict stands in for a pair only when the entries' own sizes let
// both pictures be requested within the limit, as they were when it was made.
bool PromisedPairFits(std::uint64_t a, std::uint64_t b, std::uint64_t limit) {
    return a != 0 && b != 0 && a <= limit && b <= limit - a;
}

// Gives `found` the pixel summary the store holds for each file of `rows` as
// it is, made under the run's decoder limit from the picture
// LoadReducedPicture gives, with the file's place; one whose size is not that
// which its entry (`entryAt` the place) promises is left out. `found` may be
// called from several threads at once, for distinct places. False when the
// store failed on the way: what was given then proves nothing.
template <typename EntryAt, typename Found>
bool ForStoredSummaries(ResultCache& cache, const EntryAt& entryAt,
                        const ResultCache::FileRows& rows, std::uint64_t bitmapBytesLimit,
                        unsigned threads, const Found& found) {
    return cache.ReadPixelSummariesOnThreads(
        rows, bitmapBytesLimit, threads, [&](std::size_t place, std::string_view bytes) {
            const std::optional<PixelSummary> summary = DecodePixelSummary(bytes);
            const PictureEntry& entry = entryAt(place);
            if (summary && static_cast<std::uint32_t>(summary->width) == (entry.width + 7) / 8 &&
                static_cast<std::uint32_t>(summary->height) == (entry.height + 7) / 8) {
                found(place, *summary);
            }
        });
}

// The stored pixel summaries of the entries' files, by index (ForStoredSummaries).
std::vector<PixelSummary> StoredSummaries(ResultCache& cache,
                                          const std::vector<PictureEntry>& entries,
                                          const ResultCache::FileRows& rows,
                                          std::uint64_t bitmapBytesLimit, unsigned threads) {
    std::vector<PixelSummary> summaries(entries.size());
    const bool read = ForStoredSummaries(
        cache, [&](std::size_t index) -> const PictureEntry& { return entries[index]; }, rows,
        bitmapBytesLimit, threads,
        [&](std::size_t index, const PixelSummary& summary) { summaries[index] = summary; });
    if (!read) return std::vector<PixelSummary>(entries.size());
    return summaries;
}

// Pixel summaries by place, their room left unwritten until a summary comes:
// the pages of a long table are first touched by the threads that read the
// summaries, not all at once by one.
class SummaryTable {
  public:
    explicit SummaryTable(std::size_t count)
        : slots_(static_cast<PixelSummary*>(::operator new[](count * sizeof(PixelSummary)))),
          given_(count, 0) {}
    ~SummaryTable() { ::operator delete[](slots_); }
    SummaryTable(const SummaryTable&) = delete;
    SummaryTable& operator=(const SummaryTable&) = delete;

    // For distinct places from several threads at once.
    void Set(std::size_t place, const PixelSummary& summary) {
        new (&slots_[place]) PixelSummary(summary);
        given_[place] = 1;
    }
    void Forget() { std::fill(given_.begin(), given_.end(), std::uint8_t{0}); }
    // The summary at `place`, or nothing.
    const PixelSummary* At(std::size_t place) const {
        return given_[place] != 0 ? &slots_[place] : nullptr;
    }

  private:
    PixelSummary* slots_;
    std::vector<std::uint8_t> given_;
};

// The run of SearchDuplicatesWith, with `known` (optional) identities.
void SearchWithKnown(ResultCache& cache, const std::vector<PictureEntry>& entries,
                     const ComparisonSettings& settings, const DecodeOptions& options,
                     const ComparisonProgress& runProgress, SortedStringList& duplicates,
                     const PictureSource& pictureSource, ComparedPairs* compared,
                     const KnownIdentities* known, std::optional<RunOutcome>* settled);

}  // namespace

KnownIdentities::KnownIdentities(std::span<const std::optional<FileIdentity>> looked)
    : files(looked) {
    places.reserve(looked.size());
    for (std::size_t k = 0; k < looked.size(); ++k) {
        if (looked[k]) places.emplace(looked[k]->path, k);
    }
}

ComparisonSettings ComparisonSettingsOf(const RunningSettings& settings) {
    return ComparisonSettings{settings.sameColor, settings.sameWindow, settings.diffColorVol,
                              KeepRuleOf(settings.keepRule), settings.protectedFolders};
}

DecodeOptions DecodeOptionsOf(const RunningSettings& settings) {
    DecodeOptions options;
    options.mode = DecodeMode::kCached;
    options.cacheBytes = PictureCacheBytes(settings);
    options.threads = WorkerThreadCount(static_cast<unsigned>(settings.threads));
    options.pictureBytesLimit = MaxPictureBytes(settings);
    options.maxBitmapBytes = MaxPictureBytes(settings);
    return options;
}

void SearchDuplicatesWith(ResultCache& cache, const std::vector<std::string>& entries,
                          const ComparisonSettings& settings, const DecodeOptions& options,
                          const ComparisonProgress& progress, SortedStringList& duplicates,
                          const PictureSource& source, ComparedPairs* compared) {
    // A read of the whole list: the progress waits meanwhile (RunWhileWaiting).
    std::vector<PictureEntry> read;
    RunWhileWaiting([&] { read = ReadPictureEntries(entries); }, progress.waiting);
    SearchDuplicatesWith(cache, read, settings, options, progress, duplicates, source, compared);
}

VerdictSettings VerdictSettingsOf(const ComparisonSettings& settings,
                                  const DecodeOptions& options) {
    return VerdictSettings{settings.sameColor, settings.diffColorVol, options.pictureBytesLimit,
                           options.maxBitmapBytes};
}

void SearchDuplicatesWith(ResultCache& cache, const std::vector<PictureEntry>& entries,
                          const ComparisonSettings& settings, const DecodeOptions& options,
                          const ComparisonProgress& runProgress, SortedStringList& duplicates,
                          const PictureSource& pictureSource, ComparedPairs* compared) {
    SearchWithKnown(cache, entries, settings, options, runProgress, duplicates, pictureSource,
                    compared, nullptr, nullptr);
}

void SearchDuplicatesWith(ResultCache& cache, const std::vector<PictureEntry>& entries,
                          const ComparisonSettings& settings, const DecodeOptions& options,
                          const ComparisonProgress& progress, SortedStringList& duplicates,
                          const KnownIdentities& known, std::optional<RunOutcome>* settled) {
    SearchWithKnown(cache, entries, settings, options, progress, duplicates, {}, nullptr, &known,
                    settled);
}

void ReplayRunOutcome(const std::vector<PictureEntry>& entries, const ComparisonSettings& settings,
                      const RunOutcome& outcome, unsigned threads,
                      const ComparisonProgress& progress, SortedStringList& duplicates) {
    ReplayOutcome(entries, settings, outcome, threads, progress, duplicates, nullptr);
}

namespace {

void SearchWithKnown(ResultCache& cache, const std::vector<PictureEntry>& entries,
                     const ComparisonSettings& settings, const DecodeOptions& options,
                     const ComparisonProgress& runProgress, SortedStringList& duplicates,
                     const PictureSource& pictureSource, ComparedPairs* compared,
                     const KnownIdentities* known, std::optional<RunOutcome>* settled) {
    if (compared != nullptr) compared->Start(VerdictSettingsOf(settings, options));
    // Shared with the source, which a stopped run's workers may still call.
    const auto warned = std::make_shared<WarnedPictures>();
    const MeteredRun metered = Metered(
        entries, settings, runProgress,
        pictureSource
            ? pictureSource
            : [warned, limit = options.maxBitmapBytes](const std::string& path, Bitmap& bitmap) {
                  if (LoadReducedPicture(path, bitmap, limit) > 0) warned->Add(path);
              });
    const PictureSource& source = metered.source;
    const ComparisonProgress& progress = metered.progress;
    if (!cache.Usable()) {
        RunComparison(entries, settings, source, options, progress, duplicates, nullptr, compared);
        return;
    }
    const VerdictSettings key = VerdictSettingsOf(settings, options);
    const Identities identities = IdentitiesOfCompared(entries, settings, options.threads, known);
    const std::string input = RunInputDigest(entries, identities, settings.sameWindow, key,
                                             WorkerThreadCount(options.threads));
    if (const std::optional<std::string> stored = cache.LookUpOutcome(input)) {
        if (const std::optional<RunOutcome> outcome = DecodeRunOutcome(*stored, entries.size())) {
            // The files' rows and the settings' verdicts stay in use, as a
            // walk over them keeps them.
            cache.KeepInUse(identities, key);
            ReplayOutcome(entries, settings, *outcome, options.threads, runProgress, duplicates,
                          compared);
            if (settled != nullptr) *settled = *outcome;
            return;
        }
    }
    PairVerdicts verdicts;
    std::vector<std::uint64_t> promised(entries.size());
    for (std::size_t index = 0; index < entries.size(); ++index) {
        if (identities[index]) promised[index] = ReducedPictureBytes(entries[index]);
    }
    std::vector<DecidedPair> row;
    // The files' rows, found once for their verdicts and their summaries.
    const ResultCache::FileRows rows =
        cache.FindFileRows(identities).value_or(ResultCache::FileRows());
    cache.ReadVerdicts(identities, rows, key, [&](std::span<const KnownVerdict> known) {
        row.clear();
        for (const KnownVerdict& verdict : known) {
            if (PromisedPairFits(promised[verdict.first], promised[verdict.second],
                                 options.pictureBytesLimit)) {
                row.push_back(DecidedPair{verdict.first, verdict.second, verdict.match});
            }
        }
        verdicts.decided.AddRow(known.front().first, row);
    });
    verdicts.decided =
        WithProvenNonMatches(entries, settings,
                             StoredSummaries(cache, entries, rows, options.maxBitmapBytes,
                                             WorkerThreadCount(options.threads)),
                             verdicts.decided, options.pictureBytesLimit, options.threads);
    verdicts.decided.MarkReaches(entries.size(), options.threads);
    VerdictRecorder recorder(cache, identities, key, *warned);
    verdicts.judged = [&recorder](std::size_t i, std::size_t j, bool match) {
        recorder.Judged(i, j, match);
    };
    RunOutcome outcome;
    try {
        RunComparison(entries, settings, source, options, NotingOutcome(progress, outcome),
                      duplicates, &verdicts, compared);
    } catch (...) {
        recorder.Store();
        throw;
    }
    recorder.Store();
    // Kept only for a run whose every picture was its file's for certain.
    if (!warned->Any() && UnchangedSince(entries, identities, options.threads)) {
        cache.StoreOutcome(input, EncodeRunOutcome(outcome));
        if (settled != nullptr && cache.Usable()) *settled = std::move(outcome);
    }
}

}  // namespace

std::optional<std::vector<bool>> JudgePairsWith(
    ResultCache& cache, const std::vector<PictureEntry>& entries,
    const std::function<const std::optional<FileIdentity>&(std::size_t entry)>& identityOf,
    const std::function<std::int64_t(std::size_t entry)>& rowIdOf,
    const std::function<CoarseSummary*(std::size_t entry)>& coarseOf,
    std::span<const std::pair<std::size_t, std::size_t>> pairs, const ComparisonSettings& settings,
    const DecodeOptions& options, const RunStop* stop, bool* settled,
    const std::function<void()>& beforeStore) {
    const std::uint64_t limit = options.pictureBytesLimit;
    const unsigned threads = WorkerThreadCount(options.threads);
    // The run asks for the A of rows without pairs too: each picture must fit alone.
    std::atomic<bool> unfit{false};
    ForRangesInParallel(entries.size(), threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            if (ReducedPictureBytes(entries[k]) > limit) unfit = true;
        }
    });
    if (unfit) return std::nullopt;
    // The pairs' entries, each once and in list order, by their places here.
    constexpr std::uint32_t kNotPaired = 0xFFFFFFFF;
    if (entries.size() >= kNotPaired) return std::nullopt;
    std::vector<std::uint32_t> places(entries.size(), kNotPaired);
    // Sets marks[slotOf(i)] and marks[slotOf(j)] to `mark` for each pair (i, j)
    // that `chosen` takes, on all threads.
    const auto markPaired = [&](auto& marks, auto mark, const auto& slotOf, const auto& chosen) {
        using Mark = std::remove_reference_t<decltype(marks[0])>;
        ForRangesInParallel(pairs.size(), threads, [&](std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k < end; ++k) {
                if (!chosen(k)) continue;
                std::atomic_ref<Mark>(marks[slotOf(pairs[k].first)])
                    .store(mark, std::memory_order_relaxed);
                std::atomic_ref<Mark>(marks[slotOf(pairs[k].second)])
                    .store(mark, std::memory_order_relaxed);
            }
        });
    };
    const auto itself = [](std::size_t index) { return index; };
    markPaired(places, std::uint32_t{0}, itself, [&](std::size_t k) {
        const auto [i, j] = pairs[k];
        if (i >= j || j >= entries.size() ||
            !PromisedPairFits(ReducedPictureBytes(entries[i]), ReducedPictureBytes(entries[j]),
                              limit)) {
            unfit = true;
            return false;
        }
        return true;
    });
    if (unfit) return std::nullopt;
    std::vector<std::size_t> files;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        if (places[index] == kNotPaired) continue;
        places[index] = static_cast<std::uint32_t>(files.size());
        files.push_back(index);
    }
    const auto placeOf = [&](std::size_t index) { return static_cast<std::size_t>(places[index]); };
    // The files' identities, copied only for the store's writes that need them.
    const auto identityAt = [&](std::size_t place) -> const std::optional<FileIdentity>& {
        return identityOf(files[place]);
    };
    const auto identitiesOf = [&](const std::vector<std::size_t>& chosen) {
        Identities copied(chosen.size());
        for (std::size_t k = 0; k < chosen.size(); ++k) copied[k] = identityAt(chosen[k]);
        return copied;
    };
    const auto fileEntry = [&](std::size_t place) -> const PictureEntry& {
        return entries[files[place]];
    };
    const VerdictSettings key = VerdictSettingsOf(settings, options);
    // The files' rows: those known beforehand or to the store, the others
    // found. Found when the store is first wanted.
    ResultCache::FileRows rows;
    bool storeReady = false;
    const auto readyStore = [&] {
        if (storeReady) return;
        storeReady = true;
        if (beforeStore) beforeStore();
        std::vector<std::int64_t> knownIds(files.size());
        ForRangesInParallel(files.size(), threads, [&](std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k < end; ++k) {
                std::int64_t id = rowIdOf(files[k]);
                if (id <= 0) {
                    const std::optional<FileIdentity>& identity = identityAt(k);
                    id = identity ? cache.KnownRowId(*identity) : 0;
                }
                knownIds[k] = id;
            }
        });
        rows.ids.reserve(files.size());
        std::vector<std::size_t> unknownPlaces;
        for (std::size_t k = 0; k < files.size(); ++k) {
            if (knownIds[k] > 0) {
                rows.ids.emplace_back(knownIds[k], k);
            } else if (identityAt(k)) {
                unknownPlaces.push_back(k);
            }
        }
        if (!unknownPlaces.empty()) {
            const ResultCache::FileRows found =
                cache.FindFileRows(identitiesOf(unknownPlaces)).value_or(ResultCache::FileRows());
            for (const auto& [id, place] : found.ids) {
                rows.ids.emplace_back(id, unknownPlaces[place]);
            }
        }
    };
    // The stored summaries of the files `wanted` marks (those not read yet).
    SummaryTable summaries(files.size());
    std::vector<std::uint8_t> asked(files.size(), 0);
    bool storeFailed = false;
    const auto readSummaries = [&](const std::vector<std::uint8_t>& wanted) {
        bool any = false;
        for (std::size_t place = 0; place < files.size() && !any; ++place) {
            any = wanted[place] != 0 && asked[place] == 0;
        }
        if (!any) return;
        readyStore();
        ResultCache::FileRows some;
        for (const auto& [id, place] : rows.ids) {
            if (wanted[place] != 0 && asked[place] == 0) some.ids.emplace_back(id, place);
        }
        for (std::size_t place = 0; place < files.size(); ++place) asked[place] |= wanted[place];
        if (some.ids.empty() || storeFailed) return;
        storeFailed = !ForStoredSummaries(
            cache, fileEntry, some, options.maxBitmapBytes, threads,
            [&](std::size_t place, const PixelSummary& summary) { summaries.Set(place, summary); });
        // A store that failed on the way proves nothing.
        if (storeFailed) summaries.Forget();
    };
    // First the coarse summaries: those known beforehand, and the others'
    // made from their stored summaries (and kept in their slots). Then the
    // stored summaries of the files of the pairs those leave.
    const auto slotAt = [&](std::size_t place) {
        return coarseOf ? coarseOf(files[place]) : nullptr;
    };
    std::vector<CoarseSummary> coarse(files.size());
    std::vector<std::uint8_t> wanted(files.size(), 0);
    ForRangesInParallel(files.size(), threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t place = begin; place < end; ++place) {
            const CoarseSummary* known = slotAt(place);
            if (known != nullptr && known->present) {
                coarse[place] = *known;
            } else {
                wanted[place] = 1;
            }
        }
    });
    readSummaries(wanted);
    for (std::size_t place = 0; place < files.size(); ++place) {
        if (wanted[place] == 0) continue;
        const PixelSummary* summary = summaries.At(place);
        coarse[place] = summary != nullptr ? CoarseSummaryOf(*summary) : CoarseSummary();
        if (CoarseSummary* slot = slotAt(place)) *slot = coarse[place];
    }
    // 0 for a pair the summaries prove different, -1 for one not known yet.
    std::vector<std::int8_t> verdicts(pairs.size(), -1);
    const auto reduced = [](std::uint32_t side) { return static_cast<int>((side + 7) / 8); };
    ForRangesInParallel(pairs.size(), threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            const PictureEntry& first = entries[pairs[k].first];
            const PictureEntry& second = entries[pairs[k].second];
            if (first.width != second.width || first.height != second.height) continue;
            if (CoarseProvesNoMatch(coarse[placeOf(pairs[k].first)],
                                    coarse[placeOf(pairs[k].second)], reduced(first.width),
                                    reduced(first.height), settings.sameColor,
                                    settings.diffColorVol)) {
                verdicts[k] = 0;
            }
        }
    });
    std::fill(wanted.begin(), wanted.end(), std::uint8_t{0});
    markPaired(wanted, std::uint8_t{1}, placeOf, [&](std::size_t k) { return verdicts[k] < 0; });
    readSummaries(wanted);
    ForRangesInParallel(pairs.size(), threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            if (verdicts[k] >= 0) continue;
            const PixelSummary* a = summaries.At(placeOf(pairs[k].first));
            const PixelSummary* b = summaries.At(placeOf(pairs[k].second));
            if (a != nullptr && b != nullptr &&
                ProvesNoMatch(*a, *b, settings.sameColor, settings.diffColorVol)) {
                verdicts[k] = 0;
            }
        }
    });
    readyStore();
    // A pair of two names of one file never matches.
    std::vector<std::size_t> open;
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        if (verdicts[k] >= 0) continue;
        const auto& a = identityAt(placeOf(pairs[k].first));
        const auto& b = identityAt(placeOf(pairs[k].second));
        if (a && b && a->SameFileAs(*b)) {
            verdicts[k] = 0;
        } else {
            open.push_back(k);
        }
    }
    ThrowIfStopped(stop);

    // The pictures of the pairs left, decoded once each.
    std::vector<std::uint8_t> needed(files.size());
    for (const std::size_t k : open) {
        needed[placeOf(pairs[k].first)] = 1;
        needed[placeOf(pairs[k].second)] = 1;
    }
    std::vector<std::size_t> decoded;
    std::uint64_t promised = 0;
    for (std::size_t place = 0; place < files.size(); ++place) {
        if (needed[place] == 0) continue;
        decoded.push_back(place);
        promised += ReducedPictureBytes(fileEntry(place));
    }
    if (promised > options.cacheBytes) return std::nullopt;
    std::vector<Bitmap> pictures(files.size());
    WarnedPictures warned;
    std::atomic<bool> failed{false};
    ForRangesInParallel(decoded.size(), threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end && !failed && !(stop && stop->Requested()); ++k) {
            const std::size_t place = decoded[k];
            try {
                const std::string path(fileEntry(place).path);
                if (LoadReducedPicture(path, pictures[place], options.maxBitmapBytes) > 0) {
                    warned.Add(path);
                }
            } catch (const std::exception&) {
                failed = true;
            }
        }
    });
    ThrowIfStopped(stop);
    if (failed) return std::nullopt;
    for (const std::size_t k : open) {
        const std::uint64_t a = pictures[placeOf(pairs[k].first)].ByteSize();
        const std::uint64_t b = pictures[placeOf(pairs[k].second)].ByteSize();
        if (a > limit || b > limit - a) return std::nullopt;
    }
    ForRangesInParallel(open.size(), threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t at = begin; at < end; ++at) {
            const std::size_t k = open[at];
            verdicts[k] =
                PicturesMatch(pictures[placeOf(pairs[k].first)], pictures[placeOf(pairs[k].second)],
                              settings.sameColor, settings.diffColorVol)
                    ? 1
                    : 0;
        }
    });

    // Stored as the run stores its verdicts, by the decoded files' places among them.
    const Identities decodedIdentities = identitiesOf(decoded);
    VerdictRecorder recorder(cache, decodedIdentities, key, warned);
    const auto placeAmongDecoded = [&](std::size_t index) {
        return static_cast<std::size_t>(
            std::lower_bound(decoded.begin(), decoded.end(), placeOf(index)) - decoded.begin());
    };
    for (const std::size_t k : open) {
        recorder.Judged(placeAmongDecoded(pairs[k].first), placeAmongDecoded(pairs[k].second),
                        verdicts[k] == 1);
    }
    recorder.Store();
    const bool unlooked = std::any_of(decodedIdentities.begin(), decodedIdentities.end(),
                                      [](const auto& identity) { return !identity; });
    if (settled != nullptr && (unlooked || recorder.AnyLeftOut())) *settled = false;
    std::vector<bool> matches(pairs.size());
    for (std::size_t k = 0; k < pairs.size(); ++k) matches[k] = verdicts[k] == 1;
    return matches;
}

std::size_t SearchScaledCopiesWith(ResultCache& cache, const std::vector<PictureEntry>& entries,
                                   ScaledKeys* keys, const ReducedPictures* pictures,
                                   const RunningSettings& settings, const ScaledProgress& progress,
                                   SortedStringList& duplicates,
                                   const ScaledPictureSource& pictureSource) {
    ScaledKeys own;
    ScaledKeys& known = keys != nullptr ? *keys : own;
    // The files of the entries without a key, and the keys the store holds for them.
    std::vector<std::size_t> missing;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].width != 0 && entries[i].height != 0 &&
            !known.contains(std::string(entries[i].path))) {
            missing.push_back(i);
        }
    }
    std::vector<std::optional<FileIdentity>> identities(missing.size());
    ForRangesInParallel(missing.size(), WorkerThreadCount(static_cast<unsigned>(settings.threads)),
                        [&](std::size_t begin, std::size_t end) {
                            for (std::size_t k = begin; k < end; ++k)
                                identities[k] = IdentityOf(std::string(entries[missing[k]].path));
                        });
    const std::vector<std::optional<StoredScaledKey>> stored = cache.LookUpScaledKeys(identities);
    for (std::size_t k = 0; k < missing.size(); ++k) {
        if (!stored[k]) continue;
        ScaledKey& key = known[std::string(entries[missing[k]].path)];
        std::copy(stored[k]->begin(), stored[k]->end(), key.cells.begin());
        key.present = true;
    }
    const std::size_t keysBefore = known.size();
    const auto warned = std::make_shared<WarnedPictures>();
    const ScaledPictureSource source =
        pictureSource
            ? pictureSource
            : ScaledPictureSource([warned, limit = MaxPictureBytes(settings)](
                                      const std::string& path, DecodeScale scale, Bitmap& bitmap) {
                  if (LoadScaledPicture(path, scale, bitmap, limit) > 0) warned->Add(path);
              });
    const auto storeComputed = [&] {
        if (known.size() == keysBefore) return;
        // The keys computed from pictures, of files still the same as before
        // and decoded without warnings.
        for (std::size_t k = 0; k < missing.size(); ++k) {
            const std::string path(entries[missing[k]].path);
            if (stored[k] || !identities[k] || warned->Holds(path)) continue;
            const auto at = known.find(path);
            if (at == known.end() || !at->second.present) continue;
            if (IdentityOf(path) != identities[k]) continue;
            cache.StoreScaledKey(*identities[k], StoredKeyOf(at->second));
        }
        cache.Flush();
    };
    std::size_t added = 0;
    try {
        added = FindScaledCopies(entries, &known, pictures, ComparisonSettingsOf(settings), source,
                                 WorkerThreadCount(static_cast<unsigned>(settings.threads)),
                                 progress, duplicates,
                                 [](const std::string& path) { return ReadExifOrientation(path); });
    } catch (...) {
        storeComputed();
        throw;
    }
    storeComputed();
    return added;
}

std::uint64_t KeptPictureBytes(const RunningSettings& settings) {
    return PictureCacheBytes(settings);
}

namespace {

void SearchAllDuplicates(Workspace& work, ResultCache& cache, const ComparisonProgress& progress,
                         ComparedPairs* compared, ScaledKeys* keys,
                         const ScaledProgress* scaledProgress) {
    SearchDuplicatesWith(cache, work.FileList.Lines(), ComparisonSettingsOf(work.Settings),
                         DecodeOptionsOf(work.Settings), progress, work.DuplicateList, {},
                         compared);
    if (!work.Settings.findScaledCopies) return;
    ScaledProgress scaled = scaledProgress != nullptr ? *scaledProgress : ScaledProgress{};
    scaled.stop = progress.stop;
    if (!scaled.recorded) scaled.recorded = progress.recorded;
    SearchScaledCopiesWith(cache, ReadPictureEntries(work.FileList.Lines()), keys, nullptr,
                           work.Settings, scaled, work.DuplicateList);
    if (compared == nullptr) return;
    // The pairs of the scaled pass, with their files as they are when it ends.
    for (const std::string& record : work.DuplicateList.Lines()) {
        const std::optional<DuplicatePair> pair = ReadDuplicatePair(record);
        if (!pair || compared->Find(pair->kept, pair->removed)) continue;
        const std::optional<FileIdentity> kept = IdentityOf(pair->kept);
        const std::optional<FileIdentity> removed = IdentityOf(pair->removed);
        if (kept && removed) compared->Add(*kept, *removed);
    }
}

}  // namespace

void SearchDuplicates(Workspace& work, const ComparisonProgress& progress,
                      std::string* cacheWarning, ComparedPairs* compared, ScaledKeys* keys,
                      const ScaledProgress* scaledProgress, std::size_t* restoredExclusions) {
    if (restoredExclusions != nullptr) *restoredExclusions = 0;
    work.DuplicateList.Clear();
    if (compared != nullptr) compared->Clear();
    const std::unique_ptr<ResultCache> cache = OpenResultCache(work.Settings);
    const CacheWarningPass passWarning(*cache, cacheWarning);
    const auto restore = [&] {
        if (!work.Settings.rememberExcluded) return;
        const std::size_t restored = RestoreExclusions(*cache, work.DuplicateList);
        if (restoredExclusions != nullptr) *restoredExclusions = restored;
    };
    try {
        SearchAllDuplicates(work, *cache, progress, compared, keys, scaledProgress);
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

namespace {

// The pairs of `window` that no earlier window covered.
std::uint64_t NewPairs(const ComparisonWindow& window) {
    if (window.split > window.last) return 0;  // its pairs were judged before
    const std::uint64_t old = window.split - window.first;
    const std::uint64_t added = window.last - window.split + 1;
    return old * added + added * (added - 1) / 2;
}

}  // namespace

std::uint64_t PlannedPairCount(const std::vector<std::string>& entries,
                               const ComparisonSettings& settings) {
    return PlannedPairCount(ReadPictureEntries(entries), settings);
}

std::uint64_t PlannedPairCount(const std::vector<PictureEntry>& entries,
                               const ComparisonSettings& settings) {
    std::uint64_t pairs = 0;
    for (const ComparisonWindow& window : PlanWindows(entries, settings)) {
        pairs += NewPairs(window);
    }
    return pairs;
}

std::uint64_t EntryPixels(std::string_view entry) {
    return PixelsOf(ReadPictureEntry(entry));
}

std::uint64_t PlannedComparisonWork(const std::vector<std::string>& entries,
                                    const ComparisonSettings& settings) {
    return PlannedComparisonWork(ReadPictureEntries(entries), settings);
}

std::uint64_t PlannedComparisonWork(const std::vector<PictureEntry>& entries,
                                    const ComparisonSettings& settings) {
    std::uint64_t work = 0;
    std::size_t covered = 0;  // entries before it are counted
    for (const ComparisonWindow& window : PlanWindows(entries, settings)) {
        const std::uint64_t pairs = NewPairs(window);
        if (pairs == 0) continue;
        for (std::size_t i = std::max(covered, window.first); i <= window.last; ++i) {
            work += PixelsOf(entries[i]);
        }
        covered = std::max(covered, window.last + 1);
        work += pairs * PairWork(entries[window.first]);
    }
    return work;
}

}  // namespace velmora
