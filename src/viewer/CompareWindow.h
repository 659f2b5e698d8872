#pragma once

#include <QDialog>
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "viewer/Display.h"
#include "viewer/FittedPicture.h"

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
    void DrawFitted(const FittedPicture& picture);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage canvas_;
};

// The comparison window FViewGraph: the duplicate records one pair at a time,
// the file to keep on the left and the file to remove on the right. It works
// on its own copy of the records; the caller takes them back only when the
// window closes with "閉じる" (result Accepted).
class TFViewGraph : public QDialog {
    Q_OBJECT
  public:
    explicit TFViewGraph(QWidget* parent = nullptr);

    // The items of CBFileList: the window's copy of the records, in order.
    void SetRecords(const std::vector<std::string>& records);
    const std::vector<std::string>& Records() const { return records_; }

    // The decoder's limit for the pictures shown (signature/JpegDecoder.h),
    // the MaxPictureMegabytes setting.
    void SetMaxBitmapBytes(std::uint64_t bytes) { maxBitmapBytes_ = bytes; }
    std::uint64_t MaxBitmapBytes() const { return maxBitmapBytes_; }

    // Opens the window maximised and modally; the dialog's result.
    int ShowModal();

    bool SingleView() const { return singleView_; }
    QString StatusText(int panel) const;

    QFrame* Panel = nullptr;
    QComboBox* CBFileList = nullptr;
    QPushButton* BClose = nullptr;
    QPushButton* BSwap = nullptr;
    QPushButton* BListOut = nullptr;
    PictureBox* ILeft = nullptr;
    PictureBox* IRight = nullptr;
    QStatusBar* StatusBar = nullptr;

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
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void ShowPair();
    void ShowSingle(const std::string& file);
    void SetStatusText(int panel, const QString& text);
    void ReplaceRecord(int index, std::string record);
    bool HasSelection() const;
    // Runs a user's action; an error that escapes it goes to the default error
    // report and the window stays as the action left it.
    void RunAction(void (TFViewGraph::*action)());

    std::vector<std::string> records_;
    std::uint64_t maxBitmapBytes_ = kDefaultMaxBitmapBytes;
    QLabel* statusPanels_[2] = {nullptr, nullptr};
    bool singleView_ = false;
    // Set from opening until the first resize or the user's first action: on
    // X11 the window manager gives the window its maximised size only after
    // it is shown.
    bool redrawOnOpeningResize_ = false;
};

}  // namespace velmora
