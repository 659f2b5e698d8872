#include "signature/AttributeEngine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>

#include "filelist/ListEntry.h"
#include "signature/JpegDecoder.h"
#include "signature/JpegHeader.h"
#include "signature/PictureAttributes.h"
#include "util/ThreadCount.h"

namespace velmora {
namespace {

constexpr auto kWaitingInterval = std::chrono::milliseconds(50);

// How far the workers may run ahead of the consumer, in entries. Results are
// a few bytes each, so the ring holding them can be long: a slow file at the
// head of the list never fills it while the other workers go on.
constexpr std::size_t kRingEntries = std::size_t{1} << 16;

// Headers are read in chunks of this many entries.
constexpr std::size_t kScoutChunk = 8;

PictureAttribute DroppedFor(DropCause cause);
DropCause CauseOf(const std::exception& error);
DropCause WhyNoSize(const std::string& path, std::uint64_t maxBitmapBytes);

// The first half of an attribute: the size. False when the entry is dropped
// for it, `attribute` then holds the cause.
bool LearnSize(const std::string& path, std::uint64_t maxBitmapBytes, PictureAttribute* attribute) {
    try {
        const PictureSize size = GetPictureSize(path, maxBitmapBytes);
        // An entry of size 0 by 0 is dropped whatever its signature.
        if (size.width == 0 && size.height == 0) {
            *attribute = DroppedFor(WhyNoSize(path, maxBitmapBytes));
            return false;
        }
        *attribute = PictureAttribute{size.width, size.height, 0};
        return true;
    } catch (const std::exception& error) {
        *attribute = DroppedFor(CauseOf(error));
    } catch (...) {
        *attribute = DroppedFor(DropCause::kUnreadable);
    }
    return false;
}

// The second half: the signature of the picture decoded at 1/8, beside the size.
PictureAttribute AddSignature(const std::string& path, const PictureAttribute& sized,
                              std::uint64_t maxBitmapBytes, bool withKey, bool withSummary,
                              ReducedPictures* kept) {
    try {
        Bitmap reduced;
        const int warnings = LoadReducedPicture(path, reduced, maxBitmapBytes);
        PictureAttribute attribute{sized.width, sized.height, ColorSignatureOf(reduced)};
        attribute.warned = warnings > 0;
        if (withKey) attribute.key = ScaledKeyOf(reduced);
        if (withSummary) attribute.summary = PixelSummaryOf(reduced);
        if (kept != nullptr && kept->Claim(reduced.ByteSize())) {
            attribute.reduced = std::make_shared<const Bitmap>(std::move(reduced));
        }
        return attribute;
    } catch (const std::exception& error) {
        return DroppedFor(CauseOf(error));
    } catch (...) {
        return DroppedFor(DropCause::kUnreadable);
    }
}

// Worker threads that compute the attributes of the entries, while the
// consumer takes them one by one in list order from a ring of results.
//
// Each entry is worked on in two steps. Its header is read first (the size,
// and what its decode will take), well ahead of the decodes: files whose
// decode is expensive (several scans, or very many pixels) are thereby known
// early and started at once, ahead of the cheap entries before them, so that
// they do not end the run on a few cores. The cheap entries are decoded in
// list order by whichever worker is free. The whole-image buffers of
// expensive decodes running at one time are bounded by a share of the
// decoder's memory limit, so memory stays low while cheap entries keep the
// other workers busy, also once every cheap entry is handed out.
//
// The work is handed out under one mutex; a result is published through its
// slot's atomic, and wakes the consumer only if it waits for one.
class AttributePipeline {
  public:
    AttributePipeline(std::span<const std::string> paths, unsigned workers,
                      std::uint64_t maxBitmapBytes, bool withKeys, bool withSummaries,
                      ReducedPictures* kept,
                      const AttributeCosts* costs)
        : paths_(paths),
          maxBitmapBytes_(maxBitmapBytes),
          withKeys_(withKeys),
          withSummaries_(withSummaries),
          kept_(kept),
          costs_(costs),
          ring_(std::min(paths.size(), kRingEntries)),
          batch_(std::max<std::size_t>(1, ring_ / 8)),
          lead_(std::max<std::size_t>(2048, 128 * std::size_t{workers})),
          wholeImageShare_(WholeImageShare(maxBitmapBytes)),
          slots_(std::make_unique<Slot[]>(ring_)) {
        threads_.reserve(workers);
        try {
            for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // Fewer threads than asked for; with none, Take computes on its own.
        }
    }

