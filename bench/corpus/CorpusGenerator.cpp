// Writes the benchmark corpus: photo-like JPEG files of several camera sizes
// with byte copies and re-encodes among them, and a burst of same-size
// pictures whose colour signatures lie so close that the comparison run
// takes them as one window. With --scale-lists it writes the two list files
// of a million entries instead; with --library a photo library in day
// folders (--change re-encodes a share of its files in place); with --stall
// the folder of the stall case: a
// camera folder of small and medium baseline photos with a few large
// progressive panoramas among them, in name order. The same options give the
// same bytes.
//
//   velmora-bench-corpus --out DIR [--quick] [--threads N]
//   velmora-bench-corpus --stall DIR [--quick] [--threads N]
//   velmora-bench-corpus --scale-lists DIR [--entries N]
//   velmora-bench-corpus --library DIR [--files N] [--threads N]
//   velmora-bench-corpus --change DIR [--permille N]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "PhotoEncoder.h"
#include "filelist/ListEntry.h"
#include "signature/JpegDecoder.h"
#include "signature/PictureAttributes.h"
#include "util/AtomicFile.h"
#include "util/Error.h"

using namespace velmora;
using namespace velmora::bench;

namespace {

// The burst's signatures lie in [kBurstSignature, kBurstSignature + 80]: the
// window width of the default settings (SameColor 20 × SameWindow 4).
constexpr int kBurstSignature = 6000;
constexpr int kBurstSpread = 80;
constexpr int kBurstWidth = 1920;
constexpr int kBurstHeight = 1080;

struct CameraSize {
    int width, height;
};
const CameraSize kCameraSizes[] = {
    {1920, 1080}, {2560, 1440}, {3264, 2448}, {4000, 3000}, {2448, 3264}};

struct CorpusPlan {
    int photosPerSize;
    int burstPictures;
    int copies;     // byte copies among the photos, and as many among the burst
    int reencodes;  // re-encodes likewise
};
const CorpusPlan kQuickPlan = {6, 30, 3, 3};
const CorpusPlan kFullPlan = {30, 276, 14, 14};

std::string Name(const char* pattern, int number) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, number);
    return text;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw Error("cannot create " + path);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written) throw Error("cannot write " + path);
}

int QualityFor(std::uint64_t seed) {
    return 85 + static_cast<int>((seed * 2654435761u >> 8) % 11);  // 85 to 95
}

HeaderMarker MarkerFor(std::uint64_t seed) {
    return (seed % 3) == 0 ? HeaderMarker::kJfif : HeaderMarker::kExif;
}

int SignatureOfFile(const std::string& path) {
    return std::stoi(ComputeColorSignature(path));
}

// A burst picture: a photo brightened until its signature lies in the burst's
// range, so that the burst shares one window though the pictures differ.
void WriteBurstPicture(const std::string& path, std::uint64_t seed) {
    const RgbPicture photo = MakePhoto(kBurstWidth, kBurstHeight, seed);
    const int target = kBurstSignature + kBurstSpread / 2;
    int offset = 0;
    for (int attempt = 0; attempt < 12; ++attempt) {
        WriteBytes(path, EncodeJpeg(Brightened(photo, offset), QualityFor(seed), MarkerFor(seed)));
        const int signature = SignatureOfFile(path);
        if (std::abs(signature - target) <= kBurstSpread / 2 - 8) return;
        // 16 points of 3 channels: one step of brightness moves the sum by about 48.
        const int step = (target - signature) / 48;
        offset += step != 0 ? step : (target > signature ? 1 : -1);
    }
}

// The picture decoded and compressed again at another quality: the same
// picture in other bytes, as an edited or re-saved copy.
void WriteReencode(const std::string& source, const std::string& path, std::uint64_t seed) {
    Bitmap bitmap;
    LoadFullPicture(source, bitmap);
    RgbPicture picture{bitmap.Width(), bitmap.Height(),
                       std::vector<std::uint8_t>(bitmap.ByteSize() / 4 * 3)};
    std::size_t at = 0;
    for (int y = 0; y < bitmap.Height(); ++y) {
        for (int x = 0; x < bitmap.Width(); ++x) {
            const std::uint32_t colour = bitmap.Pixel(x, y);
            picture.pixels[at++] = static_cast<std::uint8_t>(colour);
            picture.pixels[at++] = static_cast<std::uint8_t>(colour >> 8);
            picture.pixels[at++] = static_cast<std::uint8_t>(colour >> 16);
        }
    }
    const int quality = QualityFor(seed) >= 90 ? QualityFor(seed) - 5 : QualityFor(seed) + 5;
    WriteBytes(path, EncodeJpeg(picture, quality, MarkerFor(seed + 1)));
}

