#pragma once

#include <cstdint>
#include <string>

#include "settings/IniFile.h"

// The program's settings file, sections Position, File and Setting.
namespace velmora {

// The values a missing or refused key gives.
inline constexpr std::int32_t kDefaultSameColor = 20;
inline constexpr std::int32_t kDefaultSameWindow = 4;
inline constexpr std::int32_t kDefaultDiffColorVol = 10;
inline constexpr std::int32_t kDefaultThreads = 0;
inline constexpr std::int32_t kDefaultMaxPictureMegabytes = 1024;
inline constexpr std::int32_t kDefaultPictureCacheMegabytes = 256;

// SameWindow holds from 1 to 16; any other value gives the default.
std::int32_t ClampSameWindow(std::int32_t sameWindow);

struct WindowBounds {
    int top = 0;
    int left = 0;
    int width = 542;
    int height = 361;
};

// The main window's running settings.
struct RunningSettings {
    std::string openFolder;
    std::string deleteFolder;
    std::int32_t sameColor = kDefaultSameColor;
    std::int32_t sameWindow = kDefaultSameWindow;
    std::int32_t diffColorVol = kDefaultDiffColorVol;
    // Worker threads of the attribute computation and of the comparison run's
    // decoding; 0: one per core.
    std::int32_t threads = kDefaultThreads;
    // The largest decoded picture, in MiB (signature/JpegDecoder.h).
    std::int32_t maxPictureMegabytes = kDefaultMaxPictureMegabytes;
    // Setting/PictureCacheMegabytes: megabytes of decoded pictures the comparison run
    // keeps at a time; 0 keeps none, a negative or malformed value gives 256.
    std::int32_t pictureCacheMegabytes = kDefaultPictureCacheMegabytes;
    // Setting/CacheFile: the store of attributes and pair verdicts kept across
    // runs; empty: the default place (cache/CacheLocation.h).
    std::string cacheFile;
    // Setting/UseCache: 0 switches the store off; any other value, or none, keeps it on.
    bool useCache = true;
    // Setting/ScanSubfolders: the folder scan also searches the subfolders
    // (filelist/FolderScan.h). Only 1 turns it on.
    bool scanSubfolders = false;
};

// The settings' megabytes in bytes.
std::uint64_t MaxPictureBytes(const RunningSettings& settings);
std::uint64_t PictureCacheBytes(const RunningSettings& settings);

// The settings the settings dialog edits, in the order they are filled and
// taken back.
struct DiffSettingValues {
    std::int32_t sameColor = 0;
    std::int32_t diffColorVol = 0;
    std::string openFolder;
    std::string deleteFolder;
    bool scanSubfolders = false;
};

DiffSettingValues DialogValuesOf(const RunningSettings& settings);
// The running settings take over the values the dialog closed with OK.
void TakeDialogValues(RunningSettings& settings, const DiffSettingValues& values);

// What the place of the settings file depends on besides the program's path.
struct SettingsEnvironment {
    std::string installedProgramFolder;  // the install prefix's bin folder
    std::string configHome;              // $XDG_CONFIG_HOME; empty when unset
    std::string home;                    // the user's home folder
};

// This process's environment, with the bin folder the build was configured for.
SettingsEnvironment CurrentSettingsEnvironment();

struct SettingsLocation {
    std::string file;
    // The default of File/OpenDirectory.
    std::string openFolder;
};

// Where the settings file of the program file `programPath` lies:
// - the program's path with ".ini", when that file exists: a portable copy and
//   the build folder keep their file beside the program, and the program's
//   folder is the default open folder;
// - else, for a program that runs from `installedProgramFolder`, velmora.ini in
//   the folder velmora of the user's configuration folder ($XDG_CONFIG_HOME,
//   or ~/.config when that is unset or not absolute), with the home folder as
//   the default open folder;
// - else beside the program, as in the first case.
SettingsLocation LocateSettings(const std::string& programPath,
                                const SettingsEnvironment& environment);

// LocateSettings(programPath, CurrentSettingsEnvironment()).file
std::string SettingsFilePath(const std::string& programPath);

// The folder that holds the program file, without a final "/" unless it is the root.
std::string ProgramFolder(const std::string& programPath);

// Creates the missing folders above `file` with mode 0700, as the user's
// configuration folder needs them before the first write. Raises
// velmora::Error when one cannot be created.
void CreateSettingsFolder(const IniFile& file);

// Reads the settings in their fixed order. File/OpenDirectory defaults to
// LocateSettings' open folder for `programPath`. Each Position key defaults to the
// value `bounds` holds; a SameWindow outside 1 to 16 becomes 4, a negative
// Threads 0 and a MaxPictureMegabytes below 1 its default.
// PictureCacheMegabytes follows, with 256 for a negative value, then
// ScanSubfolders, CacheFile and UseCache.
void ReadSettings(const IniFile& file, const std::string& programPath, WindowBounds* bounds,
                  RunningSettings* settings);

// Position/Top, Left, Width, Height in this order. Both writes create the
// file's folder first (CreateSettingsFolder).
void StorePosition(const IniFile& file, const WindowBounds& bounds);

// Setting/SameColor, Setting/DiffColorVol, File/OpenDirectory, File/DeleteFolder
// in this order; every other line of the file stays.
void StoreDialogSettings(const IniFile& file, std::int32_t sameColor, std::int32_t diffColorVol,
                         const std::string& openDirectory, const std::string& deleteFolder);

// The same four, then Setting/ScanSubfolders (0 or 1): what the dialog's OK
// writes, in one write.
void StoreDialogSettings(const IniFile& file, const DiffSettingValues& values);

}  // namespace velmora
