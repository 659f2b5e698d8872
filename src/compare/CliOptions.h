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
    std::vector<std::string> folders;
};

struct CliCommand {
    enum class Kind { kRun, kHelp, kVersion, kUsageError };
    Kind kind = Kind::kRun;
    CliOptions options;
    std::string error;  // what is wrong with the command line, for kUsageError
};

// Reads the arguments after the program name over `defaults` (the settings
// file's values). A SameWindow outside 1 to 16 becomes 4, as in the settings file.
CliCommand ParseCliArguments(const std::vector<std::string>& arguments, const CliOptions& defaults);

std::string CliUsageText();

}  // namespace velmora
