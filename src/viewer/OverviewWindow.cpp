/*
 * Lists pairs of files with thumbnails and lets the user swap, exclude, sort and compare them. The
 * table model reads rows from the overview and pictures from the thumbnail queue, keeping no copy
 * of either but a cache of each file's text. Commands change the overview, which answers with the
 * records touched, and the model then announces just their rows. Finished thumbnails are gathered
 * under a mutex on the worker side and handed to the model by one queued call on the GUI thread.
 * Scrolling, sorting and new records each ask the queue again for what is now in view.
 */
#include "viewer/OverviewWindow.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <utility>

#include "util/TextHelpers.h"
#include "viewer/CompareWindow.h"
#include "widgets/Dialogs.h"
#include "widgets/TextCodec.h"

namespace velmora {
namespace {

// 72 for the thumbnail plus the 4 pixels the delegate leaves free above and below it: 80.
constexpr int kRowHeight = TFPairOverview::kThumbnailHeight + 8;

// The 1/8 picture shrunk to the thumbnail box, on the queue's worker.
std::shared_ptr<const void> PrepareThumbnail(const Bitmap& reduced, PictureSize) {
    // Without an image the model hands out no value, and the delegate keeps its grey box.
    if (reduced.Width() <= 0 || reduced.Height() <= 0) return nullptr;
    QImage image(reduced.Width(), reduced.Height(), QImage::Format_RGB32);
    for (int y = 0; y < reduced.Height(); ++y) {
        const std::uint32_t* source = reduced.Row(y);
        auto* target = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < reduced.Width(); ++x) {
            const std::uint32_t color = source[x];
            // The bitmap has red in its lowest byte while QRgb has blue there, so the channels are
            // repacked: 0x00332211 becomes 0xFF112233.
            target[x] = qRgb(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
        }
    }
    // Shrinks only. A reduced picture of 500 x 375 becomes 96 x 72, while one of 60 x 40 stays as
    // it is and any enlarging is left to the delegate.
    if (image.width() > TFPairOverview::kThumbnailWidth ||
        image.height() > TFPairOverview::kThumbnailHeight) {
        image = image.scaled(TFPairOverview::kThumbnailWidth, TFPairOverview::kThumbnailHeight,
                             Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // The queue carries the image as an untyped pointer. The model casts it back to const QImage,
    // so the type made here and the cast there must change together.
    return std::make_shared<const QImage>(std::move(image));
}

// The time is in nanoseconds since the Unix epoch; dividing by a million gives the milliseconds Qt
// takes. The text is in local time.
QString DateText(std::int64_t modifiedNs) {
    return QDateTime::fromMSecsSinceEpoch(modifiedNs / 1000000)
        .toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

}  // namespace

// Both references are kept, not copied, so the overview and the queue must exist for as long as
// the model is asked for data.
PairOverviewModel::PairOverviewModel(PairOverview& overview, ThumbnailQueue& thumbnails,
                                     QObject* parent)
    : QAbstractTableModel(parent), overview_(overview), thumbnails_(thumbnails) {}

int PairOverviewModel::rowCount(const QModelIndex& parent) const {
    // A flat table: cells have no children, so a valid parent gets no rows. Views that ask below a
    // cell would otherwise see the table nested in itself.
    return parent.isValid() ? 0 : static_cast<int>(overview_.RowCount());
}

int PairOverviewModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QString PairOverviewModel::StateText(std::size_t row) const {
    QString text;
    switch (overview_.State(row)) {
        case PairState::kToRemove:
            text = QStringLiteral("削除");
            break;
        case PairState::kExcluded:
            text = QStringLiteral("除外");
            break;
        case PairState::kProtected:
            text = QStringLiteral("保護");
            break;
    }
    // One damaged file is enough for the second line, and the loop stops there so that a pair with
    // two damaged files says it once.
    for (const OverviewSide side : {OverviewSide::kKept, OverviewSide::kRemoved}) {
        if (thumbnails_.Get(overview_.File(row, side)).damaged) {
            text += QStringLiteral("\n破損");
            break;
        }
    }
    return text;
}

QString PairOverviewModel::FileText(FileIndex file) const {
    // The cache is indexed by file number and starts afresh when the number of files differs.
    // Another set of the same length would go unnoticed here, which is why Reset also clears it.
    if (fileTexts_.size() != overview_.FileCount()) fileTexts_.assign(overview_.FileCount(), {});
    if (!fileTexts_[file].isEmpty()) return fileTexts_[file];
    const OverviewFile& info = overview_.FileInfo(file);
    const ThumbnailState thumbnail = thumbnails_.Get(file);
    QStringList lines;
    lines << ShownText(info.name) << ShownText(info.folder);
    QString size;
    // Until the queue knows the picture this line stays empty, but it is still added, so the date
    // keeps its place as the fourth line. ThumbnailsReady clears the cached text later, and the
    // next paint fills the size in.
    if (thumbnail.known && thumbnail.error.empty()) {
        size = QStringLiteral("%1 x %2").arg(thumbnail.full.width).arg(thumbnail.full.height);
    } else if (thumbnail.known) {
        size = QStringLiteral("読めません");
    }
    if (thumbnail.damaged) size += QStringLiteral("  破損");
    lines << size;
    if (info.exists) {
        lines << ShownText(GroupThousands(info.bytes) + "byte") + QStringLiteral("  ") +
                     DateText(info.modifiedNs);
    } else {
        lines << QStringLiteral("ファイルがありません");
    }
    fileTexts_[file] = lines.join(QLatin1Char('\n'));
    return fileTexts_[file];
}

QVariant PairOverviewModel::data(const QModelIndex& index, int role) const {
    // The row is checked against the overview itself, because its records may have been replaced
    // before the view has heard of the reset.
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= overview_.RowCount()) {
        return {};
    }
    const auto row = static_cast<std::size_t>(index.row());
    const int column = index.column();
    // The state column falls to the removed side here; none of the branches below uses the file
    // for that column.
    const bool kept = column == kKeptPicture || column == kKeptFile;
    const FileIndex file = overview_.File(row, kept ? OverviewSide::kKept : OverviewSide::kRemoved);
    if (role == kThumbnailRole && (column == kKeptPicture || column == kRemovedPicture)) {
        const ThumbnailState thumbnail = thumbnails_.Get(file);
        if (thumbnail.image == nullptr) return {};
        // The QImage is copied out, which shares its pixels. The local state holds the image alive
        // while that happens.
        return *static_cast<const QImage*>(thumbnail.image.get());
    }
    if (role == Qt::DisplayRole) {
        if (column == kState) return StateText(row);
        if (column == kKeptFile || column == kRemovedFile) return FileText(file);
    }
    if (role == Qt::ToolTipRole && column != kState) {
        return ShownText(overview_.FileInfo(file).path);
    }
    // Rows that will remove nothing, excluded or protected, are greyed so that the pending
    // deletions stand out.
    if (role == Qt::ForegroundRole && overview_.State(row) != PairState::kToRemove) {
        return QColor(Qt::darkGray);
    }
    return {};
}

QVariant PairOverviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case kState:
            return QStringLiteral("状態");
        case kKeptPicture:
        case kRemovedPicture:
            return QStringLiteral("画像");
        case kKeptFile:
            return QStringLiteral("残すファイル");
        case kRemovedFile:
            return QStringLiteral("削除するファイル");
    }
    return {};
}

void PairOverviewModel::RecordsChanged(const std::vector<std::size_t>& records) {
    for (const std::size_t record : records) {
        // Records keep their numbers while sorting moves the rows, so each is looked up. The whole
        // row is announced, since a swap changes both files and may change the state.
        const int row = static_cast<int>(overview_.RowOf(record));
        emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
    }
}

// Runs on the GUI thread with file numbers the workers reported. Dropping the cached text matters
// as much as the repaint: it was made before the picture's size was known and would be shown again
// unchanged.
void PairOverviewModel::ThumbnailsReady(const std::vector<std::size_t>& files) {
    for (const std::size_t file : files) {
        // A number may come from a file list since replaced by a shorter one; such a file has no
        // row to update.
        if (file >= overview_.FileCount()) continue;
        if (file < fileTexts_.size()) fileTexts_[file].clear();
        RecordsChanged(overview_.RecordsOfFile(file));
    }
}

void PairOverviewModel::Reset() {
    // Cleared before the reset is announced, as views may read the data again while the signal is
    // being handled.
    fileTexts_.clear();
    beginResetModel();
    endResetModel();
}

void ThumbnailDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    // Painting with an invalid index draws the cell's background and selection without any text or
    // icon, and the thumbnail then goes on top.
    QStyledItemDelegate::paint(painter, option, QModelIndex());
    const QVariant value = index.data(PairOverviewModel::kThumbnailRole);
    const QRect cell = option.rect.adjusted(4, 4, -4, -4);
    if (!value.isValid()) {
        painter->fillRect(QRect(cell.center() - QPoint(12, 9), QSize(24, 18)),
                          QColor(224, 224, 224));
        return;
    }
    const QImage image = value.value<QImage>();
    // The size is first fitted to the cell, up or down, and then held to the image's own size
    // unless enlarging is on. In a 96 x 72 area an image of 48 x 36 is fitted to 96 x 72 and then
    // cut back to 48 x 36.
    QSize size = image.size().scaled(cell.size(), Qt::KeepAspectRatio);
    if (!enlarge_) size = size.boundedTo(image.size());
    const QRect target(cell.x() + (cell.width() - size.width()) / 2,
                       cell.y() + (cell.height() - size.height()) / 2, size.width(), size.height());
    painter->drawImage(target, image);
}

