#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cache/FileIdentity.h"
#include "cache/LogFolder.h"

struct sqlite3;

// Results of earlier runs kept in one SQLite database: each file's image
// attribute and the verdicts of compared pairs, all tied to the files'
// identities (cache/FileIdentity.h), so that a row is used only for the very
// file it was made from. The window and velmora-cli may use one store at the
// same time: it runs in WAL mode, waits for another writer up to a timeout,
// and writes in batches, each in one transaction.
//
// A store that cannot be used (missing folder, locked for too long, not a
// database, of a newer schema, on a full or read-only disk) never stops a
// run: the object turns itself off at the first such failure, remembers one
// warning for the user, and from then on every lookup misses and nothing is
// written. A file it does not recognise as its own is never changed.
//
// Growth: a row whose file is seen changed, replaced or gone (a path of a
// looked-up folder that holds another file or none) is removed, with its
// verdicts; so is every file and every set of comparison settings that no run
// has used for `keepDays` days. Not safe for use by several threads at once.
namespace velmora {

// The image attribute a file was given; width and height 0 for a file whose
// picture could not be read, with the cause of the drop as its reader numbers it.
struct CachedAttribute {
    int width = 0;
    int height = 0;
    int signature = 0;
    int dropCause = 0;

    bool operator==(const CachedAttribute&) const = default;
};

// A picture's key for the pass over copies at other sizes: 64 brightness
// cells, row by row, as signature/ScaledKey makes them.
using StoredScaledKey = std::array<std::uint8_t, 64>;

// Everything besides the two files that a pair's verdict depends on: the two
// tolerances and the picture memory limits the pictures were decoded under.
struct VerdictSettings {
    std::int32_t sameColor = 0;
    std::int32_t diffColorVol = 0;
    std::uint64_t pictureBytesLimit = 0;
    std::uint64_t bitmapBytesLimit = 0;

    bool operator==(const VerdictSettings&) const = default;
};

// A known verdict between files[first] and files[second] of a lookup,
// first < second, the picture of `first` having been A.
struct KnownVerdict {
    std::size_t first = 0;
    std::size_t second = 0;
    bool match = false;
};

class ResultCache {
  public:
    // Version 1 kept each verdict in eight bytes; its stores are moved on
    // when opened. Version 3 adds the pairs the user excluded, the
    // scaled_key table, the pixel summaries and the run outcomes.
    static constexpr int kSchemaVersion = 3;

    struct Options {
        // How long a write waits for another program's write to end.
        int busyTimeoutMs = 3000;
        // Rows unused for this many days go.
        int keepDays = 60;
        // Makes the folder of the store (with its parents) when missing.
        bool createFolder = false;
        // Pending rows that make a write on their own.
        std::size_t batchRows = 20000;
        // Today, in days since 1970; negative: the clock's.
        std::int64_t today = -1;
    };

    // A cache that is off: no store, no warning.
    ResultCache();
    // Opens the store at `path`, creating it when missing; an empty path
    // gives a cache that is off without a warning.
    explicit ResultCache(std::string path);
    ResultCache(std::string path, const Options& options);
    // Writes what is pending.
    ~ResultCache();
    ResultCache(const ResultCache&) = delete;
    ResultCache& operator=(const ResultCache&) = delete;

    bool Usable() const { return db_ != nullptr; }
    // The one warning for the user, empty when there was none.
    const std::string& Warning() const { return warning_; }
    const std::string& Path() const { return path_; }
    // The day the store counts its rows' use by, in days since 1970.
    std::int64_t Today() const;

    // The attributes known for `files`, in their order; nothing for a file
    // without an identity or without a row. Rows of the files' folders whose
    // file has changed or is gone are removed with the next write.
    std::vector<std::optional<CachedAttribute>> LookUpAttributes(
        std::span<const std::optional<FileIdentity>> files);
    // The same, and whether each file's pixel summary made within
    // `bitmapBytesLimit` is stored, from one match of the files with their
    // rows. With `fileByFile`, each file's row is found by itself and the
    // rows of its folder are left as they are: for a few files of folders
    // that hold many. From then on, the rows of older files at the path of a
    // row written are left too, until a look at their folder removes them.
    struct AttributesAndSummaries {
        std::vector<std::optional<CachedAttribute>> attributes;
        std::vector<bool> summarized;
    };
    AttributesAndSummaries LookUpAttributesAndSummaries(
        std::span<const std::optional<FileIdentity>> files, std::uint64_t bitmapBytesLimit,
        bool fileByFile = false);
    void StoreAttribute(const FileIdentity& file, const CachedAttribute& attribute);

