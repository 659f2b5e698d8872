#include "settings/Settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "util/Error.h"
#include "util/FileDir.h"
#include "util/FileId.h"
#include "util/Paths.h"
#include "util/UserFolders.h"

#ifndef VELMORA_INSTALL_FULL_BINDIR
#define VELMORA_INSTALL_FULL_BINDIR ""
#endif

namespace velmora {
namespace {

std::string EnvironmentText(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// By identity rather than by name, so that a folder reached through a link
// (/bin and /usr/bin on a merged /usr) still counts.
bool SameFolder(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    return WithoutTrailingSeparator(a) == WithoutTrailingSeparator(b) ||
           NameSameFile(a, b, FileKind::kFolder);
}

// The XDG base directory rule: a relative $XDG_CONFIG_HOME is to be ignored.
std::string ConfigHome(const SettingsEnvironment& environment) {
    if (!environment.configHome.empty() && environment.configHome[0] == kPathSeparator)
        return WithoutTrailingSeparator(environment.configHome);
    if (environment.home.empty()) return {};
    return WithoutTrailingSeparator(environment.home) + "/.config";
}

}  // namespace

std::int32_t ClampSameWindow(std::int32_t sameWindow) {
    return sameWindow < 1 || sameWindow > 16 ? kDefaultSameWindow : sameWindow;
}

std::uint64_t MaxPictureBytes(const RunningSettings& settings) {
    return static_cast<std::uint64_t>(settings.maxPictureMegabytes) << 20;
}

std::uint64_t PictureCacheBytes(const RunningSettings& settings) {
    return static_cast<std::uint64_t>(settings.pictureCacheMegabytes) << 20;
}

DiffSettingValues DialogValuesOf(const RunningSettings& settings) {
    return {settings.sameColor, settings.diffColorVol, settings.openFolder, settings.deleteFolder,
            settings.scanSubfolders};
}

void TakeDialogValues(RunningSettings& settings, const DiffSettingValues& values) {
    settings.sameColor = values.sameColor;
    settings.diffColorVol = values.diffColorVol;
    settings.openFolder = values.openFolder;
    settings.deleteFolder = values.deleteFolder;
    settings.scanSubfolders = values.scanSubfolders;
}

SettingsEnvironment CurrentSettingsEnvironment() {
    return {VELMORA_INSTALL_FULL_BINDIR, EnvironmentText("XDG_CONFIG_HOME"), HomeFolder()};
}

SettingsLocation LocateSettings(const std::string& programPath,
                                const SettingsEnvironment& environment) {
    SettingsLocation beside{ChangeExtension(programPath, ".ini"), ProgramFolder(programPath)};
    if (FileExists(beside.file) ||
        !SameFolder(ProgramFolder(programPath), environment.installedProgramFolder)) {
        return beside;
    }
    const std::string configHome = ConfigHome(environment);
    // Without any home folder there is no user's place; beside the program the
    // write at least fails with a clear message.
    if (configHome.empty()) return beside;
    return {configHome + "/velmora/velmora.ini", WithoutTrailingSeparator(environment.home)};
}

std::string SettingsFilePath(const std::string& programPath) {
    return LocateSettings(programPath, CurrentSettingsEnvironment()).file;
}

std::string ProgramFolder(const std::string& programPath) {
    return WithoutTrailingSeparator(FolderPart(programPath));
}

void CreateSettingsFolder(const IniFile& file) {
    const std::string folder = WithoutTrailingSeparator(FolderPart(file.Path()));
    if (folder.empty() || DirectoryExists(folder)) return;
    // From the top down, so that each mkdir finds its parent.
    for (std::size_t end = folder.find(kPathSeparator, 1);;
         end = folder.find(kPathSeparator, end + 1)) {
        const std::string part = folder.substr(0, end);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            const int error = errno;
            if (!DirectoryExists(part))
                throw Error(SystemErrorText("設定ファイルのフォルダを作れません", part, error));
        }
        if (end == std::string::npos) break;
    }
}

void ReadSettings(const IniFile& file, const std::string& programPath, WindowBounds* bounds,
                  RunningSettings* settings) {
    bounds->top = file.ReadInteger("Position", "Top", bounds->top);
    bounds->left = file.ReadInteger("Position", "Left", bounds->left);
    bounds->width = file.ReadInteger("Position", "Width", bounds->width);
    bounds->height = file.ReadInteger("Position", "Height", bounds->height);
    settings->openFolder =
        file.ReadString("File", "OpenDirectory",
                        LocateSettings(programPath, CurrentSettingsEnvironment()).openFolder);
    settings->deleteFolder = file.ReadString("File", "DeleteFolder", "");
    settings->sameColor = file.ReadInteger("Setting", "SameColor", kDefaultSameColor);
    settings->sameWindow =
        ClampSameWindow(file.ReadInteger("Setting", "SameWindow", kDefaultSameWindow));
    settings->diffColorVol = file.ReadInteger("Setting", "DiffColorVol", kDefaultDiffColorVol);
    settings->threads = file.ReadInteger("Setting", "Threads", kDefaultThreads);
    if (settings->threads < 0) settings->threads = kDefaultThreads;
    settings->maxPictureMegabytes =
        file.ReadInteger("Setting", "MaxPictureMegabytes", kDefaultMaxPictureMegabytes);
    if (settings->maxPictureMegabytes < 1)
        settings->maxPictureMegabytes = kDefaultMaxPictureMegabytes;
    settings->pictureCacheMegabytes =
        file.ReadInteger("Setting", "PictureCacheMegabytes", kDefaultPictureCacheMegabytes);
    if (settings->pictureCacheMegabytes < 0)
        settings->pictureCacheMegabytes = kDefaultPictureCacheMegabytes;
    settings->scanSubfolders = file.ReadInteger("Setting", "ScanSubfolders", 0) == 1;
    settings->cacheFile = file.ReadString("Setting", "CacheFile", "");
    settings->useCache = file.ReadInteger("Setting", "UseCache", 1) != 0;
}

void StorePosition(const IniFile& file, const WindowBounds& bounds) {
    CreateSettingsFolder(file);
    file.WriteValues({
        {"Position", "Top", std::to_string(bounds.top)},
        {"Position", "Left", std::to_string(bounds.left)},
        {"Position", "Width", std::to_string(bounds.width)},
        {"Position", "Height", std::to_string(bounds.height)},
    });
}

namespace {

std::vector<IniFile::Value> DialogSettingValues(std::int32_t sameColor, std::int32_t diffColorVol,
                                                const std::string& openDirectory,
                                                const std::string& deleteFolder) {
    return {
        {"Setting", "SameColor", std::to_string(sameColor)},
        {"Setting", "DiffColorVol", std::to_string(diffColorVol)},
        {"File", "OpenDirectory", openDirectory},
        {"File", "DeleteFolder", deleteFolder},
    };
}

}  // namespace

void StoreDialogSettings(const IniFile& file, std::int32_t sameColor, std::int32_t diffColorVol,
                         const std::string& openDirectory, const std::string& deleteFolder) {
    CreateSettingsFolder(file);
    file.WriteValues(DialogSettingValues(sameColor, diffColorVol, openDirectory, deleteFolder));
}

void StoreDialogSettings(const IniFile& file, const DiffSettingValues& values) {
    CreateSettingsFolder(file);
    std::vector<IniFile::Value> lines = DialogSettingValues(values.sameColor, values.diffColorVol,
                                                            values.openFolder, values.deleteFolder);
    // A file that never had the subfolder scan switched on keeps exactly the
    // dialog's four keys. (No stored value holds a line break, so "\n" tells
    // a missing key.)
    const bool keyStored = file.ReadString("Setting", "ScanSubfolders", "\n") != "\n";
    if (values.scanSubfolders || keyStored) {
        lines.push_back({"Setting", "ScanSubfolders", values.scanSubfolders ? "1" : "0"});
    }
    file.WriteValues(lines);
}

}  // namespace velmora