TFPairOverview::TFPairOverview(QWidget* parent)
    : QDialog(parent), pictureLimit_(kDefaultMaxBitmapBytes) {
    ThumbnailQueueOptions options;
    options.prepare = PrepareThumbnail;
    // About 55 MB of thumbnails: twenty screens of rows.
    options.keep = 2048;
    thumbnails_ = std::make_unique<ThumbnailQueue>(std::move(options), [this](std::size_t file) {
        // Workers append here while the GUI thread may be emptying the list, so both sides take
        // this lock.
        std::lock_guard lock(readyMutex_);
        ready_.push_back(file);
        // The push that finds the list empty posts the event; later ones ride along with it.
        // TakeReadyThumbnails empties the list under the same lock, so the next finished file
        // posts a new event and none is left waiting.
        if (ready_.size() > 1) return;  // an event is on its way
        QMetaObject::invokeMethod(
            this, [this] { TakeReadyThumbnails(); }, Qt::QueuedConnection);
    });
    setObjectName("FPairOverview");
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("一覧表示"));
    resize(900, 600);

    CBSort = new QComboBox(this);
    CBSort->setObjectName("CBSort");
    // The position of each entry is cast to OverviewSort and back, so the order here must follow
    // that enum.
    CBSort->addItems({QStringLiteral("元の順"), QStringLiteral("フォルダ順"),
                      QStringLiteral("日付順"), QStringLiteral("サイズ順")});
    LSummary = new QLabel(this);
    LSummary->setObjectName("LSummary");
    BClose = new QPushButton(QStringLiteral("閉じる"), this);
    BClose->setObjectName("BClose");
    // In a dialog an auto-default button can be pressed by Enter, which would close the window;
    // Enter is meant to open the current pair.
    BClose->setAutoDefault(false);

    model_ = new PairOverviewModel(overview_, *thumbnails_, this);
    List = new QTableView(this);
    List->setObjectName("List");
    List->setModel(model_);
    List->setSelectionBehavior(QAbstractItemView::SelectRows);
    List->setSelectionMode(QAbstractItemView::ExtendedSelection);
    List->setEditTriggers(QAbstractItemView::NoEditTriggers);
    List->setWordWrap(false);
    List->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // One row height for all: the view never measures a row.
    List->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    List->verticalHeader()->setDefaultSectionSize(kRowHeight);
    List->verticalHeader()->hide();
    List->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    List->setColumnWidth(PairOverviewModel::kState, 56);
    for (const int column : {PairOverviewModel::kKeptPicture, PairOverviewModel::kRemovedPicture}) {
        // The 8 matches the delegate's inset of 4 on either side, leaving the image the full
        // thumbnail width.
        List->setColumnWidth(column, kThumbnailWidth + 8);
    }
    for (const int column : {PairOverviewModel::kKeptFile, PairOverviewModel::kRemovedFile}) {
        List->setColumnWidth(column, 300);
    }
    List->horizontalHeader()->setStretchLastSection(true);
    delegate_ = new ThumbnailDelegate(List);
    auto* delegate = delegate_;
    List->setItemDelegateForColumn(PairOverviewModel::kKeptPicture, delegate);
    List->setItemDelegateForColumn(PairOverviewModel::kRemovedPicture, delegate);
    // The filter sees keys before the table does. Space and Enter have meanings of their own in an
    // item view and would be used up there.
    List->installEventFilter(this);
    List->setContextMenuPolicy(Qt::CustomContextMenu);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("並べ替え"), this));
    top->addWidget(CBSort);
    top->addSpacing(12);
    top->addWidget(LSummary, 1);
    top->addWidget(BClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(top);
    layout->addWidget(List, 1);

    connect(BClose, &QPushButton::clicked, this, &QDialog::accept);
    // The activated signal comes from the user's choice alone. Setting the index from code does
    // not send it, so SortBy can update the box without calling itself.
    connect(CBSort, &QComboBox::activated, this,
            [this](int index) { SortBy(static_cast<OverviewSort>(index)); });
    connect(List->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &TFPairOverview::WantVisibleThumbnails);
    connect(List, &QWidget::customContextMenuRequested, this, &TFPairOverview::ShowContextMenu);
}

