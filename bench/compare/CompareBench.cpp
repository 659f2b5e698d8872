// The comparison run, with one decode per pair (plain) and with the
// decode-once cache, on the corpus's burst window (same-size pictures whose
// signatures lie within one window) and on the whole corpus: decodes per
// picture, wall time, and whether both give the same records. Then the
// memory of a run over files whose headers claim huge pictures, held within
// the picture memory limit in both modes, and a run over a million records
// of many copies of two pictures.
//
// With --stall, the stall case: the cached run over the sorted list at the
// default settings against a free work queue decoding the same pictures once
// each, its CPU time spread over the cores, the share of wall time with
// fewer than half the cores busy and its peak resident memory; with --cli,
// velmora-cli on the folder end to end, a new process with no cache, against
// djpeg -scale 1/8 of the same files run as many at a time as there are cores.
//
//   velmora-bench-compare --corpus DIR
//   velmora-bench-compare --stall DIR [--cli PATH] [--repeat N]
//   velmora-bench-compare --claims-only      the huge claims alone
//   velmora-bench-compare --copies-only      the many copies alone

#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include "BenchSupport.h"
#include "PhotoEncoder.h"
#include "compare/CachePlan.h"
#include "compare/ComparisonRun.h"
#include "filelist/ListEntry.h"
#include "signature/AttributeEngine.h"
#include "signature/JpegDecoder.h"
#include "util/Error.h"
#include "util/TextOrder.h"

extern char** environ;

using namespace velmora;
using namespace velmora::bench;

namespace {

// Decodes as the program does, counting the decodes of every file.
class CountingSource {
  public:
    PictureSource Source(std::uint64_t maxBitmapBytes = kDefaultMaxBitmapBytes) {
        return [this, maxBitmapBytes](const std::string& path, Bitmap& bitmap) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++decodes_[path];
            }
            LoadReducedPicture(path, bitmap, maxBitmapBytes);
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
              WindowClock* windowClock = nullptr,
              std::uint64_t maxBitmapBytes = kDefaultMaxBitmapBytes) {
    CountingSource counter;
    DecodeOptions options;
    options.mode = mode;
    options.pictureBytesLimit = maxBitmapBytes;
    options.maxBitmapBytes = maxBitmapBytes;
    ComparisonProgress progress;
    if (windowClock != nullptr) {
        progress.headSelected = [&](std::size_t head) {
            windowClock->HeadSelected(head, counter.Total());
        };
    }
    SortedStringList duplicates;
    Stopwatch watch;
    RunComparison(entries, ComparisonSettings{}, counter.Source(maxBitmapBytes), options, progress,
                  duplicates);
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

ComparisonWindow LargestWindow(const std::vector<std::string>& lines) {
    const std::vector<PictureEntry> entries = ReadPictureEntries(lines);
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
    for (const DecodeMode mode : {DecodeMode::kOncePerPair, DecodeMode::kCached}) {
        const char* name = mode == DecodeMode::kCached ? "cached" : "plain";
        std::cerr << "compare: huge claims, " << name << "\n";
        ResetPeakMemory();
        const std::uint64_t before = ResidentMemoryBytes();
        const RunResult run = Run(entries, mode, nullptr, kLimit);
        const std::uint64_t peak = PeakMemoryBytes() - before;
        const std::string what = std::string("6 claims of 32000 x 32000 under 256 MB: ") + name;
        PrintRow("compare", what + ", peak memory", Megabytes(peak), "<= 256 MB + 16",
                 Verdict(peak <= kLimit + (std::uint64_t{16} << 20)));
        PrintRow("compare", what + ", records and wall time",
                 std::to_string(run.records.size()) + ", " + Fixed(run.seconds, 2) + " s");
    }
    std::filesystem::remove_all(folder);
}

// Many byte copies of two pictures: 2,000 folders, each holding one of two
// small pictures in turn, so that every copy matches the 999 other copies of
// its picture: about a million records, each made and put in the list's
// order. The cached run on all cores, the attributes computed beforehand.
void MeasureManyCopies() {
    constexpr int kFolders = 2000;
    const std::string pictures[] = {EncodeJpeg(MakePhoto(64, 48, 1), 90, HeaderMarker::kJfif),
                                    EncodeJpeg(MakePhoto(64, 48, 2), 90, HeaderMarker::kJfif)};
    std::string folder =
        (std::filesystem::temp_directory_path() / "velmora-copies-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) throw Error("cannot make a temporary folder");
    std::vector<std::string> paths;
    for (int k = 0; k < kFolders; ++k) {
        const std::string sub = folder + "/f" + std::to_string(10000 + k);
        std::filesystem::create_directory(sub);
        paths.push_back(sub + "/p.jpg");
        std::ofstream(paths.back(), std::ios::binary) << pictures[k % 2];
    }
    const std::vector<std::string> sorted = SortedAttributedList(paths);
    std::cerr << "compare: many copies\n";
    DecodeOptions options;
    options.mode = DecodeMode::kCached;
    SortedStringList duplicates;
    Stopwatch watch;
    RunComparison(
        sorted, ComparisonSettings{},
        [](const std::string& path, Bitmap& bitmap) { LoadReducedPicture(path, bitmap); }, options,
        ComparisonProgress{}, duplicates);
    const double seconds = watch.Seconds();
    PrintRow("compare",
             "2000 folders of one of two pictures in turn: " + std::to_string(duplicates.Count()) +
                 " records, all cores, wall time",
             Fixed(seconds, 2) + " s", "<= 10 s", Verdict(seconds <= 10));
    std::filesystem::remove_all(folder);
}

std::string Percent(double share) {
    return Fixed(100 * share, 1) + " %";
}

// The pictures the run decodes, each once, by a free work queue on `threads`.
double FreeQueueSeconds(const std::vector<std::string>& paths, unsigned threads) {
    Stopwatch watch;
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            Bitmap bitmap;
            for (std::size_t i = next++; i < paths.size(); i = next++)
                LoadReducedPicture(paths[i], bitmap);
        });
    }
    for (std::thread& worker : workers) worker.join();
    return watch.Seconds();
}

