// velmora-cli: the comparison workflow without a window. Scans the folders as
// the folder command does (with their subfolders when asked), computes the
// attributes, sorts the list and runs the comparison, then writes the delete
// list; and the delete run over such a list, its undo and the list of runs.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/DeleteChecks.h"
#include "cache/CacheLocation.h"
#include "cache/FileIdentity.h"
#include "compare/CliOptions.h"
#include "compare/ComparisonRun.h"
#include "compare/DuplicateSearch.h"
#include "compare/RememberedExclusions.h"
#include "compare/RunOutcome.h"
#include "compare/RunUpdate.h"
#include "delete/DeleteJournal.h"
#include "delete/DeleteRun.h"
#include "delete/DeleteUndo.h"
#include "delete/FileOperation.h"
#include "filelist/FolderScan.h"
#include "filelist/ListEntry.h"
#include "filelist/ListFile.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"
#include "signature/AttributeEngine.h"
#include "signature/ListAttributes.h"
#include "util/CommaText.h"
#include "util/Error.h"
#include "util/FileDir.h"
#include "util/FileId.h"
#include "util/Paths.h"
#include "util/ProtectedFolders.h"
#include "util/RunProgress.h"
#include "util/RunStop.h"
#include "util/TextHelpers.h"
#include "util/TextOrder.h"
#include "util/ThreadCount.h"
#include "util/UserFolders.h"
#include "velmora_version.h"

namespace velmora {
namespace {

constexpr const char* kProgram = "velmora-cli";

void WriteError(const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
}

// A progress line on standard error that rewrites itself, shown only when
// standard error is a terminal and renewed at most ten times a second.
class TerminalProgress {
  public:
    TerminalProgress() : enabled_(::isatty(STDERR_FILENO) == 1) {}
    ~TerminalProgress() { Finish(); }

    bool Due() const { return enabled_ && Clock::now() >= due_; }
    bool Enabled() const { return enabled_; }

    void Show(const std::string& line) {
        if (!enabled_) return;
        std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
        std::fflush(stderr);
        shown_ = true;
        due_ = Clock::now() + std::chrono::milliseconds(100);
    }

    // Ends the line, so that what follows starts on a line of its own.
    void Finish() {
        if (!shown_) return;
        std::fputc('\n', stderr);
        shown_ = false;
        due_ = {};
    }

  private:
    using Clock = std::chrono::steady_clock;
    bool enabled_;
    bool shown_ = false;
    Clock::time_point due_{};
};

// The stop that a SIGINT or SIGTERM asks for while the long stages run, and
// the signal that asked. The handler only stores into lock-free atomics.
RunStop g_stop;
std::atomic<int> g_stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void RequestStop(int signal) {
    g_stopSignal.store(signal);
    g_stop.Request();
}

// SIGINT and SIGTERM ask for a stop while an object lives, unless ignored;
// the actions before it come back afterwards. Outside the long stages, and so
// while a list file is written, the signals end the program as usual, and the
// atomic write removes its temporary file on the way.
class StopSignals {
  public:
    StopSignals() {
        struct sigaction action {};
        action.sa_handler = RequestStop;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            // A signal the parent ignores (a background job of a shell
            // script) stays ignored.
            if (::sigaction(kSignals[i], nullptr, &previous_[i]) != 0 ||
                previous_[i].sa_handler == SIG_IGN) {
                continue;
            }
            installed_[i] = ::sigaction(kSignals[i], &action, &previous_[i]) == 0;
        }
    }
    ~StopSignals() {
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            if (installed_[i]) ::sigaction(kSignals[i], &previous_[i], nullptr);
        }
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

  private:
    static constexpr std::array<int, 2> kSignals = {SIGINT, SIGTERM};
    std::array<struct sigaction, 2> previous_{};
    std::array<bool, 2> installed_{};
};

// ", about 2m 05s left" at the rate so far; nothing while it is not known.
std::string TimeLeftPhrase(const RunProgress& progress) {
    const std::optional<std::chrono::seconds> left = progress.TimeLeft(RunProgress::Clock::now());
    if (!left) return {};
    const std::int64_t total = left->count();
    const auto twoDigits = [](std::int64_t n) { return ZeroPad(std::to_string(n), 2); };
    std::string text;
    if (total >= 3600) {
        text = std::to_string(total / 3600) + "h " + twoDigits(total / 60 % 60) + "m";
    } else if (total >= 60) {
        text = std::to_string(total / 60) + "m " + twoDigits(total % 60) + "s";
    } else {
        text = std::to_string(total) + "s";
    }
    return ", about " + text + " left";
}

// The settings the window program beside this one reads from velmora.ini.
CliOptions DefaultOptions() {
    CliOptions defaults;
    const std::string program = ProgramFilePath();
    if (program.empty()) return defaults;
    const std::string windowProgram = std::string(FolderPart(program)) + "velmora";
    WindowBounds bounds;
    const IniFile ini(SettingsFilePath(windowProgram));
    if (const auto problem = ReadSettings(ini, windowProgram, &bounds, &defaults.settings)) {
        std::string cause = std::strerror(problem->error);
        if (problem->kind == IniReadProblem::Kind::kNotRegularFile) cause = "not a regular file";
        if (problem->kind == IniReadProblem::Kind::kTooLarge) cause = "larger than 1 MiB";
        WriteError("settings file ignored, defaults used: " + ini.Path() + " (" + cause + ")");
    }
    return defaults;
}

// The folder as the window's picker names it, with a trailing "/", so that
// the list holds full paths however the folder was given.
std::string FullFolderPath(const std::string& folder) {
    return WithTrailingSeparator(NormalFolderPath(folder));
}

const char* DropCauseText(DropCause cause) {
    switch (cause) {
        case DropCause::kUnreadable:
            return "unreadable";
        case DropCause::kUndecodable:
            return "not a readable JPEG";
        case DropCause::kColorSpace:
            return "CMYK or YCCK colours";
        case DropCause::kTooManyScans:
            return "more than 500 scans";
        case DropCause::kTooLarge:
            return "over the memory limit";
        case DropCause::kNone:
            break;
    }
    return "kept";
}

// The files the attribute step skipped, counted by cause for the closing
// line; with --verbose each is named as it goes.
class SkippedFiles {
  public:
    explicit SkippedFiles(bool verbose) : verbose_(verbose) {}