    ~AttributePipeline() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        workAvailable_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    AttributePipeline(const AttributePipeline&) = delete;
    AttributePipeline& operator=(const AttributePipeline&) = delete;

    // The attribute of entry `index`, the one after the entry taken last.
    PictureAttribute Take(std::size_t index, const std::function<void()>& waiting,
                          const RunStop* stop) {
        if (threads_.empty()) {
            const PictureAttribute attribute =
                ComputePictureAttribute(paths_[index], maxBitmapBytes_, withKeys_, withSummaries_,
                                        kept_);
            if (costs_ != nullptr) costs_->Add(index);
            return attribute;
        }
        Slot& slot = slots_[index % ring_];
        if (!slot.ready.load()) WaitForResult(slot, waiting, stop);
        const PictureAttribute attribute = slot.attribute;
        slot.attribute.reduced.reset();  // the kept picture is the taker's
        slot.ready.store(false);
        taken_.store(index + 1);
        if ((index + 1) % batch_ == 0 && roomWaiters_.load() > 0) {
            { std::lock_guard lock(mutex_); }
            workAvailable_.notify_all();
        }
        return attribute;
    }

    // Ends the run early: idle workers leave, busy ones once their entry or
    // chunk is done. No worker reads the caller's paths after this returns.
    void Abandon() {
        abandoned_.store(true);
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        workAvailable_.notify_all();
        while (readingPath_.load() != 0) std::this_thread::yield();
    }

  private:
    enum class State : unsigned char {
        kScouting,   // its header is being read
        kCheap,      // waits for a decode in list order
        kExpensive,  // queued among the expensive entries
        kTaken,      // decoding, or done
    };

    struct Slot {
        PictureAttribute attribute;  // the size once scouted, then the result
        std::atomic<bool> ready{false};
        State state = State::kScouting;  // guarded by the mutex
    };

    struct Expensive {
        std::size_t index = 0;
        std::uint64_t bytes = 0;  // of whole-image buffer and bitmap
    };

    struct Task {
        enum Kind { kScout, kDecode } kind = kScout;
        std::size_t from = 0;  // scout [from, to); decode entry `from`
        std::size_t to = 0;
        std::uint64_t bytes = 0;  // held of the whole-image share
    };

    void WaitForResult(Slot& slot, const std::function<void()>& waiting, const RunStop* stop) {
        const auto ready = [&slot] { return slot.ready.load(); };
        std::unique_lock lock(resultMutex_);
        consumerWaits_.store(true);
        while (!ready()) {
            if (!waiting && stop == nullptr) {
                resultReady_.wait(lock, ready);
            } else if (!resultReady_.wait_for(lock, kWaitingInterval, ready)) {
                lock.unlock();
                try {
                    if (waiting) waiting();
                    ThrowIfStopped(stop);
                } catch (...) {
                    consumerWaits_.store(false);
                    throw;
                }
                lock.lock();
            }
        }
        consumerWaits_.store(false);
    }

    // The next piece of work, under the mutex; false when there is none now.
    bool NextTask(Task* task, bool* finished) {
        *finished = false;
        const std::size_t size = paths_.size();
        if (TakeExpensive(task)) return true;
        const std::size_t scoutEnd = std::min({size, taken_.load() + ring_, next_ + lead_});
        if (scout_ < scoutEnd) {
            *task = Task{Task::kScout, scout_, std::min(scoutEnd, scout_ + kScoutChunk), 0};
            for (std::size_t i = task->from; i < task->to; ++i) {
                slots_[i % ring_].state = State::kScouting;
            }
            scout_ = task->to;
            ++scouting_;
            return true;
        }
        while (next_ < scout_) {
            Slot& slot = slots_[next_ % ring_];
            if (slot.state == State::kScouting) break;  // its chunk is still being read
            const std::size_t index = next_++;
            if (slot.state != State::kCheap) continue;
            slot.state = State::kTaken;
            *task = Task{Task::kDecode, index, index + 1, 0};
            return true;
        }
        *finished = next_ == size && scouting_ == 0 && expensive_.empty();
        return false;
    }

    // The first expensive entry that fits the share beside those running (one
    // always fits when none runs).
    bool TakeExpensive(Task* task) {
        for (auto it = expensive_.begin(); it != expensive_.end(); ++it) {
            if (it->bytes == 0 || wholeImageBytes_ == 0 ||
                wholeImageBytes_ + it->bytes <= wholeImageShare_) {
                *task = Task{Task::kDecode, it->index, it->index + 1, it->bytes};
                wholeImageBytes_ += it->bytes;
                expensive_.erase(it);
                return true;
            }
        }
        return false;
    }

