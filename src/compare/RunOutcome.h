#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cache/FileIdentity.h"
#include "cache/ResultCache.h"
#include "filelist/ListEntry.h"
#include "signature/PixelSummary.h"

// A comparison run's outcome kept whole: which pairs it recorded, in the
// order it recorded them, and where its progress ended. The pairs a run
// records follow from the sorted list's lines, the settings that judge and
// group pairs, and the files it compares; a run over the very same input can
// take them from the store and record them again, through a collector of its
// own, without walking its pairs. The keep rule and the protected folders
// only order each record's two files, which the collector does afresh.
namespace velmora {

struct RunOutcome {
    using Pair = std::pair<std::size_t, std::size_t>;

    std::vector<Pair> recorded;  // i < j, in the order recorded
    std::optional<std::size_t> lastHead;
    std::optional<Pair> lastPair;

    bool operator==(const RunOutcome&) const = default;
};

// The SHA-256 digest (32 bytes) of a run's input: the sorted list's lines in
// their order, the window width and the verdict settings, and for each entry
// its file's identity as taken before the run, or none. Made on up to
// `threads` threads; the digest is the same for any count.
std::string RunInputDigest(const std::vector<PictureEntry>& entries,
                           std::span<const std::optional<FileIdentity>> identities, int sameWindow,
                           const VerdictSettings& settings, unsigned threads = 1);

std::string EncodeRunOutcome(const RunOutcome& outcome);
// Nothing for bytes that are no outcome of a run over `entryCount` entries.
std::optional<RunOutcome> DecodeRunOutcome(std::string_view bytes, std::size_t entryCount);

// A whole velmora-cli run kept by its input: the files the scan found (their
// paths in order, and identities), the decoder limit and the verdict
// settings. A later scan that finds the very same files takes the sorted
// list, the files left out and the comparison's records from it, without a
// look at any file's row, picture or pair; the keep rule and the protected
// folders order each record's files afresh.
struct RunMemo {
    // The day the run that made it marked its files' rows in use. A memo is
    // taken only on that day, so that a library run from memos alone still
    // keeps its rows from being pruned, as a run over them does.
    std::int64_t usedDay = 0;
    // By scan index: width, height and signature, or 0 by 0 with the drop
    // cause of a file left out.
    std::vector<CachedAttribute> attributes;
    // The kept entries in the sorted list's order, by scan index.
    std::vector<std::uint32_t> order;
    // Over the sorted list.
    RunOutcome outcome;

    bool operator==(const RunMemo&) const = default;
};

// The SHA-256 digest (32 bytes) of a whole run's input: each scanned path
// and its file's identity (or none), in scan order, the decoder limit, the
// window width and the verdict settings. The same on any `threads`.
std::string RunMemoInput(std::span<const std::string> paths,
                         std::span<const std::optional<FileIdentity>> identities,
                         std::uint64_t maxBitmapBytes, int sameWindow,
                         const VerdictSettings& settings, unsigned threads = 1);

std::string EncodeRunMemo(const RunMemo& memo);
// The memo `cache` holds for a whole run over `input`, of `scanned` files,
// when it was made on the store's day.
std::optional<RunMemo> TakeRunMemo(ResultCache& cache, std::string_view input, std::size_t scanned);
// Nothing for bytes that are no memo of a run over `entryCount` scanned files.
std::optional<RunMemo> DecodeRunMemo(std::string_view bytes, std::size_t entryCount);

// What a scan's look told of a file besides its path: enough to know, on a
// later scan, whether it is still the very same file.
struct FileState {
    bool present = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;

    bool operator==(const FileState&) const = default;
};
FileState StateOf(const std::optional<FileIdentity>& identity);

// A 64-bit key of a path's bytes (FNV-1a), which lines a scan's files up
// with those of the last run; two paths of one scan may share it, which
// UnchangedFiles checks.
std::uint64_t PathKey(std::string_view path);

// The last whole run over one set of folders under one set of settings: its
// memo, by scan index each file's path key, state and row id, and the
// windows of its sorted list. A later run over
// the same folders in which some files changed, came or went takes what the
// others had from it (RunUpdate.h).
struct LastRun {
    RunMemo memo;
    std::vector<std::uint64_t> pathKeys;
    std::vector<FileState> states;
    // The file's row in the store, or 0. A row's id never names another
    // file, and a removed row's id is never used again.
    std::vector<std::int64_t> rowIds;
    // The coarse summary of the file's stored pixel summary, made at the
    // size its attribute promises; not present when none was known.
    std::vector<CoarseSummary> coarse;
    // By place in the memo's order: the first place the run compared with it
    // as the later of a pair, or the place itself (LowestCompared).
    std::vector<std::uint32_t> lowest;

    bool operator==(const LastRun&) const = default;
};

// The SHA-256 digest (32 bytes) under which the last run of a kind is kept:
// the folders as given, whether subfolders are scanned, the delete folder the
// scan leaves out, the decoder limit, the window width and the verdict
// settings.
std::string RunKindInput(std::span<const std::string> folders, bool subfolders,
                         std::string_view deleteFolder, std::uint64_t maxBitmapBytes,
                         int sameWindow, const VerdictSettings& settings);

// The last run of a scan that found the files of `identities`, each with
// one (a file without one is never taken as unchanged), whose rows are
// `rowIds`.
LastRun LastRunOf(RunMemo memo, std::span<const std::optional<FileIdentity>> identities,
                  std::vector<std::int64_t> rowIds, unsigned threads = 1);

std::string EncodeLastRun(const LastRun& last);
// Nothing for bytes that are no last run.
std::optional<LastRun> DecodeLastRun(std::string_view bytes);

// Marks a scanned file that is not in the last run as it was then.
inline constexpr std::uint32_t kChangedFile = 0xFFFFFFFF;

// By scan index of `paths`: the scan index in `last` of the same path, when
// its file is still the one it was (same state); else kChangedFile. Nothing
// when two of the paths, or two of the last run's, share a path key.
std::optional<std::vector<std::uint32_t>> UnchangedFiles(
    const LastRun& last, std::span<const std::string> paths,
    std::span<const std::optional<FileIdentity>> identities, unsigned threads = 1);

}  // namespace velmora
