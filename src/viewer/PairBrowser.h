#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "signature/Bitmap.h"
#include "signature/ExifOrientation.h"
#include "signature/JpegDecoder.h"
#include "viewer/Display.h"
#include "viewer/PairDifference.h"

// The comparison window without the window: its copy of the duplicate
// records, the selected one, swapping and excluding it, and the pictures of
// what is shown, decoded on worker threads. While a pair is shown, the pair of
// the record after it is decoded ahead, so that moving on (Enter) finds its
// pictures ready and nothing is decoded on the caller's thread.
//
// Commands and queries come from one thread, the owner's (the GUI thread);
// the workers only decode. Whenever a picture is ready or has failed, the
// browser calls the owner's callback on the worker's thread; the owner asks
// again what it has from its own thread. A failure is kept as data, the
// decoder's message, for the owner to report. The difference view's measure
// and the 1:1 view's full pictures of the selected pair are made on the
// workers too, once asked for; a result for a pair no longer selected is
// dropped.
//
// Memory: the browser holds the pictures shown, the current pair's (in single
// view) and the next pair's, nothing else. The shown pictures are decoded in
// any case; one decoded ahead is skipped when it would take the bitmaps held
// past the picture limit, and decoded once it is shown.
namespace velmora {

enum class PairSide { kLeft, kRight };

// The size of a box a picture is drawn into.
struct PaneSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const PaneSize&, const PaneSize&) = default;
};

// A picture decoded for a box of one size. Its place in the box depends on
// the alignment, its size does not, so one decode serves either side.
struct PanePicture {
    PictureSize full;  // as shown: upright when the browser shows pictures upright
    int orientation = kUprightOrientation;  // the file's, when shown upright
    // Covers the fitted size; empty when the box shows nothing, and once
    // prepared.
    Bitmap bitmap;
    std::int64_t fileSize = 0;  // FileSizeOf, the figure under the picture
    // What the owner's prepare function made of the bitmap (the window's
    // image at the fitted size); null without one.
    std::shared_ptr<const void> prepared;

    TRect Target(PaneSize box, TFitAlign vertical, TFitAlign horizontal) const {
        return FitPicture(full.width, full.height, {0, 0, box.width, box.height}, vertical,
                          horizontal);
    }
};

// Where a picture of `own` size goes in `box` beside one of `other` size:
// both at the size the one of more pixels is fitted to (the other one
// enlarged or reduced to it), each keeping its aspect, placed by the
// alignments.
TRect SharedTarget(PictureSize own, PictureSize other, PaneSize box, TFitAlign vertical,
                   TFitAlign horizontal);

// What the browser has of one picture it shows.
struct PictureState {
    enum class Kind { kNone, kWaiting, kReady, kFailed };
    Kind kind = Kind::kNone;                     // kNone: nothing is shown there
    std::shared_ptr<const PanePicture> picture;  // kReady
    std::string error;                           // kFailed: the decoder's message
};

// Both files of a pair at full size, for the 1:1 view.
struct FullPair {
    PanePicture left;
    PanePicture right;
};

// What the browser has of a piece of work on the selected pair.
template <typename Result>
struct PairWorkState {
    enum class Kind { kNone, kWaiting, kReady, kFailed };
    Kind kind = Kind::kNone;               // kNone: not asked for this pair
    std::shared_ptr<const Result> result;  // kReady
    std::string error;                     // kFailed: the decoder's message
};
using DifferenceState = PairWorkState<PairDifference>;
using FullPairState = PairWorkState<FullPair>;

struct PairBrowserOptions {
    // The most the decoded bitmaps held may take (the MaxPictureMegabytes
    // setting); bounds the pictures decoded ahead.
    std::uint64_t maxPictureBytes = kDefaultMaxBitmapBytes;
    // Two: the pair's pictures are decoded side by side.
    int workers = 2;
    // Runs on the worker after each decode, so that the owner's thread only
    // draws: turns the picture for a box of the given size into what the
    // owner draws. The bitmap is let go after it; what it makes must not
    // take more than the bitmap did.
    std::function<std::shared_ptr<const void>(const PanePicture&, PaneSize)> prepare;
};

class PairBrowser {
  public:
    using ReadyCallback = std::function<void()>;

    explicit PairBrowser(PairBrowserOptions options = {}, ReadyCallback onReady = {});
    // Waits for the decodes running; no callback comes after it.
    ~PairBrowser();
    PairBrowser(const PairBrowser&) = delete;
    PairBrowser& operator=(const PairBrowser&) = delete;

    void SetPictureLimit(std::uint64_t bytes);
    std::uint64_t PictureLimit() const;
    // Whether pictures are decoded upright by their Exif orientation (off:
    // as stored). A change decodes the pictures shown again.
    void SetUpright(bool on);
    bool Upright() const { return upright_; }

    // A fresh copy of the records; nothing is selected or shown.
    void SetRecords(std::vector<std::string> records);
    const std::vector<std::string>& Records() const { return records_; }

    // The selected record's index, -1 for none.
    int Index() const { return index_; }
    bool HasSelection() const { return index_ >= 0; }
    // The fields of the selected record, and its exclusion mark; empty and
    // false while none is selected.
    const std::string& LeftFile() const { return leftFile_; }
    const std::string& RightFile() const { return rightFile_; }
    bool Excluded() const { return excluded_; }