struct CliRun {
    double seconds = 0;
    double cpuSeconds = 0;
    double lowShare = 0;
    std::uint64_t peakBytes = 0;
};

// velmora-cli on the folder, the delete list to /dev/null, in a process of its
// own; without the result store, whose later rounds would read nothing.
CliRun RunCli(const std::string& cli, const std::string& folder, unsigned cores) {
    // The spawned child starts in this process's memory, and the kernel counts
    // this process's peak so far in the child's: bring it down to the present.
    ResetPeakMemory();
    const char* args[] = {cli.c_str(), "--no-cache", "-o", "/dev/null", folder.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    Stopwatch watch;
    pid_t child = 0;
    const int started =
        posix_spawn(&child, cli.c_str(), &actions, nullptr, const_cast<char**>(args), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) throw Error("cannot start " + cli);
    CoreUse use([child] { return ProcessCpuSeconds(child); }, cores, std::chrono::milliseconds(20));
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    CliRun run;
    run.seconds = watch.Seconds();
    use.Stop();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw Error(cli + " failed");
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    run.lowShare = use.LowShare();
    run.peakBytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
    return run;
}

void MeasureStall(const std::string& folder, const std::string& cli, int rounds) {
    const std::vector<std::string> files = JpegFilesIn(folder);
    const std::vector<std::string> sorted = SortedAttributedList(files);
    const unsigned cores = CoreCount();
    const std::string all = std::to_string(cores) + " threads";
    std::vector<std::string> needed;
    const CachePlan plan(ReadPictureEntries(sorted), ComparisonSettings{});
    for (std::size_t p = 0; p < plan.Size(); ++p)
        needed.emplace_back(EntryPath(sorted[plan.EntryAt(p)]));

    double best = 1e300, queue = 1e300, cpuOfBest = 0, lowOfBest = 0;
    std::uint64_t peak = 0;
    std::size_t records = 0;
    for (int round = 0; round < rounds; ++round) {
        std::cerr << "compare: stall case, round " << round + 1 << " of " << rounds << '\n';
        ResetPeakMemory();
        CoreUse use([] { return ProcessCpuSeconds(); }, cores);
        DecodeOptions options;
        SortedStringList duplicates;
        Stopwatch watch;
        RunComparison(
            sorted, ComparisonSettings{},
            [](const std::string& path, Bitmap& bitmap) { LoadReducedPicture(path, bitmap); },
            options, ComparisonProgress{}, duplicates);
        const double seconds = watch.Seconds();
        use.Stop();
        peak = std::max(peak, PeakMemoryBytes());
        records = duplicates.Lines().size();
        if (seconds < best) {
            best = seconds;
            cpuOfBest = use.CpuSeconds();
            lowOfBest = use.LowShare();
        }
    }
    // The free queue afterwards, so that the memory it leaves behind is not
    // counted in the run's peak.
    for (int round = 0; round < rounds; ++round) {
        queue = std::min(queue, FreeQueueSeconds(needed, cores));
    }
    const std::string stage = "comparison run, " + std::to_string(needed.size()) + " pictures";
    PrintRow("stall", stage + ", " + all + ", wall time",
             Fixed(best, 3) + " s, " + std::to_string(records) + " records");
    PrintRow("stall", "free queue of the same 1/8 decodes, " + all + ", wall time",
             Fixed(queue, 3) + " s");
    PrintRow("stall", stage + " / free queue", Fixed(best / queue, 2));
    PrintRow(
        "stall",
        stage + " / (CPU time " + Fixed(cpuOfBest, 2) + " s / " + std::to_string(cores) + " cores)",
        Fixed(best / (cpuOfBest / cores), 2));
    PrintRow(
        "stall",
        stage + ", share of wall time with fewer than " + Fixed(cores / 2.0, 1) + " cores busy",
        Percent(lowOfBest));
    PrintRow("stall", stage + ", peak resident memory", Megabytes(peak));
    if (cli.empty()) return;

    CliRun cliBest;
    cliBest.seconds = 1e300;
    double djpeg = 1e300;
    for (int round = 0; round < rounds; ++round) {
        std::cerr << "compare: velmora-cli, round " << round + 1 << " of " << rounds << '\n';
        const CliRun run = RunCli(cli, folder, cores);
        if (run.seconds < cliBest.seconds) cliBest = run;
        djpeg = std::min(djpeg, DjpegSeconds(files, cores));
    }
    const std::string e2e = "velmora-cli end to end, " + std::to_string(files.size()) + " files";
    PrintRow("stall", e2e + ", wall time", Fixed(cliBest.seconds, 3) + " s");
    PrintRow("stall", "djpeg -scale 1/8, " + std::to_string(cores) + " at a time, wall time",
             Fixed(djpeg, 3) + " s");
    const double overFloor = cliBest.seconds / djpeg;
    PrintRow("stall", e2e + " / parallel djpeg floor", Fixed(overFloor, 2), "<= 1.50",
             Verdict(overFloor <= 1.5));
    PrintRow("stall",
             e2e + " / (CPU time " + Fixed(cliBest.cpuSeconds, 2) + " s / " +
                 std::to_string(cores) + " cores)",
             Fixed(cliBest.seconds / (cliBest.cpuSeconds / cores), 2));
    PrintRow("stall",
             e2e + ", share of wall time with fewer than " + Fixed(cores / 2.0, 1) + " cores busy",
             Percent(cliBest.lowShare));
    PrintRow("stall", e2e + ", peak resident memory", Megabytes(cliBest.peakBytes), "<= 300 MB",
             Verdict(cliBest.peakBytes <= (std::uint64_t{300} << 20)));
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options(argc, argv);
        if (options.Has("stall")) {
            MeasureStall(options.Text("stall") + "/photos", options.Text("cli"),
                         static_cast<int>(std::max(1L, options.Number("repeat", 3))));
            return 0;
        }
        if (options.Has("claims-only")) {
            MeasureHugeClaims();
            return 0;
        }
        if (options.Has("copies-only")) {
            MeasureManyCopies();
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
        MeasureManyCopies();
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "velmora-bench-compare: " << error.what() << '\n';
        return 1;
    }
}
