/*
 * Decodes the selected pair's pictures on worker threads, and the next record's ahead of time,
 * within a memory limit. The owner's calls change selection, view or size, and Plan then turns
 * those into a list of entries the workers take by priority. Extra work on a pair, a difference
 * measurement or a full-size decode, runs as tasks beside them. One mutex guards entries, tasks,
 * limit and counters; the selection and view are touched without it, so those calls belong to a
 * single owner thread. Results are announced from a worker with the mutex released, and the owner
 * then asks for the state.
 */
#include "viewer/PairBrowser.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "util/CommaText.h"
#include "util/FileDir.h"
#include "viewer/FittedPicture.h"

namespace velmora {

PairBrowser::PairBrowser(PairBrowserOptions options, ReadyCallback onReady)
    : onReady_(std::move(onReady)),
      prepare_(std::move(options.prepare)),
      maxPictureBytes_(options.maxPictureBytes) {
    // At least one thread, whatever the options say, or nothing would ever be decoded. The threads
    // start in the body, after the members set above are ready for them.
    const int workers = std::max(1, options.workers);
    for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
}

PairBrowser::~PairBrowser() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so a worker cannot test the flag, miss the change and then sleep
        // through the wake-up. A decode in progress is finished first, and the join waits for it.
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void PairBrowser::SetPictureLimit(std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    // A decode already started goes on with the limit it copied, while the check for pictures
    // ahead reads the new one. Pictures skipped earlier are tried again only at the next Plan.
    maxPictureBytes_ = bytes;
}

std::uint64_t PairBrowser::PictureLimit() const {
    std::lock_guard lock(mutex_);
    return maxPictureBytes_;
}

void PairBrowser::SetUpright(bool on) {
    if (on == upright_) return;
    upright_ = on;
    // The turn is part of an entry's key, so planning again queues the same files anew and lets
    // the others go.
    Plan();
}

// Gives two copies of a picture the same place: the one with more pixels is fitted to the box, and
// the other is scaled to that size, up if need be. An unknown other size, or a tie, makes the
// picture its own measure.
TRect SharedTarget(PictureSize own, PictureSize other, PaneSize box, TFitAlign vertical,
                   TFitAlign horizontal) {
    if (own.width <= 0 || own.height <= 0) return {};
    const bool ownLarger =
        other.width <= 0 || other.height <= 0 ||
        std::int64_t{own.width} * own.height >= std::int64_t{other.width} * other.height;
    const PictureSize larger = ownLarger ? own : other;
    const TRect common =
        FitPicture(larger.width, larger.height, {0, 0, box.width, box.height}, fitNear, fitNear);
    if (common.IsEmpty()) return {};
    int width = common.Width();
    int height = common.Height();
    if (!ownLarger) {
        // Rounded, so that a copy of the same aspect takes the same size.
        const long double scale = std::min(static_cast<long double>(common.Width()) / own.width,
                                           static_cast<long double>(common.Height()) / own.height);
        // For a common size of 1000 x 750, a copy of 800 x 601 gets the scale 750 / 601 and
        // becomes 998 x 750. The clamp stops rounding from passing the common size and keeps a
        // very thin picture at least one pixel wide.
        width = std::clamp(static_cast<int>(std::lround(own.width * scale)), 1, width);
        height = std::clamp(static_cast<int>(std::lround(own.height * scale)), 1, height);
    }
    // Placed as FitPicture places a picture of that size.
    return FitPicture(width, height, {0, 0, box.width, box.height}, vertical, horizontal);
}

void PairBrowser::SetRecords(std::vector<std::string> records) {
    records_ = std::move(records);
    // Old selection and view go with the old records. Nothing is decoded until a record is
    // selected or a view is shown.
    index_ = -1;
    view_ = View::kNothing;
    ReadSelection();
    Plan();
}

// Keeps the selected record's parsed form beside its text, so it must run after every change of
// index or of that record. A record with fewer than two fields leaves the missing names empty.
void PairBrowser::ReadSelection() {
    leftFile_.clear();
    rightFile_.clear();
    excluded_ = false;
    if (index_ < 0) return;
    DuplicateRecord record = ReadDuplicateRecord(records_[static_cast<std::size_t>(index_)]);
    excluded_ = record.excluded;
    if (record.fields.size() > 0) leftFile_ = std::move(record.fields[0]);
    if (record.fields.size() > 1) rightFile_ = std::move(record.fields[1]);
}

void PairBrowser::Select(int index) {
    // An index outside the records means no selection rather than an error. Next on the last
    // record ends there: with 3 records, going on from 2 asks for 3 and gets -1.
    index_ = index >= 0 && static_cast<std::size_t>(index) < records_.size() ? index : -1;
    view_ = View::kPair;
    ReadSelection();
    Plan();
}

void PairBrowser::Next() {
    Select(index_ + 1);
}

void PairBrowser::Swap() {
    if (!HasSelection()) return;
    // The record is rewritten with its files exchanged and its exclusion kept. Entries are found
    // by path, so pictures already decoded serve again on the other side, while a task on the pair
    // in its old order is dropped by Plan.
    records_[static_cast<std::size_t>(index_)] =
        DuplicateRecordText(excluded_, rightFile_, leftFile_);
    ReadSelection();
    Plan();
}

void PairBrowser::ToggleExclusion() {
    if (!HasSelection()) return;
    std::string& record = records_[static_cast<std::size_t>(index_)];
    record = ToggledExclusion(record);
    // The files stay the same, so there is nothing to plan.
    ReadSelection();
}

void PairBrowser::SetPaneSize(PaneSize size) {
    // The size is part of an entry's key, so a real change decodes again; a repeated report of the
    // same size costs nothing.
    if (size == paneSize_) return;
    paneSize_ = size;
    Plan();
}

void PairBrowser::ShowPair() {
    view_ = View::kPair;
    Plan();
}

void PairBrowser::ShowSingle(PairSide side, PaneSize size) {
    view_ = View::kSingle;
    singleSide_ = side;
    // The single size is kept apart from the pane size, so the pair's entries still match and
    // survive the change of view.
    singleSize_ = size;
    Plan();
}

void PairBrowser::ShowNothing() {
    view_ = View::kNothing;
    Plan();
}

// The place in this list is the priority: the single picture, then the pair, then the next record.
// Reads only the owner's fields, so it needs no lock.
std::vector<PairBrowser::Want> PairBrowser::Wanted() const {
    std::vector<Want> wanted;
    if (view_ == View::kNothing) return wanted;
    if (HasSelection()) {
        if (view_ == View::kSingle) {
            wanted.push_back({singleSide_ == PairSide::kLeft ? leftFile_ : rightFile_, singleSize_,
                              true, upright_});
        }
        // In single view the pair stays ready for the return to two panes.
        const bool pairShown = view_ == View::kPair;
        wanted.push_back({leftFile_, paneSize_, pairShown, upright_});
        wanted.push_back({rightFile_, paneSize_, pairShown, upright_});
    }
    // With no selection the index is -1, so the first record is prepared ahead; on the last record
    // there is no next one.
    const std::size_t next = static_cast<std::size_t>(index_ + 1);
    if (next < records_.size()) {
        const DuplicateRecord record = ReadDuplicateRecord(records_[next]);
        for (std::size_t field = 0; field < 2; ++field) {
            // A missing field still asks for an empty path. Its probe fails, so the owner gets an
            // error instead of waiting without end.
            wanted.push_back({field < record.fields.size() ? record.fields[field] : std::string(),
                              paneSize_, false, upright_});
        }
    }
    return wanted;
}

// The caller holds the mutex. A task belongs to its pair in left and right order and is released
// once either name differs or nothing is shown.
void PairBrowser::DropStaleTasks() {
    const auto stale = [this](const std::shared_ptr<PairTask>& task) {
        return task != nullptr && (view_ == View::kNothing || !HasSelection() ||
                                   task->left != leftFile_ || task->right != rightFile_);
    };
    // One still running ends on its own; its result is let go.
    if (stale(difference_)) difference_.reset();
    if (stale(fullPair_)) fullPair_.reset();
}

// Repeating a request that is waiting, running or ready does nothing, so the owner may ask at each
// repaint. A failed one is tried again, and changed settings replace the old task.
void PairBrowser::MeasureDifference(std::int32_t sameColor, std::int32_t diffColorVol) {
    if (view_ == View::kNothing || !HasSelection()) return;
    {
        std::lock_guard lock(mutex_);
        if (difference_ != nullptr && difference_->left == leftFile_ &&
            difference_->right == rightFile_ && difference_->sameColor == sameColor &&
            difference_->diffColorVol == diffColorVol && difference_->upright == upright_ &&
            difference_->state != PairTask::State::kFailed) {
            return;
        }
        difference_ = std::make_shared<PairTask>();
        difference_->kind = PairTask::Kind::kDifference;
        difference_->left = leftFile_;
        difference_->right = rightFile_;
        difference_->sameColor = sameColor;
        difference_->diffColorVol = diffColorVol;
        difference_->upright = upright_;
    }
    changed_.notify_all();
}

void PairBrowser::DecodeFullPair() {
    if (view_ == View::kNothing || !HasSelection()) return;
    {
        std::lock_guard lock(mutex_);
        if (fullPair_ != nullptr && fullPair_->left == leftFile_ &&
            fullPair_->right == rightFile_ && fullPair_->upright == upright_ &&
            fullPair_->state != PairTask::State::kFailed) {
            return;
        }
        fullPair_ = std::make_shared<PairTask>();
        fullPair_->kind = PairTask::Kind::kFullPair;
        // Two parts, one for each file, so that two workers can decode the sides at the same time.
        fullPair_->parts = 2;
        // Made before any worker starts, since both parts write into it, each to its own side.
        fullPair_->fullPair = std::make_shared<FullPair>();
        fullPair_->left = leftFile_;
        fullPair_->right = rightFile_;
        fullPair_->upright = upright_;
    }
    changed_.notify_all();
}

void PairBrowser::DropFullPair() {
    std::lock_guard lock(mutex_);
    // A worker still on it holds its own share of the task, so the pictures go once that part
    // ends.
    fullPair_.reset();
}

// The caller holds the mutex. The member pointer picks which result to hand out, so both kinds of
// task share this one translation of states.
template <typename Result>
PairWorkState<Result> PairBrowser::TaskState(const std::shared_ptr<PairTask>& task,
                                             std::shared_ptr<Result> PairTask::*result) const {
    using State = PairWorkState<Result>;
    if (task == nullptr) return {};
    switch (task->state) {
        case PairTask::State::kReady:
            return {State::Kind::kReady, (*task).*result, {}};
        case PairTask::State::kFailed:
            // The left file's error first, as a decode in order would give it.
            return {State::Kind::kFailed, nullptr,
                    task->errors[0].empty() ? task->errors[1] : task->errors[0]};
        // Covers a task with only one of its two parts finished as well: half a pair is never
        // handed out.
        default:
            return {State::Kind::kWaiting, nullptr, {}};
    }
}

DifferenceState PairBrowser::Difference() const {
    std::lock_guard lock(mutex_);
    return TaskState(difference_, &PairTask::difference);
}

FullPairState PairBrowser::FullPairPictures() const {
    std::lock_guard lock(mutex_);
    return TaskState(fullPair_, &PairTask::fullPair);
}

// The caller holds the mutex. The difference goes before the full pair, and a task keeps being
// returned until its last part has started, which lets a second worker join in.
std::shared_ptr<PairBrowser::PairTask> PairBrowser::NextTask() const {
    for (const std::shared_ptr<PairTask>& task : {difference_, fullPair_}) {
        if (task != nullptr && task->partsStarted < task->parts) return task;
    }
    return nullptr;
}

void PairBrowser::NotifyReady(std::unique_lock<std::mutex>& lock) {
    if (!onReady_) return;
    // The callback runs unlocked, as it may call back into this class. The counter keeps Idle
    // false meanwhile, so WaitUntilIdle does not return with a callback still running. Callers
    // must not use entry pointers from before this call.
    ++callbacksRunning_;
    lock.unlock();
    onReady_();
    lock.lock();
    --callbacksRunning_;
}

// Runs without the mutex. That works because the inputs of a task stay fixed once it is made, and
// each part writes only its own picture and its own error slot.
void PairBrowser::RunTask(PairTask& task, int part, std::uint64_t limit) const {
    try {
        if (task.kind == PairTask::Kind::kDifference) {
            task.difference = std::make_shared<PairDifference>(MeasurePairDifference(
                task.left, task.right, task.sameColor, task.diffColorVol, limit, task.upright));
            return;
        }
        const std::string& path = part == 0 ? task.left : task.right;
        PanePicture& picture = part == 0 ? task.fullPair->left : task.fullPair->right;
        LoadFullPicture(path, picture.bitmap, limit);
        if (task.upright) {
            picture.orientation = ReadExifOrientation(path);
            const PictureTurn turn = UprightTurn(picture.orientation);
            // An upright picture is left alone, which spares a second full-size bitmap.
            if (turn != PictureTurn{}) picture.bitmap = TurnedBitmap(picture.bitmap, turn);
        }
        // Taken after the turn, so it is the size as shown: 4000 x 3000 stored with a quarter turn
        // counts as 3000 x 4000.
        picture.full = {picture.bitmap.Width(), picture.bitmap.Height()};
        picture.fileSize = FileSizeOf(path);
        if (prepare_) {
            // At its own size: the owner's form of the whole picture.
            picture.prepared = prepare_(picture, {picture.full.width, picture.full.height});
            // The prepared form replaces the bitmap, so the full-size pixels are not held twice.
            picture.bitmap = Bitmap();
        }
    } catch (const std::exception& failure) {
        // An exception leaving a thread would end the program, so it becomes text, and Work reads
        // a non-empty text as failure.
        task.errors[part] = failure.what();
    }
}

// Brings the entries in line with what is wanted now. All are first marked unwanted, those asked
// for are marked again or added, and the rest are removed, so finished pictures survive a change
// that still needs them.
void PairBrowser::Plan() {
    const std::vector<Want> wanted = Wanted();
    {
        std::lock_guard lock(mutex_);
        DropStaleTasks();
        for (Entry& entry : entries_) entry.wanted = false;
        for (std::size_t order = 0; order < wanted.size(); ++order) {
            const Want& want = wanted[order];
            const auto same = [&](const Entry& e) {
                return e.path == want.path && e.size == want.size && e.upright == want.upright;
            };
            auto found = std::find_if(entries_.begin(), entries_.end(), same);
            if (found == entries_.end()) {
                Entry entry;
                // The number identifies an entry for a worker that had to release the lock, as
                // adding or erasing may move entries in memory.
                entry.id = ++nextId_;
                entry.path = want.path;
                entry.size = want.size;
                entry.upright = want.upright;
                entry.order = order;
                entry.shown = want.shown;
                entries_.push_back(std::move(entry));
                continue;
            }
            if (found->wanted) {
                // The same file on both sides, or ahead as well: the first need decides.
                found->shown = found->shown || want.shown;
                continue;
            }
            found->wanted = true;
            found->order = order;
            found->shown = want.shown;
            // Skipped for the limit: shown now, or perhaps fitting now that
            // others went.
            if (found->state == Entry::State::kSkipped) found->state = Entry::State::kQueued;
        }
        std::erase_if(entries_, [](const Entry& e) {
            // An entry being decoded must stay, because its worker looks it up again by number. If
            // it is wanted again before the worker ends, the running decode serves it.
            return !e.wanted && e.state != Entry::State::kDecoding;
        });
    }
    changed_.notify_all();
}

PictureState PairBrowser::StateOf(const std::string& path, PaneSize size) const {
    std::lock_guard lock(mutex_);
    for (const Entry& entry : entries_) {
        // Unwanted entries and those of another size or turn are passed over, so the owner never
        // gets a picture left from earlier settings.
        if (!entry.wanted || entry.path != path || !(entry.size == size) ||
            entry.upright != upright_) {
            continue;
        }
        switch (entry.state) {
            case Entry::State::kReady:
                return {PictureState::Kind::kReady, entry.picture, {}};
            case Entry::State::kFailed:
                return {PictureState::Kind::kFailed, nullptr, entry.error};
            default:
                // Queued, decoding and skipped entries all read as waiting, as does a picture with
                // no entry.
                return {PictureState::Kind::kWaiting, nullptr, {}};
        }
    }
    return {PictureState::Kind::kWaiting, nullptr, {}};
}

PictureState PairBrowser::Picture(PairSide side) const {
    if (view_ != View::kPair || !HasSelection()) return {};
    return StateOf(side == PairSide::kLeft ? leftFile_ : rightFile_, paneSize_);
}

PictureState PairBrowser::SinglePicture() const {
    if (view_ != View::kSingle || !HasSelection()) return {};
    return StateOf(singleSide_ == PairSide::kLeft ? leftFile_ : rightFile_, singleSize_);
}

// The caller holds the mutex. A skipped entry does not count as work, or a picture over the limit
// would keep waiters from returning.
bool PairBrowser::Idle() const {
    return callbacksRunning_ == 0 && tasksRunning_ == 0 && NextTask() == nullptr &&
           std::none_of(entries_.begin(), entries_.end(), [](const Entry& e) {
               return e.state == Entry::State::kQueued || e.state == Entry::State::kDecoding;
           });
}

void PairBrowser::WaitUntilIdle() const {
    std::unique_lock lock(mutex_);
    // Workers and waiters share this condition variable, so changes wake them all; waking just one
    // could reach the wrong kind of sleeper.
    changed_.wait(lock, [this] { return Idle(); });
}

std::uint64_t PairBrowser::Decodes() const {
    std::lock_guard lock(mutex_);
    return decodes_;
}

PairBrowser::Entry* PairBrowser::Find(std::uint64_t id) {
    for (Entry& entry : entries_) {
        if (entry.id == id) return &entry;
    }
    return nullptr;
}

// The caller holds the mutex. Picks the lowest order, but returns nothing while that entry is only
// ahead and a shown one is still decoding; the worker then sleeps until the shown one is done and
// wakes it.
PairBrowser::Entry* PairBrowser::NextQueued() {
    Entry* first = nullptr;
    bool shownPending = false;
    for (Entry& entry : entries_) {
        const bool pending =
            entry.state == Entry::State::kQueued || entry.state == Entry::State::kDecoding;
        if (entry.wanted && entry.shown && pending) shownPending = true;
        if (entry.state == Entry::State::kQueued &&
            (first == nullptr || entry.order < first->order)) {
            first = &entry;
        }
    }
    // A picture ahead waits until the shown ones hold their memory: whether
    // it fits depends on it, and the shown ones come first.
    if (first != nullptr && !first->shown && shownPending) return nullptr;
    return first;
}

std::uint64_t PairBrowser::HeldBytes() const {
    std::uint64_t bytes = 0;
    // Counts decodes in progress too, since a worker books its bytes before it starts.
    for (const Entry& entry : entries_) bytes += entry.bytes;
    return bytes;
}

// The loop of each worker. The mutex is held for choosing and for recording results, and released
// for file access and decoding, so each relock has to look its entry up again.
void PairBrowser::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(
            lock, [this] { return stopping_ || NextQueued() != nullptr || NextTask() != nullptr; });
        if (stopping_) return;
        Entry* entry = NextQueued();
        // The pictures shown come first, then the work the owner asked for
        // on the pair, then the pictures ahead.
        if (entry == nullptr || !entry->shown) {
            if (const std::shared_ptr<PairTask> task = NextTask()) {
                // The part is claimed under the lock, so no two workers take the same one.
                const int part = task->partsStarted++;
                ++tasksRunning_;
                const std::uint64_t limit = maxPictureBytes_;
                lock.unlock();
                RunTask(*task, part, limit);
                lock.lock();
                --tasksRunning_;
                if (++task->partsDone < task->parts) {
                    // The other part may never start (the task let go):
                    // whoever waits for the workers to be idle looks again.
                    changed_.notify_all();
                    continue;
                }
                // Only the worker that ends the last part gets here, so the state is set once,
                // with both results in place.
                const bool failed = !task->errors[0].empty() || !task->errors[1].empty();
                task->state = failed ? PairTask::State::kFailed : PairTask::State::kReady;
                // One failed side makes the pair useless, so the side that did load gives its
                // memory back.
                if (failed) task->fullPair.reset();
                // A task replaced or dropped while it ran is finished quietly, as the owner no
                // longer asks about it.
                const bool wanted = task == difference_ || task == fullPair_;
                if (wanted) NotifyReady(lock);
                changed_.notify_all();
                continue;
            }
        }
        // There is an entry here: the wait ended for an entry or a task, and a task would have
        // been taken above. This state also protects it from removal by Plan.
        entry->state = Entry::State::kDecoding;
        const std::uint64_t id = entry->id;
        // Copied because the entry may move in memory once the lock is released.
        const std::string path = entry->path;
        const PaneSize size = entry->size;
        const bool upright = entry->upright;
        // No single bitmap may pass the limit on all held pictures either.
        const std::uint64_t limit = maxPictureBytes_;
        lock.unlock();

