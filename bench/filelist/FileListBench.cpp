// Prints how long the folder scan's search and the list files take on large
// inputs: a folder of many files, and a list of a million entries.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "filelist/FolderScan.h"
#include "filelist/ListEntry.h"
#include "filelist/ListFile.h"

namespace {

// The steady clock is not moved by changes to the system time, and the double result keeps
// fractions of a millisecond.
double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace

int main(int argc, char* argv[]) {
    // Optional arguments set the number of files and then of list entries. Text that is not a
    // number becomes 0 through atoi, and the loops then do nothing.
    const int fileCount = argc > 1 ? std::atoi(argv[1]) : 50000;
    const int entryCount = argc > 2 ? std::atoi(argv[2]) : 1000000;
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR is treated like an unset one.
    std::string folder =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/velmora-bench-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) return 1;

    const char* extensions[] = {".jpg", ".JPG", ".jpeg", ".png", ".txt"};
    for (int i = 0; i < fileCount; ++i) {
        // Multiplying by 7919 scatters the creation order: with 50000 files, i = 1 gives 7919 and
        // i = 7 gives 5433. As 7919 is prime, each number occurs once unless fileCount is a
        // multiple of it.
        const std::string path =
            folder + "/IMG_" + std::to_string(i * 7919 % fileCount) + extensions[i % 5];
        ::close(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    }
    auto start = std::chrono::steady_clock::now();
    const velmora::FolderScanResult found = velmora::FindJpegFiles(folder + "/");
    std::printf("folder scan: %d files, %zu listed in %.1f ms\n", fileCount, found.entries.size(),
                MillisecondsSince(start));

    std::vector<std::string> entries;
    entries.reserve(static_cast<std::size_t>(entryCount));
    for (int i = 0; i < entryCount; ++i) {
        // The numbers cycle so that entries differ: the first runs from 640 to 646, the third from
        // 0 to 12240.
        entries.push_back(velmora::MakeAttributedEntry(
            640 + i % 7, 480, i % 12241,
            "/home/user/pictures/2024/IMG_" + std::to_string(i) + ".jpg"));
    }
    // Created only after the scan, so the list file is not among the files searched.
    const std::string listFile = folder + "/list.txt";
    start = std::chrono::steady_clock::now();
    velmora::WriteListFile(listFile, velmora::ListLayout::kSorted, entries);
    std::printf("save: %d entries, %.1f MB in %.1f ms\n", entryCount,
                static_cast<double>(std::filesystem::file_size(listFile)) / 1e6,
                MillisecondsSince(start));
    start = std::chrono::steady_clock::now();
    const velmora::ListFileContent content = velmora::ReadListFile(listFile);
    std::printf("open: %zu entries in %.1f ms\n", content.lines.size(), MillisecondsSince(start));

    std::filesystem::remove_all(folder);
    // The exit status is 0 only if the lines read back equal the entries written, in the same
    // order. Both are held in memory, so the folder can be gone by now.
    return content.lines == entries ? 0 : 1;
}
