/*
 * Turns a key-sorted picture list into the windows of entries to compare, keeps pair verdicts
 * known beforehand, and lays out the order in which a window's pairs and pictures are asked for. A
 * window starts at a head and reaches as far as the keys stay within the head's bound key; its
 * split parts the entries already scanned for earlier heads from the new ones. The planner and the
 * request walk share this meaning of first, split and last. Decided verdicts are added first, then
 * their reaches are marked, and after that the walk reads them to pass over pairs that need no
 * picture.
 */
#include "compare/ComparisonPlan.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

#include "util/TextOrder.h"
#include "util/ThreadCount.h"

namespace velmora {

std::string BoundKey(const PictureEntry& head, const ComparisonSettings& settings) {
    // The cast comes before the multiplication, so the product of the two 32-bit settings is
    // formed in 64 bits and cannot overflow. With sameColor 3, sameWindow 10 and signature 120 the
    // number in the key is 150, written 00150.
    return KeyText(head.size, static_cast<std::int64_t>(settings.sameColor) * settings.sameWindow +
                                  SignatureOf(head));
}

std::string BoundKey(std::string_view headEntry, const ComparisonSettings& settings) {
    return BoundKey(ReadPictureEntry(headEntry), settings);
}

bool WindowWalk::NextHead(std::size_t* head) const {
    // The last entry is no head, since nothing follows it to be paired with. An empty list ends
    // here as well.
    if (head_ + 1 >= entries_.size()) return false;
    *head = head_;
    return true;
}

// Call it after NextHead has answered true, as it reads the head without a check. A missing
// signature raises before head_, split_ or scan_ change, so the walk still stands at the failing
// head.
bool WindowWalk::FormWindow(ComparisonWindow* window) {
    const PictureEntry& head = entries_[head_];
    AssignKeyText(
        bound_, head.size,
        static_cast<std::int64_t>(settings_.sameColor) * settings_.sameWindow + SignatureOf(head));
    const std::string_view bound = bound_;
    // The scan goes on from where the previous head left it and never moves back. If head 0 scans
    // to 4 and head 1 to 6, the windows are {0, 0, 3} and {1, 4, 5}: entries 1 to 3 meet the new 4
    // and 5, and 4 meets 5.
    while (scan_ < entries_.size() && CompareKeyBytes(entries_[scan_].key, bound) <= 0) {
        ++scan_;
    }
    // When a later head's scan does not move, a window can still form with split beyond last: head
    // 1 with the scan staying at 4 gives {1, 4, 3}. It holds no new pairs, yet its rows may still
    // ask for their A.
    const bool formed = scan_ > head_ + 1;
    if (formed) *window = ComparisonWindow{head_, split_, scan_ - 1};
    // Done after the window has taken the old split, and also when no window formed, so that the
    // next head sees what has been scanned so far.
    split_ = scan_;
    AdvanceHead();
    return formed;
}

// Passes over the entries that share the head's key, so a run of equal keys gets one head. The
// break at the last entry keeps the index within the list and leaves NextHead to end the walk.
void WindowWalk::AdvanceHead() {
    const std::string_view key = entries_[head_].key;
    do {
        ++head_;
        if (head_ + 1 >= entries_.size()) break;
    } while (entries_[head_].key == key);
}

std::vector<ComparisonWindow> PlanWindows(const std::vector<std::string>& entries,
                                          const ComparisonSettings& settings) {
    return PlanWindows(ReadPictureEntries(entries), settings);
}

std::vector<ComparisonWindow> PlanWindows(const std::vector<PictureEntry>& entries,
                                          const ComparisonSettings& settings) {
    std::vector<ComparisonWindow> windows;
    WindowWalk walk(entries, settings);
    std::size_t head = 0;
    try {
        while (walk.NextHead(&head)) {
            ComparisonWindow window;
            if (walk.FormWindow(&window)) windows.push_back(window);
        }
    } catch (const std::exception&) {
        // The run meets the same error at the same head; no later window is compared.
    }
    return windows;
}

namespace {

// Where the walk takes a new head: the first entry, and each whose key is not
// its predecessor's, before the last entry.
bool IsHead(const std::vector<PictureEntry>& entries, std::size_t index) {
    return index + 1 < entries.size() &&
           (index == 0 || entries[index].key != entries[index - 1].key);
}

}  // namespace

std::optional<std::size_t> LastHead(const std::vector<PictureEntry>& entries) {
    // Searches from the back, where the last entry itself fails IsHead. For keys a, b, b it
    // answers 1; a list of fewer than two entries has no head.
    for (std::size_t index = entries.size(); index-- > 0;) {
        if (IsHead(entries, index)) return index;
    }
    return std::nullopt;
}

std::vector<ComparisonWindow> PlanWindows(const std::vector<PictureEntry>& entries,
                                          const ComparisonSettings& settings, unsigned threads) {
    const unsigned workers = WorkerThreadCount(threads);
    if (workers <= 1) return PlanWindows(entries, settings);
    // The walk's scan after a head is the first entry from the scan before on
    // whose key passes the head's bound key. With the keys in order, that is
    // the larger of the scan before and where the bound falls among all keys.
    // So each range of heads walks from a search for its first head, and
    // takes the scan reached by the ranges before it where that is further.
    struct Range {
        std::size_t begin = 0;
        // Each head with the scan this range's heads reach.
        std::vector<std::pair<std::size_t, std::size_t>> heads;
    };
    std::mutex rangesMutex;
    std::vector<Range> ranges;
    // Cleared by any thread that finds keys out of order or a head without a signature. The
    // partial results are then dropped and the plain walk decides, including where an error ends
    // the list.
    std::atomic<bool> plain{true};
    const std::int64_t reach = static_cast<std::int64_t>(settings.sameColor) * settings.sameWindow;
    ForRangesInParallel(entries.size(), workers, [&](std::size_t begin, std::size_t end) {
        Range range{begin, {}};
        // Comparing each key with its predecessor, also across the border to the range before,
        // makes the ranges together check the order of the whole list.
        for (std::size_t k = std::max<std::size_t>(begin, 1); k < end; ++k) {
            if (CompareKeyBytes(entries[k - 1].key, entries[k].key) > 0) plain = false;
        }
        std::string bound;
        std::size_t scan = 0;
        for (std::size_t head = begin; head < end && plain; ++head) {
            if (!IsHead(entries, head)) continue;
            if (!entries[head].signature) {
                plain = false;
                break;
            }
            AssignKeyText(bound, entries[head].size, reach + *entries[head].signature);
            const auto passes = [&](const PictureEntry& entry) {
                return CompareKeyBytes(entry.key, bound) <= 0;
            };
            // A range's first head has no scan to go on from, so a binary search over the whole
            // list finds it. This relies on the key order; should another range find that broken,
            // the result is discarded.
            if (range.heads.empty()) {
                scan = static_cast<std::size_t>(
                    std::partition_point(entries.begin(), entries.end(), passes) - entries.begin());
            }
            while (scan < entries.size() && passes(entries[scan])) ++scan;
            range.heads.emplace_back(head, scan);
        }
        const std::lock_guard<std::mutex> lock(rangesMutex);
        ranges.push_back(std::move(range));
    });
    if (!plain) return PlanWindows(entries, settings);
    // The ranges were added in the order their threads finished. Both the running maximum below
    // and the search by begin need them in list order.
    std::sort(ranges.begin(), ranges.end(),
              [](const Range& x, const Range& y) { return x.begin < y.begin; });
    // Each range's windows, from the scan the heads before it reached.
    std::vector<std::size_t> reachedBefore(ranges.size());
    for (std::size_t r = 1; r < ranges.size(); ++r) {
        const Range& before = ranges[r - 1];
        // The furthest scan of all earlier ranges. Within a range the scans do not fall, so its
        // last head holds its largest; a range without heads passes on the value before it.
        reachedBefore[r] =
            std::max(reachedBefore[r - 1], before.heads.empty() ? 0 : before.heads.back().second);
    }
    // The same ranges again, each found by its first entry.
    std::vector<std::vector<ComparisonWindow>> rangeWindows(ranges.size());
    ForRangesInParallel(entries.size(), workers, [&](std::size_t begin, std::size_t) {
        // Relies on the second call splitting the list as the first did. Each range then fills its
        // own slot of rangeWindows, so no lock is needed.
        const std::size_t r = static_cast<std::size_t>(
            std::partition_point(ranges.begin(), ranges.end(),
                                 [&](const Range& range) { return range.begin < begin; }) -
            ranges.begin());
        std::size_t reached = reachedBefore[r];
        for (const auto& [head, ownScan] : ranges[r].heads) {
            // Restores the scan the plain walk would have. With 6 reached before and own scans of
            // 5 for head 2 and 8 for head 3, the windows become {2, 6, 5} and {3, 6, 7}.
            const std::size_t scan = std::max(reached, ownScan);
            if (scan > head + 1) {
                rangeWindows[r].push_back(ComparisonWindow{head, reached, scan - 1});
            }
            reached = scan;
        }
    });
    std::vector<ComparisonWindow> windows;
    std::size_t count = 0;
    for (const auto& some : rangeWindows) count += some.size();
    windows.reserve(count);
    for (const auto& some : rangeWindows) windows.insert(windows.end(), some.begin(), some.end());
    return windows;
}

DecidedPairs::DecidedPairs(std::vector<DecidedPair> pairs) {
    // Grouped by row, keeping the given order within a row.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const DecidedPair& x, const DecidedPair& y) { return x.row < y.row; });
    std::vector<DecidedPair> row;
    for (std::size_t first = 0; first < pairs.size();) {
        std::size_t next = first;
        row.clear();
        for (; next < pairs.size() && pairs[next].row == pairs[first].row; ++next) {
            // The later verdict of a pair given twice.
            std::erase_if(
                row, [&](const DecidedPair& known) { return known.column == pairs[next].column; });
            row.push_back(pairs[next]);
        }
        AddRow(pairs[first].row, row);
        first = next;
    }
}

// Adding the same row twice would replace its run, leaving the earlier words unreachable though
// still counted in size_.
void DecidedPairs::AddRow(std::size_t row, std::span<const DecidedPair> pairs) {
    const std::size_t begin = words_.size();
    for (const DecidedPair& pair : pairs) {
        if (pair.column > kMaxColumn || pair.column <= row) continue;
        // The verdict sits in the lowest bit, so sorting the words sorts by column: column 5 is 10
        // as a non-match and 11 as a match.
        words_.push_back(static_cast<std::uint32_t>(pair.column << 1) | (pair.match ? 1u : 0u));
        MarkDecodes(pair.column);
    }
    if (words_.size() == begin) return;
    std::sort(words_.begin() + static_cast<std::ptrdiff_t>(begin), words_.end());
    if (runs_.size() <= row) runs_.resize(row + 1);
    runs_[row] = Run{begin, words_.size(), 0};
    size_ += words_.size() - begin;
    MarkDecodes(row);
}

// Works in two passes: the runs are laid out and the tables sized on this thread, then the entries
// are marked in parallel, when no table can move any more.
void DecidedPairs::AddRowBlocks(std::vector<DecidedRowBlock> blocks, unsigned threads) {
    std::size_t rows = runs_.size();
    std::size_t entries = decodes_.size();
    for (const DecidedRowBlock& block : blocks) {
        rows = std::max(rows, block.first + block.counts.size());
    }
    runs_.resize(rows);
    blocks_.reserve(blocks_.size() + blocks.size());
    for (DecidedRowBlock& block : blocks) {
        if (block.words.empty()) continue;
        std::size_t at = 0;
        for (std::size_t k = 0; k < block.counts.size(); ++k) {
            const std::uint32_t count = block.counts[k];
            if (count == 0) continue;
            // Counts are turned into offsets within the block: first 10 with counts 2, 0, 1 gives
            // row 10 the words [0, 2) and row 12 the words [2, 3). The block number is one more
            // than its index, as 0 stands for words_.
            runs_[block.first + k] = Run{at, at + count, blocks_.size() + 1};
            at += count;
            // The words ascend, so the row's last one names its highest column, and decodes_ gets
            // room for that and for the row itself.
            entries = std::max<std::size_t>(
                entries, std::max<std::size_t>(block.first + k, block.words[at - 1] >> 1) + 1);
        }
        size_ += block.words.size();
        blocks_.push_back(std::move(block.words));
    }
    decodes_.resize(entries);
    // Rows side by side: a column may be marked by several at once, with the
    // same value, so the marks are atomic.
    ForRangesInParallel(rows, threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t row = begin; row < end; ++row) {
            const Run& run = runs_[row];
            // Rows with block 0 were marked when AddRow took them.
            if (run.block == 0 || run.begin == run.end) continue;
            std::atomic_ref(decodes_[row]).store(1, std::memory_order_relaxed);
            const std::uint32_t* words = WordsOf(run);
            for (std::size_t at = run.begin; at < run.end; ++at) {
                std::atomic_ref(decodes_[words[at] >> 1]).store(1, std::memory_order_relaxed);
            }
        }
    });
}