    void Add(const std::string& path, DropCause cause, TerminalProgress& progress) {
        ++counts_[static_cast<std::size_t>(cause)];
        ++total_;
        if (!verbose_) return;
        progress.Finish();
        WriteError("skipped " + path + ": " + DropCauseText(cause));
    }

    void Report() const {
        if (total_ == 0) return;
        std::string line = "skipped " + std::to_string(total_) + " file(s):";
        const char* separator = " ";
        for (std::size_t i = 0; i < counts_.size(); ++i) {
            if (counts_[i] == 0) continue;
            line += separator + std::to_string(counts_[i]) + " " +
                    DropCauseText(static_cast<DropCause>(i));
            separator = ", ";
        }
        WriteError(line);
    }

  private:
    bool verbose_;
    std::size_t total_ = 0;
    std::array<std::size_t, static_cast<std::size_t>(DropCause::kTooLarge) + 1> counts_{};
};

std::string Counted(std::size_t done, std::size_t total) {
    return GroupThousands(static_cast<std::int64_t>(done)) + " / " +
           GroupThousands(static_cast<std::int64_t>(total));
}

void WriteStandardOutput(const std::string& bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
        std::fflush(stdout) != 0) {
        throw Error(SystemErrorText("cannot write", "standard output", errno));
    }
}

// The result store the options name, whose warning, if any, is written once
// as the run ends, on every way out.
class RunStore {
  public:
    // Inputs with their outcomes, for the store's run_outcome rows.
    using Outcomes = std::vector<std::pair<std::string, std::string>>;

    RunStore(const RunningSettings& settings, TerminalProgress& progress)
        : progress_(progress), cache_(OpenResultCache(settings)) {}
    ~RunStore() {
        beside_.Wait();
        cache_->Flush();
        const std::string& warning = cache_->Warning().empty() ? besideWarning_ : cache_->Warning();
        if (warning.empty()) return;
        progress_.Finish();
        WriteError(warning);
    }
    RunStore(const RunStore&) = delete;
    RunStore& operator=(const RunStore&) = delete;

    ResultCache& Cache() { return *cache_; }

    // Keeps what `made` gives, made and written on a thread of its own
    // through a connection of its own to the store, while the run goes on;
    // waited for when the store goes. Once a run at most.
    void KeepOutcomesBeside(std::function<Outcomes(ResultCache& own)> made) {
        if (!cache_->Usable() || keptBeside_) return;
        keptBeside_ = true;
        ResultCache::Options options;
        options.busyTimeoutMs = CacheWaitMs();
        options.today = cache_->Today();
        const auto keep = [this, made = std::move(made), path = cache_->Path(), options] {
            try {
                ResultCache own(path, options);
                if (own.Usable()) {
                    const Outcomes outcomes = made(own);
                    std::vector<ResultCache::StoredOutcome> stored(outcomes.begin(),
                                                                   outcomes.end());
                    own.StoreOutcomes(stored);
                }
                besideWarning_ = own.Warning();
            } catch (const std::exception&) {
                // Not kept: the next run does the whole work again.
            }
        };
        beside_.Start(keep);
    }

  private:
    TerminalProgress& progress_;
    std::unique_ptr<ResultCache> cache_;
    bool keptBeside_ = false;
    std::string besideWarning_;
    TaskBeside beside_;
};

// The sorted list the memo tells for the scanned plain entries.
std::vector<std::string> MemoSortedList(const RunMemo& memo,
                                        const std::vector<std::string>& scanned, unsigned threads) {
    std::vector<std::string> sorted(memo.order.size());
    ForRangesInParallel(sorted.size(), threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            const CachedAttribute& attribute = memo.attributes[memo.order[k]];
            sorted[k] = MakeAttributedEntry(attribute.width, attribute.height, attribute.signature,
                                            scanned[memo.order[k]]);
        }
    });
    return sorted;
}

// The memo of a run whose scan found the files of `scanned`, each with its
// identity (an entry's scan index is its place there): the sorted list's
// pictures in order, the drops, and the comparison's outcome.
RunMemo MemoOfRun(ResultCache& cache, const KnownIdentities& scanned,
                  const std::vector<PictureEntry>& pictures,
                  const std::vector<std::pair<std::string, DropCause>>& drops, RunOutcome outcome) {
    const auto scanIndex = [&](std::string_view path) { return scanned.places.at(path); };
    RunMemo memo;
    memo.usedDay = cache.Today();
    memo.attributes.resize(scanned.files.size());
    memo.order.reserve(pictures.size());
    for (const PictureEntry& picture : pictures) {
        const std::size_t index = scanIndex(picture.path);
        memo.attributes[index] =
            CachedAttribute{static_cast<int>(picture.width), static_cast<int>(picture.height),
                            picture.signature.value_or(0), 0};
        memo.order.push_back(static_cast<std::uint32_t>(index));
    }
    for (const auto& [path, cause] : drops) {
        memo.attributes[scanIndex(path)].dropCause = static_cast<int>(cause);
    }
    memo.outcome = std::move(outcome);
    return memo;
}