        // The header first: it tells what the decode will hold, which decides
        // whether a picture decoded ahead still fits.
        auto picture = std::make_shared<PanePicture>();
        std::string error;
        FittedDecode plan;
        try {
            if (upright) picture->orientation = ReadExifOrientation(path);
            plan = PlanFittedDecode(path, {0, 0, size.width, size.height}, fitNear, fitNear, limit,
                                    picture->orientation);
            picture->full = plan.full;
        } catch (const std::exception& failure) {
            error = failure.what();
        }

        lock.lock();
        entry = Find(id);
        // A pane too small to show anything needs no decode. The entry still becomes ready, with
        // its full size and file size known and no pixels.
        const bool decode = error.empty() && !plan.target.IsEmpty();
        const std::uint64_t bytes = plan.bitmapBytes;
        // With a limit of 100 MB and 90 MB held, a picture ahead that needs 20 MB is skipped. A
        // shown one is decoded regardless of the total.
        if (decode && !entry->shown && HeldBytes() + bytes > maxPictureBytes_) {
            if (entry->wanted) {
                entry->state = Entry::State::kSkipped;
            } else {
                std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
            }
            changed_.notify_all();
            continue;
        }
        // Booked before the decode starts, so another worker's check counts this memory already.
        entry->bytes = bytes;
        if (decode) ++decodes_;
        lock.unlock();

