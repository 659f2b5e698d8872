#include "signature/AttributeEngine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>

#include "filelist/ListEntry.h"
#include "signature/PictureAttributes.h"
#include "util/ThreadCount.h"

namespace velmora {
namespace {

constexpr auto kWaitingInterval = std::chrono::milliseconds(50);

// Worker threads that compute the attributes of the entries in order of their
// index, at most `window` entries ahead of the consumer, which takes them one
// by one in order. The results are a few bytes each; memory is bounded by the
// decodes in flight, one per worker.
//
// Entries are claimed and results published through atomics, so that a run
// over small files does not spend its time on a shared lock. Sleeping sides
// are woken through the mutex and condition variables only when they are
// known to wait: a result wakes the consumer only if it waits for one, and
// the consumer wakes workers that wait for room only every `batch_` entries.
class AttributePipeline {
  public:
    AttributePipeline(std::span<const std::string> paths, unsigned workers)
        : paths_(paths),
          window_(std::max<std::size_t>(64, 16 * std::size_t{workers})),
          batch_(window_ / 8),
          slots_(std::make_unique<Slot[]>(window_)) {
        threads_.reserve(workers);
        try {
            for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // Fewer threads than asked for; with none, Take computes on its own.
        }
    }

    ~AttributePipeline() {
        stop_.store(true);
        { std::lock_guard lock(mutex_); }
        roomFree_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    AttributePipeline(const AttributePipeline&) = delete;
    AttributePipeline& operator=(const AttributePipeline&) = delete;

    // The attribute of entry `index`, the one after the entry taken last.
    PictureAttribute Take(std::size_t index, const std::function<void()>& waiting) {
        if (threads_.empty()) return ComputePictureAttribute(paths_[index]);
        Slot& slot = slots_[index % window_];
        if (!slot.ready.load()) WaitForResult(slot, waiting);
        const PictureAttribute attribute = slot.attribute;
        slot.ready.store(false);
        taken_.store(index + 1);
        if ((index + 1) % batch_ == 0 && roomWaiters_.load() > 0) {
            { std::lock_guard lock(mutex_); }
            roomFree_.notify_all();
        }
        return attribute;
    }

  private:
    struct Slot {
        PictureAttribute attribute;
        std::atomic<bool> ready{false};
    };

    void WaitForResult(Slot& slot, const std::function<void()>& waiting) {
        const auto ready = [&slot] { return slot.ready.load(); };
        std::unique_lock lock(mutex_);
        consumerWaits_.store(true);
        while (!ready()) {
            if (!waiting) {
                resultReady_.wait(lock, ready);
            } else if (!resultReady_.wait_for(lock, kWaitingInterval, ready)) {
                lock.unlock();
                try {
                    waiting();
                } catch (...) {
                    consumerWaits_.store(false);
                    throw;
                }
                lock.lock();
            }
        }
        consumerWaits_.store(false);
    }

    // False when the run stops before entry `index` fits into the window.
    bool WaitForRoom(std::size_t index) {
        const auto room = [this, index] { return stop_.load() || index < taken_.load() + window_; };
        if (!room()) {
            roomWaiters_.fetch_add(1);
            std::unique_lock lock(mutex_);
            roomFree_.wait(lock, room);
            roomWaiters_.fetch_sub(1);
        }
        return !stop_.load();
    }

    void Work() {
        for (;;) {
            const std::size_t index = next_.fetch_add(1);
            if (index >= paths_.size() || !WaitForRoom(index)) return;
            Slot& slot = slots_[index % window_];
            slot.attribute = ComputePictureAttribute(paths_[index]);
            slot.ready.store(true);
            if (consumerWaits_.load()) {
                // Taking the mutex orders the wake-up after the consumer's wait began.
                { std::lock_guard lock(mutex_); }
                resultReady_.notify_one();
            }
        }
    }

    const std::span<const std::string> paths_;
    const std::size_t window_;
    const std::size_t batch_;
    std::unique_ptr<Slot[]> slots_;      // entry i in slot i % window_
    std::atomic<std::size_t> next_{0};   // the next entry a worker claims
    std::atomic<std::size_t> taken_{0};  // the entries the consumer has taken
    std::atomic<bool> stop_{false};
    std::atomic<bool> consumerWaits_{false};
    std::atomic<unsigned> roomWaiters_{0};
    std::mutex mutex_;
    std::condition_variable resultReady_;  // a result the consumer waits for is ready
    std::condition_variable roomFree_;     // the window has moved on, or the run stops
    std::vector<std::thread> threads_;     // last: started once everything above exists
};

// The cause of a failed read, from the error the decoder raised. Its texts
// are the decoder's own; the signature tests hold each kind of file to its
// cause.
DropCause CauseOf(const std::exception& error) {
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return DropCause::kTooLarge;
    const std::string_view text = error.what();
    const auto holds = [text](std::string_view part) {
        return text.find(part) != std::string_view::npos;
    };
    if (holds("ファイルを開けません")) return DropCause::kUnreadable;
    if (holds("対応していない色空間")) return DropCause::kColorSpace;
    if (holds("画像が大きすぎて")) return DropCause::kTooLarge;
    if (holds("More than ") && holds(" scans")) return DropCause::kTooManyScans;
    return DropCause::kUndecodable;
}

PictureAttribute DroppedFor(DropCause cause) {
    PictureAttribute attribute;
    attribute.cause = cause;
    return attribute;
}

// GetPictureSize hides its errors; the decoder's header probe tells the cause.
DropCause WhyNoSize(const std::string& path) {
    try {
        ProbePictureSize(path);
    } catch (const std::exception& error) {
        return CauseOf(error);
    } catch (...) {
    }
    return DropCause::kUndecodable;  // a header that states 0 by 0
}

}  // namespace

PictureAttribute ComputePictureAttribute(const std::string& path) {
    try {
        const PictureSize size = GetPictureSize(path);
        // An entry of size 0 by 0 is dropped whatever its signature.
        if (size.width == 0 && size.height == 0) return DroppedFor(WhyNoSize(path));
        Bitmap reduced;
        LoadReducedPicture(path, reduced);
        return PictureAttribute{size.width, size.height, ColorSignatureOf(reduced)};
    } catch (const std::exception& error) {
        return DroppedFor(CauseOf(error));
    } catch (...) {
        return DroppedFor(DropCause::kUndecodable);
    }
}

unsigned AttributeThreadCount(unsigned requested) {
    return WorkerThreadCount(requested);
}

void ComputeAttributes(std::span<const std::string> paths, unsigned threads,
                       const AttributeSink& sink, const std::function<void()>& waiting,
                       std::span<const std::optional<PictureAttribute>> known) {
    if (std::any_of(known.begin(), known.end(), [](const auto& k) { return k.has_value(); })) {
        std::vector<std::string> rest;
        std::vector<std::size_t> at;  // the index of each of `rest` in `paths`
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (!known[i]) {
                rest.push_back(paths[i]);
                at.push_back(i);
            }
        }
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
            rest, threads,
            [&](std::size_t k, const PictureAttribute& attribute) {
                going = sink(at[k], attribute);
                next = at[k] + 1;
                going = going && deliverKnown(k + 1 < at.size() ? at[k + 1] : paths.size());
                return going;
            },
            waiting);
        return;
    }
    const unsigned workers =
        static_cast<unsigned>(std::min<std::size_t>(AttributeThreadCount(threads), paths.size()));
    if (workers <= 1) {
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (!sink(i, ComputePictureAttribute(paths[i]))) return;
        }
        return;
    }
    AttributePipeline pipeline(paths, workers);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!sink(i, pipeline.Take(i, waiting))) return;
    }
}

void AttributeEntries(std::vector<std::string>& entries, unsigned threads,
                      const AttributeProgress& progress, const AttributeDropReport& dropped,
                      const RememberedAttributes* remembered) {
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
        entries, threads,
        [&](std::size_t index, const PictureAttribute& attribute) {
            if (remembered != nullptr && remembered->computed &&
                !(remembers && remembered->known[index])) {
                remembered->computed(index, entries[index], attribute);
            }
            if (!attribute.Dropped()) {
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
        waiting,
        remembers ? std::span<const std::optional<PictureAttribute>>(remembered->known)
                  : std::span<const std::optional<PictureAttribute>>());
}

std::vector<std::string> AttributedEntries(std::vector<std::string> entries, unsigned threads,
                                           const AttributeProgress& progress) {
    AttributeEntries(entries, threads, progress);
    return entries;
}

}  // namespace velmora