TFPairOverview::~TFPairOverview() {
    // The workers end before the model they report to.
    thumbnails_.reset();
}

void TFPairOverview::TakeReadyThumbnails() {
    std::vector<std::size_t> files;
    {
        std::lock_guard lock(readyMutex_);
        // The swap keeps the lock short and leaves the list empty, which is the sign for the next
        // worker to post an event. The model does its work with the lock released, so no worker
        // waits for repainting.
        files.swap(ready_);
    }
    model_->ThumbnailsReady(files);
}

void TFPairOverview::SetProtectedFolders(const std::vector<std::string>& folders) {
    if (folders.empty()) {
        protectedFolders_.reset();
        overview_.SetProtection({});
        return;
    }
    protectedFolders_ = std::make_shared<const ProtectedFolders>(folders);
    // The lambda holds its own share of the folder list, so the list lives as long as the overview
    // keeps the function, even after this member is replaced.
    overview_.SetProtection(
        [folders = protectedFolders_](const std::string& path) { return folders->Protects(path); });
}

// The order matters: the overview numbers the files first, the queue then gets their paths, and
// only after that is the model reset, so that a repaint finds both sides agreeing.
void TFPairOverview::SetRecords(std::vector<std::string> records) {
    overview_.SetRecords(std::move(records));
    std::vector<std::string> paths;
    paths.reserve(overview_.FileCount());
    // Paths go in by file number, so a number the queue reports back is also the overview's
    // FileIndex.
    for (FileIndex file = 0; file < overview_.FileCount(); ++file) {
        paths.push_back(overview_.FileInfo(file).path);
    }
    thumbnails_->SetFiles(std::move(paths));
    model_->Reset();
    CBSort->setCurrentIndex(static_cast<int>(overview_.Sorting()));
    if (overview_.RowCount() > 0) {
        // A reset leaves the table without a current cell. Starting on the first row lets the keys
        // work at once.
        List->setCurrentIndex(model_->index(0, PairOverviewModel::kKeptFile));
    }
    ShowSummary();
    WantVisibleThumbnails();
}