        if (error.empty()) {
            try {
                if (decode) {
                    LoadScaledPicture(path, plan.scale, picture->bitmap, limit);
                    const PictureTurn turn = UprightTurn(picture->orientation);
                    if (turn != PictureTurn{})
                        picture->bitmap = TurnedBitmap(picture->bitmap, turn);
                }
                picture->fileSize = FileSizeOf(path);
                if (prepare_) {
                    picture->prepared = prepare_(*picture, size);
                    picture->bitmap = Bitmap();
                }
            } catch (const std::exception& failure) {
                error = failure.what();
                // A failure in a later step may leave pixels behind, and a failed entry books no
                // bytes for them.
                picture->bitmap = Bitmap();
            }
        }

        lock.lock();
        entry = Find(id);
        // Read again here, as the owner may have moved on during the decode. The result is then
        // discarded with its entry, and no callback is made.
        const bool wanted = entry->wanted;
        if (!wanted) {
            std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
        } else if (error.empty()) {
            entry->state = Entry::State::kReady;
            // The bitmap's bytes, also once prepared: the owner's form takes no more.
            entry->bytes = bytes;
            entry->picture = std::move(picture);
        } else {
            entry->state = Entry::State::kFailed;
            entry->bytes = 0;
            entry->error = std::move(error);
        }
        if (wanted) NotifyReady(lock);
        // Comes after the callback has been counted off, so waiters see the final state. It also
        // wakes workers that held back pictures ahead until this one was done.
        changed_.notify_all();
    }
}

}  // namespace velmora
