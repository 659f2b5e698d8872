#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compare/PictureCompare.h"
#include "filelist/ListEntry.h"
#include "settings/Settings.h"

// The shape of a comparison run, known from the sorted list's keys alone: the
// windows of entries whose keys lie close together, and the order in which a
// window's pairs are compared and its pictures requested. The run follows it
// and so does the picture cache that decodes ahead of the run.
namespace velmora {

struct ComparisonSettings {
    std::int32_t sameColor = kDefaultSameColor;
    std::int32_t sameWindow = kDefaultSameWindow;
    std::int32_t diffColorVol = kDefaultDiffColorVol;
    // Which file of a matching pair its record keeps; neither takes part in
    // which pairs match.
    KeepRule keepRule = KeepRule::kLarger;
    std::vector<std::string> protectedFolders{};
};

// The key that ends the window of `head`: its size text, ":", and the
// signature plus sameColor × sameWindow, zero-padded to 5 after its sign.
// Raises ConversionError when the entry holds no signature.
std::string BoundKey(const PictureEntry& head, const ComparisonSettings& settings);
std::string BoundKey(std::string_view headEntry, const ComparisonSettings& settings);

// One window of the run: entries first to last; those before split were
// compared with each other by an earlier window.
struct ComparisonWindow {
    std::size_t first = 0;
    std::size_t split = 0;
    std::size_t last = 0;

    bool operator==(const ComparisonWindow&) const = default;
};

// The run's walk over the list, without comparing: head, split and scan.
class WindowWalk {
  public:
    explicit WindowWalk(const std::vector<PictureEntry>& entries, ComparisonSettings settings)
        : entries_(entries), settings_(settings) {}

    // The next head, or false when the walk is over.
    bool NextHead(std::size_t* head) const;
    // Forms the current head's window and moves on to the next head. Returns
    // false when the window holds a single entry. Raises ConversionError.
    bool FormWindow(ComparisonWindow* window);

  private:
    void AdvanceHead();

    const std::vector<PictureEntry>& entries_;
    ComparisonSettings settings_;
    std::string bound_;  // the current head's bound key, its room reused
    std::size_t head_ = 0;
    std::size_t split_ = 0;
    std::size_t scan_ = 0;
};

// The windows the run will compare, in run order. An entry without a
// signature ends the list where the run will meet the same error.
std::vector<ComparisonWindow> PlanWindows(const std::vector<PictureEntry>& entries,
                                          const ComparisonSettings& settings);
std::vector<ComparisonWindow> PlanWindows(const std::vector<std::string>& entries,
                                          const ComparisonSettings& settings);
// The same windows found on up to `threads` threads (0: one per core), when
// every head holds a signature and the keys stand in order; else as above.
std::vector<ComparisonWindow> PlanWindows(const std::vector<PictureEntry>& entries,
                                          const ComparisonSettings& settings, unsigned threads);
// The last head the run's walk selects, whether its window forms or not.
std::optional<std::size_t> LastHead(const std::vector<PictureEntry>& entries);

// A is held for a row of pairs, B changes with every pair.
enum class PictureSlot { kA, kB };

// A verdict known before the run: of the pair (row, column), row < column,
// the picture of `row` being A.
struct DecidedPair {
    std::size_t row = 0;
    std::size_t column = 0;
    bool match = false;
};

// Consecutive rows of decided words, as one thread makes them: row first + k
// has counts[k] of the words in turn, ascending, each column once, above its
// row and within the words' range.
struct DecidedRowBlock {
    std::size_t first = 0;
    std::vector<std::uint32_t> counts;
    std::vector<std::uint32_t> words;
};

// The pairs whose verdict is known before the run, from an earlier run over
// the same files under the same settings: the run judges them without their
// pictures, and neither it nor the picture cache decodes for them. Each
// entry of such a pair is known to decode.
//
// Kept as each row's verdicts in one sorted run of words (column << 1 |
// match), as the store keeps them: the run walks a row's columns in
// ascending order, and a look-up is a short binary search within the row.
class DecidedPairs {
  public:
    DecidedPairs() = default;
    // The pairs in any order; of a pair given twice, the later verdict stands.
    explicit DecidedPairs(std::vector<DecidedPair> pairs);

    // The verdicts of entry `row` as A, in any order, each column once and
    // above `row`. Each row is added once; a column beyond the words' range
    // is left out, so that its pair is judged by its pictures.
    void AddRow(std::size_t row, std::span<const DecidedPair> pairs);
    // The rows of `blocks`, none of them added before: their words are taken
    // over as they are, and the entries they name marked on up to `threads`
    // threads.
    void AddRowBlocks(std::vector<DecidedRowBlock> blocks, unsigned threads);

