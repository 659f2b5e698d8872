// The comparison run, with one decode per pair (plain) and with the
// decode-once cache, on the corpus's burst window (same-size pictures whose
// signatures lie within one window) and on the whole corpus: decodes per
// picture, wall time, and whether both give the same records. Then the
// memory of a run over files whose headers claim huge pictures, held within
// the picture memory limit in both modes.
//
//   velmora-bench-compare --corpus DIR
//   velmora-bench-compare --claims-only      the huge claims alone

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>

#include "BenchSupport.h"
#include "PhotoEncoder.h"
#include "compare/ComparisonRun.h"
#include "filelist/ListEntry.h"
#include "signature/AttributeEngine.h"
#include "signature/JpegDecoder.h"
#include "util/Error.h"
#include "util/TextOrder.h"

using namespace velmora;
using namespace velmora::bench;

namespace {

// Decodes as the program does, counting the decodes of every file.
class CountingSource {
  public:
    PictureSource Source() {
        return [this](const std::string& path, Bitmap& bitmap) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++decodes_[path];
            }
            LoadReducedPicture(path, bitmap);
        };
    }
    std::size_t Total() const {
        std::size_t total = 0;
        for (const auto& [path, count] : decodes_) total += count;
        return total;
    }
    std::size_t MostForOneFile() const {
        std::size_t most = 0;
        for (const auto& [path, count] : decodes_) most = std::max(most, count);
        return most;
    }

  private:
    std::mutex mutex_;
    std::map<std::string, std::size_t> decodes_;
};

struct RunResult {
    double seconds = 0;
    std::size_t decodes = 0;
    std::size_t mostForOneFile = 0;
    std::vector<std::string> records;
};

// The part of a plain run spent on the heads of one window: from its first
// head until the walk reaches a head beyond it. The plain run decodes on the
// calling thread alone, so the decodes in between are the window's own.
class WindowClock {
  public:
    explicit WindowClock(const ComparisonWindow& window) : window_(window) {}
    void HeadSelected(std::size_t head, std::size_t decodesSoFar) {
        if (head == window_.first && !started_) {
            started_ = true;
            watch_.Restart();
            decodesAtStart_ = decodesSoFar;
        } else if (head > window_.last && started_ && !ended_) {
            Finish(decodesSoFar);
        }
    }
    void Finish(std::size_t decodesSoFar) {
        if (!started_ || ended_) return;
        ended_ = true;
        seconds_ = watch_.Seconds();
        decodes_ = decodesSoFar - decodesAtStart_;
    }
    double Seconds() const { return seconds_; }
    std::size_t Decodes() const { return decodes_; }

  private:
    ComparisonWindow window_;
    Stopwatch watch_;
    bool started_ = false;
    bool ended_ = false;
    std::size_t decodesAtStart_ = 0;
    double seconds_ = 0;
    std::size_t decodes_ = 0;
};

RunResult Run(const std::vector<std::string>& entries, DecodeMode mode,
              WindowClock* windowClock = nullptr) {
    CountingSource counter;
    DecodeOptions options;
    options.mode = mode;
    ComparisonProgress progress;
    if (windowClock != nullptr) {
        progress.headSelected = [&](std::size_t head) {
            windowClock->HeadSelected(head, counter.Total());
        };
    }
    SortedStringList duplicates;
    Stopwatch watch;
    RunComparison(entries, ComparisonSettings{}, counter.Source(), options, progress, duplicates);
    const double seconds = watch.Seconds();
    if (windowClock != nullptr) windowClock->Finish(counter.Total());
    return RunResult{seconds, counter.Total(), counter.MostForOneFile(), duplicates.Lines()};
}

// The sorted list the comparison run works on.
std::vector<std::string> SortedAttributedList(const std::vector<std::string>& paths) {
    std::vector<std::string> entries = AttributedEntries(paths, 0);
    if (entries.size() != paths.size()) throw Error("corpus files failed to decode");
    std::sort(entries.begin(), entries.end(), ListTextLess());
    return entries;
}

ComparisonWindow LargestWindow(const std::vector<std::string>& entries) {
    WindowWalk walk(entries, ComparisonSettings{});
    ComparisonWindow window, largest;
    std::size_t head = 0;
    while (walk.NextHead(&head)) {
        if (walk.FormWindow(&window) && window.last - window.first > largest.last - largest.first)
            largest = window;
    }
    return largest;
}

std::string CachedDecodes(const RunResult& run, double pictures) {
    return Fixed(static_cast<double>(run.decodes) / pictures, 2) + " (most " +
           std::to_string(run.mostForOneFile) + ")";
}

std::string Identical(const RunResult& a, const RunResult& b) {
    return std::to_string(a.records.size()) + ", " +
           (a.records == b.records ? "identical" : "DIFFERENT");
}

