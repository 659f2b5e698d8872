// The main window's comparison run.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "app/MainWindow.h"
#include "compare/DuplicateSearch.h"
#include "compare/PictureCompare.h"
#include "util/ThreadCount.h"
#include "widgets/TextCodec.h"

namespace velmora {
namespace {

enum class ScaledStage { kNone, kKeys, kPairs };

// The second panel's text during the pass over copies at other sizes.
QString ScaledStatusText(ScaledStage stage, std::size_t done, std::size_t total) {
    const QString counted = QStringLiteral(" (%1 / %2)").arg(done).arg(total);
    if (stage == ScaledStage::kKeys) {
        return QStringLiteral("サイズ違い・回転したコピーを探す準備をしています") + counted;
    }
    return QStringLiteral("サイズ違い・回転したコピーを比較しています") + counted;
}

// Whether the next frame of a display is due, told by one load: a thread of
// its own sets it a frame after the last one was taken. Over small pictures a
// pair step takes about a hundred nanoseconds, and a read of the clock at
// each would add a fifth to it. Without that thread, the clock tells.
class FrameTimer {
  public:
    using Clock = std::chrono::steady_clock;

    explicit FrameTimer(Clock::duration frame) : frame_(frame) {
        try {
            ticker_ = std::thread([this] { Tick(); });
        } catch (const std::system_error&) {
            threadless_ = true;
        }
    }
    ~FrameTimer() {
        {
            const std::lock_guard lock(mutex_);
            ending_ = true;
        }
        wake_.notify_one();
        if (ticker_.joinable()) ticker_.join();
    }
    FrameTimer(const FrameTimer&) = delete;
    FrameTimer& operator=(const FrameTimer&) = delete;

    bool Due() const {
        if (threadless_) return Clock::now() >= dueAt_;
        return due_.load(std::memory_order_relaxed);
    }
    // The next frame is due a frame from now.
    void Taken() {
        if (threadless_) {
            dueAt_ = Clock::now() + frame_;
            return;
        }
        due_.store(false, std::memory_order_relaxed);
        {
            const std::lock_guard lock(mutex_);
            taken_ = true;
        }
        wake_.notify_one();
    }

  private:
    void Tick() {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [this] { return taken_ || ending_; });
            if (ending_) return;
            taken_ = false;
            if (wake_.wait_for(lock, frame_, [this] { return ending_; })) return;
            due_.store(true, std::memory_order_relaxed);
        }
    }

    const Clock::duration frame_;
    std::atomic<bool> due_{true};
    bool threadless_ = false;
    Clock::time_point dueAt_{};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool taken_ = false;
    bool ending_ = false;
    std::thread ticker_;
};

// Shows the run's progress: the head's row selected in the file list, the
// pair being checked in the second status panel and the pairs judged in the
// progress bar, with pending window messages handled after each. A repaint
// and a round of message handling cost far more than judging two pictures
// that differ early, so the window takes them 25 times a second at most,
// always showing the latest pair; in between, a step only notes its indices.
// The head's row moves 8 times a second at most: as the selection leaves the
// rows on screen the list repaints them all, several times the work of the
// texts and the bar, and the window paints on the thread that walks the pairs.
class ComparisonProgressView {
  public:
    // `work`, the run's metered work, gives the time left.
    ComparisonProgressView(TFMain& window, const RunWork& work) : window_(window), work_(work) {}

    void HeadSelected(std::size_t head) {
        head_ = head;
        headChanged_ = true;
        judged_ = steps_;
        ShowWhenDue();
    }

    void PairStep(std::size_t i, std::size_t j) {
        pairI_ = i;
        pairJ_ = j;
        pairChanged_ = true;
        judged_ = steps_++;  // the pairs before this one
        ShowWhenDue();
    }

    // A worker is still decoding the picture the run needs next.
    void Waiting() {
        judged_ = steps_;
        ShowWhenDue();
    }

    // A step of the pass over copies at other sizes, a stage of its own with
    // its text and its bar: the keys it computes, then the pairs it judges.
    void ScaledStep(ScaledStage stage, std::size_t done, std::size_t total) {
        const bool newStage = stage != scaledStage_ || total != scaledTotal_;
        if (newStage) {
            scaledStage_ = stage;
            scaledTotal_ = total;
            window_.BeginRunStage(total);
        }
        if (!newStage && !frame_.Due()) return;
        window_.SetStatusText(1, ScaledStatusText(stage, done, total));
        window_.ShowRunProgress(done);
        window_.HandlePendingMessages();
        frame_.Taken();
    }