    // The ScaledKeys known for `files`, in their order; nothing for a file
    // without an identity or without a stored key. A key goes with its file's row.
    std::vector<std::optional<StoredScaledKey>> LookUpScaledKeys(
        std::span<const std::optional<FileIdentity>> files);
    void StoreScaledKey(const FileIdentity& file, const StoredScaledKey& key);
    // The pixel summary (signature/PixelSummary.h, in its stored form) of each
    // of `files` whose picture was decoded within `bitmapBytesLimit`, in their
    // order; nothing for a file without an identity, without a row, or with a
    // summary made under another limit. With `withBytes` false each summary
    // found is given as an empty string: only whether there is one.
    std::vector<std::optional<std::string>> LookUpPixelSummaries(
        std::span<const std::optional<FileIdentity>> files, std::uint64_t bitmapBytesLimit,
        bool withBytes = true);
    // The same, each summary found given to `row` with the file's place in
    // `files`, as a view valid during the call; false when the store failed.
    using SummaryRow = std::function<void(std::size_t index, std::string_view bytes)>;
    bool ReadPixelSummaries(std::span<const std::optional<FileIdentity>> files,
                            std::uint64_t bitmapBytesLimit, bool withBytes, const SummaryRow& row);
    // The store's rows of `files`, found once for several reads over the same
    // files: each row id with its file's place in `files`, in id order. A row removed
    // since (its id is never used again) is read as none. Nothing when the
    // store failed.
    struct FileRows {
        std::vector<std::pair<std::int64_t, std::size_t>> ids;
    };
    std::optional<FileRows> FindFileRows(std::span<const std::optional<FileIdentity>> files);
    // The row id of `file` when this store has matched it with its row or
    // written it, else 0; without a read.
    std::int64_t KnownRowId(const FileIdentity& file) const;
    // ReadPixelSummaries over the files of `rows`.
    bool ReadPixelSummaries(const FileRows& rows, std::uint64_t bitmapBytesLimit, bool withBytes,
                            const SummaryRow& row);
    // The same, read on up to `threads` connections at once when the rows are
    // many: `row` is then called from several threads at once, for distinct
    // places, and again with the same bytes for the places of a reader that
    // failed.
    bool ReadPixelSummariesOnThreads(const FileRows& rows, std::uint64_t bitmapBytesLimit,
                                     unsigned threads, const SummaryRow& row);
    // Replaces the file's summary; written with the next batch.
    void StorePixelSummary(const FileIdentity& file, std::uint64_t bitmapBytesLimit,
                           std::string summary);

    // The verdicts known under `settings` between the files of `files`, for
    // pairs of distinct files; in no particular order.
    std::vector<KnownVerdict> LookUpVerdicts(std::span<const std::optional<FileIdentity>> files,
                                             const VerdictSettings& settings);
    // The same, one file as A at a time: `row` is called once for each file
    // with known verdicts, with those of files[first] as A (one first for all
    // of them, each second above it), as a view valid during the call. The
    // store is read in one pass over its runs.
    using VerdictRow = std::function<void(std::span<const KnownVerdict> row)>;
    void ReadVerdicts(std::span<const std::optional<FileIdentity>> files,
                      const VerdictSettings& settings, const VerdictRow& row);
    // The same with the files' rows found by FindFileRows(files).
    void ReadVerdicts(std::span<const std::optional<FileIdentity>> files, const FileRows& rows,
                      const VerdictSettings& settings, const VerdictRow& row);
    // The verdict of PicturesMatch(a, b) under `settings`; a pair of one file
    // is not stored.
    void StoreVerdict(const FileIdentity& a, const FileIdentity& b, const VerdictSettings& settings,
                      bool match);
    // The same for many pairs of `files` at once.
    void StoreVerdicts(std::span<const std::optional<FileIdentity>> files,
                       const VerdictSettings& settings, std::span<const KnownVerdict> verdicts);

    // Pairs the user excluded from the delete run, remembered by both files'
    // identities, in either order; a pair of one file is not remembered. A
    // file that changes gets a new row, and its pairs are forgotten with the
    // old one.
    void RememberExcludedPair(const FileIdentity& a, const FileIdentity& b);
    void ForgetExcludedPair(const FileIdentity& a, const FileIdentity& b);
    // Whether each of `pairs` is remembered excluded; the pending rows are
    // written first.
    std::vector<bool> LookUpExcludedPairs(
        std::span<const std::pair<FileIdentity, FileIdentity>> pairs);
    // Marks the rows of `files` and of `settings` used today, as ReadVerdicts
    // does, without reading a verdict: for a run that takes its outcome whole.
    void KeepInUse(std::span<const std::optional<FileIdentity>> files,
                   const VerdictSettings& settings);
    // The outcome stored for the run input digest `input` (a whole
    // comparison run's records, as its caller encodes them), or nothing.
    std::optional<std::string> LookUpOutcome(std::string_view input);
    // The outcome kept for `input` in the store at `path`, read through a
    // read-only connection of its own, for a read beside another thread's use
    // of a store; nothing for a missing store, one of another program or
    // version, or a failure. The outcome is not marked used.
    static std::optional<std::string> ReadOutcomeAlone(const std::string& path,
                                                       std::string_view input, int busyTimeoutMs);
    // Stores `outcome` for `input` at once, in its own transaction; only the
    // most recently used outcomes are kept.
    void StoreOutcome(std::string_view input, std::string_view outcome);
    // The same for several, in one transaction.
    using StoredOutcome = std::pair<std::string_view, std::string_view>;  // input, outcome
    void StoreOutcomes(std::span<const StoredOutcome> outcomes);