// Keeps `memo` for its very input and as the last run of its kind, in one
// write made beside the rest of the run. `rowIds` (by scan index) holds the
// files' rows known beforehand; the others are those the store matched or
// wrote in this run. `coarse` (by scan index) holds the coarse summaries
// known beforehand; the others are made from the summaries stored under
// `maxBitmapBytes`. `lowest` is the sorted list's LowestCompared.
// `identities` must outlive `store`.
void StoreMemoAndLastRun(RunStore& store, std::string input, std::string kind, RunMemo memo,
                         const std::vector<std::optional<FileIdentity>>& identities,
                         std::vector<std::int64_t> rowIds, std::vector<CoarseSummary> coarse,
                         std::vector<std::uint32_t> lowest, std::uint64_t maxBitmapBytes,
                         unsigned threads) {
    rowIds.resize(identities.size());
    for (std::size_t k = 0; k < identities.size(); ++k) {
        if (rowIds[k] == 0 && identities[k]) rowIds[k] = store.Cache().KnownRowId(*identities[k]);
    }
    store.KeepOutcomesBeside([input = std::move(input), kind = std::move(kind),
                              memo = std::move(memo), rowIds = std::move(rowIds),
                              coarse = std::move(coarse), lowest = std::move(lowest), &identities,
                              maxBitmapBytes, threads](ResultCache& own) mutable {
        std::string memoBytes = EncodeRunMemo(memo);
        LastRun last = LastRunOf(std::move(memo), identities, std::move(rowIds), threads);
        last.lowest = std::move(lowest);
        ResultCache::FileRows unknown;
        for (std::size_t k = 0; k < last.coarse.size(); ++k) {
            if (k < coarse.size() && coarse[k].present) {
                last.coarse[k] = coarse[k];
            } else if (last.rowIds[k] > 0 && last.memo.attributes[k].dropCause == 0) {
                unknown.ids.emplace_back(last.rowIds[k], k);
            }
        }
        own.ReadPixelSummariesOnThreads(
            unknown, maxBitmapBytes, threads, [&](std::size_t k, std::string_view bytes) {
                const std::optional<PixelSummary> summary = DecodePixelSummary(bytes);
                const CachedAttribute& attribute = last.memo.attributes[k];
                if (summary && summary->width == (attribute.width + 7) / 8 &&
                    summary->height == (attribute.height + 7) / 8) {
                    last.coarse[k] = CoarseSummaryOf(*summary);
                }
            });
        std::string lastBytes = EncodeLastRun(last);
        return RunStore::Outcomes{{std::move(input), std::move(memoBytes)},
                                  {std::move(kind), std::move(lastBytes)}};
    });
}

// The attributes of the scanned files at `indices`, read or taken from the
// store as a whole run's attribute stage would; `settled` turns false when
// one of them is not now the store's for its file as looked at. The coarse
// summary of each picture read and stored goes into `coarse`, by scan index.
std::optional<std::vector<CachedAttribute>> ChangedFileAttributes(
    ResultCache& cache, const std::vector<std::string>& paths,
    const std::vector<std::optional<FileIdentity>>& identities,
    std::span<const std::size_t> indices, const AttributeOptions& options,
    TerminalProgress& progress, bool* settled, std::vector<CoarseSummary>* coarse) {
    std::vector<std::string> lines;
    std::vector<std::optional<FileIdentity>> looked;
    lines.reserve(indices.size());
    looked.reserve(indices.size());
    std::unordered_map<std::string_view, std::size_t> placeOf;
    for (const std::size_t index : indices) {
        placeOf.emplace(paths[index], lines.size());
        lines.push_back(paths[index]);
        looked.push_back(identities[index]);
    }
    AttributeOptions few = options;
    few.fewOfTheirFolders = true;
    few.leaveWritesPending = true;
    // The coarse summaries of the pictures read, as the store will hold them.
    few.summaryComputed = [&](std::size_t index, const PixelSummary& summary) {
        (*coarse)[indices[index]] = CoarseSummaryOf(summary);
    };
    std::vector<CachedAttribute> attributes(indices.size());
    std::vector<std::uint8_t> known(indices.size());
    bool dropsKnown = true;
    bool attributesSettled = false;
    AttributeEntriesWith(
        cache, lines, few,
        [&](std::size_t index) {
            if (progress.Due()) {
                progress.Show("attributes: " + Counted(index, indices.size()) + " changed");
            }
        },
        [&](const std::string& path, DropCause cause) {
            const auto at = placeOf.find(path);
            if (at == placeOf.end() || cause == DropCause::kNone) {
                dropsKnown = false;
                return;
            }
            attributes[at->second].dropCause = static_cast<int>(cause);
            known[at->second] = 1;
        },
        &g_stop, nullptr, &looked, &attributesSettled);
    if (!attributesSettled) *settled = false;
    for (const std::string& line : lines) {
        const PictureEntry picture = ReadPictureEntry(line);
        const auto at = placeOf.find(picture.path);
        if (at == placeOf.end()) return std::nullopt;
        attributes[at->second] =
            CachedAttribute{static_cast<int>(picture.width), static_cast<int>(picture.height),
                            picture.signature.value_or(0), 0};
        known[at->second] = 1;
    }
    if (!dropsKnown || std::find(known.begin(), known.end(), 0) != known.end()) return std::nullopt;
    return attributes;
}