void CopyFile(const std::string& source, const std::string& path) {
    std::string bytes;
    if (!ReadWholeFile(source, &bytes)) throw Error("cannot read " + source);
    WriteBytes(path, bytes);
}

// Runs the jobs on `threads` threads; the first error is raised afterwards.
void RunJobs(const std::vector<std::function<void()>>& jobs, unsigned threads) {
    std::atomic<std::size_t> next{0};
    std::mutex errorLock;
    std::string firstError;
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (std::size_t i = next++; i < jobs.size(); i = next++) {
                try {
                    jobs[i]();
                } catch (const std::exception& error) {
                    std::lock_guard<std::mutex> lock(errorLock);
                    if (firstError.empty()) firstError = error.what();
                }
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    if (!firstError.empty()) throw Error(firstError);
}

// Names what the generator writes; a folder stamped with the same recipe is
// kept as it is. Change it whenever the output would change.
std::string Recipe(const std::string& what) {
    return "velmora bench corpus 1: " + what + "\n";
}

std::string PlanText(const CorpusPlan& plan) {
    return std::to_string(plan.photosPerSize) + " photos per size, burst of " +
           std::to_string(plan.burstPictures) + ", " + std::to_string(plan.copies) +
           " copies and " + std::to_string(plan.reencodes) + " re-encodes each";
}

// Whether `folder` holds a corpus made by `recipe`; says so when it does.
bool Stamped(const std::string& folder, const std::string& recipe) {
    std::string stamp;
    if (!ReadWholeFile(folder + "/recipe.txt", &stamp) || stamp != recipe) return false;
    std::cerr << "corpus: " << folder << " is up to date\n";
    return true;
}

// A fresh folder beside `out` to build the corpus in, renamed to `out` once
// it is complete; its photos/ folder made.
std::string StartBuilding(const std::string& out) {
    const std::string building = out + ".partial";
    std::filesystem::remove_all(building);
    std::filesystem::create_directories(building + "/photos");
    return building;
}

void WriteCorpus(const std::string& out, const CorpusPlan& plan, const std::string& recipe,
                 unsigned threads) {
    namespace fs = std::filesystem;
    if (Stamped(out, recipe)) return;
    const std::string building = StartBuilding(out);
    const std::string photos = building + "/photos/";

    // Originals: photos of every camera size in an interleaved order, so that
    // name order (the order of a folder scan) mixes the sizes.
    std::vector<std::string> originals;
    std::vector<std::function<void()>> jobs;
    const int sizes = static_cast<int>(std::size(kCameraSizes));
    for (int i = 0; i < plan.photosPerSize * sizes; ++i) {
        const CameraSize size = kCameraSizes[(i * 7) % sizes];
        const std::string path = photos + Name("IMG_%04d.jpg", 1000 + i);
        const std::uint64_t seed = 1000 + static_cast<std::uint64_t>(i);
        originals.push_back(path);
        jobs.push_back([=] {
            WriteBytes(path, EncodeJpeg(MakePhoto(size.width, size.height, seed), QualityFor(seed),
                                        MarkerFor(seed)));
        });
    }
    std::vector<std::string> burst;
    for (int i = 0; i < plan.burstPictures; ++i) {
        const std::string path = photos + Name("BURST_%04d.jpg", 1 + i);
        const std::uint64_t seed = 50000 + static_cast<std::uint64_t>(i);
        burst.push_back(path);
        jobs.push_back([=] { WriteBurstPicture(path, seed); });
    }
    std::cerr << "corpus: " << jobs.size() << " pictures on " << threads << " threads\n";
    RunJobs(jobs, threads);

    // Copies and re-encodes of evenly spread originals and burst pictures.
    jobs.clear();
    auto addDuplicates = [&](const std::vector<std::string>& from, std::uint64_t seedBase) {
        const std::size_t stride = std::max<std::size_t>(1, from.size() / (plan.copies + 1));
        for (int k = 0; k < plan.copies; ++k) {
            const std::string& source = from[(k + 1) * stride % from.size()];
            const std::string stem = source.substr(0, source.size() - 4);
            jobs.push_back([=] { CopyFile(source, stem + " copy.jpg"); });
        }
        for (int k = 0; k < plan.reencodes; ++k) {
            const std::string& source = from[((k + 1) * stride + stride / 2) % from.size()];
            const std::string stem = source.substr(0, source.size() - 4);
            const std::uint64_t seed = seedBase + static_cast<std::uint64_t>(k);
            jobs.push_back([=] { WriteReencode(source, stem + "_edit.jpg", seed); });
        }
    };
    addDuplicates(originals, 90000);
    addDuplicates(burst, 95000);
    RunJobs(jobs, threads);

    // The window list: the burst files (copies and re-encodes included) whose
    // key lies in the burst's range.
    std::string window;
    int inWindow = 0;
    for (const std::string& path : JpegFilesIn(building + "/photos")) {
        if (fs::path(path).filename().string().rfind("BURST_", 0) != 0) continue;
        const int signature = SignatureOfFile(path);
        if (signature < kBurstSignature || signature > kBurstSignature + kBurstSpread) continue;
        const std::string final = out + "/photos/" + fs::path(path).filename().string();
        window += final + "\n";
        ++inWindow;
    }
    WriteFileAtomically(building + "/window.txt", window);
    WriteFileAtomically(building + "/recipe.txt", recipe);
    const std::size_t total = JpegFilesIn(building + "/photos").size();
    std::cerr << "corpus: " << total << " files, " << inWindow << " in the burst window\n";

    fs::remove_all(out);
    fs::rename(building, out);
}

// The stall case: `photos` baseline files of the small and medium sizes in
// turn, and `panoramas` progressive panoramas (about 1 %) that take their
// names in a few sessions spread over the folder, every other name within a
// session, as a camera numbers panoramas among the shots around them. A few byte copies give the
// comparison run some duplicates.
struct StallPlan {
    int photos;
    int panoramas;
    int copies;
};
const StallPlan kQuickStall = {500, 5, 5};
const StallPlan kFullStall = {2000, 20, 20};
constexpr int kPanoramaGroup = 10;
const CameraSize kStallSizes[] = {{1024, 768},  {1600, 1200}, {1280, 960},
                                  {2048, 1536}, {1200, 1600}, {800, 600}};
constexpr CameraSize kPanoramaSize = {8000, 2000};

std::string StallPlanText(const StallPlan& plan) {
    return "stall: " + std::to_string(plan.photos) + " photos, " + std::to_string(plan.panoramas) +
           " progressive panoramas of " + std::to_string(kPanoramaSize.width) + "x" +
           std::to_string(kPanoramaSize.height) + " in groups of " +
           std::to_string(kPanoramaGroup) + ", " + std::to_string(plan.copies) + " copies";
}

void WriteStallCorpus(const std::string& out, const StallPlan& plan, unsigned threads) {
    namespace fs = std::filesystem;
    const std::string recipe = Recipe(StallPlanText(plan));
    if (Stamped(out, recipe)) return;
    const std::string building = StartBuilding(out);
    const std::string photos = building + "/photos/";

    const int total = plan.photos + plan.panoramas;
    const int groups = (plan.panoramas + kPanoramaGroup - 1) / kPanoramaGroup;
    std::vector<bool> panorama(static_cast<std::size_t>(total));
    for (int k = 0; k < plan.panoramas; ++k) {
        const int group = k / kPanoramaGroup;
        const int start = total * (2 * group + 1) / (2 * groups);
        panorama[static_cast<std::size_t>(std::min(total - 1, start + 2 * (k % kPanoramaGroup)))] =
            true;
    }
    std::vector<std::function<void()>> jobs;
    std::vector<std::string> small;
    int photo = 0;
    // The panoramas first: they take longest, so the run ends sooner.
    for (const bool wantPanoramas : {true, false}) {
        for (int i = 0; i < total; ++i) {
            if (panorama[static_cast<std::size_t>(i)] != wantPanoramas) continue;
            const std::string path = photos + Name("IMG_%04d.jpg", 1 + i);
            const std::uint64_t seed = 70000 + static_cast<std::uint64_t>(i);
            CameraSize size = kPanoramaSize;
            if (!wantPanoramas) {
                size = kStallSizes[photo++ % std::size(kStallSizes)];
                small.push_back(path);
            }
            jobs.push_back([=] {
                WriteBytes(path, EncodeJpeg(MakePhoto(size.width, size.height, seed),
                                            QualityFor(seed), MarkerFor(seed), wantPanoramas));
            });
        }
    }
    std::cerr << "corpus: " << jobs.size() << " stall pictures on " << threads << " threads\n";
    RunJobs(jobs, threads);
    jobs.clear();
    const std::size_t stride = small.size() / static_cast<std::size_t>(plan.copies + 1);
    for (int k = 0; k < plan.copies; ++k) {
        const std::string& source = small[static_cast<std::size_t>(k + 1) * stride];
        jobs.push_back(
            [=] { CopyFile(source, source.substr(0, source.size() - 4) + " copy.jpg"); });
    }
    RunJobs(jobs, threads);
    WriteFileAtomically(building + "/recipe.txt", recipe);
    fs::remove_all(out);
    fs::rename(building, out);
}

// The library case: a photo library of `files` pictures in YYYY/YYYY-MM-DD
// day folders of 100 pictures, a day every other day from 2010-01-01 on.
// Each day holds 94 originals, 3 byte copies of the previous day's originals
// under their own names (imported twice) and 3 re-encodes of its own
// ("_edit"): about 6 % duplicates. Each year has its own camera size, every
// fifth picture portrait, so that a library of many years spreads over many
// sizes as a real one does, and each original brightened or darkened as its
// scene was lit. Up to kLibraryPhotoFiles files the pictures are photo-sized
// (about 170 KB each, as a camera's), so that decoding weighs as it does in
// a real library; a larger library has small pictures, which keep its
// corpus within a few GB while its many files and pairs still weigh.
constexpr int kLibraryDay = 100;
constexpr int kLibraryCopies = 3;
constexpr int kLibraryReencodes = 3;
constexpr int kLibraryOriginals = kLibraryDay - kLibraryCopies - kLibraryReencodes;
constexpr std::size_t kLibraryPhotoFiles = 50000;

struct LibraryCamera {
    CameraSize first;   // of 2010
    CameraSize growth;  // a year
};
constexpr LibraryCamera kLibraryPhotoCamera = {{1024, 768}, {64, 48}};
constexpr LibraryCamera kLibrarySmallCamera = {{160, 120}, {8, 6}};

const LibraryCamera& LibraryCameraFor(std::size_t files) {
    return files <= kLibraryPhotoFiles ? kLibraryPhotoCamera : kLibrarySmallCamera;
}

CameraSize LibrarySize(const LibraryCamera& camera, int yearIndex, int number) {
    const CameraSize size{camera.first.width + camera.growth.width * yearIndex,
                          camera.first.height + camera.growth.height * yearIndex};
    return number % 5 == 4 ? CameraSize{size.height, size.width} : size;
}

// Scenes from dark to bright, as a library's photos are: brightness moved by
// -60 to +60, which spreads the colour signatures over about half their range.
int LibraryExposure(std::uint64_t seed) {
    return static_cast<int>((seed * 0x9E3779B97F4A7C15ull >> 40) % 121) - 60;
}

std::string LibraryPlanText(std::size_t files) {
    const LibraryCamera& camera = LibraryCameraFor(files);
    return "library: " + std::to_string(files) + " pictures, " + std::to_string(kLibraryDay) +
           " a day every other day from 2010-01-01, " + std::to_string(kLibraryCopies) +
           " copies and " + std::to_string(kLibraryReencodes) + " re-encodes a day, " +
           (&camera == &kLibraryPhotoCamera ? "photo-sized " : "small ") +
           std::to_string(camera.first.width) + "x" + std::to_string(camera.first.height) +
           " growing by " + std::to_string(camera.growth.width) + "x" +
           std::to_string(camera.growth.height) +
           " a year, every fifth portrait, brightness -60 to +60";
}

void WriteLibrary(const std::string& out, std::size_t files, unsigned threads) {
    namespace fs = std::filesystem;
    using namespace std::chrono;
    const std::string recipe = Recipe(LibraryPlanText(files));
    if (Stamped(out, recipe)) return;
    const std::string building = out + ".partial";
    fs::remove_all(building);

    const std::size_t dayCount = (files + kLibraryDay - 1) / kLibraryDay;
    const LibraryCamera& camera = LibraryCameraFor(files);
    std::vector<std::string> folders;
    std::vector<int> years;
    for (std::size_t day = 0; day < dayCount; ++day) {
        const year_month_day date{sys_days{year{2010} / January / 1} +
                                  days{2 * static_cast<long>(day)}};
        char text[64];
        std::snprintf(text, sizeof text, "%04d/%04d-%02u-%02u", static_cast<int>(date.year()),
                      static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                      static_cast<unsigned>(date.day()));
        folders.push_back(building + "/photos/" + text + "/");
        years.push_back(static_cast<int>(date.year()) - 2010);
        fs::create_directories(folders.back());
    }
    // Originals first, then their copies and re-encodes.
    std::vector<std::function<void()>> originals, duplicates;
    std::size_t written = 0;
    auto original = [&](std::size_t day, int k) {
        return folders[day] + Name("IMG_%06d.jpg", static_cast<int>(day) * kLibraryOriginals + k);
    };
    for (std::size_t day = 0; day < dayCount && written < files; ++day) {
        for (int k = 0; k < kLibraryOriginals && written < files; ++k, ++written) {
            const std::string path = original(day, k);
            const std::uint64_t seed = 200000 + day * kLibraryOriginals + static_cast<unsigned>(k);
            const CameraSize size = LibrarySize(camera, years[day], k);
            originals.push_back([=] {
                const RgbPicture photo =
                    Brightened(MakePhoto(size.width, size.height, seed), LibraryExposure(seed));
                WriteBytes(path, EncodeJpeg(photo, QualityFor(seed), MarkerFor(seed)));
            });
        }
        for (int k = 0; k < kLibraryCopies && written < files; ++k, ++written) {
            const std::size_t from = day == 0 ? 0 : day - 1;
            const std::string source = original(from, 11 + 31 * k);
            const std::string name = fs::path(source).filename().string();
            const std::string path = from == day ? source.substr(0, source.size() - 4) + " copy.jpg"
                                                 : folders[day] + name;
            duplicates.push_back([=] { CopyFile(source, path); });
        }
        for (int k = 0; k < kLibraryReencodes && written < files; ++k, ++written) {
            const std::string source = original(day, 5 + 29 * k);
            const std::uint64_t seed = 700000 + day * kLibraryReencodes + static_cast<unsigned>(k);
            duplicates.push_back([=] {
                WriteReencode(source, source.substr(0, source.size() - 4) + "_edit.jpg", seed);
            });
        }
    }
    std::cerr << "corpus: " << LibraryPlanText(files) << ", in " << dayCount << " day folders on "
              << threads << " threads\n";
    RunJobs(originals, threads);
    RunJobs(duplicates, threads);
    std::uintmax_t bytes = 0;
    for (const auto& item : fs::recursive_directory_iterator(building + "/photos")) {
        if (item.is_regular_file()) bytes += item.file_size();
    }
    std::cerr << "corpus: " << bytes / written / 1024 << " KB a picture, " << bytes / (1 << 20)
              << " MB in all\n";
    WriteFileAtomically(building + "/recipe.txt", recipe);
    fs::remove_all(out);
    fs::rename(building, out);
}

// Re-encodes `permille` of the JPEG files under `folder` in place (every
// 1000 / permille-th in path order), each written beside and renamed over
// the file, so that a hard link to the old file keeps the old bytes. Prints
// how many files changed.
void ChangeLibrary(const std::string& folder, long permille) {
    namespace fs = std::filesystem;
    std::vector<std::string> paths;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        if (item.is_regular_file() && item.path().extension() == ".jpg")
            paths.push_back(item.path().string());
    }
    std::sort(paths.begin(), paths.end());
    const std::size_t stride = static_cast<std::size_t>(1000 / std::max(1L, permille));
    std::vector<std::function<void()>> jobs;
    for (std::size_t i = stride / 2; i < paths.size(); i += stride) {
        const std::string path = paths[i];
        jobs.push_back([=] {
            const std::string fresh = path + ".changed";
            WriteReencode(path, fresh, 900000 + i);
            fs::rename(fresh, path);
        });
    }
    RunJobs(jobs, std::max(1u, CoreCount()));
    std::cout << jobs.size() << '\n';
}