// Six copies of a small file whose frame header claims 32000 × 32000
// pixels, a 64 MB reduced picture each, under a limit of 256 MB: the run's
// pair and whatever is decoded ahead take at most the limit together.
void MeasureHugeClaims() {
    constexpr int kSide = 32000;
    constexpr std::uint64_t kLimit = std::uint64_t{256} << 20;
    std::string bytes = EncodeJpeg(MakePhoto(16, 16, 1), 90, HeaderMarker::kJfif);
    std::size_t at = 2;  // the baseline frame header, walking the segments from SOI
    while (at + 9 <= bytes.size() && static_cast<unsigned char>(bytes[at + 1]) != 0xC0) {
        at += 2 + ((static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
                   static_cast<unsigned char>(bytes[at + 3]));
    }
    if (at + 9 > bytes.size()) throw Error("no frame header in the encoded file");
    for (const std::size_t field : {at + 5, at + 7}) {
        bytes[field] = static_cast<char>(kSide >> 8);
        bytes[field + 1] = static_cast<char>(kSide & 0xFF);
    }
    std::string folder =
        (std::filesystem::temp_directory_path() / "velmora-claims-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) throw Error("cannot make a temporary folder");
    std::vector<std::string> entries;
    for (int k = 0; k < 6; ++k) {
        const std::string path = folder + "/claim" + std::to_string(k) + ".jpg";
        std::ofstream(path, std::ios::binary) << bytes;
        entries.push_back(MakeAttributedEntry(kSide, kSide, 100, path));
    }
    const std::uint64_t previousLimit = MaxBitmapBytes();
    SetMaxBitmapBytes(kLimit);
    for (const DecodeMode mode : {DecodeMode::kOncePerPair, DecodeMode::kCached}) {
        const char* name = mode == DecodeMode::kCached ? "cached" : "plain";
        std::cerr << "compare: huge claims, " << name << "\n";
        ResetPeakMemory();
        const std::uint64_t before = ResidentMemoryBytes();
        const RunResult run = Run(entries, mode);
        const std::uint64_t peak = PeakMemoryBytes() - before;
        const std::string what = std::string("6 claims of 32000 x 32000 under 256 MB: ") + name;
        PrintRow("compare", what + ", peak memory", Megabytes(peak), "<= 256 MB + 16",
                 Verdict(peak <= kLimit + (std::uint64_t{16} << 20)));
        PrintRow("compare", what + ", records and wall time",
                 std::to_string(run.records.size()) + ", " + Fixed(run.seconds, 2) + " s");
    }
    SetMaxBitmapBytes(previousLimit);
    std::filesystem::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options(argc, argv);
        if (options.Has("claims-only")) {
            MeasureHugeClaims();
            return 0;
        }
        const std::string corpus = options.Text("corpus");
        const std::vector<std::string> whole =
            SortedAttributedList(JpegFilesIn(corpus + "/photos"));
        const ComparisonWindow window = LargestWindow(whole);
        const std::size_t windowSize = window.last - window.first + 1;
        const std::size_t burst = ReadLines(corpus + "/window.txt").size();
        if (windowSize < burst)
            throw Error("the burst does not form one window (" + std::to_string(windowSize) +
                        " of " + std::to_string(burst) + ")");
        const std::vector<std::string> windowEntries(
            whole.begin() + static_cast<std::ptrdiff_t>(window.first),
            whole.begin() + static_cast<std::ptrdiff_t>(window.last) + 1);

        std::cerr << "compare: corpus, plain\n";
        WindowClock windowClock(window);
        const RunResult plain = Run(whole, DecodeMode::kOncePerPair, &windowClock);
        std::cerr << "compare: corpus, cached\n";
        const RunResult cached = Run(whole, DecodeMode::kCached);
        std::cerr << "compare: window, cached\n";
        const RunResult windowCached = Run(windowEntries, DecodeMode::kCached);

        // The window's plain figures come from its part of the corpus's plain
        // run (a plain run over the window alone takes many minutes): the
        // heads from the window's first entry to its last. Pairs that an
        // earlier window compared are not compared again there, so this is
        // at most what a plain run over the window alone costs.
        const std::string w = "window of " + std::to_string(windowSize);
        const double windowPictures = static_cast<double>(windowSize);
        PrintRow("compare", w + ": plain (in the corpus run), decodes per picture",
                 Fixed(static_cast<double>(windowClock.Decodes()) / windowPictures, 1));
        PrintRow("compare", w + ": cached, decodes per picture",
                 CachedDecodes(windowCached, windowPictures), "each file <= 1",
                 Verdict(windowCached.mostForOneFile <= 1));
        PrintRow("compare", w + ": plain (in the corpus run), wall time",
                 Fixed(windowClock.Seconds(), 2) + " s");
        PrintRow("compare", w + ": cached, wall time", Fixed(windowCached.seconds, 3) + " s");
        const double speedup = windowClock.Seconds() / windowCached.seconds;
        PrintRow("compare", w + ": plain / cached", Fixed(speedup, 0) + " x", ">= 10 x",
                 Verdict(speedup >= 10));

        const std::string c = "corpus of " + std::to_string(whole.size());
        const double pictures = static_cast<double>(whole.size());
        PrintRow("compare", c + ": plain, decodes per picture",
                 Fixed(static_cast<double>(plain.decodes) / pictures, 1));
        PrintRow("compare", c + ": cached, decodes per picture", CachedDecodes(cached, pictures),
                 "each file <= 1", Verdict(cached.mostForOneFile <= 1));
        PrintRow("compare", c + ": plain, wall time", Fixed(plain.seconds, 2) + " s");
        PrintRow("compare", c + ": cached, wall time", Fixed(cached.seconds, 3) + " s");
        PrintRow("compare", c + ": plain / cached",
                 Fixed(plain.seconds / cached.seconds, 0) + " x");
        PrintRow("compare", c + ": records, plain and cached", Identical(plain, cached),
                 "identical", Verdict(plain.records == cached.records));
        MeasureHugeClaims();
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "velmora-bench-compare: " << error.what() << '\n';
        return 1;
    }
}