    // The verdict of the pair (i, j), i < j, when it is known.
    std::optional<bool> Find(std::size_t i, std::size_t j) const {
        if (i >= runs_.size() || j > kMaxColumn) return std::nullopt;
        const Run& run = runs_[i];
        const std::uint32_t* first = WordsOf(run) + run.begin;
        const std::uint32_t* last = WordsOf(run) + run.end;
        const std::uint32_t key = static_cast<std::uint32_t>(j) << 1;
        const std::uint32_t* at = std::lower_bound(first, last, key);
        if (at == last || (*at >> 1) != j) return std::nullopt;
        return (*at & 1u) != 0;
    }
    // The words of row i: column << 1 | match, ascending.
    std::span<const std::uint32_t> Row(std::size_t i) const {
        if (i >= runs_.size()) return {};
        const Run& run = runs_[i];
        return {WordsOf(run) + run.begin, run.end - run.begin};
    }
    bool KnownToDecode(std::size_t index) const {
        return index < decodes_.size() && decodes_[index] != 0;
    }
    // Notes, for each of the first `rows` rows, how far its pairs are
    // decided non-matches without a gap from the column after it: Reach
    // gives that last column (the row itself when the next pair is no
    // decided non-match). Made on `threads` threads once the rows are in; a
    // row added later has none.
    void MarkReaches(std::size_t rows, unsigned threads);
    std::size_t Reach(std::size_t row) const { return row < reaches_.size() ? reaches_[row] : row; }
    // Whether, by the marked reaches, every row of `window` has pairs and
    // each of them is a decided non-match: the window asks for no picture,
    // and its walk gives one stretch of decided non-matches a row.
    bool AllDecidedNonMatches(const ComparisonWindow& window) const;
    bool Empty() const { return size_ == 0; }
    std::size_t Size() const { return size_; }

  private:
    static constexpr std::size_t kMaxColumn = (std::size_t{1} << 31) - 1;
    // A row's words: [begin, end) of words_ (block 0) or of blocks_[block - 1].
    struct Run {
        std::size_t begin = 0;
        std::size_t end = 0;
        std::size_t block = 0;
    };
    const std::uint32_t* WordsOf(const Run& run) const {
        return run.block == 0 ? words_.data() : blocks_[run.block - 1].data();
    }
    void MarkDecodes(std::size_t index);

    std::vector<Run> runs_;                           // by row
    std::vector<std::uint32_t> words_;                // the rows added one by one, each ascending
    std::vector<std::vector<std::uint32_t>> blocks_;  // the blocks' words, taken over
    std::size_t size_ = 0;
    std::vector<std::uint8_t> decodes_;   // by entry: 1 when known to decode
    std::vector<std::uint32_t> reaches_;  // by row, once marked
    // Minima of the reaches over spans of 2^k rows from each row, by k.
    std::vector<std::vector<std::uint32_t>> leastReaches_;
};

// Where a walk over the run's windows in order left each row's decided words.
// Such a walk asks each row for ascending stretches of columns, so that a
// row's next look-up starts where its last one ended instead of searching the
// whole row again; a look-up below that still finds its place.
class DecidedCursors {
  public:
    explicit DecidedCursors(const DecidedPairs& decided) : decided_(decided) {}

    // The words of row `row` from `from` up to `to` (not included).
    std::span<const std::uint32_t> Between(std::size_t row, std::uint32_t from, std::uint32_t to);

  private:
    const DecidedPairs& decided_;
    std::vector<std::uint32_t> at_;  // by row: an offset into the row's words
};

// One picture that a window asks for: A of row `row` (index == row), or B of
// the pair (row, index).
struct PictureRequest {
    PictureSlot slot = PictureSlot::kA;
    std::size_t row = 0;
    std::size_t index = 0;
};

// The order of a window's picture requests, and so of its pairs: first stage,
// old entries against new ones, then second stage, new entries among
// themselves; within a stage row by row, the row's A first and then the B of
// each of its pairs.
//
// With `decided` pairs, the walk asks for no picture of a decided pair: B
// only for the pairs left, and A of a row just before its first such pair. A
// row without pairs still asks for its A, unless that entry is known to
// decode. The run and the picture cache's look-ahead both walk this way.
class PictureRequestWalk {
  public:
    // With `cursors` (over `decided`), the rows' look-ups start where the
    // walk over the previous window left them.
    explicit PictureRequestWalk(const ComparisonWindow& window,
                                const DecidedPairs* decided = nullptr,
                                DecidedCursors* cursors = nullptr);
    // The next request, or false when the window asks for no more.
    bool Next(PictureRequest* request);
    // The same, and the decided pairs in their place among the requests: for
    // those `decided` is set and the request (B of the pair) needs no picture.
    bool NextStep(PictureRequest* request, bool* decided);
    // The known verdict of the decided pair NextStep gave last.
    bool DecidedMatch() const { return decidedMatch_; }
    // After a decided pair: passes over the decided non-matches that follow
    // it in its row without a gap, as NextStep would give them one by one,
    // and answers the column after the last of them (or after the pair).
    std::size_t SkipDecidedNonMatches() {
        while (column_ <= window_.last && known_ != knownEnd_ &&
               *known_ == static_cast<std::uint32_t>(column_ << 1)) {
            ++known_;
            ++column_;
        }
        return column_;
    }

  private:
    // With `skipDecidedRows`, a row whose pairs are all decided is passed
    // over at once: it asks for no picture.
    bool Step(PictureRequest* request, bool* decided, bool skipDecidedRows);

    ComparisonWindow window_;
    const DecidedPairs* decided_;
    DecidedCursors* cursors_;
    bool secondStage_ = false;
    std::size_t row_ = 0;
    std::size_t column_ = 0;
    bool rowStarted_ = false;
    bool aGiven_ = false;
    bool decidedMatch_ = false;
    // The row's decided words from column_ on: the walk meets them in order.
    const std::uint32_t* known_ = nullptr;
    const std::uint32_t* knownEnd_ = nullptr;
};

}  // namespace velmora