    // Reads the headers of entries [from, to): a file dropped for its size
    // is done at once; the others wait for their decode, cheap or expensive.
    void Scout(std::size_t from, std::size_t to) {
        Expensive found[kScoutChunk];
        State states[kScoutChunk];
        std::size_t count = 0;
        for (std::size_t i = from; i < to; ++i) {
            Slot& slot = slots_[i % ring_];
            State& state = states[i - from];
            std::string path;
            if (!CopyPath(i, &path)) return;
            if (!LearnSize(path, maxBitmapBytes_, &slot.attribute)) {
                state = State::kTaken;
                AddCost(i);
                Publish(slot);
                continue;
            }
            const DecodeCost cost = ProbeDecodeCost(path, DecodeScale::kEighth, maxBitmapBytes_);
            state = State::kCheap;
            if (cost.Expensive()) {
                state = State::kExpensive;
                found[count++] = Expensive{i, cost.ShareBytes()};
            }
        }
        {
            std::lock_guard lock(mutex_);
            for (std::size_t i = from; i < to; ++i) slots_[i % ring_].state = states[i - from];
            expensive_.insert(expensive_.end(), found, found + count);
            --scouting_;
        }
        workAvailable_.notify_all();
    }

    void Publish(Slot& slot) {
        slot.ready.store(true);
        if (consumerWaits_.load()) {
            // Taking the mutex orders the wake-up after the consumer's wait began.
            { std::lock_guard lock(resultMutex_); }
            resultReady_.notify_one();
        }
    }

    void Work() {
        for (;;) {
            Task task;
            {
                std::unique_lock lock(mutex_);
                bool finished = false;
                while (!stop_ && !NextTask(&task, &finished)) {
                    if (finished) return;
                    roomWaiters_.fetch_add(1);
                    workAvailable_.wait(lock);
                    roomWaiters_.fetch_sub(1);
                }
                if (stop_) return;
            }
            if (task.kind == Task::kScout) {
                Scout(task.from, task.to);
                continue;
            }
            Slot& slot = slots_[task.from % ring_];
            std::string path;
            if (!CopyPath(task.from, &path)) return;
            slot.attribute = AddSignature(path, slot.attribute, maxBitmapBytes_, withKeys_,
                                          withSummaries_, kept_);
            AddCost(task.from);
            Publish(slot);
            if (task.bytes > 0) {
                {
                    std::lock_guard lock(mutex_);
                    wholeImageBytes_ -= task.bytes;
                }
                workAvailable_.notify_all();
            }
        }
    }

    // Meters entry `index` as computed; the caller's meter, like its paths, is
    // not touched once the run is abandoned.
    void AddCost(std::size_t index) {
        if (costs_ == nullptr) return;
        readingPath_.fetch_add(1);
        if (!abandoned_.load()) costs_->Add(index);
        readingPath_.fetch_sub(1);
    }

    // The path of entry `index`, copied so that a decode that goes on after
    // Abandon needs nothing of the caller's; false once the run is abandoned.
    bool CopyPath(std::size_t index, std::string* path) {
        readingPath_.fetch_add(1);
        const bool running = !abandoned_.load();
        if (running) {
            try {
                *path = paths_[index];
            } catch (const std::bad_alloc&) {
                path->clear();  // read as a missing file
            }
        }
        readingPath_.fetch_sub(1);
        return running;
    }

    const std::span<const std::string> paths_;
    const std::uint64_t maxBitmapBytes_;
    const bool withKeys_;
    const bool withSummaries_;
    ReducedPictures* const kept_;
    const AttributeCosts* const costs_;
    const std::size_t ring_;
    const std::size_t batch_;
    const std::size_t lead_;  // headers are read this far ahead of the cheap decodes
    const std::uint64_t wholeImageShare_;
    std::unique_ptr<Slot[]> slots_;      // entry i in slot i % ring_
    std::atomic<std::size_t> taken_{0};  // the entries the consumer has taken
    std::atomic<bool> consumerWaits_{false};
    std::atomic<unsigned> roomWaiters_{0};  // workers waiting for work
    std::atomic<bool> abandoned_{false};
    std::atomic<unsigned> readingPath_{0};  // workers reading the caller's paths or meter