// The last run over the folders of a velmora-cli run, read from the store
// and decoded on a thread of its own while the run scans them: a scan that
// finds some files changed is then made from it.
class LastRunAhead {
  public:
    // `kind` is the digest the last run is kept under; nothing is read for an
    // empty `store` path.
    LastRunAhead(std::string store, std::string kind) : kind_(std::move(kind)) {
        if (store.empty()) return;
        const auto read = [this, store = std::move(store)] {
            try {
                if (const std::optional<std::string> bytes =
                        ResultCache::ReadOutcomeAlone(store, kind_, CacheWaitMs())) {
                    last_ = DecodeLastRun(*bytes);
                }
            } catch (const std::exception&) {
                last_.reset();  // none: the run is made whole
            }
        };
        reading_.Start(read);
    }

    const std::string& Kind() const { return kind_; }
    // Waits for the read; once.
    std::optional<LastRun> Take() {
        reading_.Wait();
        return std::move(last_);
    }

  private:
    std::string kind_;
    std::optional<LastRun> last_;
    TaskBeside reading_;  // last: waited for before the rest goes
};

// The run made from `last`, the last run over the same folders, when it is
// of today: only the files that changed or came are read, and only the pairs
// that run did not judge between files as they are now are judged.
// `settled` turns false when its memo is not to be kept.
std::optional<UpdatedRun> UpdateFromLastRun(
    ResultCache& cache, const std::optional<LastRun>& last, const std::vector<std::string>& paths,
    const std::vector<std::optional<FileIdentity>>& identities,
    const AttributeOptions& attributeOptions, const ComparisonSettings& comparison,
    const DecodeOptions& decode, unsigned threads, TerminalProgress& progress, bool* settled,
    std::vector<std::int64_t>* rowIds, std::vector<CoarseSummary>* coarse) {
    if (!last || last->memo.usedDay != cache.Today()) return std::nullopt;
    const std::optional<std::vector<std::uint32_t>> unchanged =
        UnchangedFiles(*last, paths, identities, threads);
    if (!unchanged) return std::nullopt;
    // The unchanged files' rows are the last run's; the others' are known once read.
    rowIds->assign(paths.size(), 0);
    coarse->assign(paths.size(), CoarseSummary());
    for (std::size_t k = 0; k < paths.size(); ++k) {
        const std::uint32_t from = (*unchanged)[k];
        if (from == kChangedFile) continue;
        if (from < last->rowIds.size()) (*rowIds)[k] = last->rowIds[from];
        if (from < last->coarse.size()) (*coarse)[k] = last->coarse[from];
    }
    // The changed files' rows are written beside the list's merge and walks,
    // which do not touch the store, and waited for before the pairs are judged.
    TaskBeside pendingRows;
    const auto rowsWritten = [&] {
        pendingRows.Wait();
        if (!cache.Usable()) *settled = false;
    };
    std::optional<UpdatedRun> run = UpdateLastRun(
        *last, *unchanged, paths, comparison, cache.Today(),
        [&](std::span<const std::size_t> indices) {
            auto found = ChangedFileAttributes(cache, paths, identities, indices, attributeOptions,
                                               progress, settled, coarse);
            pendingRows.Start([&cache] { cache.Flush(); });
            return found;
        },
        [&](const std::vector<PictureEntry>& entries, std::span<const std::uint32_t> scanIndices,
            std::span<const RunOutcome::Pair> pairs) {
            if (progress.Due()) progress.Show("comparing: " + Counted(0, pairs.size()) + " pairs");
            return JudgePairsWith(
                cache, entries,
                [&](std::size_t entry) -> const std::optional<FileIdentity>& {
                    return identities[scanIndices[entry]];
                },
                [&](std::size_t entry) { return (*rowIds)[scanIndices[entry]]; },
                [&](std::size_t entry) { return &(*coarse)[scanIndices[entry]]; }, pairs,
                comparison, decode, &g_stop, settled, rowsWritten);
        },
        threads);
    rowsWritten();
    return run;
}

