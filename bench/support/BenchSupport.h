#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Helpers of the benchmark programs. Each program prints its figures as rows
// of tab-separated fields on standard output (bench/run.sh gathers them into
// one table) and its progress on standard error.
namespace velmora::bench {

class Stopwatch {
  public:
    Stopwatch() : start_(std::chrono::steady_clock::now()) {}
    void Restart() { start_ = std::chrono::steady_clock::now(); }
    double Seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

  private:
    std::chrono::steady_clock::time_point start_;
};

// The process's peak resident memory (VmHWM) in bytes.
std::uint64_t PeakMemoryBytes();
// The process's resident memory now (VmRSS) in bytes.
std::uint64_t ResidentMemoryBytes();
// Lowers the recorded peak to the memory resident now (after handing the
// allocator's free memory back to the system), so that the next
// PeakMemoryBytes covers only what follows; false when the kernel refuses.
bool ResetPeakMemory();

// The processors this process may run on.
unsigned CoreCount();

// The CPU time of this process so far, all threads, in seconds.
double ProcessCpuSeconds();
// The CPU time of process `pid` so far (user and system, all threads, in
// clock ticks of /proc/PID/stat), in seconds; -1 once it cannot be read.
double ProcessCpuSeconds(pid_t pid);

// Samples a CPU-time clock every `interval` on a thread of its own while it
// lives, so that the share of wall time during which the process kept fewer
// than half its cores busy shows: the stall of a pipeline whose workers sleep.
class CoreUse {
  public:
    CoreUse(std::function<double()> cpuSeconds, unsigned cores,
            std::chrono::milliseconds interval = std::chrono::milliseconds(10));
    ~CoreUse();
    CoreUse(const CoreUse&) = delete;
    CoreUse& operator=(const CoreUse&) = delete;

    // Stops sampling; the figures below cover the time until then.
    void Stop();
    double WallSeconds() const { return wall_; }
    double CpuSeconds() const { return cpu_; }
    // The share (0 to 1) of wall time with fewer than cores / 2 busy.
    double LowShare() const { return wall_ > 0 ? low_ / wall_ : 0; }

  private:
    std::function<double()> cpuSeconds_;
    unsigned cores_;
    std::chrono::milliseconds interval_;
    std::atomic<bool> stop_{false};
    double wall_ = 0;
    double cpu_ = 0;
    double low_ = 0;
    std::thread sampler_;  // last: started once everything above exists
};

// djpeg -scale 1/8 over the files, one process per file, at most `parallel`
// at a time: the decode floor of a stage that decodes each file once.
double DjpegSeconds(const std::vector<std::string>& files, unsigned parallel);

// The *.jpg and *.jpeg files directly in `folder`, as full paths in byte order.
std::vector<std::string> JpegFilesIn(const std::string& folder);

// The non-empty lines of a text file; raises velmora::Error when it cannot be read.
std::vector<std::string> ReadLines(const std::string& path);

// One figure row: area, what was measured, the figure, and the target with
// its verdict ("ok", "MISSED" or "" when the row has no target).
void PrintRow(const std::string& area, const std::string& what, const std::string& figure,
              const std::string& target = "", const std::string& verdict = "");

std::string Fixed(double value, int decimals);
std::string Megabytes(std::uint64_t bytes);
inline const char* Verdict(bool met) {
    return met ? "ok" : "MISSED";
}

// Command-line options of the form --name value and --flag.
class Options {
  public:
    Options(int argc, char** argv);
    bool Has(const std::string& name) const;
    std::string Text(const std::string& name, const std::string& fallback = "") const;
    long Number(const std::string& name, long fallback) const;

  private:
    std::vector<std::string> args_;
};

// Seconds that libjpeg's 1/8 decode of `files` through the program's decoder
// takes on `threads` threads, each taking the next file; raises Error when a
// file does not decode.
double DecodeSeconds(const std::vector<std::string>& files, unsigned threads);

}  // namespace velmora::bench