    std::mutex mutex_;  // guards what follows, and the slots' states
    std::condition_variable workAvailable_;
    std::size_t scout_ = 0;              // the next entry whose header is read
    std::size_t scouting_ = 0;           // chunks being read
    std::size_t next_ = 0;               // the next entry in list order to decode, unless expensive
    std::deque<Expensive> expensive_;    // scouted, not started, in list order
    std::uint64_t wholeImageBytes_ = 0;  // held by the expensive decodes running
    bool stop_ = false;

    std::mutex resultMutex_;
    std::condition_variable resultReady_;  // a result the consumer waits for is ready
    std::vector<std::thread> threads_;     // last: started once everything above exists
};

// The cause of a failed read, from the type of the error: the decoder's
// failure, memory; any other error is this read's trouble, not the file's.
DropCause CauseOf(const std::exception& error) {
    if (const auto* decoding = dynamic_cast<const DecodeError*>(&error)) {
        switch (decoding->Failure()) {
            case DecodeFailure::kUnreadable:
                return DropCause::kUnreadable;
            case DecodeFailure::kUndecodable:
                return DropCause::kUndecodable;
            case DecodeFailure::kColorSpace:
                return DropCause::kColorSpace;
            case DecodeFailure::kTooManyScans:
                return DropCause::kTooManyScans;
            case DecodeFailure::kTooLarge:
                return DropCause::kTooLarge;
        }
    }
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return DropCause::kTooLarge;
    return DropCause::kUnreadable;
}

PictureAttribute DroppedFor(DropCause cause) {
    PictureAttribute attribute;
    attribute.cause = cause;
    return attribute;
}

// Whether the JPEG header reader finds a frame header that states 0 by 0.
bool HeaderStatesNoSize(const std::string& path) {
    switch (GetJpegKind(path)) {
        case jkJfif: {
            TJfifHeaderInfo info;
            return ReadJfifHeader(path, info) && info.FrameWidth == 0 && info.FrameHeight == 0;
        }
        case jkExif: {
            TExifHeaderInfo info;
            return ReadExifHeader(path, info) && info.FrameWidth == 0 && info.FrameHeight == 0;
        }
        case jkOther:
            break;
    }
    return false;
}

// GetPictureSize hides its errors; the decoder's header probe tells the cause.
// A probe that now reads a size shows that the lookup met a failed read,
// unless the header reader states 0 by 0 from the file's bytes.
DropCause WhyNoSize(const std::string& path, std::uint64_t maxBitmapBytes) {
    try {
        const PictureSize probed = ProbePictureSize(path, maxBitmapBytes);
        if ((probed.width != 0 || probed.height != 0) && !HeaderStatesNoSize(path)) {
            return DropCause::kUnreadable;
        }
    } catch (const std::exception& error) {
        return CauseOf(error);
    } catch (...) {
        return DropCause::kUnreadable;
    }
    return DropCause::kUndecodable;  // a header that states 0 by 0
}

}  // namespace

PictureAttribute ComputePictureAttribute(const std::string& path, std::uint64_t maxBitmapBytes,
                                         bool withKey, bool withSummary, ReducedPictures* kept) {
    PictureAttribute sized;
    if (!LearnSize(path, maxBitmapBytes, &sized)) return sized;
    return AddSignature(path, sized, maxBitmapBytes, withKey, withSummary, kept);
}

bool DecidedByTheFile(const PictureAttribute& attribute) {
    if (!attribute.Dropped()) return attribute.cause == DropCause::kNone && !attribute.warned;
    return attribute.cause == DropCause::kUndecodable ||
           attribute.cause == DropCause::kColorSpace || attribute.cause == DropCause::kTooManyScans;
}

void ComputeAttributes(std::span<const std::string> paths, const AttributeOptions& options,
                       const AttributeSink& sink, const std::function<void()>& waiting,
                       const RunStop* stop, std::span<const std::optional<PictureAttribute>> known,
                       const AttributeCosts* costs) {
    if (std::any_of(known.begin(), known.end(), [](const auto& k) { return k.has_value(); })) {
        std::vector<std::string> rest;
        std::vector<std::size_t> at;  // the index of each of `rest` in `paths`
        std::vector<std::uint64_t> restCost;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (!known[i]) {
                rest.push_back(paths[i]);
                at.push_back(i);
                if (costs != nullptr && i < costs->cost.size()) restCost.push_back(costs->cost[i]);
            }
        }
        const AttributeCosts restCosts{restCost, costs != nullptr ? costs->done : nullptr};
        std::size_t next = 0;  // the next entry of `paths` to deliver
        const auto deliverKnown = [&](std::size_t end) {
            for (; next < end; ++next) {
                if (!sink(next, *known[next])) return false;
            }
            return true;
        };
        bool going = deliverKnown(at.empty() ? paths.size() : at[0]);
        if (!going || at.empty()) return;
        ComputeAttributes(
            rest, options,
            [&](std::size_t k, const PictureAttribute& attribute) {
                going = sink(at[k], attribute);
                next = at[k] + 1;
                going = going && deliverKnown(k + 1 < at.size() ? at[k + 1] : paths.size());
                return going;
            },
            waiting, stop, {}, costs != nullptr ? &restCosts : nullptr);
        return;
    }
    const unsigned workers = static_cast<unsigned>(
        std::min<std::size_t>(WorkerThreadCount(options.threads), paths.size()));
    // A stop must not wait for a decode, so it needs one worker at least.
    if (workers == 0 || (workers == 1 && stop == nullptr)) {
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const PictureAttribute attribute = ComputePictureAttribute(
                paths[i], options.maxBitmapBytes, options.keys != nullptr, options.summaries,
                options.pictures);
            if (costs != nullptr) costs->Add(i);
            if (!sink(i, attribute)) return;
        }
        return;
    }
    auto pipeline = std::make_unique<AttributePipeline>(
        paths, workers, options.maxBitmapBytes, options.keys != nullptr, options.summaries,
        options.pictures, costs);
    try {
        for (std::size_t i = 0; i < paths.size(); ++i) {
            ThrowIfStopped(stop);
            if (!sink(i, pipeline->Take(i, waiting, stop))) return;
        }
    } catch (const RunStopped&) {
        // Joined in the background: a worker may be deep in a large decode.
        pipeline->Abandon();
        FinishInBackground([abandoned = pipeline.release()] { delete abandoned; });
        throw;
    }
}

