#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <string>
#include <vector>

#include "filelist/EntryList.h"

namespace velmora {

// The list box's model: a view over an EntryList that follows its changes.
// The lines are byte strings, decoded only for display. Changes made through
// the model or directly on the list reach the view alike.
class FileListModel : public QAbstractListModel, private EntryListObserver {
    Q_OBJECT
  public:
    // Shows `lines`, or a list of its own when none is given.
    explicit FileListModel(EntryList* lines = nullptr, QObject* parent = nullptr);
    ~FileListModel() override;

    // The same indexes as QAbstractListModel's, without its calls back to
    // rowCount and columnCount: the view asks for one at each row it lays out.
    QModelIndex index(int row, int column = 0,
                      const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    EntryList& List() { return *lines_; }
    const EntryList& List() const { return *lines_; }

    std::size_t Count() const { return lines_->Count(); }
    const std::string& Line(std::size_t i) const { return lines_->Line(i); }
    const std::vector<std::string>& Lines() const { return lines_->Lines(); }
    bool Sorted() const { return lines_->Sorted(); }

    void SetSorted(bool sorted) { lines_->SetSorted(sorted); }
    void Add(std::string line) { lines_->Add(std::move(line)); }
    void AddLines(std::vector<std::string> lines) { lines_->AddLines(std::move(lines)); }
    void SetLines(std::vector<std::string> lines) { lines_->SetLines(std::move(lines)); }
    std::vector<std::string> TakeLines() { return lines_->TakeLines(); }
    void SetLine(std::size_t i, std::string line) { lines_->SetLine(i, std::move(line)); }
    void Delete(std::size_t i) { lines_->Delete(i); }
    void Clear() { lines_->Clear(); }

  private:
    void BeginReset() override;
    void EndReset() override;
    void BeginInsert(std::size_t first, std::size_t count) override;
    void EndInsert() override;
    void BeginRemove(std::size_t row) override;
    void EndRemove() override;
    void LineChanged(std::size_t row) override;

    EntryList ownLines_;
    EntryList* lines_;
};

// The main window's list box: a view over FileListModel that scrolls a million
// lines without copying them into items of its own.
class FileListBox : public QListView {
    Q_OBJECT
  public:
    explicit FileListBox(EntryList* lines = nullptr, QWidget* parent = nullptr);

    FileListModel& Items() { return model_; }
    const FileListModel& Items() const { return model_; }

    // The selected line's index, or -1.
    int ItemIndex() const;
    void SetItemIndex(int index);

  private:
    FileListModel model_;
};

}  // namespace velmora
