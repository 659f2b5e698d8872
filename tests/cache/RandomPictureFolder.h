#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/TestJpeg.h"

// A folder of small pictures drawn at random: scenes at two sizes, byte
// copies and re-encodes of some (so that there are duplicates and near
// misses), files named .jpg that no decoder takes; and the changes a user
// makes between two runs over it.
namespace velmora::test {

inline void WriteScene(const std::string& path, int width, std::uint32_t scene, int quality) {
    JpegOptions options;
    options.width = width;
    options.height = width * 3 / 4;
    options.quality = quality;
    options.pixel = PhotoPattern(scene);
    WriteJpeg(path, options);
}

inline void MakeRandomPictureFolder(const std::string& folder, std::uint32_t seed) {
    std::mt19937 random(seed);
    const int widths[] = {64, 96};
    std::vector<std::string> pictures;
    for (int i = 0; i < 14; ++i) {
        const std::string path = folder + "/p" + std::to_string(i) + ".jpg";
        const std::uint32_t scene = random() % 9;
        WriteScene(path, widths[scene % 2], scene, 80 + static_cast<int>(random() % 16));
        pictures.push_back(path);
    }
    for (int i = 0; i < 6; ++i) {
        const std::string& from = pictures[random() % pictures.size()];
        WriteFile(folder + "/copy " + std::to_string(i) + ".jpg", ReadFileBytes(from));
    }
    WriteFile(folder + "/notes.jpg", std::string("not a picture"));
    WriteFile(folder + "/broken.jpg", std::string("\xFF\xD8\xFF\xE0 broken", 11));
}

// Near copies of a few scenes: each the scene with one corner brightened by a
// step, so that a series of them passes the allowance somewhere between
// matching and not, for tolerances from small to large.
inline void AddNearCopies(const std::string& folder, std::uint32_t seed) {
    for (std::uint32_t scene = seed % 9; scene < 9; scene += 4) {
        const int width = scene % 2 == 0 ? 64 : 96;
        for (const int step : {0, 3, 6, 9, 12, 16, 24, 40}) {
            JpegOptions options;
            options.width = width;
            options.height = width * 3 / 4;
            options.quality = 90;
            const auto pattern = PhotoPattern(scene);
            options.pixel = [pattern, step](int x, int y) {
                Rgb color = pattern(x, y);
                if (x < 16 && y < 16) {
                    for (std::uint8_t* channel : {&color.r, &color.g, &color.b}) {
                        *channel = static_cast<std::uint8_t>(std::min(255, *channel + step));
                    }
                }
                return color;
            };
            WriteJpeg(
                folder + "/near " + std::to_string(scene) + "-" + std::to_string(step) + ".jpg",
                options);
        }
    }
}

// The folder's pictures, in name order.
inline std::vector<std::string> FolderPictures(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".jpg") files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A change between runs, applied to a few files chosen by `seed`.
using FolderChange = std::function<void(const std::string& folder, std::uint32_t seed)>;

inline void ForSomeFiles(const std::string& folder, std::uint32_t seed, int count,
                         const std::function<void(const std::string& file, int n)>& change) {
    std::vector<std::string> files = FolderPictures(folder);
    std::mt19937 random(seed);
    std::shuffle(files.begin(), files.end(), random);
    for (int n = 0; n < count && n < static_cast<int>(files.size()); ++n) change(files[n], n);
}

// Same bytes, another modification time.
inline void TouchSome(const std::string& folder, std::uint32_t seed) {
    ForSomeFiles(folder, seed, 4, [](const std::string& file, int n) {
        const timespec times[2] = {{1'600'000'000 + n, 0}, {1'600'000'000 + n, 0}};
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    });
}

// Other pictures under the same names: written in place, or renamed over.
inline void ReplaceSome(const std::string& folder, std::uint32_t seed) {
    ForSomeFiles(folder, seed, 4, [&](const std::string& file, int n) {
        const std::string target = n % 2 == 0 ? file : folder + "/replacement.tmp";
        WriteScene(target, n < 2 ? 64 : 96, 20 + seed % 7 + static_cast<std::uint32_t>(n), 85);
        if (target != file) std::rename(target.c_str(), file.c_str());
    });
}

inline void RenameSome(const std::string& folder, std::uint32_t seed) {
    ForSomeFiles(folder, seed, 4, [&](const std::string& file, int n) {
        std::rename(file.c_str(), (folder + "/renamed " + std::to_string(n) + ".jpg").c_str());
    });
}

inline void RemoveSome(const std::string& folder, std::uint32_t seed) {
    ForSomeFiles(folder, seed, 4, [](const std::string& file, int) { std::remove(file.c_str()); });
}

// Copies of some files, and a new picture.
inline void AddSome(const std::string& folder, std::uint32_t seed) {
    ForSomeFiles(folder, seed, 3, [&](const std::string& file, int n) {
        WriteFile(folder + "/added " + std::to_string(n) + ".jpg", ReadFileBytes(file));
    });
    WriteScene(folder + "/added new.jpg", 64, seed % 9, 90);
}

inline void ChangeEverything(const std::string& folder, std::uint32_t seed) {
    TouchSome(folder, seed);
    ReplaceSome(folder, seed + 1);
    RenameSome(folder, seed + 2);
    RemoveSome(folder, seed + 3);
    AddSome(folder, seed + 4);
}

}  // namespace velmora::test
