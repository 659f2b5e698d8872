/*
 * Shows the two pictures of a record side by side, or one alone or both at 1:1, and lets the user
 * swap, exclude and compare them. The browser prepares pictures on its workers and queues
 * DrawReadyPictures on the GUI thread, a small state machine driven by `drawing_` that draws what
 * is ready and otherwise returns to be called again. ShowPair, ShowSingle and StartZoom request
 * pictures, set the step and then call it directly. FormResize sets the panes first, since targets
 * are computed from their sizes. Drawing goes to a canvas kept by each PictureBox, which painting
 * merely copies.
 */
#include "viewer/CompareWindow.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>

#include <algorithm>
#include <exception>
#include <utility>

#include "signature/Bitmap.h"
#include "signature/ExifOrientation.h"
#include "util/TextHelpers.h"
#include "widgets/Dialogs.h"
#include "widgets/TextCodec.h"

namespace velmora {
namespace {

constexpr int kPanelHeight = 25;
constexpr int kStatusBarHeight = 19;
constexpr int kButtonWidth = 45;
constexpr int kControlHeight = 20;
constexpr int kControlTop = 3;
// The strip under a picture that holds its pixel size.
constexpr int kCaptionHeight = 20;

const QString kExcludeCaption = QStringLiteral("除外");
const QString kRestoreCaption = QStringLiteral("復帰");

QImage ToImage(const Bitmap& bitmap) {
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint32_t* source = bitmap.Row(y);
        auto* target = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < bitmap.Width(); ++x) {
            const std::uint32_t color = source[x];
            // The source keeps red in its lowest byte, while QRgb keeps blue there: 0x00332211
            // becomes red 0x11, green 0x22, blue 0x33. Copying the words unchanged would exchange
            // red and blue.
            target[x] = qRgb(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
        }
    }
    return image;
}

// The picture as a pane draws it: the window's image at the fitted size,
// made on the browser's worker so that the GUI thread only copies it in.
std::shared_ptr<const void> PrepareImage(const PanePicture& picture, PaneSize box) {
    // What is used of this rectangle is its size; where the picture lies in the pane is worked out
    // again when it is drawn, with the alignment of that pane.
    const TRect target = picture.Target(box, fitNear, fitNear);
    if (target.IsEmpty() || picture.bitmap.Width() == 0) return nullptr;
    QImage image = ToImage(picture.bitmap);
    if (image.width() != target.Width() || image.height() != target.Height()) {
        image = image.scaled(target.Width(), target.Height(), Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation);
    }
    // The browser stores this as an untyped pointer. The casts back in PreparedImage, DrawPicture
    // and DrawPictureAt rely on the object being a QImage, so a change of type here has to be made
    // there too.
    return std::make_shared<const QImage>(std::move(image));
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    // Enter belongs to the record list; no button may take it as the default.
    button->setAutoDefault(false);
    button->setDefault(false);
    button->resize(kButtonWidth, kControlHeight);
    return button;
}

// The window's image of a picture the browser prepared; null without one.
QImage PreparedImage(const PanePicture& picture) {
    // Copying a QImage shares its pixels, so this is cheap, and the copy stays valid after the
    // browser drops the picture.
    return picture.prepared == nullptr ? QImage()
                                       : *static_cast<const QImage*>(picture.prepared.get());
}

PaneSize CanvasSize(const PictureBox* box) {
    return {box->width(), box->height()};
}

// The file's size as the status bar shows it: "1,234,567byte".
QString SizeText(std::int64_t fileSize) {
    return ShownText(GroupThousands(fileSize) + "byte");
}

// The picture's pixel size as shown: "4000×3000".
QString PixelSizeCaption(PictureSize size) {
    return QStringLiteral("%1×%2").arg(size.width).arg(size.height);
}

bool IsKeypadDigit(const QKeyEvent& event, int key) {
    // The modifier tells the keypad's digits from those of the main row, which are left to the
    // combo box.
    return event.key() == key && event.modifiers().testFlag(Qt::KeypadModifier);
}

}  // namespace

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {
    // Qt then skips erasing the background before a paint, which avoids flicker but obliges
    // paintEvent to cover the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Keeps what was drawn, unscaled, at the top left and leaves new area white: going from 300×200 to
// 400×200 adds 100 white columns at the right. An empty size drops the canvas, and the drawing
// methods then do nothing. Fitting a picture to the new size needs a fresh draw.
void PictureBox::ResizeCanvas(int width, int height) {
    if (width <= 0 || height <= 0) {
        canvas_ = QImage();
        return;
    }
    if (canvas_.width() == width && canvas_.height() == height) return;
    QImage resized(width, height, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so the part the old canvas does not cover must be filled.
    resized.fill(Qt::white);
    if (!canvas_.isNull()) {
        QPainter painter(&resized);
        painter.drawImage(0, 0, canvas_);
    }
    canvas_ = std::move(resized);
    update();
}

void PictureBox::ClearCanvas() {
    // Filling a null image does nothing, so this may be called before the first ResizeCanvas, as
    // FormCreate does.
    canvas_.fill(Qt::white);
    update();
}

void PictureBox::DrawPicture(const PanePicture& picture, TFitAlign vertical, TFitAlign horizontal) {
    // The target comes from the widget's present size, not from the size the image was prepared
    // for; DrawStretched makes up the difference when the pane has changed since.
    const TRect target = picture.Target({width(), height()}, vertical, horizontal);
    if (picture.prepared == nullptr || target.IsEmpty()) return;
    DrawStretched(*static_cast<const QImage*>(picture.prepared.get()), target);
}

void PictureBox::DrawPictureAt(const PanePicture& picture, const TRect& target) {
    if (picture.prepared == nullptr || target.IsEmpty()) return;
    DrawStretched(*static_cast<const QImage*>(picture.prepared.get()), target);
}

void PictureBox::DrawCaption(const QString& text, const TRect& picture, int height) {
    if (canvas_.isNull() || picture.IsEmpty()) return;
    QPainter painter(&canvas_);
    painter.setPen(Qt::black);
    // The text starts at the picture's bottom edge, in the strip PaneTarget kept free.
    // TextDontClip lets a caption wider than a narrow picture run past both sides instead of being
    // cut.
    painter.drawText(QRect(picture.Left, picture.Bottom, picture.Width(), height),
                     Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextDontClip, text);
    update();
}

void PictureBox::DrawAt(const QImage& picture, QPoint at) {
    if (canvas_.isNull()) return;
    // The earlier position is wiped first, or a drag would leave a trail. `at` may be negative;
    // the painter cuts off what falls outside the canvas.
    canvas_.fill(Qt::white);
    QPainter painter(&canvas_);
    painter.drawImage(at, picture);
    update();
}

void PictureBox::DrawDifference(const PairDifference& difference, const TRect& target) {
    if (canvas_.isNull() || target.IsEmpty() || difference.width <= 0 || difference.height <= 0) {
        return;
    }
    QImage mask(difference.width, difference.height, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    const QRgb red = qRgba(200, 0, 0, 200);  // premultiplied: 255 red at alpha 200
    for (int y = 0; y < difference.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(mask.scanLine(y));
        // The mask holds one byte per pixel, row after row without padding, so row y starts at y *
        // width. The cast makes the multiplication run in std::size_t rather than in int. Unmarked
        // pixels stay transparent and let the picture show through.
        const std::uint8_t* source =
            difference.mask.data() + static_cast<std::size_t>(y) * difference.width;
        for (int x = 0; x < difference.width; ++x) {
            if (source[x] != 0) line[x] = red;
        }
    }
    QPainter painter(&canvas_);
    // Blocks, not a blur: each marked pixel of the comparison's scale stays visible.
    painter.drawImage(QRect(target.Left, target.Top, target.Width(), target.Height()), mask);
    update();
}

void PictureBox::DrawStretched(const QImage& picture, const TRect& target) {
    if (canvas_.isNull() || picture.isNull() || target.IsEmpty()) return;
    QPainter painter(&canvas_);
    // An image already at the target's size is copied as it is. Scaling on the GUI thread is left
    // for the other cases, such as a pair drawn at a shared size or a pane resized after the image
    // was prepared.
    if (picture.width() == target.Width() && picture.height() == target.Height()) {
        painter.drawImage(target.Left, target.Top, picture);
    } else {
        painter.drawImage(target.Left, target.Top,
                          picture.scaled(target.Width(), target.Height(), Qt::IgnoreAspectRatio,
                                         Qt::SmoothTransformation));
    }
    update();
}

void PictureBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Fills the whole widget even where the canvas is about to cover it, because the canvas can be
    // null or smaller than the widget.
    painter.fillRect(rect(), Qt::white);
    if (!canvas_.isNull()) painter.drawImage(0, 0, canvas_);
}

TFViewGraph::TFViewGraph(QWidget* parent) : QDialog(parent) {
    // The browser calls from its workers; drawing waits for the GUI thread.
    PairBrowserOptions options;
    options.prepare = PrepareImage;
    browser_ = std::make_unique<PairBrowser>(std::move(options), [this] {
        // The queued call runs later in the GUI thread's event loop. Having `this` as its context
        // also makes Qt discard the call if the window is destroyed first. Several calls may
        // arrive for one step; the ones too many find nothing to do.
        QMetaObject::invokeMethod(
            this, [this] { DrawReadyPictures(); }, Qt::QueuedConnection);
    });
    setObjectName("FViewGraph");
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("画像比較ｳｨﾝﾄﾞｳ"));
    resize(640, 365);

    Panel = new QFrame(this);
    Panel->setObjectName("Panel");
    Panel->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Panel->setLineWidth(1);

    CBFileList = new QComboBox(Panel);
    CBFileList->setObjectName("CBFileList");
    CBFileList->setEditable(false);
    CBFileList->setGeometry(2, kControlTop, 100, kControlHeight);
    // The filter sees key presses before the combo box does, so Enter and the keypad digits can be
    // taken over while the arrow keys still change the selection.
    CBFileList->installEventFilter(this);

    BClose = MakeButton(Panel, "BClose", QStringLiteral("閉じる"));
    BSwap = MakeButton(Panel, "BSwap", QStringLiteral("交換"));
    BListOut = MakeButton(Panel, "BListOut", kExcludeCaption);
    // The x of 0 is provisional; FormResize places the buttons from the right edge once the window
    // has its size.
    for (QPushButton* button : {BClose, BSwap, BListOut}) button->move(0, kControlTop);
    setTabOrder(CBFileList, BClose);
    setTabOrder(BClose, BSwap);
    setTabOrder(BSwap, BListOut);

    ILeft = new PictureBox(this);
    ILeft->setObjectName("ILeft");
    IRight = new PictureBox(this);
    IRight->setObjectName("IRight");
    ILeft->installEventFilter(this);
    IRight->installEventFilter(this);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName("StatusBar");
    StatusBar->setSizeGripEnabled(false);
    for (QLabel*& panel : statusPanels_) {
        panel = new QLabel(StatusBar);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setTextFormat(Qt::PlainText);
        panel->setIndent(2);
        panel->resize(50, kStatusBarHeight);
    }

    differencePanel_ = new QLabel(StatusBar);
    differencePanel_->setObjectName("DifferencePanel");
    differencePanel_->setTextFormat(Qt::PlainText);
    differencePanel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    differencePanel_->hide();

    ADifferenceView = new QAction(QStringLiteral("差分表示(&D)"), this);
    ADifferenceView->setObjectName("ADifferenceView");
    ADifferenceView->setCheckable(true);
    ADifferenceView->setShortcut(QKeySequence(Qt::Key_D));
    addAction(ADifferenceView);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(ADifferenceView, &QAction::toggled, this,
            [this] { RunAction(&TFViewGraph::ShowPair); });

    connect(BClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(BSwap, &QPushButton::clicked, this, [this] { RunAction(&TFViewGraph::BSwapClick); });
    connect(BListOut, &QPushButton::clicked, this,
            [this] { RunAction(&TFViewGraph::BListOutClick); });
    // `activated` reports only the user's choices (mouse, arrow keys, wheel);
    // the window's own selections call CBFileListChange themselves.
    connect(CBFileList, &QComboBox::activated, this,
            [this] { RunAction(&TFViewGraph::CBFileListChange); });

    FormCreate();
}

void TFViewGraph::FormCreate() {
    ILeft->ClearCanvas();
    IRight->ClearCanvas();
}

void TFViewGraph::SetRecords(const std::vector<std::string>& records, int first) {
    browser_->SetRecords(records);
    // An index outside the list falls back to the first record: with five records, 4 is kept,
    // while 5 or -1 becomes 0. FormShow uses the value at the next opening.
    firstIndex_ = first >= 0 && static_cast<std::size_t>(first) < records.size() ? first : 0;
    // Stops the drawing in progress, so that a call still queued for the old records finds no step
    // to carry on with.
    drawing_ = DrawStep::kNothing;
    const QSignalBlocker blocker(CBFileList);
    CBFileList->clear();
    for (const std::string& record : records) CBFileList->addItem(ShownText(record));
}

void TFViewGraph::SetPictureLimit(std::uint64_t bytes) {
    browser_->SetPictureLimit(bytes);
}

void TFViewGraph::SetScaledCopies(bool on) {
    scaledCopies_ = on;
    browser_->SetUpright(on);
}

// Tells whether both pictures are to be drawn at one common size with their pixel sizes beneath.
// With scaled copies on, 4000×3000 beside 2000×1500 gives true, and so does a pair of equal size
// when one is not upright. Two upright pictures of 4000×3000 give false and are fitted singly, as
// is a picture whose partner is unknown.
bool TFViewGraph::SharedSize(const PanePicture& picture, const PanePicture* other) const {
    if (!scaledCopies_ || other == nullptr) return false;
    return picture.full.width != other->full.width || picture.full.height != other->full.height ||
           picture.orientation != kUprightOrientation || other->orientation != kUprightOrientation;
}

TRect TFViewGraph::PaneTarget(const PanePicture& picture, const PanePicture* other,
                              const PictureBox* box, TFitAlign vertical,
                              TFitAlign horizontal) const {
    if (!SharedSize(picture, other)) return picture.Target(CanvasSize(box), vertical, horizontal);
    // The caption's strip is taken off the height before fitting, so a pane 300 high leaves 280
    // for the picture. Both panes subtract the same amount, which keeps the two targets
    // comparable.
    return SharedTarget(picture.full, other->full,
                        {box->width(), std::max(0, box->height() - kCaptionHeight)}, vertical,
                        horizontal);
}

void TFViewGraph::SetTolerances(std::int32_t sameColor, std::int32_t diffColorVol) {
    // Merely stored: the values take effect when DrawReadyPictures next asks for a measurement, so
    // a difference already on screen stays as it is.
    sameColor_ = sameColor;
    diffColorVol_ = diffColorVol;
}

bool TFViewGraph::DifferenceView() const {
    return ADifferenceView->isChecked();
}

void TFViewGraph::SetDifferenceView(bool on) {
    // `toggled` fires on a change alone, so setting the present state again does not redraw, while
    // a real change runs ShowPair through RunAction.
    ADifferenceView->setChecked(on);
}

QString TFViewGraph::DifferenceStatus() const {
    return DifferenceView() ? differencePanel_->text() : QString();
}

int TFViewGraph::ShowModal() {
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    return exec();
}

QString TFViewGraph::StatusText(int panel) const {
    return statusPanels_[panel]->text();
}

void TFViewGraph::SetStatusText(int panel, const QString& text) {
    statusPanels_[panel]->setText(text);
}

bool TFViewGraph::HasSelection() const {
    return browser_->HasSelection();
}

void TFViewGraph::RunAction(void (TFViewGraph::*action)()) {
    // Once the user has acted, a late resize from the opening must not call ShowPair, which would
    // replace what the action has just put on screen.
    redrawOnOpeningResize_ = false;
    try {
        (this->*action)();
    } catch (const std::exception& error) {
        // Exceptions end here because they must not travel through Qt's event loop.
        ShowErrorReport(this, error);
    }
}

void TFViewGraph::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for instance when a minimised window is
    // restored. Running FormShow then would throw the user back to the first record.
    if (event->spontaneous()) return;
    opening_ = true;
    try {
        FormShow();
        // Set after FormShow has succeeded: a failed opening has no pair worth drawing again.
        redrawOnOpeningResize_ = true;
    } catch (const std::exception& error) {
        ReportError(error.what());
    }
    opening_ = false;
}

void TFViewGraph::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // Minimising hides the window spontaneously too; the pictures are kept then, as showEvent will
    // not load them again.
    if (event->spontaneous()) return;
    // The pictures are this opening's; the records stay for the caller.
    drawing_ = DrawStep::kNothing;
    browser_->ShowNothing();
}

