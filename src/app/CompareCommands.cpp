// The main window's comparison run.
#include <chrono>
#include <cstddef>
#include <string>

#include "app/MainWindow.h"
#include "compare/DuplicateSearch.h"
#include "compare/PictureCompare.h"
#include "widgets/TextCodec.h"

namespace velmora {
namespace {

// Shows the run's progress: the head's row selected in the file list and the
// pair being checked in the second status panel, with pending window messages
// handled after each. A repaint and a round of message handling cost far more
// than judging two pictures that differ early, so the window takes them at
// most once a frame, always showing the latest head and pair; in between, a
// step only notes its indices.
class ComparisonProgressView {
  public:
    explicit ComparisonProgressView(TFMain& window) : window_(window) {}

    void HeadSelected(std::size_t head) {
        head_ = head;
        headChanged_ = true;
        ShowWhenDue();
    }

    void PairStep(std::size_t i, std::size_t j) {
        pairI_ = i;
        pairJ_ = j;
        pairChanged_ = true;
        ShowWhenDue();
    }

    // A worker is still decoding the picture the run needs next.
    void Waiting() { ShowWhenDue(); }

    // Puts the latest head and pair on screen without handling messages.
    void ShowLatest() {
        if (headChanged_) window_.FileList->SetItemIndex(static_cast<int>(head_));
        if (pairChanged_) window_.SetStatusText(1, ShownText(PairStatusText(pairI_, pairJ_)));
        headChanged_ = false;
        pairChanged_ = false;
    }

  private:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kFrame = std::chrono::milliseconds(16);

    void ShowWhenDue() {
        if (Clock::now() < due_) return;
        ShowLatest();
        window_.HandlePendingMessages();
        due_ = Clock::now() + kFrame;
    }

    TFMain& window_;
    Clock::time_point due_{};
    std::size_t head_ = 0;
    std::size_t pairI_ = 0;
    std::size_t pairJ_ = 0;
    bool headChanged_ = false;
    bool pairChanged_ = false;
};

}  // namespace

void TFMain::MRDiffCheckClick() {
    std::string cacheWarning;
    {
        // Locks the commands for the run and unlocks them on every way out.
        struct CommandLock {
            explicit CommandLock(TFMain& window) : window(window) { window.EnableCommands(false); }
            ~CommandLock() { window.EnableCommands(true); }
            TFMain& window;
        } lock(*this);

        ComparisonProgressView view(*this);
        ComparisonProgress progress;
        progress.headSelected = [&view](std::size_t head) { view.HeadSelected(head); };
        progress.pairStep = [&view](std::size_t i, std::size_t j) { view.PairStep(i, j); };
        progress.waiting = [&view] { view.Waiting(); };
        try {
            // The commands stay locked while the run handles messages, so the
            // list cannot change under it.
            SearchDuplicates(Work, progress, &cacheWarning);
        } catch (...) {
            // The error goes on to the default error report. The second panel
            // keeps the last pair's text, and the command stays enabled.
            view.ShowLatest();
            ShowCacheWarning(cacheWarning);
            throw;
        }
        view.ShowLatest();
    }
    MRDiffCheck->setEnabled(false);
    SetStatusText(1, DuplicateList.Empty() ? QStringLiteral("同一ﾌｧｲﾙはありませんでした")
                                           : QString::number(DuplicateList.Count()) +
                                                 QStringLiteral("同一画像がありました"));
    ShowCacheWarning(cacheWarning);
}

}  // namespace velmora
