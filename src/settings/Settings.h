#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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

// Which file of a matching pair its record keeps, after the protected
// folders: the larger (the default), the one last modified earlier or later,
// or the one of the shorter path. A tie, or a time that cannot be taken,
// falls back to the larger file and then to the earlier entry, so the order is
// always the same. Setting/KeepRule holds the value.
enum class KeepRule : std::int32_t { kLarger = 0, kOlder = 1, kNewer = 2, kShorterPath = 3 };

// The rules' names on velmora-cli's command line, in the order of their values.
inline constexpr std::string_view kKeepRuleNames[] = {"larger", "older", "newer", "shorter-path"};

// The rule of a KeepRule value; kLarger for one out of range.
KeepRule KeepRuleOf(std::int32_t value);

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
    // Setting/DeleteSummary: 0 keeps the delete run into the delete folder
    // silent when every file went, as the trash run is; the files it left are
    // always told.
    bool deleteSummary = true;
    // Setting/ScanSubfolders: the folder scan also searches the subfolders
    // (filelist/FolderScan.h). Only 1 turns it on.
    bool scanSubfolders = false;
    // Setting/KeepRule (KeepRule's value): which file of a pair is kept.
    std::int32_t keepRule = 0;
    // Setting/ProtectedFolders: folders whose files are never removed
    // (util/ProtectedFolders.h); none by default.
    std::vector<std::string> protectedFolders{};
    // Setting/FindScaledCopies: the comparison also pairs copies at another
    // pixel size or turned by quarter turns (compare/ScaledSearch.h). Only 1
    // turns it on.
    bool findScaledCopies = false;
    // Setting/RememberExcluded: a pair the user excluded is remembered in the
    // result store, and a later run over the same unchanged files writes its
    // record excluded (compare/RememberedExclusions.h). Only 0 turns it off.
    bool rememberExcluded = true;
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
    std::int32_t keepRule = 0;
    std::vector<std::string> protectedFolders{};
    bool findScaledCopies = false;
    bool rememberExcluded = true;
};

DiffSettingValues DialogValuesOf(const RunningSettings& settings);
// The running settings take over the values the dialog closed with OK.
void TakeDialogValues(RunningSettings& settings, const DiffSettingValues& values);

// The settings table: one row per key of the settings file, saying where the
// value lives, its default, the range a read accepts, who writes it, and where
// the settings dialog and velmora-cli show it. A new setting is one row (and
// its member in RunningSettings); reading, writing, the dialog's OK and the
// command line all go through the rows.

// Where a missing key or a refused value takes its value from.
enum class SettingDefault {
    kRow,            // the row's defaultNumber or defaultText
    kCurrentValue,   // what the target holds before the read: the window's bounds
    kProgramFolder,  // LocateSettings' open folder
};

// The one operation that writes the key; every other leaves it as it is.
enum class SettingWriter {
    kNever,            // only an edit of the file changes it
    kPositionCommand,  // "動作位置保存(&P)" (StorePosition)
    kDialogOK,         // the settings dialog's OK (StoreDialogSettings)
};

// The settings dialog's page that shows the setting.
enum class DialogPage { kNone, kDiff, kFolder, kProtect };  // TSDiff, TSFolder, TSProtect

struct IntegerRange {
    std::int32_t minimum = std::numeric_limits<std::int32_t>::min();
    std::int32_t maximum = std::numeric_limits<std::int32_t>::max();
    constexpr bool Holds(std::int32_t value) const { return value >= minimum && value <= maximum; }
};

// An integer, a switch (written 0 or 1), a text or a list of texts, in the
// window's bounds or in the running settings. A list is one key: its items
// joined by "|", each with "%", "|" and the bytes below the blank written as
// "%" and two hex digits, so any bytes of a folder name are kept; an empty
// item is dropped on reading.
using PositionField = int WindowBounds::*;
using IntegerField = std::int32_t RunningSettings::*;
using SwitchField = bool RunningSettings::*;
using TextField = std::string RunningSettings::*;
using ListField = std::vector<std::string> RunningSettings::*;
using SettingField = std::variant<PositionField, IntegerField, SwitchField, TextField, ListField>;