void DecidedPairs::MarkReaches(std::size_t rows, unsigned threads) {
    reaches_.clear();
    leastReaches_.clear();
    // Reaches are kept as 32-bit words, as the columns are.
    if (rows > kMaxColumn) return;
    reaches_.resize(rows);
    ForRangesInParallel(rows, threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t row = begin; row < end; ++row) {
            std::size_t reach = row;
            if (row < runs_.size()) {
                const Run& run = runs_[row];
                const std::uint32_t* words = WordsOf(run);
                for (std::size_t at = run.begin; at < run.end; ++at) {
                    // The expected word has a match bit of 0, so a gap and a match both end the
                    // reach. Row 3 with the words 8, 10, 13 reaches column 5, because 13 is column
                    // 6 as a match.
                    if (words[at] != static_cast<std::uint32_t>((reach + 1) << 1)) break;
                    ++reach;
                }
            }
            reaches_[row] = static_cast<std::uint32_t>(reach);
        }
    });
    // Each level joins two neighbouring spans of the level below, so any stretch of rows can later
    // be answered with two look-ups.
    for (std::size_t span = 2; span <= rows; span *= 2) {
        const std::vector<std::uint32_t>& below =
            leastReaches_.empty() ? reaches_ : leastReaches_.back();
        std::vector<std::uint32_t> level(rows - span + 1);
        for (std::size_t row = 0; row < level.size(); ++row) {
            level[row] = std::min(below[row], below[row + span / 2]);
        }
        leastReaches_.push_back(std::move(level));
    }
}

