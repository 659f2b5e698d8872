#include "signature/AttributeEngine.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "filelist/ListEntry.h"
#include "signature/PictureAttributes.h"

namespace velmora {
namespace {

constexpr unsigned kMaxThreads = 256;
constexpr auto kWaitingInterval = std::chrono::milliseconds(50);

// Worker threads that compute the attributes of the entries in order of their
// index, at most `window` entries ahead of the consumer, which takes them one
// by one in order. The results are a few bytes each; memory is bounded by the
// decodes in flight, one per worker.
class AttributePipeline {
  public:
    AttributePipeline(std::span<const std::string> paths, unsigned workers)
        : paths_(paths),
          window_(std::max<std::size_t>(64, 16 * std::size_t{workers})),
          slots_(window_) {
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
        spaceFree_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    AttributePipeline(const AttributePipeline&) = delete;
    AttributePipeline& operator=(const AttributePipeline&) = delete;

    // The attribute of entry `index`, the one after the entry taken last.
    PictureAttribute Take(std::size_t index, const std::function<void()>& waiting) {
        if (threads_.empty()) return ComputePictureAttribute(paths_[index]);
        std::unique_lock lock(mutex_);
        Slot& slot = slots_[index % window_];
        const auto ready = [&slot] { return slot.ready; };
        if (waiting) {
            while (!resultReady_.wait_for(lock, kWaitingInterval, ready)) {
                lock.unlock();
                waiting();
                lock.lock();
            }
        } else {
            resultReady_.wait(lock, ready);
        }
        const PictureAttribute attribute = slot.attribute;
        slot.ready = false;
        taken_ = index + 1;
        lock.unlock();
        spaceFree_.notify_one();
        return attribute;
    }

  private:
    struct Slot {
        PictureAttribute attribute;
        bool ready = false;
    };

    void Work() {
        for (;;) {
            std::size_t index = 0;
            {
                std::unique_lock lock(mutex_);
                spaceFree_.wait(lock, [this] {
                    return stop_ || next_ >= paths_.size() || next_ < taken_ + window_;
                });
                if (stop_ || next_ >= paths_.size()) return;
                index = next_++;
            }
            const PictureAttribute attribute = ComputePictureAttribute(paths_[index]);
            bool awaited = false;
            {
                std::lock_guard lock(mutex_);
                slots_[index % window_] = Slot{attribute, true};
                awaited = index == taken_;
            }
            if (awaited) resultReady_.notify_one();
        }
    }

    const std::span<const std::string> paths_;
    const std::size_t window_;
    std::mutex mutex_;
    std::condition_variable spaceFree_;    // a worker may claim the next entry, or stop
    std::condition_variable resultReady_;  // the entry the consumer waits for is ready
    std::vector<Slot> slots_;              // entry i in slot i % window_
    std::size_t next_ = 0;                 // the next entry a worker claims
    std::size_t taken_ = 0;                // the entries the consumer has taken
    bool stop_ = false;
    std::vector<std::thread> threads_;  // last: started once everything above exists
};

unsigned CoresAvailable() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

PictureAttribute ComputePictureAttribute(const std::string& path) {
    try {
        const PictureSize size = GetPictureSize(path);
        // An entry of size 0 by 0 is dropped whatever its signature.
        if (size.width == 0 && size.height == 0) return {};
        Bitmap reduced;
        LoadReducedPicture(path, reduced);
        return PictureAttribute{size.width, size.height, ColorSignatureOf(reduced)};
    } catch (...) {
        return {};
    }
}

unsigned AttributeThreadCount(unsigned requested) {
    return std::min(requested != 0 ? requested : CoresAvailable(), kMaxThreads);
}

void ComputeAttributes(std::span<const std::string> paths, unsigned threads,
                       const AttributeSink& sink, const std::function<void()>& waiting) {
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
                      const AttributeProgress& progress) {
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
    ComputeAttributes(
        entries, threads,
        [&](std::size_t index, const PictureAttribute& attribute) {
            if (!attribute.Dropped()) {
                std::string attributed = MakeAttributedEntry(attribute.width, attribute.height,
                                                             attribute.signature, entries[index]);
                entries[done] = std::move(attributed);
                ++done;
            }
            if (done <= index) std::string().swap(entries[index]);  // frees its memory now
            next = index + 1;
            if (progress && next < entries.size()) progress(done);
            return true;
        },
        waiting);
}

std::vector<std::string> AttributedEntries(std::vector<std::string> entries, unsigned threads,
                                           const AttributeProgress& progress) {
    AttributeEntries(entries, threads, progress);
    return entries;
}

}  // namespace velmora
