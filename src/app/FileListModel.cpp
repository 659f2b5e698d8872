#include "app/FileListModel.h"

#include <algorithm>

#include "util/TextOrder.h"

namespace velmora {

int FileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
    const std::string& line = lines_[static_cast<std::size_t>(index.row())];
    return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
}

void FileListModel::SetSorted(bool sorted) {
    if (sorted == sorted_) return;
    sorted_ = sorted;
    if (!sorted_ || std::is_sorted(lines_.begin(), lines_.end(), ListTextLess())) return;
    beginResetModel();
    std::sort(lines_.begin(), lines_.end(), ListTextLess());
    endResetModel();
}

void FileListModel::Add(std::string line) {
    std::size_t row = lines_.size();
    if (sorted_) {
        row = static_cast<std::size_t>(
            std::upper_bound(lines_.begin(), lines_.end(), line, ListTextLess()) - lines_.begin());
    }
    beginInsertRows(QModelIndex(), static_cast<int>(row), static_cast<int>(row));
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(row), std::move(line));
    endInsertRows();
}

void FileListModel::AddLines(std::vector<std::string> lines) {
    if (lines.empty()) return;
    if (!sorted_) {
        const int first = static_cast<int>(lines_.size());
        beginInsertRows(QModelIndex(), first, first + static_cast<int>(lines.size()) - 1);
        lines_.insert(lines_.end(), std::make_move_iterator(lines.begin()),
                      std::make_move_iterator(lines.end()));
        endInsertRows();
        return;
    }
    beginResetModel();
    std::stable_sort(lines.begin(), lines.end(), ListTextLess());
    const std::size_t middle = lines_.size();
    lines_.insert(lines_.end(), std::make_move_iterator(lines.begin()),
                  std::make_move_iterator(lines.end()));
    std::inplace_merge(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(middle),
                       lines_.end(), ListTextLess());
    endResetModel();
}

void FileListModel::SetLines(std::vector<std::string> lines) {
    beginResetModel();
    lines_ = std::move(lines);
    if (sorted_) std::stable_sort(lines_.begin(), lines_.end(), ListTextLess());
    endResetModel();
}

std::vector<std::string> FileListModel::TakeLines() {
    beginResetModel();
    std::vector<std::string> lines = std::move(lines_);
    lines_.clear();
    endResetModel();
    return lines;
}

void FileListModel::SetLine(std::size_t i, std::string line) {
    if (sorted_) {
        // A changed line in a sorted list moves to its sorted place.
        Delete(i);
        Add(std::move(line));
        return;
    }
    lines_[i] = std::move(line);
    const QModelIndex changed = index(static_cast<int>(i));
    emit dataChanged(changed, changed, {Qt::DisplayRole});
}

void FileListModel::Delete(std::size_t i) {
    beginRemoveRows(QModelIndex(), static_cast<int>(i), static_cast<int>(i));
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
    endRemoveRows();
}

void FileListModel::Clear() {
    if (lines_.empty()) return;
    beginResetModel();
    lines_.clear();
    lines_.shrink_to_fit();
    endResetModel();
}

FileListBox::FileListBox(QWidget* parent) : QListView(parent) {
    setModel(&model_);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

int FileListBox::ItemIndex() const {
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !selectionModel()->isSelected(current)) return -1;
    return current.row();
}

void FileListBox::SetItemIndex(int index) {
    if (index < 0 || index >= model_.rowCount()) {
        clearSelection();
        setCurrentIndex(QModelIndex());
        return;
    }
    setCurrentIndex(model_.index(index));
    scrollTo(model_.index(index));
}

}  // namespace velmora
