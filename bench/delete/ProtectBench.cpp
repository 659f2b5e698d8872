// The protected-folder check over a large run: 100,000 file paths in 1,000
// folders three levels deep, a quarter of them under one of two protected
// folders (one named through a link). Prints the time of the first pass,
// which resolves each folder once, and of a second pass, served from the
// per-folder answers.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "util/ProtectedFolders.h"

int main() {
    char pattern[] = "/tmp/velmora-protect-bench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) return 1;
    const std::string root = made;
    std::vector<std::string> paths;
    for (int a = 0; a < 4; ++a) {
        for (int b = 0; b < 10; ++b) {
            for (int c = 0; c < 25; ++c) {
                const std::string folder = root + "/t" + std::to_string(a) + "/y" +
                                           std::to_string(b) + "/e" + std::to_string(c);
                std::filesystem::create_directories(folder);
                for (int f = 0; f < 100; ++f) {
                    paths.push_back(folder + "/IMG_" + std::to_string(f) + ".jpg");
                }
            }
        }
    }
    std::filesystem::create_directory_symlink(root + "/t1/y3", root + "/link");
    const velmora::ProtectedFolders folders({root + "/t0", root + "/link"});
    std::size_t protectedCount = 0;
    for (int pass = 1; pass <= 2; ++pass) {
        const auto start = std::chrono::steady_clock::now();
        protectedCount = 0;
        for (const std::string& path : paths) protectedCount += folders.Protects(path);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        std::printf("pass %d: %zu paths, %zu protected, %.1f ms (%.2f us per path)\n", pass,
                    paths.size(), protectedCount, ms, ms * 1000.0 / double(paths.size()));
    }
    std::filesystem::remove_all(root);
    return protectedCount == 27'500 ? 0 : 1;
}
