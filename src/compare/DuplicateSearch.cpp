#include "compare/DuplicateSearch.h"

#include "signature/JpegDecoder.h"
#include "util/ThreadCount.h"

namespace velmora {

ComparisonSettings ComparisonSettingsOf(const RunningSettings& settings) {
    return ComparisonSettings{settings.sameColor, settings.sameWindow, settings.diffColorVol};
}

DecodeOptions DecodeOptionsOf(const RunningSettings& settings) {
    DecodeOptions options;
    options.mode = DecodeMode::kCached;
    options.cacheBytes = PictureCacheBytes(settings);
    options.threads = WorkerThreadCount(static_cast<unsigned>(settings.threads));
    options.pictureBytesLimit = MaxPictureBytes(settings);
    return options;
}

void SearchDuplicates(Workspace& work, const ComparisonProgress& progress) {
    SetMaxBitmapBytes(MaxPictureBytes(work.Settings));
    work.DuplicateList.Clear();
    RunComparison(
        work.FileList.Lines(), ComparisonSettingsOf(work.Settings),
        [](const std::string& path, Bitmap& bitmap) { LoadReducedPicture(path, bitmap); },
        DecodeOptionsOf(work.Settings), progress, work.DuplicateList);
}

std::uint64_t PlannedPairCount(const std::vector<std::string>& entries,
                               const ComparisonSettings& settings) {
    std::uint64_t pairs = 0;
    for (const ComparisonWindow& window : PlanWindows(entries, settings)) {
        if (window.split > window.last) continue;  // its pairs were judged before
        const std::uint64_t old = window.split - window.first;
        const std::uint64_t added = window.last - window.split + 1;
        pairs += old * added + added * (added - 1) / 2;
    }
    return pairs;
}

}  // namespace velmora