int RunComparison(const CliOptions& options) {
    TerminalProgress progress;
    const RunningSettings& settings = options.settings;

    std::vector<std::string> entries;
    // Each entry's file as the scan's look found it: the run looks at no
    // file again before it reads or compares it.
    std::vector<std::optional<FileIdentity>> identities;
    ListedFiles listed;
    FolderScanOptions scanning;
    scanning.subfolders = settings.scanSubfolders;
    scanning.deleteFolder = settings.deleteFolder;
    scanning.onFolder = [&progress](const std::string& folder) {
        ThrowIfStopped(&g_stop);  // a tree of many folders takes a while
        if (progress.Due()) progress.Show("scanning " + folder);
    };
    std::optional<StopSignals> stopSignals(std::in_place);
    // The last run over these folders under these settings, read beside the scan.
    std::vector<std::string> fullFolders;
    for (const std::string& folder : options.folders) fullFolders.push_back(FullFolderPath(folder));
    LastRunAhead lastRunAhead(
        settings.findScaledCopies ? std::string() : CacheFileOf(settings),
        RunKindInput(fullFolders, settings.scanSubfolders, settings.deleteFolder,
                     AttributeOptionsOf(settings).maxBitmapBytes, settings.sameWindow,
                     VerdictSettingsOf(ComparisonSettingsOf(settings), DecodeOptionsOf(settings))));
    for (const std::string& folder : options.folders) {
        const std::string openFolder = FullFolderPath(folder);
        if (!DirectoryExists(openFolder)) throw Error("no such folder: " + folder);
        FolderScanResult scan = FindJpegFiles(openFolder, listed, scanning);
        if (scan.unlistable != 0) {
            progress.Finish();
            WriteError("left out " + std::to_string(scan.unlistable) + " file(s) of " + openFolder +
                       " whose names hold a line break");
        }
        if (scan.alreadyListed != 0) {
            progress.Finish();
            WriteError("left out " + std::to_string(scan.alreadyListed) + " file(s) of " +
                       openFolder + " already listed under another name");
        }
        if (scan.unreadableFolders != 0) {
            progress.Finish();
            WriteError("left out " + std::to_string(scan.unreadableFolders) + " subfolder(s) of " +
                       openFolder + " that cannot be read");
        }
        identities.reserve(identities.size() + scan.entries.size());
        for (std::size_t k = 0; k < scan.entries.size(); ++k) {
            identities.push_back(IdentityFrom(scan.entries[k], scan.ids[k], scan.stamps[k]));
        }
        entries.insert(entries.end(), std::make_move_iterator(scan.entries.begin()),
                       std::make_move_iterator(scan.entries.end()));
    }

    ThrowIfStopped(&g_stop);

    RunStore store(settings, progress);
    const std::size_t scanned = entries.size();
    SkippedFiles skipped(options.verbose);
    RunProgress attributes(scanned);
    RunWork attributeWork;  // the bytes read, for the time left
    std::size_t dropped = 0;
    // The scaled pass's keys and pictures, from the attribute run's reduced pictures.
    ScaledKeys keys;
    ReducedPictures kept(KeptPictureBytes(settings));
    AttributeOptions attributeOptions = AttributeOptionsOf(settings);
    if (settings.findScaledCopies) {
        attributeOptions.keys = &keys;
        attributeOptions.pictures = &kept;
    }
    const ComparisonSettings comparison = ComparisonSettingsOf(settings);
    const unsigned threads = WorkerThreadCount(static_cast<unsigned>(settings.threads));
    // A scan that finds the very files of a run earlier today, under the
    // same settings, takes that run's lists whole from the store.
    const bool memoFits = store.Cache().Usable() && !settings.findScaledCopies;
    std::string memoInput;
    std::optional<RunMemo> memo;
    // Else one over the same folders whose files mostly stayed as they were
    // gives all but the changed files' part.
    std::string kindInput;
    std::optional<UpdatedRun> updated;
    bool updateSettled = true;
    std::vector<std::int64_t> rowIds;   // by scan index, for the last run kept
    std::vector<CoarseSummary> coarse;  // the same
    if (memoFits) {
        const VerdictSettings verdictSettings =
            VerdictSettingsOf(comparison, DecodeOptionsOf(settings));
        memoInput = RunMemoInput(entries, identities, attributeOptions.maxBitmapBytes,
                                 settings.sameWindow, verdictSettings, threads);
        memo = TakeRunMemo(store.Cache(), memoInput, entries.size());
        kindInput = lastRunAhead.Kind();
        if (!memo) {
            updated = UpdateFromLastRun(store.Cache(), lastRunAhead.Take(), entries, identities,
                                        attributeOptions, comparison, DecodeOptionsOf(settings),
                                        threads, progress, &updateSettled, &rowIds, &coarse);
        }
    }
    // The files a memo drops, told as the attribute run tells them.
    const auto tellDrops = [&](const RunMemo& known) {
        for (std::size_t k = 0; k < entries.size(); ++k) {
            const CachedAttribute& attribute = known.attributes[k];
            if (attribute.width != 0 || attribute.height != 0) continue;
            ++dropped;
            skipped.Add(entries[k], static_cast<DropCause>(attribute.dropCause), progress);
        }
    };
    if (updated) {
        tellDrops(updated->memo);
        // The run goes on with the outcome alone; the memo goes to the store whole.
        memo.emplace();
        memo->outcome = updated->memo.outcome;
        if (updateSettled && store.Cache().Usable()) {
            StoreMemoAndLastRun(store, memoInput, kindInput, std::move(updated->memo), identities,
                                std::move(rowIds), std::move(coarse), std::move(updated->lowest),
                                attributeOptions.maxBitmapBytes, threads);
        }
    }
    std::vector<std::pair<std::string, DropCause>> drops;
    bool attributesSettled = false;
    if (memo) {
        if (!updated) tellDrops(*memo);
        entries = updated ? std::move(updated->sorted) : MemoSortedList(*memo, entries, threads);
    } else {
        AttributeEntriesWith(
            store.Cache(), entries, attributeOptions,
            [&](std::size_t index) {
                if (!progress.Due()) return;
                attributes.SetDone(index + dropped);
                attributes.SetWork(attributeWork.done.load(), attributeWork.total.load());
                progress.Show("attributes: " + Counted(index + dropped, scanned) +
                              TimeLeftPhrase(attributes));
            },
            [&](const std::string& path, DropCause cause) {
                ++dropped;
                skipped.Add(path, cause, progress);
                if (memoFits) drops.emplace_back(path, cause);
            },
            &g_stop, &attributeWork, &identities, &attributesSettled);
        SortInListOrder(entries, static_cast<unsigned>(settings.threads));
    }
    stopSignals.reset();
    if (!options.sortedListFile.empty()) {
        WriteListFile(options.sortedListFile, ListLayout::kSorted, entries);
    }
    stopSignals.emplace();

    SortedStringList duplicates;
    const std::vector<PictureEntry> pictures =
        updated ? std::move(updated->entries) : ReadPictureEntries(entries);
    if (settings.findScaledCopies) {
        // Only the candidates' pictures are needed again: the others go
        // before the same-size comparison holds its own.
        const std::vector<bool> needed = InScaledCandidates(pictures, keys);
        std::unordered_set<std::string> paths;
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            if (needed[i]) paths.emplace(pictures[i].path);
        }
        kept.KeepOnly([&paths](const std::string& path) { return paths.contains(path); });
    }
    // The time left follows the pairs judged, which the keys tell beforehand;
    // only a shown line needs them.
    RunProgress pairs(progress.Enabled() ? PlannedPairCount(pictures, comparison) : 0);
    std::size_t found = 0;  // the list takes the records when the run ends
    ComparisonProgress comparisonProgress;
    // Metered only for a shown line: the meter's plan is another pass over the list.
    if (progress.Enabled()) comparisonProgress.work = std::make_shared<RunWork>();
    const auto showComparison = [&](std::size_t head) {
        if (!progress.Enabled()) return;
        pairs.SetWork(comparisonProgress.work->done.load(), comparisonProgress.work->total.load());
        progress.Show("comparing: " + Counted(head, entries.size()) + " pictures, " +
                      GroupThousands(static_cast<std::int64_t>(found)) + " duplicates" +
                      TimeLeftPhrase(pairs));
    };
    // The steps are counted, and told to the progress only for a line to
    // show: a warm run steps through millions of pairs.
    std::uint64_t pairSteps = 0;
    comparisonProgress.headSelected = [&](std::size_t head) {
        if (!progress.Due()) return;
        if (pairSteps > 0) pairs.SetDone(pairSteps - 1);
        showComparison(head);
    };
    comparisonProgress.pairStep = [&](std::size_t i, std::size_t) {
        const std::uint64_t done = pairSteps++;
        if (!progress.Due()) return;
        pairs.SetDone(done);
        showComparison(i);
    };
    comparisonProgress.pairSteps = [&](std::size_t i, std::size_t first, std::size_t end) {
        pairSteps += end - first;
        if (!progress.Due()) return;
        pairs.SetDone(pairSteps - 1);
        showComparison(i);
    };
    comparisonProgress.windowSteps = [&](const ComparisonWindow& window, std::uint64_t count) {
        pairSteps += count;
        if (!progress.Due()) return;
        pairs.SetDone(pairSteps - 1);
        showComparison(window.last - 1);
    };
    comparisonProgress.recorded = [&found] { ++found; };
    comparisonProgress.stop = &g_stop;
    if (memo) {
        ReplayRunOutcome(pictures, comparison, memo->outcome, threads, comparisonProgress,
                         duplicates);
    } else {
        const KnownIdentities known(identities);
        std::optional<RunOutcome> outcome;
        SearchDuplicatesWith(store.Cache(), pictures, comparison, DecodeOptionsOf(settings),
                             comparisonProgress, duplicates, known, &outcome);
        // A settled run's every entry has its identity, from the scan.
        if (memoFits && attributesSettled && outcome) {
            StoreMemoAndLastRun(
                store, memoInput, kindInput,
                MemoOfRun(store.Cache(), known, pictures, drops, std::move(*outcome)), identities,
                {}, {}, LowestCompared(pictures, comparison, threads),
                attributeOptions.maxBitmapBytes, threads);
        }
    }
    pairs.SetDone(pairs.Total());
    found = duplicates.Count();
    showComparison(entries.size());
    if (settings.findScaledCopies) {
        progress.Finish();
        ScaledProgress scaled;
        scaled.keysStep = [&](std::size_t done, std::size_t total) {
            if (progress.Due()) progress.Show("scaled copies: keys " + Counted(done, total));
        };
        scaled.pairStep = [&](std::size_t done, std::size_t total) {
            if (progress.Due()) {
                progress.Show("scaled copies: " + Counted(done, total) + " pairs, " +
                              GroupThousands(static_cast<std::int64_t>(found)) + " duplicates");
            }
        };
        scaled.recorded = [&found] { ++found; };
        scaled.stop = &g_stop;
        SearchScaledCopiesWith(store.Cache(), pictures, &keys, &kept, settings, scaled, duplicates);
        found = duplicates.Count();
    }
    stopSignals.reset();
    progress.Finish();
    skipped.Report();
    if (settings.rememberExcluded) {
        const std::size_t restored = RestoreExclusions(store.Cache(), duplicates);
        if (restored != 0) {
            WriteError("excluded " + std::to_string(restored) + " pair(s) as decided before");
        }
    }

    if (options.outputFile.empty()) {
        WriteStandardOutput(ListFileBytes(ListLayout::kDeleteList, duplicates.Lines()));
    } else {
        WriteListFile(options.outputFile, ListLayout::kDeleteList, duplicates.Lines());
    }
    return 0;
}

