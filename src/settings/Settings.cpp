#include "settings/Settings.h"

#include "util/Paths.h"

namespace velmora {

std::int32_t ClampSameWindow(std::int32_t sameWindow) {
    return sameWindow < 1 || sameWindow > 16 ? kDefaultSameWindow : sameWindow;
}

DiffSettingValues DialogValuesOf(const RunningSettings& settings) {
    return {settings.sameColor, settings.diffColorVol, settings.openFolder, settings.deleteFolder};
}

void TakeDialogValues(RunningSettings& settings, const DiffSettingValues& values) {
    settings.sameColor = values.sameColor;
    settings.diffColorVol = values.diffColorVol;
    settings.openFolder = values.openFolder;
    settings.deleteFolder = values.deleteFolder;
}

std::string SettingsFilePath(const std::string& programPath) {
    return ChangeExtension(programPath, ".ini");
}

std::string ProgramFolder(const std::string& programPath) {
    return WithoutTrailingSeparator(FolderPart(programPath));
}

void ReadSettings(const IniFile& file, const std::string& programPath, WindowBounds* bounds,
                  RunningSettings* settings) {
    bounds->top = file.ReadInteger("Position", "Top", bounds->top);
    bounds->left = file.ReadInteger("Position", "Left", bounds->left);
    bounds->width = file.ReadInteger("Position", "Width", bounds->width);
    bounds->height = file.ReadInteger("Position", "Height", bounds->height);
    settings->openFolder = file.ReadString("File", "OpenDirectory", ProgramFolder(programPath));
    settings->deleteFolder = file.ReadString("File", "DeleteFolder", "");
    settings->sameColor = file.ReadInteger("Setting", "SameColor", kDefaultSameColor);
    settings->sameWindow =
        ClampSameWindow(file.ReadInteger("Setting", "SameWindow", kDefaultSameWindow));
    settings->diffColorVol = file.ReadInteger("Setting", "DiffColorVol", kDefaultDiffColorVol);
    settings->threads = file.ReadInteger("Setting", "Threads", kDefaultThreads);
    if (settings->threads < 0) settings->threads = kDefaultThreads;
    settings->maxPictureMegabytes =
        file.ReadInteger("Setting", "MaxPictureMegabytes", kDefaultMaxPictureMegabytes);
    if (settings->maxPictureMegabytes < 1) settings->maxPictureMegabytes = kDefaultMaxPictureMegabytes;
    settings->pictureCacheMegabytes =
        file.ReadInteger("Setting", "PictureCacheMegabytes", kDefaultPictureCacheMegabytes);
    if (settings->pictureCacheMegabytes < 0)
        settings->pictureCacheMegabytes = kDefaultPictureCacheMegabytes;
    settings->cacheFile = file.ReadString("Setting", "CacheFile", "");
    settings->useCache = file.ReadInteger("Setting", "UseCache", 1) != 0;
}

void StorePosition(const IniFile& file, const WindowBounds& bounds) {
    file.WriteValues({
        {"Position", "Top", std::to_string(bounds.top)},
        {"Position", "Left", std::to_string(bounds.left)},
        {"Position", "Width", std::to_string(bounds.width)},
        {"Position", "Height", std::to_string(bounds.height)},
    });
}

void StoreDialogSettings(const IniFile& file, std::int32_t sameColor, std::int32_t diffColorVol,
                         const std::string& openDirectory, const std::string& deleteFolder) {
    file.WriteValues({
        {"Setting", "SameColor", std::to_string(sameColor)},
        {"Setting", "DiffColorVol", std::to_string(diffColorVol)},
        {"File", "OpenDirectory", openDirectory},
        {"File", "DeleteFolder", deleteFolder},
    });
}

}  // namespace velmora