void TFPairOverview::SetScaledCopies(bool on) {
    thumbnails_->SetUpright(on);
    delegate_->SetEnlarge(on);
}

void TFPairOverview::SetPictureLimit(std::uint64_t bytes) {
    // Kept here as well because the comparison window is given the limit only when it opens.
    pictureLimit_ = bytes;
    thumbnails_->SetPictureLimit(bytes);
}

int TFPairOverview::ShowModal() {
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    return exec();
}

// The commands work on these rows. Qt promises no order for a selection, hence the sort; with
// nothing selected the current row stands in, so a key press still has a target.
std::vector<std::size_t> TFPairOverview::SelectedRows() const {
    std::vector<std::size_t> rows;
    for (const QModelIndex& index : List->selectionModel()->selectedRows()) {
        rows.push_back(static_cast<std::size_t>(index.row()));
    }
    std::sort(rows.begin(), rows.end());
    if (rows.empty() && List->currentIndex().isValid()) {
        rows.push_back(static_cast<std::size_t>(List->currentIndex().row()));
    }
    return rows;
}

QString TFPairOverview::SummaryText() const {
    return LSummary->text();
}

void TFPairOverview::ShowSummary() {
    LSummary->setText(ShownText(velmora::SummaryText(overview_.Summary())));
}

