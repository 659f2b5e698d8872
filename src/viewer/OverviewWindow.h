#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QStyledItemDelegate>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "util/ProtectedFolders.h"
#include "viewer/PairOverview.h"
#include "viewer/ThumbnailQueue.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableView;

namespace velmora {

class TFViewGraph;

// The overview's rows as a table: the state, then for the kept file and the
// file to remove each a thumbnail and its facts. Thumbnails come from the
// queue as they are ready; each one changes only the rows that show it.
class PairOverviewModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { kState, kKeptPicture, kKeptFile, kRemovedPicture, kRemovedFile, kColumnCount };
    // The thumbnail (a QImage) of a picture column; null until it is ready.
    static constexpr int kThumbnailRole = Qt::UserRole + 1;

    PairOverviewModel(PairOverview& overview, ThumbnailQueue& thumbnails, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The rows of these records changed.
    void RecordsChanged(const std::vector<std::size_t>& records);
    // Files' thumbnails are ready (on the GUI thread).
    void ThumbnailsReady(const std::vector<std::size_t>& files);
    // Every row may show something else (new records, another order).
    void Reset();

  private:
    QString FileText(FileIndex file) const;
    QString StateText(std::size_t row) const;

    PairOverview& overview_;
    ThumbnailQueue& thumbnails_;
    // Each file's text, made at its first paint and again once its
    // thumbnail brings the picture's size; empty: not made yet.
    mutable std::vector<QString> fileTexts_;
};

// Paints a picture column: the thumbnail centred in the cell, or a grey box
// while it is on its way.
class ThumbnailDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    // Every thumbnail filling its cell, a small picture's enlarged (both
    // pictures of a pair at one size); off: never enlarged.
    void SetEnlarge(bool on) { enlarge_ = on; }

  private:
    bool enlarge_ = false;
};

// The overview of all pairs: one row per duplicate record, the file to keep
// on the left. It works on its own copy of the records; the caller takes them
// back only when it closes with "閉じる" (result Accepted). Keys on the list:
// the arrows move (with Shift or Ctrl several rows are chosen), Space swaps,
// Delete or X excludes and restores, Enter opens the current pair in the
// comparison window.
class TFPairOverview : public QDialog {
    Q_OBJECT
  public:
    // Thumbnails fit this box: the 1/8 decode of a photo, shrunk.
    static constexpr int kThumbnailWidth = 96;
    static constexpr int kThumbnailHeight = 72;

    explicit TFPairOverview(QWidget* parent = nullptr);
    ~TFPairOverview() override;

    void SetRecords(std::vector<std::string> records);
    const std::vector<std::string>& Records() const { return overview_.Records(); }
    void SetPictureLimit(std::uint64_t bytes);
    // Files in these folders are shown as protected; a pair whose removed
    // file is one of them removes nothing.
    void SetProtectedFolders(const std::vector<std::string>& folders);
    // With copies at other sizes found (FindScaledCopies): the thumbnails
    // upright by their Exif orientation, each filling its cell, and the
    // sizes as shown. For the records set after it.
    void SetScaledCopies(bool on);
    // The comparison window Enter opens; none: Enter does nothing.
    void SetCompareWindow(TFViewGraph* window) { compareWindow_ = window; }

    // Opens the window maximised and modally; the dialog's result.
    int ShowModal();

    const PairOverview& Overview() const { return overview_; }
    PairOverviewModel* Model() const { return model_; }
    ThumbnailQueue& Thumbnails() { return *thumbnails_; }
    // The rows chosen, in row order.
    std::vector<std::size_t> SelectedRows() const;
    QString SummaryText() const;

    QPushButton* BClose = nullptr;
    QComboBox* CBSort = nullptr;
    QLabel* LSummary = nullptr;
    QTableView* List = nullptr;

    // The commands of the keys and the context menu, on the rows chosen.
    void SwapSelected();
    void ToggleSelected();
    // The folder of the current cell's file (its side by the column):
    // its files kept, or given to the delete run.
    void PutCurrentFolder(OverviewSide side);
    void SortBy(OverviewSort sort);
    // Enter: the comparison window on the current row's record.
    void OpenCurrentPair();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void Changed(const std::vector<std::size_t>& records);
    // Asks the queue for the thumbnails of the rows on screen, then a screen ahead.
    void WantVisibleThumbnails();
    void ShowSummary();
    void ShowContextMenu(const QPoint& at);
    // Hands the thumbnails the workers finished to the model, in one go.
    void TakeReadyThumbnails();

    PairOverview overview_;
    std::shared_ptr<const ProtectedFolders> protectedFolders_;
    std::uint64_t pictureLimit_;
    TFViewGraph* compareWindow_ = nullptr;
    ThumbnailDelegate* delegate_ = nullptr;
    PairOverviewModel* model_ = nullptr;
    // Finished on the workers and not yet shown; one event takes them all.
    std::mutex readyMutex_;
    std::vector<std::size_t> ready_;
    // Last, so that it goes first: its workers end before the model does.
    std::unique_ptr<ThumbnailQueue> thumbnails_;
};

}  // namespace velmora