    // Puts the latest head and pair on screen without handling messages.
    void ShowLatest() { Show(Clock::now(), true); }

  private:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kFrame = std::chrono::milliseconds(40);
    static constexpr Clock::duration kHeadFrame = std::chrono::milliseconds(125);

    void Show(Clock::time_point now, bool headNow) {
        if (scaledStage_ != ScaledStage::kNone) return;  // the same-size stage is over
        if (headChanged_ && (headNow || now >= headDue_)) {
            window_.FileList->SetItemIndex(static_cast<int>(head_));
            headChanged_ = false;
            headDue_ = now + kHeadFrame;
        }
        if (pairChanged_) window_.SetStatusText(1, ShownText(PairStatusText(pairI_, pairJ_)));
        window_.ShowRunProgress(judged_, work_.done.load(), work_.total.load());
        pairChanged_ = false;
    }

    void ShowWhenDue() {
        if (!frame_.Due()) return;
        Show(Clock::now(), false);
        window_.HandlePendingMessages();
        frame_.Taken();
    }

    TFMain& window_;
    const RunWork& work_;
    FrameTimer frame_{kFrame};
    Clock::time_point headDue_{};
    std::size_t head_ = 0;
    std::size_t pairI_ = 0;
    std::size_t pairJ_ = 0;
    std::uint64_t steps_ = 0;
    std::uint64_t judged_ = 0;
    bool headChanged_ = false;
    bool pairChanged_ = false;
    ScaledStage scaledStage_ = ScaledStage::kNone;
    std::size_t scaledTotal_ = 0;
};

// Appended to the after-run text when earlier decisions excluded records.
QString RestoredText(std::size_t restored) {
    return restored == 0 ? QString() : QStringLiteral(" (以前の判断で除外: %1 組)").arg(restored);
}

}  // namespace

void TFMain::MRDiffCheckClick() {
    std::string cacheWarning;
    std::size_t restored = 0;
    try {
        // Locks the commands for the run and unlocks them on every way out.
        LongRun run(*this, 0);
        // The count walks the whole list; messages are handled meanwhile.
        std::uint64_t planned = 0;
        RunWhileWaiting(
            [&] {
                planned = PlannedPairCount(Work.FileList.Lines(), ComparisonSettingsOf(Settings));
            },
            [this] { HandlePendingMessages(); });
        BeginRunStage(planned);
        ComparisonProgress progress;
        progress.work = std::make_shared<RunWork>();
        ComparisonProgressView view(*this, *progress.work);
        progress.headSelected = [&view](std::size_t head) { view.HeadSelected(head); };
        progress.pairStep = [&view](std::size_t i, std::size_t j) { view.PairStep(i, j); };
        progress.waiting = [&view] { view.Waiting(); };
        progress.stop = RunStopRequest();
        ScaledProgress scaled;
        scaled.keysStep = [&view](std::size_t done, std::size_t total) {
            view.ScaledStep(ScaledStage::kKeys, done, total);
        };
        scaled.pairStep = [&view](std::size_t done, std::size_t total) {
            view.ScaledStep(ScaledStage::kPairs, done, total);
        };
        try {
            // The commands stay locked while the run handles messages, so the
            // list cannot change under it.
            SearchDuplicates(Work, progress, &cacheWarning, &Compared, &PictureKeys, &scaled,
                             &restored);
        } catch (...) {
            // The error goes on to the default error report. The second panel
            // keeps the last pair's text, and the command stays enabled.
            view.ShowLatest();
            ShowCacheWarning(cacheWarning);
            throw;
        }
        view.ShowLatest();
        run.Completed();
    } catch (const RunStopped&) {
        // As after an error, the records found so far stay and the command
        // stays enabled; the panel tells how many there are.
        SetStatusText(1, QStringLiteral("中止しました (%1 同一画像)").arg(DuplicateList.Count()) +
                             RestoredText(restored));
        return;
    }
    commandStates_.ComparisonCompleted();
    SetStatusText(1, DuplicateList.Empty()
                         ? QStringLiteral("同一ﾌｧｲﾙはありませんでした")
                         : QString::number(DuplicateList.Count()) +
                               QStringLiteral("同一画像がありました") + RestoredText(restored));
    ShowCacheWarning(cacheWarning);
}

}  // namespace velmora
