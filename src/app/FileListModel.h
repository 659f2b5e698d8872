#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <string>
#include <vector>

namespace velmora {

// The file list's lines: byte strings, decoded only for display. In sorted
// mode the lines stay in list order (util/TextOrder.h) and new lines go to
// their sorted places; in unsorted mode they keep the order they were added in.
class FileListModel : public QAbstractListModel {
    Q_OBJECT
  public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    std::size_t Count() const { return lines_.size(); }
    const std::string& Line(std::size_t i) const { return lines_[i]; }
    const std::vector<std::string>& Lines() const { return lines_; }

    bool Sorted() const { return sorted_; }
    // Switching to sorted mode sorts the lines; switching back keeps their order.
    void SetSorted(bool sorted);

    void Add(std::string line);
    // Adds the lines in their order, or each into its sorted place, in one update.
    void AddLines(std::vector<std::string> lines);
    // Replaces every line in one update (sorted first when the list is sorted).
    void SetLines(std::vector<std::string> lines);
    // Moves every line out in one update, leaving the list empty.
    std::vector<std::string> TakeLines();
    void SetLine(std::size_t i, std::string line);
    void Delete(std::size_t i);
    void Clear();

  private:
    std::vector<std::string> lines_;
    bool sorted_ = false;
};

// The main window's list box: a view over FileListModel that scrolls a million
// lines without copying them into items of its own.
class FileListBox : public QListView {
    Q_OBJECT
  public:
    explicit FileListBox(QWidget* parent = nullptr);

    FileListModel& Items() { return model_; }
    const FileListModel& Items() const { return model_; }

    // The selected line's index, or -1.
    int ItemIndex() const;
    void SetItemIndex(int index);

  private:
    FileListModel model_;
};

}  // namespace velmora