    // Writes the pending rows and removals in one transaction.
    void Flush();

  private:
    // Files and settings by their places in verdictFiles_ and verdictSettings_.
    struct PendingVerdict {
        std::size_t a;
        std::size_t b;
        std::size_t settings;
        bool match;
    };
    struct PendingExclusion {
        FileIdentity a;
        FileIdentity b;
        bool excluded;  // false: forgotten
    };
    struct IdentityHash {
        std::size_t operator()(const FileIdentity& identity) const;
    };

    void Open(const Options& options);
    bool PrepareSchema();
    bool Migrate();
    bool HoldsEveryTable();
    bool WritePendingScaledKeys(
        const std::function<std::optional<std::int64_t>(const FileIdentity&)>& fileId);
    bool AddOutcomeTable();
    // `detail` (optional) stands in for SQLite's message on the failure.
    void TurnOff(const std::string& what, int code, const char* detail = nullptr);
    bool Execute(const char* sql);
    bool ExecuteWaiting(const char* sql);
    // The row of `file` when the store holds one; nothing also on a failure,
    // which turns the store off.
    std::optional<std::int64_t> FileId(const FileIdentity& file);
    std::optional<std::int64_t> SettingsId(const VerdictSettings& settings);
    void WriteIfDue();
    bool WritePending();
    void Prune();
    // The row ids of the files that have rows, with their places in `files`;
    // false when the store failed.
    bool ListedFileIds(std::span<const std::optional<FileIdentity>> files,
                       std::vector<std::pair<std::int64_t, std::size_t>>* ids);
    // LookUpAttributes within a transaction of the caller's; with `ids`, the
    // row ids of the files found, with their places in `files`. False when
    // the store failed.
    bool MatchFileRows(std::span<const std::optional<FileIdentity>> files,
                       std::vector<std::optional<CachedAttribute>>& found,
                       std::vector<std::pair<std::int64_t, std::size_t>>* ids);
    // The same, each file's row found by its identity.
    bool FindEachFileRow(std::span<const std::optional<FileIdentity>> files,
                         std::vector<std::optional<CachedAttribute>>& found,
                         std::vector<std::pair<std::int64_t, std::size_t>>* ids);
    // Steps the stored summaries of the files `ids` names (row id, place)
    // within a transaction of the caller's; false when the store failed.
    // ReadVerdicts, with the files' rows found before or, without them, now.
    void StepVerdicts(std::span<const std::optional<FileIdentity>> files, const FileRows* known,
                      const VerdictSettings& settings, const VerdictRow& row);
    bool StepPixelSummaries(std::vector<std::pair<std::int64_t, std::size_t>> ids,
                            std::uint64_t bitmapBytesLimit, bool withBytes, const SummaryRow& row);
    void ClearPending();
    void AddPendingExclusion(const FileIdentity& a, const FileIdentity& b, bool excluded);

    std::string path_;
    std::string warning_;
    sqlite3* db_ = nullptr;
    int keepDays_ = 60;
    int busyTimeoutMs_ = 3000;
    std::size_t batchRows_ = 20000;
    std::int64_t today_ = -1;

    // File rows known in this session: identity to row id, and the day each
    // was last used by a run.
    std::unordered_map<FileIdentity, std::int64_t, IdentityHash> fileIds_;
    std::unordered_map<std::int64_t, std::int64_t> usedDay_;

    std::vector<std::pair<FileIdentity, CachedAttribute>> pendingAttributes_;
    std::vector<std::pair<FileIdentity, StoredScaledKey>> pendingScaledKeys_;
    struct PendingSummary {
        FileIdentity file;
        std::uint64_t bitmapBytesLimit;
        std::string bytes;
    };
    std::vector<PendingSummary> pendingSummaries_;
    std::vector<PendingVerdict> pendingVerdicts_;
    std::vector<PendingExclusion> pendingExclusions_;
    std::vector<FileIdentity> verdictFiles_;
    std::unordered_map<FileIdentity, std::size_t, IdentityHash> verdictFileSlots_;
    std::vector<VerdictSettings> verdictSettings_;
    std::vector<std::int64_t> pendingRemovals_;
    std::vector<std::int64_t> pendingUses_;
    std::vector<std::int64_t> pendingSettingsUses_;
    // Once files were looked up one by one, a new row leaves the rows of
    // older files at its path for the next look at their folder to remove.
    bool olderRowsStay_ = false;
    // Folds the log beside the commits, once the store is in WAL mode.
    std::unique_ptr<LogFolder> logFolder_;
};

}  // namespace velmora