void TFPairOverview::Changed(const std::vector<std::size_t>& records) {
    model_->RecordsChanged(records);
    ShowSummary();
}

void TFPairOverview::SwapSelected() {
    Changed(overview_.Swap(SelectedRows()));
}

void TFPairOverview::ToggleSelected() {
    Changed(overview_.ToggleExclusion(SelectedRows()));
}

// Uses the current cell alone, not the selection: its column decides whose folder is meant, and
// the side given decides where that folder's files go. The state column counts as the kept file
// here.
void TFPairOverview::PutCurrentFolder(OverviewSide side) {
    const QModelIndex current = List->currentIndex();
    if (!current.isValid()) return;
    const int column = current.column();
    const bool kept = column == PairOverviewModel::kKeptPicture ||
                      column == PairOverviewModel::kKeptFile || column == PairOverviewModel::kState;
    const FileIndex file = overview_.File(static_cast<std::size_t>(current.row()),
                                          kept ? OverviewSide::kKept : OverviewSide::kRemoved);
    Changed(overview_.PutFolder(overview_.FileInfo(file).folder, side));
}

// Rows change meaning when sorted, so the current row is turned into its record beforehand and
// back afterwards. If row 5 showed record 12 and the sort puts that record at row 2, row 2 becomes
// current in the same column. With no current cell, record 0 is used.
void TFPairOverview::SortBy(OverviewSort sort) {
    // The current record stays current, wherever the sort puts it.
    const QModelIndex current = List->currentIndex();
    const std::size_t record =
        current.isValid() ? overview_.RecordOf(static_cast<std::size_t>(current.row())) : 0;
    overview_.Sort(sort);
    CBSort->setCurrentIndex(static_cast<int>(sort));
    // The reset clears the view's current cell, so the cell can only be set after it.
    model_->Reset();
    if (overview_.RowCount() > 0) {
        const QModelIndex moved = model_->index(static_cast<int>(overview_.RowOf(record)),
                                                current.isValid() ? current.column() : 0);
        List->setCurrentIndex(moved);
        List->scrollTo(moved);
    }
    WantVisibleThumbnails();
}

// The comparison window gets the records and the number of the current one, which need not equal
// its row once the list is sorted. What it did is taken over only when it closes as accepted;
// otherwise the overview stays as it was.
void TFPairOverview::OpenCurrentPair() {
    const QModelIndex current = List->currentIndex();
    if (compareWindow_ == nullptr || !current.isValid()) return;
    const std::size_t record = overview_.RecordOf(static_cast<std::size_t>(current.row()));
    compareWindow_->SetPictureLimit(pictureLimit_);
    compareWindow_->SetRecords(overview_.Records(), static_cast<int>(record));
    if (compareWindow_->ShowModal() != QDialog::Accepted) return;
    const std::vector<std::size_t> changed = overview_.TakeRecords(compareWindow_->Records());
    if (overview_.RowCount() != static_cast<std::size_t>(model_->rowCount())) {
        SetRecords(overview_.Records());
        return;
    }
    Changed(changed);
}