// Counts of what a delete run or an undo left, by cause, for the closing
// line on standard error.
class CauseCounts {
  public:
    void Add(const std::string& cause) {
        if (counts_[cause]++ == 0) order_.push_back(cause);
        ++total_;
    }
    std::size_t Total() const { return total_; }
    void Report(const std::string& what) const {
        if (total_ == 0) return;
        std::string line = "left " + std::to_string(total_) + " " + what + ":";
        const char* separator = " ";
        for (const std::string& cause : order_) {
            line += separator + std::to_string(counts_.at(cause)) + " " + cause;
            separator = ", ";
        }
        WriteError(line);
    }

  private:
    std::map<std::string, std::size_t> counts_;
    std::vector<std::string> order_;
    std::size_t total_ = 0;
};

// The shell's dialogs for a run without a screen: no question is asked, a
// failure lets the batch go on, and a stop signal ends it after the file
// under way.
class CliShellDialogs : public ShellDialogs {
  public:
    bool Confirm(const std::string&) override { return true; }
    void BeginProgress(const std::string&, std::size_t) override {}
    bool Progress(std::size_t, const std::string&) override { return !g_stop.Requested(); }
    void EndProgress() override {}
    bool ReportFailure(const std::string&, bool) override { return true; }
};

// The --test-pause-at hook: "intended:N", "copying:N" or "done:N".
std::function<void(JournalEvent, std::size_t)> PauseHook(const std::string& at) {
    const std::size_t colon = at.find(':');
    if (colon == std::string::npos) return {};
    const std::string event = at.substr(0, colon);
    const std::size_t number = std::strtoul(at.c_str() + colon + 1, nullptr, 10);
    const JournalEvent wanted = event == "intended"  ? JournalEvent::kIntended
                                : event == "copying" ? JournalEvent::kCopying
                                                     : JournalEvent::kDone;
    return [at, wanted, number](JournalEvent happened, std::size_t n) {
        if (happened != wanted || n != number) return;
        std::printf("paused at %s\n", at.c_str());
        std::fflush(stdout);
        // Until the test's SIGKILL, or a SIGINT that stops the run here.
        while (!g_stop.Requested()) ::usleep(10000);
    };
}