// A reach counts from the column right after the row, so for rows before split this asks more than
// the window's own pairs need. A false answer therefore just means that the window has to be
// walked.
bool DecidedPairs::AllDecidedNonMatches(const ComparisonWindow& window) const {
    if (window.split > window.last || window.first >= window.last ||
        window.last > reaches_.size()) {
        return false;
    }
    // The least reach of the rows first to last - 1, from two spans that cover them.
    const std::size_t count = window.last - window.first;
    std::size_t level = 0;
    while ((std::size_t{2} << level) <= count) ++level;
    const std::vector<std::uint32_t>& least = level == 0 ? reaches_ : leastReaches_[level - 1];
    const std::size_t span = std::size_t{1} << level;
    // The two spans may overlap, which does no harm to a minimum. For first 2 and last 9 there are
    // 7 rows, so the span is 4 and rows 2 to 5 and 5 to 8 are looked at.
    return std::min(least[window.first], least[window.last - span]) >= window.last;
}

void DecidedPairs::MarkDecodes(std::size_t index) {
    if (decodes_.size() <= index) decodes_.resize(index + 1);
    decodes_[index] = 1;
}

namespace {

// The first word in [first, last) not below `word`, searched from `first` on
// in growing steps: near `first` in a few looks.
const std::uint32_t* GallopLowerBound(const std::uint32_t* first, const std::uint32_t* last,
                                      std::uint32_t word) {
    std::size_t step = 1;
    const std::size_t size = static_cast<std::size_t>(last - first);
    std::size_t below = 0;  // first[below - 1] < word
    // The step doubles until it meets a word not below the one sought or passes the end, which
    // leaves the answer between below and step for the binary search.
    while (step <= size && first[step - 1] < word) {
        below = step;
        step *= 2;
    }
    return std::lower_bound(first + below, first + std::min(step, size), word);
}

}  // namespace

