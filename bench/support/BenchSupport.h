#pragma once

#include <chrono>
#include <cstdint>
#include <string>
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
// Lowers the recorded peak to the memory resident now, so that the next
// PeakMemoryBytes covers only what follows; false when the kernel refuses.
bool ResetPeakMemory();

// The processors this process may run on.
unsigned CoreCount();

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

}  // namespace velmora::bench