std::string ShownCause(const std::string& reason) {
    return "could not be moved (" + reason + ")";
}

// What velmora-cli says of a record the delete run's checks left.
std::string CheckedCauseText(velmora::LeftCause cause) {
    switch (cause) {
        case velmora::LeftCause::kNotPicture:
            return "not the absolute path of a *.jpg or *.jpeg file";
        case velmora::LeftCause::kMissing:
            return "file to remove missing";
        case velmora::LeftCause::kChanged:
            return "file to remove changed since the comparison";
        case velmora::LeftCause::kKeptMissing:
            return "kept file missing (the last copy stays)";
        case velmora::LeftCause::kKeptChanged:
            return "kept file changed since the comparison";
        case velmora::LeftCause::kSameFile:
            return "both paths name one file";
        case velmora::LeftCause::kKeptRemoved:
            return "kept file removed earlier in this run (the last copy stays)";
        case velmora::LeftCause::kNotDuplicate:
            return "not confirmed as duplicates";
    }
    return "not moved";
}

// Why the record `pair`, whose file to remove is still there, was left.
std::string WhyLeft(const DuplicatePair& pair, const std::map<std::string, std::string>& failed,
                    const std::set<std::string>& untried,
                    const std::set<std::string>& goneOrPlanned, const ProtectedCheck& isProtected) {
    if (isProtected && isProtected(pair.removed)) return "file to remove in a protected folder";
    if (const auto found = failed.find(pair.removed); found != failed.end()) {
        return ShownCause(found->second);
    }
    if (untried.contains(pair.removed)) return "not reached (stopped)";
    if (NameSameFile(pair.kept, pair.removed)) return "both paths name one file";
    if (!FileIdOf(pair.kept, FileKind::kRegular) || goneOrPlanned.contains(pair.kept)) {
        return "kept file missing (the last copy stays)";
    }
    return g_stop.Requested() ? "not reached (stopped)" : "not moved";
}

int RunDelete(const CliOptions& options) {
    const ListFileContent list = ReadListFile(options.deleteList);
    if (list.layout != ListLayout::kDeleteList) {
        throw Error("not a delete list (no Setting=DeleteList line): " + options.deleteList);
    }
    const std::string folder =
        options.toTrash ? std::string() : NormalFolderPath(options.settings.deleteFolder);
    if (!folder.empty() && !DirectoryExists(WithTrailingSeparator(folder))) {
        throw Error("no such delete folder: " + folder);
    }
    std::vector<DuplicatePair> pairs;
    for (const std::string& record : list.lines) {
        if (std::optional<DuplicatePair> pair = ReadDuplicatePair(record)) {
            pairs.push_back(std::move(*pair));
        }
    }

    DeleteRunOptions runOptions;
    runOptions.dryRun = options.dryRun;
    // Resolved once for the run; without folders the run is the plain one.
    const ProtectedFolders protectedFolders(options.settings.protectedFolders);
    if (!protectedFolders.Empty()) {
        runOptions.isProtected = [&protectedFolders](const std::string& path) {
            return protectedFolders.Protects(path);
        };
    }
    // Each pair is checked again just before its file goes, as in the window:
    // a list from a file has no identities, so its pairs are confirmed by the
    // store's verdicts or judged again.
    const std::unique_ptr<ResultCache> store = OpenResultCache(options.settings);
    const PairChecks checks = DeleteChecksOf(options.settings, nullptr, store.get());
    runOptions.checks = &checks;
    std::unique_ptr<DeleteJournal> journal;
    const std::string journals = DefaultJournalFolder();
    if (!options.dryRun) {
        RemoveUnfinishedCopies(journals);
        std::string error;
        journal = DeleteJournal::Start(journals, options.toTrash ? "trash" : folder, &error);
        if (!journal) {
            throw Error("cannot write the journal in " + journals + " (" + error +
                        "); nothing moved");
        }
        journal->onEvent = PauseHook(options.testPauseAt);
        runOptions.journal = journal.get();
    }
    TFileOperation operation;
    operation.Options.Include(fofNoConfirmation);
    operation.SetDialogs(std::make_unique<CliShellDialogs>());
    std::optional<StopSignals> stopSignals(std::in_place);
    runOptions.stop = &g_stop;
    const DeleteRunResult result = DeleteDuplicates(pairs, folder, operation, runOptions);
    stopSignals.reset();

    std::map<std::string, std::string> failed;
    for (const ShellFailure& failure : result.failures) {
        failed[failure.path] = failure.reason;
        WriteError("cannot move " + failure.path + ": " + failure.reason);
    }
    const std::set<std::string> untried(result.leftUndone.begin(), result.leftUndone.end());
    std::set<std::string> planned;
    for (const auto& [file, target] : result.planned) {
        planned.insert(file);
        WriteStandardOutput(target.empty() ? "would trash " + file + "\n"
                                           : "would move " + file + " -> " + target + "\n");
    }
    const std::map<std::string, velmora::LeftCause> checked(result.leftFiles.begin(),
                                                            result.leftFiles.end());
    CauseCounts left;
    for (const DuplicatePair& pair : pairs) {
        if (pair.excluded) continue;
        // Gone: moved now, or by an earlier record or run.
        if (!FileIdOf(pair.removed, FileKind::kRegular) || planned.contains(pair.removed)) continue;
        const auto check = checked.find(pair.removed);
        const std::string cause = check != checked.end() ? CheckedCauseText(check->second)
                                                         : WhyLeft(pair, failed, untried, planned,
                                                                   runOptions.isProtected);
        if (options.dryRun) {
            WriteStandardOutput("would leave " + pair.removed + ": " + cause + "\n");
        } else if (options.verbose) {
            WriteError("left " + pair.removed + ": " + cause);
        }
        left.Add(cause);
    }
    if (!options.dryRun) {
        const std::size_t journalled =
            ReadJournalRun(journal->Path()).value_or(JournalRun{}).FileCount();
        WriteError("moved " + std::to_string(journalled) + " file(s) into " +
                   (options.toTrash ? std::string("the trash") : folder) +
                   (journalled != 0
                        ? "; undo with --undo " + std::string(FileNamePart(journal->Path()))
                        : std::string()));
    }
    left.Report("record(s)");
    if (g_stop.Requested()) {
        const int signal = g_stopSignal.load();
        WriteError(std::string("stopped by ") + (signal == SIGTERM ? "SIGTERM" : "SIGINT") +
                   " after the move under way; the journal is complete");
        return 128 + signal;
    }
    return left.Total() == 0 ? 0 : 3;
}

