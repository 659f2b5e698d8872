#pragma once

#include <QDialog>
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "util/ProtectedFolders.h"
#include "viewer/Display.h"
#include "viewer/PairBrowser.h"
#include "viewer/PairDifference.h"

class QAction;
class QComboBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QPushButton;
class QStatusBar;

namespace velmora {

// An image control: shows a bitmap of its own that the window paints on,
// cleared with white.
class PictureBox : public QWidget {
    Q_OBJECT
  public:
    explicit PictureBox(QWidget* parent = nullptr);

    const QImage& Canvas() const { return canvas_; }
    // Makes the bitmap `width` by `height`, keeping what it held; new parts are white.
    void ResizeCanvas(int width, int height);
    void ClearCanvas();
    // Draws `picture` scaled smoothly into `target` of the bitmap.
    void DrawStretched(const QImage& picture, const TRect& target);
    // Draws `picture` at its place in the box, by the alignments.
    void DrawPicture(const PanePicture& picture, TFitAlign vertical, TFitAlign horizontal);
    // Draws `picture` scaled into `target` (enlarged too).
    void DrawPictureAt(const PanePicture& picture, const TRect& target);
    // Writes `text` centred in the strip of `height` pixels under `picture`.
    void DrawCaption(const QString& text, const TRect& picture, int height);
    // Draws `picture` at its own size with its top left at `at` (parts
    // outside the bitmap are cut off), over a white bitmap.
    void DrawAt(const QImage& picture, QPoint at);
    // Paints `mask` (one byte per pixel, 1 where it differs) over `target`
    // of the bitmap, each set pixel a translucent red block.
    void DrawDifference(const PairDifference& difference, const TRect& target);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage canvas_;
};

// The comparison window FViewGraph: the duplicate records one pair at a time,
// the file to keep on the left and the file to remove on the right. It works
// on its own copy of the records; the caller takes them back only when the
// window closes with "閉じる" (result Accepted). The records, the selection
// and the pictures are its PairBrowser's, which decodes on workers; the
// window lays out, forwards the user's commands and draws each picture once
// the browser has it.
class TFViewGraph : public QDialog {
    Q_OBJECT
  public:
    explicit TFViewGraph(QWidget* parent = nullptr);

    // The items of CBFileList: the window's copy of the records, in order.
    // The next opening starts on record `first` (the first record by default).
    void SetRecords(const std::vector<std::string>& records, int first = 0);
    const std::vector<std::string>& Records() const { return browser_->Records(); }
    // The most the pictures held may take (the MaxPictureMegabytes setting).
    void SetPictureLimit(std::uint64_t bytes);
    // The comparison's tolerances, which the difference view measures by.
    void SetTolerances(std::int32_t sameColor, std::int32_t diffColorVol);

    // The difference view: off at every opening until the user turns it on.
    bool DifferenceView() const;
    void SetDifferenceView(bool on);
    // "差分 N / 許容 M 画素" of the pair shown, empty while the view is off.
    QString DifferenceStatus() const;

    // 1:1 view: a double click on a point of either picture shows both
    // pictures at their own size, that point of each in the middle of its
    // pane; dragging either pane moves both. A double click, a new pair or a
    // change of layout ends it.
    bool Zoomed() const { return zoom_.on; }
    // The point of the pictures in the middle of the panes, as a share of
    // each picture's width and height.
    QPointF ZoomCentre() const { return zoom_.centre; }
    // Files in these folders are marked "[保護]" after their size in the
    // status bar; with none, the texts are the sizes alone.
    void SetProtectedFolders(const std::vector<std::string>& folders);

    // With copies at other sizes found (FindScaledCopies): each picture shown
    // upright by its Exif orientation, and the two pictures of a pair that
    // differ in size or orientation drawn at one size, each with its pixel
    // size under it. Off: every picture as stored, each at its own fit.
    void SetScaledCopies(bool on);
    bool ScaledCopies() const { return scaledCopies_; }
    // "W×H" under the picture of `side`, as shown; empty while none is.
    QString PixelSizeText(PairSide side) const {
        return pixelSizeTexts_[side == PairSide::kLeft ? 0 : 1];
    }
    // Where the picture of `side` was last drawn in two panes; empty while it is not.
    TRect PictureTarget(PairSide side) const {
        return side == PairSide::kLeft ? leftTarget_ : rightTarget_;
    }

