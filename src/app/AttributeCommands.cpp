// The main window's attribute and sort commands.
#include <chrono>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "signature/ListAttributes.h"
#include "util/TextHelpers.h"
#include "widgets/TextCodec.h"

namespace velmora {
namespace {

QString AttributeProgressText(std::size_t index) {
    return ShownText(GroupThousands(static_cast<std::int64_t>(index)) + " ﾌｧｲﾙ画像属性取得中");
}

// Shows the index of the entry being worked on and the entries finished in
// the progress bar, and lets pending messages be handled, after every entry.
// Both reach the status bar at most at screen rate: over small files the run
// takes thousands of entries a second, and every new text or bar value costs
// the status bar a layout and a repaint, many times the work of handling the
// messages.
class AttributeProgressDisplay {
  public:
    AttributeProgressDisplay(TFMain& window, const RunWork& work) : window_(window), work_(work) {}

    void Show(std::size_t index, std::size_t finished) {
        const auto now = Clock::now();
        if (index != shown_ && (shown_ == kNothingShown || now - shownAt_ >= kRefreshInterval)) {
            window_.SetStatusText(1, AttributeProgressText(index));
            shown_ = index;
            shownAt_ = now;
        }
        if (now >= barDue_) {
            window_.ShowRunProgress(finished, work_.done.load(), work_.total.load());
            barDue_ = now + kRefreshInterval;
        }
        window_.HandlePendingMessages();
    }

  private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kNothingShown = static_cast<std::size_t>(-1);
    static constexpr auto kRefreshInterval = std::chrono::milliseconds(16);

    TFMain& window_;
    const RunWork& work_;  // the bytes read, for the time left
    std::size_t shown_ = kNothingShown;
    Clock::time_point shownAt_;
    Clock::time_point barDue_;
};

}  // namespace

void TFMain::MEGraphicsAttributeClick() {
    // The list is not redrawn during the run, so it keeps showing the old lines.
    FileList->setUpdatesEnabled(false);
    std::string cacheWarning;
    try {
        LongRun run(*this, Work.FileList.Count());
        RunWork work;
        AttributeProgressDisplay progress(*this, work);
        ComputeListAttributes(
            Work,
            [&progress](std::size_t index, std::size_t finished) {
                progress.Show(index, finished);
            },
            RunStopRequest(), &cacheWarning, &work, &PictureKeys);
        FileList->setUpdatesEnabled(true);
        SetStatusText(0,
                      ShownText(FileCountText(static_cast<std::int64_t>(Work.FileList.Count()))));
        SetStatusText(1, QString());
        commandStates_.AttributesComputed();
        run.Completed();
    } catch (const RunStopped&) {
        // The list, its stage and the command states are as before the command.
        FileList->setUpdatesEnabled(true);
        SetStatusText(1, QStringLiteral("中止しました"));
    } catch (...) {
        // The list as far as the run got: entries before the current one
        // rewritten or dropped, the rest as they were.
        FileList->setUpdatesEnabled(true);
        SetStatusText(1, QString());
        ShowCacheWarning(cacheWarning);
        throw;
    }
    ShowCacheWarning(cacheWarning);
}

void TFMain::MESortOfGraphAttributeClick() {
    SetStatusText(1, QStringLiteral("ｿｰﾄ中"));
    RepaintStatusBar();
    SortByAttribute(Work);
    commandStates_.ListSorted();
    SetStatusText(1, QString());
}

}  // namespace velmora