std::span<const std::uint32_t> DecidedCursors::Between(std::size_t row, std::uint32_t from,
                                                       std::uint32_t to) {
    const std::span<const std::uint32_t> known = decided_.Row(row);
    if (known.empty()) return known;
    if (at_.size() <= row) at_.resize(std::max(row + 1, 2 * at_.size()));
    const std::uint32_t* first = known.data();
    const std::uint32_t* last = first + known.size();
    const std::uint32_t* begin = first + at_[row];
    // If the word before the cursor is not below `from`, the place lies at or before the cursor
    // and is searched for from the row's start; otherwise the search goes forward from the cursor.
    begin = begin != first && begin[-1] >= from ? std::lower_bound(first, begin, from)
                                                : GallopLowerBound(begin, last, from);
    const std::uint32_t* end = GallopLowerBound(begin, last, to);
    at_[row] = static_cast<std::uint32_t>(end - first);
    return {begin, end};
}

// An empty set of decided pairs is treated as none at all, so each row then asks for its A at once
// and the cursors go unused.
PictureRequestWalk::PictureRequestWalk(const ComparisonWindow& window, const DecidedPairs* decided,
                                       DecidedCursors* cursors)
    : window_(window),
      decided_(decided != nullptr && !decided->Empty() ? decided : nullptr),
      cursors_(decided_ != nullptr ? cursors : nullptr),
      row_(window.first) {}

