/*
 * Measures time, CPU use and memory for benchmarks on Linux, and supplies the file lists, option
 * parsing and row printing around them. Process figures come from /proc and system clocks.
 * Decoding is timed in two ways: DecodeSeconds runs threads inside this process, while
 * DjpegSeconds starts one external djpeg process per file. CoreUse samples a CPU-time callback on
 * its own thread, and its totals are settled once Stop has joined that thread. Unreadable input
 * files and failed decodes surface as Error exceptions.
 */
#include "BenchSupport.h"

#include <malloc.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "signature/JpegDecoder.h"
#include "util/AtomicFile.h"
#include "util/Error.h"

extern char** environ;

namespace velmora::bench {
namespace {

// A "Vm...:  1234 kB" line of /proc/self/status, in bytes.
std::uint64_t StatusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon check stops a field from matching a longer name that merely begins with it.
        if (line.compare(0, field.size(), field) == 0 && line.size() > field.size() &&
            line[field.size()] == ':') {
            // stoull skips the padding and stops before "kB", so "1234 kB" gives 1234 * 1024 =
            // 1263616.
            return std::stoull(line.substr(field.size() + 1)) * 1024;
        }
    }
    return 0;
}

bool HasJpegExtension(const std::string& name) {
    std::string lower = name;
    // The lambda takes unsigned char because tolower is undefined for negative char values, which
    // bytes of a non-ASCII name can be.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto endsWith = [&](const std::string& ext) {
        // Strictly longer, so a file named just ".jpg" does not count.
        return lower.size() > ext.size() &&
               lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0;
    };
    return endsWith(".jpg") || endsWith(".jpeg");
}

}  // namespace

std::uint64_t PeakMemoryBytes() {
    return StatusKilobytes("VmHWM");
}

std::uint64_t ResidentMemoryBytes() {
    return StatusKilobytes("VmRSS");
}

bool ResetPeakMemory() {
    // Freed memory that the allocator keeps in its arenas stays resident and
    // would count towards the next peak: hand it back first.
    malloc_trim(0);
    // Writing "5" to clear_refs makes the kernel set the peak (VmHWM) back to the current resident
    // size.
    std::FILE* file = std::fopen("/proc/self/clear_refs", "w");
    if (file == nullptr) return false;
    const bool written = std::fputs("5", file) >= 0;
    // The text is buffered, so a refused write may only show when fclose flushes it. Calling
    // fclose first also closes the file when fputs failed.
    return std::fclose(file) == 0 && written;
}

unsigned CoreCount() {
    cpu_set_t set;
    // The affinity mask counts only the cores this process may run on, which under taskset can be
    // fewer than the machine has.
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
    // hardware_concurrency may return 0 when the count is unknown, hence the minimum of 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Returns -1 when the process has no readable stat entry; the CoreUse sampler takes a negative
// value as its signal to end.
double ProcessCpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return -1;
    // The fields after the command name, which ends at the last ")": state is
    // field 3, utime 14 and stime 15.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    // Skips the ")" and the space after it, so the first field read is number 3. Splitting from
    // the start of the line would miscount when the command name contains spaces.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number >= 14) ticks += std::stod(field);
    }
    // The kernel reports clock ticks: at 100 ticks per second, 250 ticks are 2.5 seconds.
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The thread starts in the constructor body, after all members are initialised, because it uses
// them through this.
CoreUse::CoreUse(std::function<double()> cpuSeconds, unsigned cores,
                 std::chrono::milliseconds interval)
    : cpuSeconds_(std::move(cpuSeconds)), cores_(cores), interval_(interval) {
    sampler_ = std::thread([this] {
        Stopwatch watch;
        const double cpuStart = cpuSeconds_();
        double lastWall = 0;
        double lastCpu = cpuStart;
        while (!stop_.load()) {
            std::this_thread::sleep_for(interval_);
            const double wall = watch.Seconds();
            const double cpu = cpuSeconds_();
            if (cpu < 0) break;  // the process has gone
            // Busy cores over the interval: CPU time per wall time.
            if ((cpu - lastCpu) * 2 < (wall - lastWall) * cores_) low_ += wall - lastWall;
            wall_ = wall;
            cpu_ = cpu - cpuStart;
            lastWall = wall;
            lastCpu = cpu;
        }
    });
}

CoreUse::~CoreUse() {
    Stop();
}

