#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compare/ComparisonRun.h"

// The command line of velmora-cli, the window-less run of the whole workflow:
// scan folders, compute attributes, sort, compare, write the delete list.
namespace velmora {

struct CliOptions {
    ComparisonSettings settings;
    // Taken from the settings file only.
    std::int32_t pictureCacheMegabytes = kDefaultPictureCacheMegabytes;
    std::int32_t maxPictureMegabytes = kDefaultMaxPictureMegabytes;
    unsigned threads = 0;        // 0: one per processor
    std::string outputFile;      // empty: standard output
    std::string sortedListFile;  // empty: not saved
    bool verbose = false;        // name each skipped file on standard error
    // Also search the subfolders (filelist/FolderScan.h); the default is
    // ScanSubfolders of velmora.ini.
    bool recursive = false;
    std::string deleteFolder;  // skipped by that search; from velmora.ini only
    // The result store: Setting/CacheFile and UseCache, or --cache and --no-cache.
    std::string cacheFile;  // empty: the default place
    bool useCache = true;
    std::vector<std::string> folders;
};

struct CliCommand {
    enum class Kind { kRun, kHelp, kVersion, kUsageError };
    Kind kind = Kind::kRun;
    CliOptions options;
    std::string error;  // what is wrong with the command line, for kUsageError
};

// The ranges the command line accepts, those of the settings dialog (the
// settings file's own values keep their handling: SameWindow outside its
// range becomes 4, the others are taken as read).
inline constexpr std::int32_t kMinSameColor = 0;
inline constexpr std::int32_t kMaxSameColor = 765;
inline constexpr std::int32_t kMinDiffColorVol = 0;
inline constexpr std::int32_t kMaxDiffColorVol = 1000;
inline constexpr std::int32_t kMinSameWindow = 1;
inline constexpr std::int32_t kMaxSameWindow = 16;

// Reads the arguments after the program name over `defaults` (the settings
// file's values). A value outside its range, or two of -o, --sorted-list and
// the store in use naming one file (by any spelling or link), is a usage error.
CliCommand ParseCliArguments(const std::vector<std::string>& arguments, const CliOptions& defaults);

std::string CliUsageText();

}  // namespace velmora