// Builds the request in order of need. With rows 10 to 19 on screen the page is 10 rows, so the
// files go in as rows 10 to 19, then 20 to 29, then 0 to 9.
void TFPairOverview::WantVisibleThumbnails() {
    if (overview_.RowCount() == 0) return;
    const int height = List->viewport()->height();
    int first = List->rowAt(0);
    int last = List->rowAt(std::max(0, height - 1));
    if (first < 0) first = 0;
    // No row lies at the bottom edge when the list ends above it. The range then runs to the last
    // row, at most 20 past the first.
    if (last < 0) last = std::min<int>(static_cast<int>(overview_.RowCount()) - 1, first + 20);
    // A screen ahead below, then a screen above: the likely next scroll.
    const int page = last - first + 1;
    const int rows = static_cast<int>(overview_.RowCount());
    std::vector<std::size_t> files;
    // Cuts each range to the rows that exist, so callers may pass ones reaching past either end.
    // Both files of a row are added together.
    const auto add = [&](int from, int to) {
        for (int row = std::max(0, from); row <= std::min(rows - 1, to); ++row) {
            files.push_back(overview_.Kept(static_cast<std::size_t>(row)));
            files.push_back(overview_.Removed(static_cast<std::size_t>(row)));
        }
    };
    add(first, last);
    add(last + 1, last + page);
    add(first - page, first - 1);
    thumbnails_->Want(files);
}

// Turns the command keys into calls before the table handles them; other events go on as usual.
bool TFPairOverview::eventFilter(QObject* watched, QEvent* event) {
    if (watched == List && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        void (TFPairOverview::*action)() = nullptr;
        switch (key->key()) {
            case Qt::Key_Space:
                action = &TFPairOverview::SwapSelected;
                break;
            case Qt::Key_Delete:
            case Qt::Key_X:
                action = &TFPairOverview::ToggleSelected;
                break;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                action = &TFPairOverview::OpenCurrentPair;
                break;
            default:
                break;
        }
        // Shift, Ctrl or Alt leaves the key to the table, so extending a selection still works.
        // The keypad flag is masked out because Enter on the number pad carries it.
        if (action != nullptr && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            try {
                (this->*action)();
            } catch (const std::exception& error) {
                // An exception must not pass through Qt's event dispatch, so it is reported here.
                // The key counts as handled even then, or the table would act on it as well.
                ShowErrorReport(this, error);
            }
            return true;
        }
    }
    if (watched == List && event->type() == QEvent::Resize) WantVisibleThumbnails();
    return QDialog::eventFilter(watched, event);
}

void TFPairOverview::keyPressEvent(QKeyEvent* event) {
    // Escape must not throw the user's choices away.
    if (!SwallowEscape(event)) QDialog::keyPressEvent(event);
}

void TFPairOverview::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The list takes the focus from the sort box and button, so its keys work without a click.
    List->setFocus();
    WantVisibleThumbnails();
}

void TFPairOverview::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // The thumbnails are this opening's; the records stay for the caller.
    if (!event->spontaneous()) thumbnails_->SetFiles({});
}

// The position arrives in viewport coordinates, below the header, so it is mapped through the
// viewport. The menu lives on the stack, and exec returns only after it has closed.
void TFPairOverview::ShowContextMenu(const QPoint& at) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("このフォルダ内のファイルを残す"), this,
                   [this] { PutCurrentFolder(OverviewSide::kKept); });
    menu.addAction(QStringLiteral("このフォルダ内のファイルを削除側にする"), this,
                   [this] { PutCurrentFolder(OverviewSide::kRemoved); });
    menu.addSeparator();
    menu.addAction(QStringLiteral("交換"), this, &TFPairOverview::SwapSelected);
    menu.addAction(QStringLiteral("除外 / 復帰"), this, &TFPairOverview::ToggleSelected);
    menu.exec(List->viewport()->mapToGlobal(at));
}

}  // namespace velmora