void TFViewGraph::ReportError(const std::string& error) {
    const QString text = QString::fromUtf8(error.c_str());
    if (!opening_) {
        ShowErrorReport(this, text);
        return;
    }
    // Reported once the window is on screen, over it.
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            // The window may have been closed between queueing and now. `text` is captured by
            // value because the caller's string may be gone by then.
            if (isVisible()) ShowErrorReport(this, text);
        },
        Qt::QueuedConnection);
}

void TFViewGraph::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The layout comes before ShowPair, which fits the pictures to the panes as they stand.
    FormResize();
    // On X11 the window manager maximises the window only after it is shown,
    // so the pair FormShow drew was fitted to the smaller size; draw it again
    // once for the size the window opens at.
    if (redrawOnOpeningResize_ && isVisible()) {
        redrawOnOpeningResize_ = false;
        ShowPair();
    }
}

void TFViewGraph::keyPressEvent(QKeyEvent* event) {
    // The window has no cancel button: Escape must not close it and throw
    // away the user's swaps and marks.
    if (!SwallowEscape(event)) QDialog::keyPressEvent(event);
}

bool TFViewGraph::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ILeft || watched == IRight) {
        try {
            if (ZoomMouseEvent(static_cast<PictureBox*>(watched), event)) return true;
        } catch (const std::exception& error) {
            // Leaves the 1:1 view before the report opens its own event loop, so mouse events
            // handled meanwhile do not meet the state that failed.
            EndZoom();
            ShowErrorReport(this, error);
            return true;
        }
    }
    if (watched == CBFileList && event->type() == QEvent::KeyPress) {
        redrawOnOpeningResize_ = false;
        try {
            // A false result passes the key on to the combo box; true ends its handling here.
            return CBFileListKeyDown(*static_cast<QKeyEvent*>(event));
        } catch (const std::exception& error) {
            ShowErrorReport(this, error);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFViewGraph::FormShow() {
    {
        // Without the blocker, unchecking would run ShowPair through `toggled` before this
        // opening's record is selected.
        const QSignalBlocker blocker(ADifferenceView);
        ADifferenceView->setChecked(false);
    }
    FormResize();
    CBFileList->setCurrentIndex(CBFileList->count() == 0 ? -1 : firstIndex_);
    // The starting record serves one opening; opening again without SetRecords begins at the
    // first.
    firstIndex_ = 0;
    CBFileList->setFocus();
    CBFileListChange();
}

// Lays out the window as two panes, which also ends a 1:1 or single view. At 640×365 each pane is
// 640 / 2 - 1 = 319 wide and 365 - 25 - 19 = 321 high, the right one starts at 321, and the
// buttons stand at 591, 542 and 493, leaving the list 487. The zero floors keep tiny windows from
// producing negative sizes.
void TFViewGraph::FormResize() {
    // Comes first because it may draw the fitted pair again, which belongs to the old layout; the
    // canvases are resized below.
    EndZoom();
    const int clientWidth = width();
    const int clientHeight = height();
    Panel->setGeometry(0, 0, clientWidth, kPanelHeight);
    BClose->move(Panel->width() - BClose->width() - 4, kControlTop);
    BSwap->move(BClose->x() - BSwap->width() - 4, kControlTop);
    BListOut->move(BSwap->x() - BListOut->width() - 4, kControlTop);
    CBFileList->resize(std::max(0, BListOut->x() - 6), kControlHeight);

    singleView_ = false;
    const int paneTop = kPanelHeight;
    const int paneHeight = std::max(0, clientHeight - kPanelHeight - kStatusBarHeight);
    const int paneWidth = std::max(0, clientWidth / 2 - 1);
    ILeft->setGeometry(0, paneTop, paneWidth, paneHeight);
    IRight->setGeometry(clientWidth - paneWidth, paneTop, paneWidth, paneHeight);
    IRight->setVisible(paneWidth > 0);

    StatusBar->setGeometry(0, clientHeight - kStatusBarHeight, clientWidth, kStatusBarHeight);
    statusPanels_[0]->setGeometry(0, 0, paneWidth, kStatusBarHeight);
    statusPanels_[1]->setGeometry(paneWidth, 0, std::max(0, clientWidth - paneWidth),
                                  kStatusBarHeight);
    differencePanel_->setGeometry(paneWidth, 0, std::max(0, clientWidth - paneWidth - 4),
                                  kStatusBarHeight);

    ILeft->ResizeCanvas(ILeft->width(), ILeft->height());
    IRight->ResizeCanvas(IRight->width(), IRight->height());
    // A single view waiting for its picture ends here; a pair still drawing
    // is drawn at the new size.
    if (drawing_ == DrawStep::kSingle) drawing_ = DrawStep::kNothing;
    // Told last, when the pane size is settled, so that the browser prepares its images for the
    // right box.
    browser_->SetPaneSize({paneWidth, paneHeight});
}

void TFViewGraph::CBFileListChange() {
    // The two panes have to be back before the new pair is requested, or it would be drawn with
    // the right pane hidden.
    if (singleView_) FormResize();
    // An empty combo box gives index -1, which selects nothing; the buttons are then disabled and
    // ShowPair leaves blank panes.
    browser_->Select(CBFileList->currentIndex());
    const bool selected = HasSelection();
    BSwap->setEnabled(selected);
    BListOut->setEnabled(selected);
    BListOut->setText(browser_->Excluded() ? kRestoreCaption : kExcludeCaption);
    LeftFile = browser_->LeftFile();
    RightFile = browser_->RightFile();
    ShowPair();
}

void TFViewGraph::ShowPair() {
    // Must precede the clearing: ending a 1:1 view can draw the fitted pair again, which would
    // otherwise stay on the canvases.
    EndZoom();
    ILeft->ClearCanvas();
    IRight->ClearCanvas();
    SetStatusText(0, QString());
    SetStatusText(1, QString());
    pixelSizeTexts_[0].clear();
    pixelSizeTexts_[1].clear();
    differencePanel_->clear();
    differencePanel_->setVisible(DifferenceView());
    browser_->ShowPair();
    drawing_ = HasSelection() ? DrawStep::kLeft : DrawStep::kNothing;
    // Empty targets mark pictures not drawn yet. StartZoom refuses a click on them, so rectangles
    // of the previous pair cannot be used by mistake.
    leftTarget_ = TRect{};
    rightTarget_ = TRect{};
    // Pictures the browser already holds are drawn at once; for the others this returns and the
    // browser's notice brings the next call.
    DrawReadyPictures();
}

void TFViewGraph::ShowSingle(PairSide side) {
    singleView_ = true;
    differencePanel_->hide();
    // The right pane gives up its width and the left one takes the whole area. FormResize undoes
    // both, so leaving the single view goes through it.
    IRight->setGeometry(IRight->x(), IRight->y(), 0, IRight->height());
    IRight->setVisible(false);
    ILeft->setGeometry(0, kPanelHeight, width(),
                       std::max(0, height() - kPanelHeight - kStatusBarHeight));
    ILeft->ResizeCanvas(ILeft->width(), ILeft->height());
    ILeft->ClearCanvas();
    // Asked for after the geometry is set, so that the picture is fitted to the wide pane and not
    // to half the window.
    browser_->ShowSingle(side, CanvasSize(ILeft));
    drawing_ = DrawStep::kSingle;
    DrawReadyPictures();
}

// Advances the drawing as far as the ready pictures allow. The pair's steps run left, right,
// difference, and they are separate ifs rather than branches, so one call can pass through
// several. A waiting picture leaves `drawing_` unchanged and the next call resumes there; with
// kNothing set the call has no effect.
void TFViewGraph::DrawReadyPictures() {
    // Takes the picture of the step, or leaves the drawing where it is.
    const auto take = [this](const PictureState& state) -> const PanePicture* {
        // A null result therefore has two meanings: still waiting, with the step kept, or failed
        // or absent, with the drawing ended. Callers just return in both cases.
        switch (state.kind) {
            case PictureState::Kind::kWaiting:
                return nullptr;
            case PictureState::Kind::kReady:
                return state.picture.get();
            case PictureState::Kind::kFailed:
                // Ended first: the report's own loop may bring further pictures.
                drawing_ = DrawStep::kNothing;
                ReportError(state.error);
                return nullptr;
            case PictureState::Kind::kNone:
                break;
        }
        drawing_ = DrawStep::kNothing;
        return nullptr;
    };
    if (drawing_ == DrawStep::kZoom) {
        const FullPairState state = browser_->FullPairPictures();
        if (state.kind == FullPairState::Kind::kWaiting) return;
        drawing_ = DrawStep::kNothing;
        if (state.kind != FullPairState::Kind::kReady) {
            const std::string error = state.error;
            // The 1:1 images are not set yet, so this drops the request and leaves the fitted pair
            // on screen.
            EndZoom();
            if (state.kind == FullPairState::Kind::kFailed) ReportError(error);
            return;
        }
        zoom_.left = PreparedImage(state.result->left);
        zoom_.right = PreparedImage(state.result->right);
        DrawZoom();
        return;
    }
    if (drawing_ == DrawStep::kSingle) {
        // `take` returns a raw pointer into this state, so the state is held in a local until the
        // drawing is done.
        const PictureState state = browser_->SinglePicture();
        const PanePicture* picture = take(state);
        if (picture == nullptr) return;
        ILeft->DrawPicture(*picture, fitCenter, fitCenter);
        drawing_ = DrawStep::kNothing;
        return;
    }
    // With copies at other sizes the pair's sizes decide where each picture
    // goes, so the left one waits for the right one's.
    const auto other = [this](PairSide side) -> PictureState {
        // Without scaled copies the partner does not matter, so the left picture appears without
        // waiting for the right one.
        if (!scaledCopies_) return {};
        return browser_->Picture(side);
    };
    // Draws a picture of the pair; its caption when the pair is drawn at one size.
    const auto draw = [this](PictureBox* box, const PanePicture& picture,
                             const PictureState& beside, TFitAlign horizontal, int side) {
        const PanePicture* known =
            beside.kind == PictureState::Kind::kReady ? beside.picture.get() : nullptr;
        const TRect target = PaneTarget(picture, known, box, fitCenter, horizontal);
        // The same test as in PaneTarget, so the rectangle returned is the one drawn in. StartZoom
        // and DrawDifference rely on that: a mismatch would shift the click position and the red
        // marks.
        if (SharedSize(picture, known)) {
            box->DrawPictureAt(picture, target);
            pixelSizeTexts_[side] = PixelSizeCaption(picture.full);
            box->DrawCaption(pixelSizeTexts_[side], target, kCaptionHeight);
        } else {
            box->DrawPicture(picture, fitCenter, horizontal);
        }
        return target;
    };
    if (drawing_ == DrawStep::kLeft) {
        const PictureState state = browser_->Picture(PairSide::kLeft);
        const PictureState right = other(PairSide::kRight);
        // Waits just when the left picture is ready. If it failed, `take` reports that at once
        // rather than holding the report back for the right one.
        if (state.kind == PictureState::Kind::kReady &&
            right.kind == PictureState::Kind::kWaiting) {
            return;
        }
        const PanePicture* picture = take(state);
        if (picture == nullptr) return;
        leftTarget_ = draw(ILeft, *picture, right, fitFar, 0);
        SetStatusText(0, FileStatusText(browser_->LeftFile(), picture->fileSize));
        drawing_ = DrawStep::kRight;
    }
    if (drawing_ == DrawStep::kRight) {
        const PictureState state = browser_->Picture(PairSide::kRight);
        const PanePicture* picture = take(state);
        if (picture == nullptr) return;
        rightTarget_ = draw(IRight, *picture, other(PairSide::kLeft), fitNear, 1);
        SetStatusText(1, FileStatusText(browser_->RightFile(), picture->fileSize));
        drawing_ = DrawStep::kNothing;
        if (DifferenceView()) {
            // Measured once per pair, at the comparison's scale.
            browser_->MeasureDifference(sameColor_, diffColorVol_);
            // Entered after the right picture is drawn, since the mask is laid over
            // `rightTarget_`. The check below follows in the same call, so a result already at
            // hand is shown immediately.
            drawing_ = DrawStep::kDifference;
        }
    }
    if (drawing_ == DrawStep::kDifference) {
        const DifferenceState state = browser_->Difference();
        switch (state.kind) {
            case DifferenceState::Kind::kWaiting:
                return;
            case DifferenceState::Kind::kReady:
                IRight->DrawDifference(*state.result, rightTarget_);
                differencePanel_->setText(ShownText(DifferenceText(*state.result)));
                break;
            case DifferenceState::Kind::kFailed:
                drawing_ = DrawStep::kNothing;
                ReportError(state.error);
                return;
            case DifferenceState::Kind::kNone:
                break;
        }
        drawing_ = DrawStep::kNothing;
    }
}

bool TFViewGraph::StartZoom(const PictureBox* box, QPoint point) {
    const TRect& target = box == ILeft ? leftTarget_ : rightTarget_;
    // A click counts inside the drawn picture, with Right and Bottom excluded, and only once the
    // pair is finished: `drawing_` holds one step, so starting during a draw would lose the rest
    // of it.
    if (singleView_ || Drawing() || target.IsEmpty() || point.x() < target.Left ||
        point.y() < target.Top || point.x() >= target.Right || point.y() >= target.Bottom) {
        return false;
    }
    zoom_ = Zoom();
    // The spot is kept as a share of the picture, so it fits both pictures whatever their sizes.
    // The 0.5 aims at the middle of the clicked pixel: with Left 100 and width 400, x = 300 gives
    // 200.5 / 400 = 0.50125, which is column 2005 of a picture 4000 wide.
    zoom_.centre = QPointF((point.x() - target.Left + 0.5) / target.Width(),
                           (point.y() - target.Top + 0.5) / target.Height());
    zoom_.on = true;
    // Whole pictures, once per 1:1 view, decoded by the browser's workers
    // within the window's picture limit; the fitted pair stays until then.
    browser_->DecodeFullPair();
    drawing_ = DrawStep::kZoom;
    DrawReadyPictures();
    return true;
}

void TFViewGraph::EndZoom() {
    if (!zoom_.on) return;
    // Read before the reset below, which empties the images. A null left image means the whole
    // pictures had not arrived.
    const bool drawn = !zoom_.left.isNull();
    zoom_ = Zoom();
    browser_->DropFullPair();
    if (drawing_ == DrawStep::kZoom) drawing_ = DrawStep::kNothing;
    if (!drawn) return;  // the fitted pair is still on screen
    // The fitted pair again, as the browser still holds it.
    ILeft->ClearCanvas();
    IRight->ClearCanvas();
    // Goes through the ordinary steps again, which also restores the captions, the status texts
    // and, when switched on, the difference marks.
    drawing_ = HasSelection() ? DrawStep::kLeft : DrawStep::kNothing;
    DrawReadyPictures();
}

// Puts the chosen spot in the middle of each pane. In a pane of 600×400, a 4000×3000 picture with
// its centre at 0.5, 0.5 has the spot at (2000, 1500) and is drawn at (300 - 2000, 200 - 1500) =
// (-1700, -1300).
void TFViewGraph::DrawZoom() {
    if (zoom_.left.isNull() || zoom_.right.isNull()) return;
    const auto draw = [this](PictureBox* box, const QImage& image) {
        const QPoint middle(box->width() / 2, box->height() / 2);
        const QPoint spot(static_cast<int>(zoom_.centre.x() * image.width()),
                          static_cast<int>(zoom_.centre.y() * image.height()));
        box->DrawAt(image, middle - spot);
        return middle - spot;
    };
    draw(ILeft, zoom_.left);
    const QPoint at = draw(IRight, zoom_.right);
    const DifferenceState difference = browser_->Difference();
    if (DifferenceView() && difference.kind == DifferenceState::Kind::kReady) {
        // The mask is at 1/8: each of its pixels covers eight by eight.
        const PairDifference& mask = *difference.result;
        // The mask starts at the right picture's own corner, so the marks move with it during a
        // drag. A mask 500 wide covers 500 * 8 = 4000 pixels.
        IRight->DrawDifference(
            mask, TRect{at.x(), at.y(), at.x() + mask.width * 8, at.y() + mask.height * 8});
    }
}

// Returns true when the event is used up here. Outside the 1:1 view just a left double-click
// inside a picture is taken; presses, moves and releases go on to the ordinary handling.
bool TFViewGraph::ZoomMouseEvent(const PictureBox* box, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonDblClick: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) return false;
            redrawOnOpeningResize_ = false;
            if (zoom_.on) {
                EndZoom();
                return true;
            }
            return StartZoom(box, mouse->position().toPoint());
        }
        case QEvent::MouseButtonPress: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (!zoom_.on || mouse->button() != Qt::LeftButton) return false;
            zoom_.dragging = true;
            zoom_.dragFrom = mouse->position().toPoint();
            return true;
        }
        case QEvent::MouseMove: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (!zoom_.on || !zoom_.dragging) return false;
            const QPoint moved = mouse->position().toPoint() - zoom_.dragFrom;
            // Moved along with the mouse, so each event adds its own step; keeping the first point
            // would count earlier steps again.
            zoom_.dragFrom = mouse->position().toPoint();
            // The picture follows the mouse; both by the same share, so
            // pictures of one size move by the same pixels.
            const QImage& image = box == ILeft ? zoom_.left : zoom_.right;
            if (image.width() > 0 && image.height() > 0) {
                // Dragging right must reveal what lies to the left, hence the subtraction. A drag
                // of 40 pixels on a picture 4000 wide changes the centre by 0.01, which moves a
                // partner 2000 wide by 20 pixels.
                zoom_.centre -= QPointF(static_cast<double>(moved.x()) / image.width(),
                                        static_cast<double>(moved.y()) / image.height());
                // The limits let an edge of the picture reach the middle of the pane and no
                // further, so it cannot be dragged out of sight.
                zoom_.centre.setX(std::clamp(zoom_.centre.x(), 0.0, 1.0));
                zoom_.centre.setY(std::clamp(zoom_.centre.y(), 0.0, 1.0));
            }
            DrawZoom();
            return true;
        }
        case QEvent::MouseButtonRelease:
            if (!zoom_.on) return false;
            zoom_.dragging = false;
            return true;
        default:
            return false;
    }
}