// A list's items as its key holds them, and back.
std::string ListSettingText(const std::vector<std::string>& items);
std::vector<std::string> ReadListSettingText(std::string_view text);

struct SettingRow {
    std::string_view section;
    std::string_view key;
    SettingField field;
    SettingDefault defaultFrom = SettingDefault::kRow;
    // Integers and switches (0 or 1); a switch reads as its default unless the
    // key holds exactly the other one, so "2" leaves ScanSubfolders off and
    // UseCache on.
    std::int32_t defaultNumber = 0;
    std::string_view defaultText;
    // An integer read outside this range gives the default.
    IntegerRange readRange;
    // What the dialog's control and the command-line option take.
    IntegerRange editRange;
    SettingWriter writer = SettingWriter::kNever;
    // Written only when it differs from its default or the file already holds
    // the key, so a file that never used it keeps exactly its other keys.
    bool writtenOnceUsed = false;
    DialogPage page = DialogPage::kNone;
    // velmora-cli's options: `cliOption` (and `cliShortOption`) takes the
    // value, or turns a switch on; `cliOffOption` turns a switch off.
    std::string_view cliOption;
    std::string_view cliShortOption;
    std::string_view cliOffOption;
    // An integer option that also takes these names for the values 0, 1, ...
    std::span<const std::string_view> cliValueNames;
    // A list option adds one item each time it is given, the first time in
    // place of the file's items; `cliOffOption` empties the list.
};

// Every row, in the order each writer puts its keys into the file.
std::span<const SettingRow> SettingRows();

// The row of `key` (matched without regard to case), or nullptr.
const SettingRow* FindSettingRow(std::string_view key);

// The rows `writer` writes, in their order.
std::vector<const SettingRow*> RowsWrittenBy(SettingWriter writer);

// The row's value as the file holds it: decimal, 0 or 1, or the text.
std::string SettingText(const SettingRow& row, const WindowBounds& bounds,
                        const RunningSettings& settings);

// Takes `text`, the key's value from the file, into the row's field; false,
// changing nothing, for a malformed integer or one outside readRange.
bool TakeSettingText(const SettingRow& row, std::string_view text, WindowBounds* bounds,
                     RunningSettings* settings);

// Whether the row's field holds its default (kRow rows only; others: false).
bool HoldsDefault(const SettingRow& row, const RunningSettings& settings);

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

// Reads every row from one read of the file. File/OpenDirectory defaults to
// LocateSettings' open folder for `programPath`, each Position key to the
// value `bounds` holds; a value a row refuses gives its default (a SameWindow
// outside 1 to 16 gives 4, a negative Threads 0, a MaxPictureMegabytes below 1
// and a negative PictureCacheMegabytes theirs). Returns why a file that exists
// was not read, if it was not (every key then has its default).
std::optional<IniReadProblem> ReadSettings(const IniFile& file, const std::string& programPath,
                                           WindowBounds* bounds, RunningSettings* settings);

// Writes `rows` in their order, in one replacement of the file, after
// creating its folder (CreateSettingsFolder); every other line stays. A row
// written once used is left out while it holds its default and the file
// lacks its key.
void WriteSettings(const IniFile& file, const std::vector<const SettingRow*>& rows,
                   const WindowBounds& bounds, const RunningSettings& settings);

// Position/Top, Left, Width, Height in this order.
void StorePosition(const IniFile& file, const WindowBounds& bounds);

// What the dialog's OK writes: Setting/SameColor, Setting/DiffColorVol,
// File/OpenDirectory, File/DeleteFolder, then Setting/ScanSubfolders (0 or 1),
// Setting/KeepRule, Setting/ProtectedFolders, Setting/FindScaledCopies and
// Setting/RememberExcluded, each once it has left its default or is stored.
void StoreDialogSettings(const IniFile& file, const DiffSettingValues& values);

}  // namespace velmora
