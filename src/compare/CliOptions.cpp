#include "compare/CliOptions.h"

#include <string_view>

#include "settings/IniFile.h"

namespace velmora {
namespace {

constexpr std::int32_t kMaxThreads = 1024;

CliCommand UsageError(std::string error) {
    CliCommand command;
    command.kind = CliCommand::Kind::kUsageError;
    command.error = std::move(error);
    return command;
}

}  // namespace

CliCommand ParseCliArguments(const std::vector<std::string>& arguments,
                             const CliOptions& defaults) {
    CliCommand command;
    command.options = defaults;
    CliOptions& options = command.options;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            options.folders.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            command.kind = CliCommand::Kind::kHelp;
            return command;
        }
        if (argument == "--version") {
            command.kind = CliCommand::Kind::kVersion;
            return command;
        }

        // "--name value" or "--name=value"; "-o" takes the next argument only.
        std::string name = argument;
        std::string value;
        bool haveValue = false;
        const std::size_t equals = argument.find('=');
        if (argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
            haveValue = true;
        }
        const bool known = name == "--same-color" || name == "--same-window" ||
                           name == "--diff-color-vol" || name == "--threads" ||
                           name == "--sorted-list" || name == "-o";
        if (!known) return UsageError("unknown option '" + argument + "'");
        if (!haveValue) {
            if (i + 1 >= arguments.size()) return UsageError("option '" + name + "' needs a value");
            value = arguments[++i];
        }

        if (name == "-o" || name == "--sorted-list") {
            if (value.empty()) return UsageError("option '" + name + "' needs a file name");
            (name == "-o" ? options.outputFile : options.sortedListFile) = value;
            continue;
        }
        std::int32_t number = 0;
        if (!ParseInt32(value, &number)) {
            return UsageError("option '" + name + "' needs an integer, not '" + value + "'");
        }
        if (name == "--same-color") {
            options.settings.sameColor = number;
        } else if (name == "--same-window") {
            options.settings.sameWindow = ClampSameWindow(number);
        } else if (name == "--diff-color-vol") {
            options.settings.diffColorVol = number;
        } else if (number < 0 || number > kMaxThreads) {
            return UsageError("option '--threads' takes 0 to " + std::to_string(kMaxThreads));
        } else {
            options.threads = static_cast<unsigned>(number);
        }
    }
    if (options.folders.empty()) return UsageError("no folder given");
    if (!options.outputFile.empty() && options.outputFile == options.sortedListFile) {
        return UsageError("-o and --sorted-list name the same file");
    }
    return command;
}

std::string CliUsageText() {
    return "Usage: velmora-cli [options] FOLDER...\n"
           "\n"
           "Finds duplicate JPEG pictures among the *.jpg and *.jpeg files of the\n"
           "folders (not their subfolders) and writes the delete list that the Velmora\n"
           "window opens for review: a \"Setting=DeleteList\" line, then one line per\n"
           "duplicate pair, the file to keep first and the file to remove second.\n"
           "\n"
           "Options:\n"
           "  --same-color N      colour distance up to which two pixels count as equal\n"
           "                      (default: SameColor of velmora.ini, else 20)\n"
           "  --same-window N     signature window, in multiples of --same-color, 1 to 16\n"
           "                      (default: SameWindow of velmora.ini, else 4; other\n"
           "                      values give 4)\n"
           "  --diff-color-vol N  allowance for differing pixels in 1/10000 of the\n"
           "                      pixels (default: DiffColorVol of velmora.ini, else 10)\n"
           "  --threads N         decoding threads; 0 means one per processor\n"
           "                      (default: Threads of velmora.ini, else 0)\n"
           "  -o FILE             write the delete list to FILE instead of standard output\n"
           "  --sorted-list FILE  also save the sorted list of attributed entries\n"
           "                      (\"Setting=Sort\"), which the window can open and compare\n"
           "  --help              show this text\n"
           "  --version           show the version\n"
           "\n"
           "velmora.ini is read from the folder of velmora-cli itself. Progress goes to\n"
           "standard error when it is a terminal. Exit status: 0 done, 1 error, 2 wrong\n"
           "command line.\n";
}

}  // namespace velmora