const char* UndoCauseText(UndoCause cause) {
    switch (cause) {
        case UndoCause::kOriginalTaken:
            return "another file at the original path";
        case UndoCause::kMissing:
            return "not found";
        case UndoCause::kChanged:
            return "changed since it was moved";
        case UndoCause::kFolderMissing:
            return "original folder missing";
        case UndoCause::kMoveFailed:
            return "could not be moved back";
        case UndoCause::kJournalFailed:
            return "journal not writable";
    }
    return "left";
}

std::string RunDateText(std::time_t start) {
    struct tm local {};
    ::localtime_r(&start, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

int RunUndo(const CliOptions& options) {
    const std::string journals = DefaultJournalFolder();
    RemoveUnfinishedCopies(journals);
    const std::vector<JournalRun> runs = ReadJournalRuns(journals);
    const JournalRun* chosen = nullptr;
    for (const JournalRun& run : runs) {
        const bool named = run.name == options.undoRun || run.file == options.undoRun ||
                           run.name == options.undoRun + ".journal";
        if (options.undoRun.empty() ? run.Undoable() : named) {
            chosen = &run;
            break;
        }
    }
    if (chosen == nullptr) {
        throw Error(options.undoRun.empty()
                        ? "no delete run to undo in " + journals
                        : "no delete run " + options.undoRun + " in " + journals);
    }
    std::optional<StopSignals> stopSignals(std::in_place);
    const UndoResult result = UndoDeleteRun(*chosen);
    stopSignals.reset();
    CauseCounts left;
    for (const UndoLeft& file : result.left) {
        if (options.verbose) {
            WriteError("left " + file.moved + ": " + UndoCauseText(file.cause));
        }
        left.Add(UndoCauseText(file.cause));
    }
    WriteError("moved back " + std::to_string(result.movedBack) + " file(s) of " + chosen->name);
    left.Report("file(s)");
    return left.Total() == 0 ? 0 : 3;
}

int ListRuns() {
    std::string text;
    for (const JournalRun& run : ReadJournalRuns(DefaultJournalFolder())) {
        text += run.name + "\t" + RunDateText(run.start) + "\t" + std::to_string(run.FileCount()) +
                " file(s)\t" + (run.ToTrash() ? std::string("trash") : run.destination) + "\t" +
                (run.undone       ? "undone"
                 : run.Undoable() ? "can be undone"
                                  : "nothing to undo") +
                "\n";
    }
    WriteStandardOutput(text);
    return 0;
}

int Run(const CliOptions& options) {
    switch (options.action) {
        case CliOptions::Action::kDelete:
            return RunDelete(options);
        case CliOptions::Action::kUndo:
            return RunUndo(options);
        case CliOptions::Action::kListRuns:
            return ListRuns();
        case CliOptions::Action::kCompare:
            break;
    }
    return RunComparison(options);
}

}  // namespace
}  // namespace velmora

int main(int argc, char* argv[]) {
    using namespace velmora;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const CliCommand command = ParseCliArguments(arguments, DefaultOptions());
    switch (command.kind) {
        case CliCommand::Kind::kHelp:
            std::fputs(CliUsageText().c_str(), stdout);
            return 0;
        case CliCommand::Kind::kVersion:
            std::printf("%s %s\n", kProgram, kVersion);
            return 0;
        case CliCommand::Kind::kUsageError:
            WriteError(command.error);
            std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram);
            return 2;
        case CliCommand::Kind::kRun:
            break;
    }
    try {
        return Run(command.options);
    } catch (const RunStopped&) {
        const int signal = g_stopSignal.load();
        std::string line = std::string("stopped by ") + (signal == SIGTERM ? "SIGTERM" : "SIGINT");
        line += command.options.outputFile.empty()
                    ? "; nothing written"
                    : "; " + command.options.outputFile + " not written";
        WriteError(line);
        std::fflush(nullptr);
        // At once: a decode still running in the background is of no use.
        std::_Exit(128 + signal);
    } catch (const std::exception& error) {
        WriteError(error.what());
        return 1;
    }
}
