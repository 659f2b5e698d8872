// The main window's commands of the comparison viewer and the screen fitting.
#include <QDialog>
#include <QRect>

#include "app/MainWindow.h"
#include "compare/RememberedExclusions.h"
#include "signature/JpegDecoder.h"
#include "viewer/CompareWindow.h"
#include "viewer/DesktopScreen.h"
#include "viewer/Display.h"
#include "viewer/OverviewWindow.h"

namespace velmora {
namespace {

// Gives `window` the outer rectangle `frame`: Qt positions a top-level window
// by its frame but sizes it by its client area.
void SetFrameGeometry(QWidget* window, const TRect& frame) {
    const QRect outer = window->frameGeometry();
    const int frameWidth = outer.width() - window->width();
    const int frameHeight = outer.height() - window->height();
    window->move(frame.Left, frame.Top);
    window->resize(frame.Width() - frameWidth, frame.Height() - frameHeight);
}

}  // namespace

void TFMain::MRViewWindowClick() {
    TFViewGraph* window = FViewGraph();
    if (window == nullptr) return;
    // The window decodes whole pictures, within the setting's memory.
    window->SetPictureLimit(MaxPictureBytes(Settings));
    window->SetProtectedFolders(Settings.protectedFolders);
    window->SetTolerances(Settings.sameColor, Settings.diffColorVol);
    window->SetScaledCopies(Settings.findScaledCopies);
    window->SetRecords(DuplicateList.Lines());
    if (window->ShowModal() != QDialog::Accepted) return;
    std::string cacheWarning;
    TakeReviewedDuplicates(Work, window->Records(), &cacheWarning);
    ShowCacheWarning(cacheWarning);
}

TFPairOverview* TFMain::FPairOverview() {
    if (pairOverview_ == nullptr) pairOverview_ = new TFPairOverview(this);
    return pairOverview_;
}

void TFMain::MRPairOverviewClick() {
    TFPairOverview* window = FPairOverview();
    window->SetPictureLimit(MaxPictureBytes(Settings));
    window->SetProtectedFolders(Settings.protectedFolders);
    window->SetScaledCopies(Settings.findScaledCopies);
    // Enter opens the pair in the comparison window, on the overview's copy.
    window->SetCompareWindow(FViewGraph());
    if (TFViewGraph* compare = FViewGraph()) {
        compare->SetProtectedFolders(Settings.protectedFolders);
        compare->SetTolerances(Settings.sameColor, Settings.diffColorVol);
        compare->SetScaledCopies(Settings.findScaledCopies);
    }
    window->SetRecords(DuplicateList.Lines());
    if (window->ShowModal() != QDialog::Accepted) return;
    std::string cacheWarning;
    TakeReviewedDuplicates(Work, window->Records(), &cacheWarning);
    ShowCacheWarning(cacheWarning);
}

void TFMain::MSWindowAdjustSizeClick() {
    SetFrameGeometry(this, ClipToWorkArea(ToTRect(frameGeometry())));
}

void TFMain::MSWindowAdjustMoveClick() {
    SetFrameGeometry(this, MoveIntoWorkArea(ToTRect(frameGeometry())));
}

}  // namespace velmora