bool PictureRequestWalk::Next(PictureRequest* request) {
    bool decided = false;
    while (Step(request, &decided, true)) {
        if (!decided) return true;
    }
    return false;
}

bool PictureRequestWalk::NextStep(PictureRequest* request, bool* decided) {
    return Step(request, decided, false);
}

// One step of a walk whose place is kept in the stage, row_ and column_. Window {1, 4, 5} without
// decided pairs gives A1, B4, B5, then the same for A2 and A3, then A4, B5.
bool PictureRequestWalk::Step(PictureRequest* request, bool* decided, bool skipDecidedRows) {
    *decided = false;
    for (;;) {
        const std::size_t rowEnd = secondStage_ ? window_.last : window_.split;
        if (row_ >= rowEnd) {
            if (secondStage_) return false;
            secondStage_ = true;
            row_ = window_.split;
            rowStarted_ = false;
            continue;
        }
        if (!rowStarted_) {
            rowStarted_ = true;
            column_ = secondStage_ ? row_ + 1 : window_.split;
            // Happens in the first stage when split lies beyond last; a second-stage row is below
            // last and so has at least one column.
            const bool withoutPairs = column_ > window_.last;
            if (decided_ != nullptr && !withoutPairs) {
                const auto wordOf = [](std::size_t column) {
                    return column >= (std::size_t{1} << 31)
                               ? ~std::uint32_t{0}
                               : static_cast<std::uint32_t>(column << 1);
                };
                if (decided_->Reach(row_) >= window_.last) {
                    // Its words from the column after it on are one per column:
                    // those of this window's columns are at hand without a search.
                    const std::uint32_t* words = decided_->Row(row_).data();
                    // Column c stands at index c - row - 1. For row 3, column 6 and last 8 these
                    // are the indices 2 to 4, with 5 as the end.
                    known_ = words + (column_ - row_ - 1);
                    knownEnd_ = words + (window_.last - row_);
                } else if (cursors_ != nullptr) {
                    // Both limits carry a match bit of 0, so the stretch takes in a column's word
                    // whichever its verdict and stops before the column after last.
                    const std::span<const std::uint32_t> known =
                        cursors_->Between(row_, wordOf(column_), wordOf(window_.last + 1));
                    known_ = known.data();
                    knownEnd_ = known_ + known.size();
                } else {
                    const std::span<const std::uint32_t> known = decided_->Row(row_);
                    known_ = std::lower_bound(known.data(), known.data() + known.size(),
                                              wordOf(column_));
                    knownEnd_ = std::lower_bound(known_, known.data() + known.size(),
                                                 wordOf(window_.last + 1));
                }
                // A column has at most one word, so as many words as columns means that the whole
                // row is decided. NextStep does not take this way out, as its caller needs the
                // verdicts.
                if (skipDecidedRows &&
                    static_cast<std::size_t>(knownEnd_ - known_) == window_.last - column_ + 1) {
                    ++row_;
                    rowStarted_ = false;
                    continue;
                }
            }
            // With decided pairs, a row that has pairs puts off its A until an undecided one turns
            // up, so a fully decided row never asks for it.
            aGiven_ = decided_ == nullptr || (withoutPairs && !decided_->KnownToDecode(row_));
            if (aGiven_) {
                *request = PictureRequest{PictureSlot::kA, row_, row_};
                return true;
            }
            continue;
        }
        if (column_ <= window_.last) {
            if (skipDecidedRows) {
                // The decided pairs ask for no picture: passed over together.
                while (known_ != knownEnd_ && (*known_ >> 1) == column_) {
                    ++known_;
                    ++column_;
                }
                if (column_ > window_.last) continue;
            }
            if (known_ != knownEnd_ && (*known_ >> 1) == column_) {
                *decided = true;
                decidedMatch_ = (*known_++ & 1u) != 0;
                *request = PictureRequest{PictureSlot::kB, row_, column_++};
                return true;
            }
            // column_ stays where it is, so the next call gives the B of this same pair.
            if (!aGiven_) {
                aGiven_ = true;
                *request = PictureRequest{PictureSlot::kA, row_, row_};
                return true;
            }
            *request = PictureRequest{PictureSlot::kB, row_, column_++};
            return true;
        }
        ++row_;
        rowStarted_ = false;
    }
}

}  // namespace velmora
