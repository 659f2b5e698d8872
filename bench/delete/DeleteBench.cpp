// Figures for the delete run: records per second into a delete folder and
// into the trash, and the copy rate of a move across file systems.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "delete/DeleteRun.h"
#include "delete/FileMove.h"
#include "delete/FileOperation.h"
#include "util/CommaText.h"

namespace {

using Clock = std::chrono::steady_clock;

// The X's at the end of the pattern are replaced in place by mkdtemp, so the string that comes
// back is the name of the folder just created. A failure ends the program, since every later step
// writes below this folder.
std::string MakeFolder(const std::string& base) {
    std::string pattern = base + "/velmora-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return pattern;
}

// One 1 MiB buffer is reused for every write, and the last write is cut to what is left: 20000
// bytes take a single short write, 256 MiB takes 256 full ones. The folder must exist already,
// because ofstream does not create it.
void WriteFile(const std::string& path, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    const std::string chunk(1 << 20, 'j');
    for (std::size_t done = 0; done < size; done += chunk.size()) {
        out.write(chunk.data(), static_cast<std::streamsize>(std::min(chunk.size(), size - done)));
    }
}

// Writes two files of 20000 bytes per pair and returns one record naming both, so 2000 pairs put
// 4000 files on disk.
std::vector<std::string> MakePairs(const std::string& folder, int pairs) {
    std::vector<std::string> records;
    for (int i = 0; i < pairs; ++i) {
        const std::string keep = folder + "/keep" + std::to_string(i) + ".jpg";
        const std::string remove = folder + "/dup" + std::to_string(i) + ".jpg";
        WriteFile(keep, 20000);
        WriteFile(remove, 20000);
        records.push_back(velmora::MakeCommaRecord(keep, remove));
    }
    return records;
}

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
    constexpr int kPairs = 2000;
    // Everything but the cross-device target lives below this folder. XDG_DATA_HOME is pointed
    // into it before any run, so a trash that follows that variable stays out of the user's own.
    const std::string base = MakeFolder(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    ::setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);

    {
        const std::string pics = base + "/pics";
        std::filesystem::create_directories(pics);
        std::filesystem::create_directories(base + "/deleted");
        // The files are written before the clock starts, so the rate covers the delete run alone.
        const auto records = MakePairs(pics, kPairs);
        velmora::TFileOperation operation;
        const auto start = Clock::now();
        const auto result = velmora::DeleteDuplicates(records, base + "/deleted/", operation);
        const double s = Seconds(start);
        std::printf("delete folder: %d records in %.3f s (%.0f records/s), %zu failures\n", kPairs,
                    s, kPairs / s, result.failures.size());
    }
    {
        // A folder of its own keeps this run apart from what the first one left in pics.
        const std::string pics = base + "/pics2";
        std::filesystem::create_directories(pics);
        const auto records = MakePairs(pics, kPairs);
        velmora::TFileOperation operation;
        operation.Options.Include(velmora::fofNoConfirmation);
        const auto start = Clock::now();
        const auto result = velmora::DeleteDuplicates(records, "", operation);
        const double s = Seconds(start);
        std::printf("trash:         %d records in %.3f s (%.0f records/s), %zu failures\n", kPairs,
                    s, kPairs / s, result.failures.size());
    }
    {
        struct stat here {};
        struct stat shm {};
        // A rename cannot cross file systems, so only differing device numbers force the copy that
        // is to be timed. The numbers are compared only after both stat calls have filled their
        // structures.
        if (::stat(base.c_str(), &here) == 0 && ::stat("/dev/shm", &shm) == 0 &&
            here.st_dev != shm.st_dev) {
            // 256u << 20 is 268435456 bytes, or 256 MiB. The printed text and the 256 / s rate
            // repeat that figure, so all three must change together.
            constexpr std::size_t kSize = 256u << 20;
            const std::string other = MakeFolder("/dev/shm");
            WriteFile(base + "/big.jpg", kSize);
            const auto start = Clock::now();
            const int error = velmora::MoveFileNoReplace(base + "/big.jpg", other + "/big.jpg");
            const double s = Seconds(start);
            std::printf("cross-device:  256 MiB moved in %.3f s (%.0f MiB/s), error %d\n", s,
                        256 / s, error);
            // This folder lies outside base, so the final cleanup would not reach it.
            std::filesystem::remove_all(other);
        } else {
            std::printf("cross-device:  /dev/shm is not another file system here; not measured\n");
        }
    }
    std::filesystem::remove_all(base);
    return 0;
}
