/*
 * Feeds a Qt list view straight from an EntryList, which stays the holder of the lines. Edits go
 * to the list, the list reports them to the model as its observer, and each report is passed on as
 * the matching Qt call, so the view follows without being refreshed by hand. Qt needs the begin
 * calls before the rows change and the end calls after.
 */
#include "app/FileListModel.h"

#include "widgets/TextCodec.h"

namespace velmora {

FileListModel::FileListModel(EntryList* lines, QObject* parent)
    : QAbstractListModel(parent), lines_(lines != nullptr ? lines : &ownLines_) {
    lines_->SetObserver(this);
}

FileListModel::~FileListModel() {
    lines_->SetObserver(nullptr);
}

QModelIndex FileListModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column != 0 || parent.isValid() ||
        static_cast<std::size_t>(row) >= lines_->Count()) {
        return {};
    }
    return createIndex(row, column);
}

int FileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(lines_->Count());
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
    return ShownText(lines_->Line(static_cast<std::size_t>(index.row())));
}

void FileListModel::BeginReset() {
    beginResetModel();
}

void FileListModel::EndReset() {
    endResetModel();
}

void FileListModel::BeginInsert(std::size_t first, std::size_t count) {
    // Qt counts the last row in: 3 lines inserted at row 5 become rows 5 to 7. A count of 0 would
    // put the last row before the first, so an insert needs at least one line.
    beginInsertRows(QModelIndex(), static_cast<int>(first), static_cast<int>(first + count) - 1);
}

void FileListModel::EndInsert() {
    endInsertRows();
}

void FileListModel::BeginRemove(std::size_t row) {
    beginRemoveRows(QModelIndex(), static_cast<int>(row), static_cast<int>(row));
}

void FileListModel::EndRemove() {
    endRemoveRows();
}

void FileListModel::LineChanged(std::size_t row) {
    const QModelIndex changed = index(static_cast<int>(row));
    emit dataChanged(changed, changed, {Qt::DisplayRole});
}

FileListBox::FileListBox(EntryList* lines, QWidget* parent) : QListView(parent), model_(lines) {
    setModel(&model_);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

int FileListBox::ItemIndex() const {
    const QModelIndex current = currentIndex();
    // Qt can keep a current row that is not selected, so being current is not enough to count as
    // chosen.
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