    // Opens the window maximised and modally; the dialog's result.
    int ShowModal();

    bool SingleView() const { return singleView_; }
    QString StatusText(int panel) const;
    // True while a picture shown, the difference or the 1:1 view's pictures
    // wait for the browser's workers.
    bool Drawing() const { return drawing_ != DrawStep::kNothing; }
    const PairBrowser& Browser() const { return *browser_; }

    QFrame* Panel = nullptr;
    QComboBox* CBFileList = nullptr;
    QPushButton* BClose = nullptr;
    QPushButton* BSwap = nullptr;
    QPushButton* BListOut = nullptr;
    PictureBox* ILeft = nullptr;
    PictureBox* IRight = nullptr;
    QStatusBar* StatusBar = nullptr;
    // "差分表示(&D)": the window's context menu and the key D.
    QAction* ADifferenceView = nullptr;

    // The pair shown: the fields of the selected record; empty while no
    // record is selected.
    std::string LeftFile;
    std::string RightFile;

    void FormCreate();
    void FormShow();
    void FormResize();
    void CBFileListChange();
    // True when the key was handled here and must not reach the combo box.
    bool CBFileListKeyDown(const QKeyEvent& event);
    void BSwapClick();
    void BListOutClick();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // What is still to be drawn of what was last shown.
    enum class DrawStep { kNothing, kLeft, kRight, kDifference, kSingle, kZoom };

    void ShowPair();
    void ShowSingle(PairSide side);
    // Draws what the browser has of the pictures still to be drawn, in order:
    // the right picture only after the left one, the differing pixels over
    // it after that. A failure is reported and ends the drawing. Runs again
    // whenever the browser has something.
    void DrawReadyPictures();
    void ReportError(const std::string& error);
    // Where `picture` goes in `box` beside `other` (null when that one is not
    // known), and whether the pair is drawn at one size with captions.
    TRect PaneTarget(const PanePicture& picture, const PanePicture* other, const PictureBox* box,
                     TFitAlign vertical, TFitAlign horizontal) const;
    bool SharedSize(const PanePicture& picture, const PanePicture* other) const;
    // Starts the 1:1 view at `point` of `box`'s picture, drawn once the
    // browser has both pictures whole; false when the point lies outside it.
    bool StartZoom(const PictureBox* box, QPoint point);
    void EndZoom();
    void DrawZoom();
    bool ZoomMouseEvent(const PictureBox* box, QEvent* event);
    void SetStatusText(int panel, const QString& text);
    // The size under a picture, with the protected mark when it is protected.
    QString FileStatusText(const std::string& path, std::int64_t fileSize) const;
    // The selected record's text in the list, after a swap or a mark.
    void ShowRecordText();
    bool HasSelection() const;
    // Runs a user's action; an error that escapes it goes to the default error
    // report and the window stays as the action left it.
    void RunAction(void (TFViewGraph::*action)());

    QLabel* statusPanels_[2] = {nullptr, nullptr};
    QLabel* differencePanel_ = nullptr;
    std::int32_t sameColor_ = 20;
    std::int32_t diffColorVol_ = 10;
    // Where each picture of the pair was last drawn in two panes, and its full size.
    TRect leftTarget_;
    TRect rightTarget_;
    struct Zoom {
        bool on = false;
        QImage left;  // both pictures at full size; null until they come
        QImage right;
        QPointF centre;
        bool dragging = false;
        QPoint dragFrom;
    } zoom_;
    ProtectedFolders protectedFolders_;
    bool scaledCopies_ = false;
    QString pixelSizeTexts_[2];
    bool singleView_ = false;
    DrawStep drawing_ = DrawStep::kNothing;
    // Set while the window opens: a report must wait until it is on screen.
    bool opening_ = false;
    // Set from opening until the first resize or the user's first action: on
    // X11 the window manager gives the window its maximised size only after
    // it is shown.
    bool redrawOnOpeningResize_ = false;
    int firstIndex_ = 0;
    // Last, so that it goes first: its workers end before the window does.
    std::unique_ptr<PairBrowser> browser_;
};

}  // namespace velmora