// Paths of a realistic photo collection: year folders, event folders, camera names.
std::string CollectionPath(std::size_t i) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "/home/velmora/Pictures/%zu/%zu-%02zu-%02zu Event %03zu/IMG_%06zu.jpg",
                  2005 + i / 50000, 2005 + i / 50000, 1 + (i / 4200) % 12, 1 + (i / 140) % 28,
                  (i / 700) % 1000, i);
    return text;
}

std::string FileListBytes(const std::string& header, const std::vector<std::string>& entries) {
    std::string bytes = header + "\r\n";
    for (const std::string& entry : entries) {
        bytes += entry;
        bytes += "\r\n";
    }
    return bytes;
}

// Two list files of `count` attributed entries: one as the attribute command
// leaves it (folder order, camera sizes and signatures mixed), and one sorted
// list whose keys lie too far apart to ever share a window of the comparison
// run (neighbours differ in size text or by 81 signature units or more).
void WriteScaleLists(const std::string& folder, std::size_t count) {
    const std::string recipe = Recipe("lists of " + std::to_string(count));
    if (Stamped(folder, recipe)) return;
    std::filesystem::create_directories(folder);
    std::filesystem::remove(folder + "/recipe.txt");
    std::vector<std::string> entries;
    entries.reserve(count);
    std::uint64_t state = 12345;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const CameraSize size = kCameraSizes[(state >> 33) % std::size(kCameraSizes)];
        const int signature = static_cast<int>((state >> 40) % 12241);
        entries.push_back(
            MakeAttributedEntry(size.width, size.height, signature, CollectionPath(i)));
    }
    WriteFileAtomically(folder + "/scale-attributed.txt",
                        FileListBytes("Setting=Attribute", entries));

    entries.clear();
    constexpr int kSignaturesPerSize = 12240 / 81 + 1;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t sizeIndex = i / kSignaturesPerSize;
        const int width = 1000 + static_cast<int>(sizeIndex / 1000);
        const int height = 1000 + static_cast<int>(sizeIndex % 1000);
        const int signature = static_cast<int>(i % kSignaturesPerSize) * 81;
        entries.push_back(MakeAttributedEntry(width, height, signature, CollectionPath(i)));
    }
    WriteFileAtomically(folder + "/scale-walk.txt", FileListBytes("Setting=Sort", entries));
    WriteFileAtomically(folder + "/recipe.txt", recipe);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options(argc, argv);
        if (options.Has("scale-lists")) {
            WriteScaleLists(options.Text("scale-lists"),
                            static_cast<std::size_t>(options.Number("entries", 1000000)));
            return 0;
        }
        const unsigned threads =
            static_cast<unsigned>(options.Number("threads", static_cast<long>(CoreCount())));
        const bool quick = options.Has("quick");
        if (options.Has("library")) {
            WriteLibrary(options.Text("library"),
                         static_cast<std::size_t>(options.Number("files", 30000)),
                         std::max(1u, threads));
            return 0;
        }
        if (options.Has("change")) {
            ChangeLibrary(options.Text("change"), options.Number("permille", 10));
            return 0;
        }
        if (options.Has("stall")) {
            WriteStallCorpus(options.Text("stall"), quick ? kQuickStall : kFullStall,
                             std::max(1u, threads));
            return 0;
        }
        const std::string out = options.Text("out");
        if (out.empty()) {
            std::cerr << "usage: velmora-bench-corpus --out DIR [--quick] [--threads N]\n"
                         "       velmora-bench-corpus --stall DIR [--quick] [--threads N]\n"
                         "       velmora-bench-corpus --scale-lists DIR [--entries N]\n";
            return 2;
        }
        const CorpusPlan& plan = quick ? kQuickPlan : kFullPlan;
        WriteCorpus(out, plan, Recipe(PlanText(plan)), std::max(1u, threads));
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "velmora-bench-corpus: " << error.what() << '\n';
        return 1;
    }
}
