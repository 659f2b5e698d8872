#pragma once

#include <cstdint>
#include <string>

#include "app/IniFile.h"

// The program's settings file: the program file's path with ".ini", sections
// Position, File and Setting.
namespace velmora {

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
    std::int32_t sameColor = 20;
    std::int32_t sameWindow = 4;
    std::int32_t diffColorVol = 10;
    // Worker threads of the attribute computation and of the comparison run's
    // decoding; 0: one per core.
    std::int32_t threads = 0;
    // The largest decoded picture, in MiB (signature/JpegDecoder.h).
    std::int32_t maxPictureMegabytes = 1024;
    // Setting/PictureCacheMegabytes: megabytes of decoded pictures the comparison run
    // keeps at a time; 0 keeps none, a negative or malformed value gives 256.
    std::int32_t pictureCacheMegabytes = 256;
};

std::string SettingsFilePath(const std::string& programPath);

// The folder that holds the program file, without a final "/" unless it is the root.
std::string ProgramFolder(const std::string& programPath);

// Reads the settings in their fixed order. Each Position key defaults to the
// value `bounds` holds; a SameWindow outside 1 to 16 becomes 4, a negative
// Threads 0 and a MaxPictureMegabytes below 1 its default.
// PictureCacheMegabytes is read last, with 256 for a negative value.
void ReadSettings(const IniFile& file, const std::string& programPath, WindowBounds* bounds,
                  RunningSettings* settings);

// Position/Top, Left, Width, Height in this order.
void StorePosition(const IniFile& file, const WindowBounds& bounds);

// Setting/SameColor, Setting/DiffColorVol, File/OpenDirectory, File/DeleteFolder
// in this order; every other line of the file stays.
void StoreDialogSettings(const IniFile& file, std::int32_t sameColor, std::int32_t diffColorVol,
                         const std::string& openDirectory, const std::string& deleteFolder);

}  // namespace velmora