// May block for about one interval, since the sampler checks the flag only between sleeps. A
// second call is harmless: the thread is then no longer joinable, so the destructor can follow an
// explicit Stop.
void CoreUse::Stop() {
    stop_.store(true);
    if (sampler_.joinable()) sampler_.join();
}

namespace {

pid_t StartDjpeg(const std::string& path) {
    const char* args[] = {"djpeg", "-scale", "1/8", "-outfile", "/dev/null", path.c_str(), nullptr};
    pid_t child = 0;
    // posix_spawnp searches PATH and returns an error number instead of setting errno. The
    // argument list must end in nullptr.
    if (posix_spawnp(&child, "djpeg", nullptr, nullptr, const_cast<char**>(args), environ) != 0)
        throw Error("cannot start djpeg (package libjpeg-turbo-progs)");
    return child;
}

void AwaitDjpeg() {
    int status = 0;
    // Takes whichever child ends first, so the process must have no other children while djpeg
    // runs.
    waitpid(-1, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw Error("djpeg failed on a corpus file");
}

}  // namespace

// Keeps at most parallel processes running, and parallel must be at least 1. With 3 files and
// parallel 2, the third starts only after one of the first two ends. The time includes process
// start-up.
double DjpegSeconds(const std::vector<std::string>& files, unsigned parallel) {
    Stopwatch watch;
    unsigned running = 0;
    for (const std::string& file : files) {
        if (running == parallel) {
            AwaitDjpeg();
            --running;
        }
        StartDjpeg(file);
        ++running;
    }
    for (; running > 0; --running) AwaitDjpeg();
    return watch.Seconds();
}

std::vector<std::string> JpegFilesIn(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        if (item.is_regular_file() && HasJpegExtension(item.path().filename().string()))
            files.push_back(item.path().string());
    }
    // Directory order is unspecified; sorting gives repeated runs the same sequence.
    std::sort(files.begin(), files.end());
    return files;
}

// Splits on newlines, accepts CRLF endings and drops empty lines: "a\r\n\nb" yields "a" and "b".
std::vector<std::string> ReadLines(const std::string& path) {
    std::string content;
    if (!ReadWholeFile(path, &content)) throw Error("cannot read " + path);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        // A last line without a newline runs to the end of the content; start then passes the size
        // and the loop ends.
        if (end == std::string::npos) end = content.size();
        std::string line = content.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

void PrintRow(const std::string& area, const std::string& what, const std::string& figure,
              const std::string& target, const std::string& verdict) {
    // endl flushes each row, so finished results are visible while later measurements still run.
    std::cout << area << '\t' << what << '\t' << figure << '\t' << target << '\t' << verdict
              << std::endl;
}

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Megabytes(std::uint64_t bytes) {
    return Fixed(static_cast<double>(bytes) / (1024.0 * 1024.0), 0) + " MB";
}

Options::Options(int argc, char** argv) : args_(argv + 1, argv + argc) {}

bool Options::Has(const std::string& name) const {
    return std::find(args_.begin(), args_.end(), "--" + name) != args_.end();
}

std::string Options::Text(const std::string& name, const std::string& fallback) const {
    auto found = std::find(args_.begin(), args_.end(), "--" + name);
    // An option given as the last argument has no value and yields the fallback. Otherwise the
    // next argument is returned as it is, even if it starts with "--".
    if (found == args_.end() || found + 1 == args_.end()) return fallback;
    return *(found + 1);
}

long Options::Number(const std::string& name, long fallback) const {
    const std::string text = Text(name);
    // stol throws when the text does not begin with a number or is out of range for long.
    return text.empty() ? fallback : std::stol(text);
}

double DecodeSeconds(const std::vector<std::string>& files, unsigned threads) {
    Stopwatch watch;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            // One bitmap per worker, passed again for each file, so threads share no picture.
            Bitmap bitmap;
            // The atomic increment hands each index to exactly one worker, so a thread that gets
            // quick files simply takes more of them.
            for (std::size_t i = next++; i < files.size(); i = next++) {
                try {
                    LoadReducedPicture(files[i], bitmap);
                } catch (const std::exception&) {
                    // An exception leaving a thread function would terminate the program, so it is
                    // only noted here and reported after the join; the remaining files are still
                    // tried.
                    failed = true;
                }
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    if (failed) throw Error("a file did not decode");
    return watch.Seconds();
}

}  // namespace velmora::bench
