// Attribute computation over the corpus, files per second: the engine with
// one thread and with all cores, against the decode floor on the same files,
// libjpeg's 1/8 scaled decode alone (djpeg -scale 1/8, one process per file,
// serially and as many at a time as there are cores; and the same decode in
// this process). Every figure is the best of --repeat rounds, taken in
// turns, so that drift of a shared machine hits all of them alike.
//
//   velmora-bench-attributes --corpus DIR [--repeat N]

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "signature/AttributeEngine.h"
#include "signature/JpegDecoder.h"
#include "util/Error.h"

extern char** environ;

using namespace velmora;
using namespace velmora::bench;

namespace {

pid_t StartDjpeg(const std::string& path) {
    const char* args[] = {"djpeg", "-scale", "1/8", "-outfile", "/dev/null", path.c_str(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, "djpeg", nullptr, nullptr, const_cast<char**>(args), environ) != 0)
        throw Error("cannot start djpeg (package libjpeg-turbo-progs)");
    return child;
}

void ExpectSuccess(int status) {
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw Error("djpeg failed on a corpus file");
}

// djpeg over the files, at most `parallel` processes at a time.
double DjpegSeconds(const std::vector<std::string>& files, unsigned parallel) {
    Stopwatch watch;
    unsigned running = 0;
    for (const std::string& file : files) {
        if (running == parallel) {
            int status = 0;
            waitpid(-1, &status, 0);
            ExpectSuccess(status);
            --running;
        }
        StartDjpeg(file);
        ++running;
    }
    for (; running > 0; --running) {
        int status = 0;
        waitpid(-1, &status, 0);
        ExpectSuccess(status);
    }
    return watch.Seconds();
}

// libjpeg's 1/8 decode through the program's decoder, on `threads` threads.
double DecodeSeconds(const std::vector<std::string>& files, unsigned threads) {
    Stopwatch watch;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            Bitmap bitmap;
            for (std::size_t i = next++; i < files.size(); i = next++) {
                try {
                    LoadReducedPicture(files[i], bitmap);
                } catch (const std::exception&) {
                    failed = true;
                }
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    if (failed) throw Error("a corpus file did not decode");
    return watch.Seconds();
}

struct Best {
    double seconds = 1e300;
    void Take(double s) { seconds = std::min(seconds, s); }
};

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options(argc, argv);
        const std::vector<std::string> files = JpegFilesIn(options.Text("corpus") + "/photos");
        if (files.empty()) throw Error("no corpus: --corpus DIR");
        const int rounds = static_cast<int>(std::max(1L, options.Number("repeat", 3)));
        const unsigned cores = AttributeThreadCount(0);
        const double count = static_cast<double>(files.size());

        const std::vector<std::string> reference =
            AttributedEntries(files, 0);  // warms the page cache
        Best engineOne, engineAll, djpegOne, djpegAll, decodeOne, decodeAll;
        for (int round = 0; round < rounds; ++round) {
            std::cerr << "attributes: round " << round + 1 << " of " << rounds << '\n';
            Stopwatch watch;
            const std::vector<std::string> single = AttributedEntries(files, 1);
            engineOne.Take(watch.Seconds());
            watch.Restart();
            const std::vector<std::string> parallel = AttributedEntries(files, 0);
            engineAll.Take(watch.Seconds());
            if (single != reference || parallel != reference)
                throw Error("the attributes differ between runs");
            djpegOne.Take(DjpegSeconds(files, 1));
            djpegAll.Take(DjpegSeconds(files, cores));
            decodeOne.Take(DecodeSeconds(files, 1));
            decodeAll.Take(DecodeSeconds(files, cores));
        }
        if (reference.size() != files.size()) throw Error("the engine dropped corpus files");

        auto rate = [&](const Best& best) { return Fixed(count / best.seconds, 1) + " files/s"; };
        const std::string all = std::to_string(cores) + " threads";
        PrintRow("attributes", "engine, 1 thread", rate(engineOne));
        PrintRow("attributes", "engine, " + all, rate(engineAll));
        PrintRow("attributes", "djpeg -scale 1/8, serial", rate(djpegOne));
        PrintRow("attributes", "djpeg -scale 1/8, " + std::to_string(cores) + " at a time",
                 rate(djpegAll));
        PrintRow("attributes", "1/8 decode in process, 1 thread", rate(decodeOne));
        PrintRow("attributes", "1/8 decode in process, " + all, rate(decodeAll));

        const double speedup = engineOne.seconds / engineAll.seconds;
        const double wanted = 0.75 * cores;
        PrintRow("attributes", "speed-up of " + all + " over 1", Fixed(speedup, 2) + " x",
                 ">= " + Fixed(wanted, 2) + " x", Verdict(speedup >= wanted));
        // What the machine itself allows: the same decode with no engine around it.
        const double floorSpeedup = decodeOne.seconds / decodeAll.seconds;
        PrintRow("attributes", "speed-up of the in-process decode alone",
                 Fixed(floorSpeedup, 2) + " x");
        const double overFloor = engineAll.seconds / djpegAll.seconds;
        PrintRow("attributes", "engine time / parallel djpeg floor", Fixed(overFloor, 2), "<= 1.30",
                 Verdict(overFloor <= 1.3));
        PrintRow("attributes", "engine time / parallel in-process decode",
                 Fixed(engineAll.seconds / decodeAll.seconds, 2));
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "velmora-bench-attributes: " << error.what() << '\n';
        return 1;
    }
}