void TFViewGraph::SetProtectedFolders(const std::vector<std::string>& folders) {
    protectedFolders_ = ProtectedFolders(folders);
}

QString TFViewGraph::FileStatusText(const std::string& path, std::int64_t fileSize) const {
    if (!protectedFolders_.Protects(path)) return SizeText(fileSize);
    return SizeText(fileSize) + QStringLiteral(" [保護]");
}

void TFViewGraph::ShowRecordText() {
    const int index = browser_->Index();
    // Swapping and excluding change the browser's record, and the list shows a copy that has to
    // follow. The index must be valid here, which both callers ensure by checking HasSelection
    // first.
    CBFileList->setItemText(index, ShownText(browser_->Records()[static_cast<std::size_t>(index)]));
}

bool TFViewGraph::CBFileListKeyDown(const QKeyEvent& event) {
    if (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) {
        // Past the last record nothing is selected; the next Enter starts over.
        browser_->Next();
        // Set before CBFileListChange, which reads the selection back from the combo box. Setting
        // it in code does not emit `activated`, so the change is handled once.
        CBFileList->setCurrentIndex(browser_->Index());
        FormResize();
        CBFileListChange();
        return true;
    }
    if (IsKeypadDigit(event, Qt::Key_1) || IsKeypadDigit(event, Qt::Key_3)) {
        if (HasSelection()) {
            ShowSingle(event.key() == Qt::Key_1 ? PairSide::kLeft : PairSide::kRight);
        }
        // Used up even without a selection, so the digit does not reach the combo box, whose
        // search by typed text could jump to another record.
        return true;
    }
    if (IsKeypadDigit(event, Qt::Key_2)) {
        // Restores the two panes first; ShowPair alone would draw the left picture into the wide
        // pane of a single view.
        FormResize();
        ShowPair();
        return true;
    }
    return false;
}

void TFViewGraph::BSwapClick() {
    if (!HasSelection()) return;
    browser_->Swap();
    ShowRecordText();
    // Selecting the same record again refreshes both file names, the button's caption and the
    // pictures from the changed record.
    CBFileListChange();
    // The click moved the focus to the button; Enter and the keypad digits are handled when
    // pressed in the list.
    CBFileList->setFocus();
}

void TFViewGraph::BListOutClick() {
    if (!HasSelection()) return;
    // A toggle, so the same button restores an excluded record; CBFileListChange then sets its
    // caption from the new state.
    browser_->ToggleExclusion();
    ShowRecordText();
    CBFileListChange();
    CBFileList->setFocus();
}

}  // namespace velmora
