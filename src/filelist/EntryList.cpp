/*
 * Keeps the lines in one vector and brackets changes with observer calls, so that a view can
 * adjust its rows in step. The sorted flag decides the path a new line takes: to the end, or to
 * its place by ListTextLess. Changes that can move many rows are announced as a reset, single rows
 * by their number. Row arguments are not checked, so callers must pass one below Count().
 */
#include "filelist/EntryList.h"

#include <algorithm>
#include <iterator>

#include "util/TextOrder.h"

namespace velmora {

void EntryList::BeginReset() {
    if (observer_ != nullptr) observer_->BeginReset();
}

void EntryList::EndReset() {
    if (observer_ != nullptr) observer_->EndReset();
}

void EntryList::SetSorted(bool sorted) {
    if (sorted == sorted_) return;
    sorted_ = sorted;
    // A list already in order is left alone without a reset, so a view is not rebuilt for nothing.
    if (!sorted_ || std::is_sorted(lines_.begin(), lines_.end(), ListTextLess())) return;
    BeginReset();
    std::sort(lines_.begin(), lines_.end(), ListTextLess());
    EndReset();
}

void EntryList::Add(std::string line) {
    std::size_t row = lines_.size();
    if (sorted_) {
        // upper_bound places a line after those equal to it: with equal lines in rows 1 and 2, the
        // new one goes to row 3.
        row = static_cast<std::size_t>(
            std::upper_bound(lines_.begin(), lines_.end(), line, ListTextLess()) - lines_.begin());
    }
    if (observer_ != nullptr) observer_->BeginInsert(row, 1);
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(row), std::move(line));
    if (observer_ != nullptr) observer_->EndInsert();
}

void EntryList::AddLines(std::vector<std::string> lines) {
    if (lines.empty()) return;
    if (!sorted_) {
        // Both sizes are read before the move below empties `lines`: with 3 lines present and 2
        // new ones, rows 3 and 4 are announced.
        if (observer_ != nullptr) observer_->BeginInsert(lines_.size(), lines.size());
        // Into an empty list the lines come as they are: a folder scan's tens of
        // thousands of lines are not moved one by one into a new block.
        if (lines_.empty()) {
            lines_ = std::move(lines);
        } else {
            lines_.insert(lines_.end(), std::make_move_iterator(lines.begin()),
                          std::make_move_iterator(lines.end()));
        }
        if (observer_ != nullptr) observer_->EndInsert();
        return;
    }
    // One merge instead of a sorted insertion per line.
    BeginReset();
    std::stable_sort(lines.begin(), lines.end(), ListTextLess());
    // The old size marks where the sorted new lines begin. The merge is stable, so old lines stay
    // ahead of equal new ones, just as in Add.
    const std::size_t middle = lines_.size();
    lines_.insert(lines_.end(), std::make_move_iterator(lines.begin()),
                  std::make_move_iterator(lines.end()));
    std::inplace_merge(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(middle),
                       lines_.end(), ListTextLess());
    EndReset();
}

void EntryList::SetLines(std::vector<std::string> lines) {
    BeginReset();
    lines_ = std::move(lines);
    if (sorted_) std::stable_sort(lines_.begin(), lines_.end(), ListTextLess());
    EndReset();
}

std::vector<std::string> EntryList::TakeLines() {
    BeginReset();
    std::vector<std::string> lines = std::move(lines_);
    lines_.clear();
    EndReset();
    return lines;
}

void EntryList::SetLine(std::size_t i, std::string line) {
    if (sorted_) {
        // A changed line in a sorted list moves to its sorted place.
        Delete(i);
        Add(std::move(line));
        return;
    }
    lines_[i] = std::move(line);
    if (observer_ != nullptr) observer_->LineChanged(i);
}

void EntryList::Delete(std::size_t i) {
    if (observer_ != nullptr) observer_->BeginRemove(i);
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
    if (observer_ != nullptr) observer_->EndRemove();
}

void EntryList::Clear() {
    if (lines_.empty()) return;
    BeginReset();
    lines_.clear();
    // clear() alone would keep the vector's block; this asks for it to be released. The sorted
    // flag is not touched.
    lines_.shrink_to_fit();
    EndReset();
}

}  // namespace velmora