void AttributeEntries(std::vector<std::string>& entries, const AttributeOptions& options,
                      const AttributeProgress& progress, const AttributeDropReport& dropped,
                      const RunStop* stop, const RememberedAttributes* remembered,
                      const AttributeCosts* costs) {
    // Entries [0, done) are finished, [next, size) untouched; the gap between
    // them holds emptied strings and is closed on every way out, in one pass.
    std::size_t done = 0;
    std::size_t next = 0;
    struct CloseGap {
        std::vector<std::string>& entries;
        const std::size_t& done;
        const std::size_t& next;
        ~CloseGap() {
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(done),
                          entries.begin() + static_cast<std::ptrdiff_t>(next));
        }
    } closeGap{entries, done, next};

    if (entries.empty()) return;
    if (progress) progress(0);
    const std::function<void()> waiting =
        progress ? [&] { progress(done); } : std::function<void()>();
    const bool remembers = remembered != nullptr && !remembered->known.empty();
    ComputeAttributes(
        entries, options,
        [&](std::size_t index, const PictureAttribute& attribute) {
            if (remembered != nullptr && remembered->computed &&
                !(remembers && remembered->known[index])) {
                remembered->computed(index, entries[index], attribute);
            }
            if (!attribute.Dropped()) {
                if (options.keys != nullptr && attribute.key.present) {
                    (*options.keys)[entries[index]] = attribute.key;
                }
                if (options.pictures != nullptr && attribute.reduced) {
                    options.pictures->Keep(entries[index], attribute.reduced);
                }
                std::string attributed = MakeAttributedEntry(attribute.width, attribute.height,
                                                             attribute.signature, entries[index]);
                entries[done] = std::move(attributed);
                ++done;
            } else if (dropped) {
                dropped(entries[index], attribute.cause);
            }
            if (done <= index) std::string().swap(entries[index]);  // frees its memory now
            next = index + 1;
            if (progress && next < entries.size()) progress(done);
            return true;
        },
        waiting, stop,
        remembers ? std::span<const std::optional<PictureAttribute>>(remembered->known)
                  : std::span<const std::optional<PictureAttribute>>(),
        costs);
}

std::vector<std::string> AttributedEntries(std::vector<std::string> entries,
                                           const AttributeOptions& options,
                                           const AttributeProgress& progress) {
    AttributeEntries(entries, options, progress);
    return entries;
}

}  // namespace velmora
