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

}  // namespace velmora