    // Selects `index` (none when out of range) and shows its pair.
    void Select(int index);
    // Enter: the next record; past the last none, after none the first.
    void Next();
    // The selected record with its files the other way round; the mark stays.
    void Swap();
    // The selected record with its exclusion mark taken away, or added.
    void ToggleExclusion();

    // The size of each of the two panes, for the pairs shown and decoded ahead.
    void SetPaneSize(PaneSize size);
    // The selected pair in two panes.
    void ShowPair();
    // One file of the selected pair alone in a box of `size`.
    void ShowSingle(PairSide side, PaneSize size);
    // Shows nothing and lets every picture go (the window closed); the
    // records stay.
    void ShowNothing();

    // The picture of `side` of the pair in two panes; kNone unless the pair is shown.
    PictureState Picture(PairSide side) const;
    // The picture of the single view; kNone unless it is shown.
    PictureState SinglePicture() const;

    // The difference view's measure of the selected pair under the
    // tolerances (MeasurePairDifference, within the picture limit); a
    // measure already made or under way for the same pair and tolerances
    // stays, a failed one is made again.
    void MeasureDifference(std::int32_t sameColor, std::int32_t diffColorVol);
    DifferenceState Difference() const;
    // Both files of the selected pair decoded whole, each within the picture
    // limit, and prepared for a box of their own size; DropFullPair lets
    // them go (the 1:1 view ended).
    void DecodeFullPair();
    void DropFullPair();
    FullPairState FullPairPictures() const;

    // Blocks until no picture or pair work waits for a worker and no
    // callback runs (tests and tools).
    void WaitUntilIdle() const;
    // The decodes started so far.
    std::uint64_t Decodes() const;

  private:
    enum class View { kNothing, kPair, kSingle };

    // A picture the owner wants, in the order of need.
    struct Want {
        std::string path;
        PaneSize size;
        bool shown = false;  // decoded whatever the limit
        bool upright = false;
    };

    struct Entry {
        enum class State { kQueued, kDecoding, kReady, kFailed, kSkipped };
        std::uint64_t id = 0;
        std::string path;
        PaneSize size;
        bool upright = false;
        bool shown = false;
        bool wanted = true;  // false: no longer wanted, dropped when its decode ends
        std::size_t order = 0;
        State state = State::kQueued;
        std::uint64_t bytes = 0;  // the bitmap held, or reserved while decoding
        std::shared_ptr<const PanePicture> picture;
        std::string error;
    };

    // Work on one pair, kept in its slot while it is wanted. The whole
    // pictures are two parts, one per file, which two workers take side by
    // side; each part writes only its own side and error.
    struct PairTask {
        enum class Kind { kDifference, kFullPair };
        enum class State { kWorking, kReady, kFailed };
        Kind kind = Kind::kDifference;
        std::string left;
        std::string right;
        std::int32_t sameColor = 0;
        std::int32_t diffColorVol = 0;
        bool upright = false;  // both pictures turned upright by their Exif orientation
        int parts = 1;
        int partsStarted = 0;
        int partsDone = 0;
        State state = State::kWorking;
        std::shared_ptr<PairDifference> difference;
        std::shared_ptr<FullPair> fullPair;
        std::string errors[2];
    };

    void ReadSelection();
    // Lets go of pair work for a pair other than the selected one; with the
    // lock held.
    void DropStaleTasks();
    // A task with a part no worker has taken.
    std::shared_ptr<PairTask> NextTask() const;
    // Runs part `part` of `task` on the worker, without the lock.
    void RunTask(PairTask& task, int part, std::uint64_t limit) const;
    // Tells the owner something is ready, with `lock` (held on entry) let go
    // meanwhile; a call under way counts as work for Idle.
    void NotifyReady(std::unique_lock<std::mutex>& lock);
    template <typename Result>
    PairWorkState<Result> TaskState(const std::shared_ptr<PairTask>& task,
                                    std::shared_ptr<Result> PairTask::*result) const;
    std::vector<Want> Wanted() const;
    // Hands the wanted pictures to the workers and drops the others.
    void Plan();
    PictureState StateOf(const std::string& path, PaneSize size) const;
    void Work();
    Entry* Find(std::uint64_t id);
    Entry* NextQueued();
    std::uint64_t HeldBytes() const;
    bool Idle() const;

    // The owner's state.
    std::vector<std::string> records_;
    int index_ = -1;
    std::string leftFile_;
    std::string rightFile_;
    bool excluded_ = false;
    View view_ = View::kNothing;
    PaneSize paneSize_;
    bool upright_ = false;
    PairSide singleSide_ = PairSide::kLeft;
    PaneSize singleSize_;
    ReadyCallback onReady_;
    std::function<std::shared_ptr<const void>(const PanePicture&, PaneSize)> prepare_;

    // Shared with the workers.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::uint64_t maxPictureBytes_;
    std::vector<Entry> entries_;
    std::shared_ptr<PairTask> difference_;
    std::shared_ptr<PairTask> fullPair_;
    int tasksRunning_ = 0;
    std::uint64_t nextId_ = 0;
    std::uint64_t decodes_ = 0;
    int callbacksRunning_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace velmora
