#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/Settings.h"

// The command line of velmora-cli, the window-less run of the whole workflow:
// scan folders, compute attributes, sort, compare, write the delete list;
// and the delete run over such a list, and its undo.
namespace velmora {

struct CliOptions {
    // The run's settings: velmora.ini's, with the options the settings table
    // gives a command-line option over them (--same-color, --same-window,
    // --diff-color-vol, --threads, -r and --no-recursive, --cache, --no-cache).
    // The subfolder search skips its deleteFolder.
    RunningSettings settings;
    std::string outputFile;      // empty: standard output
    std::string sortedListFile;  // empty: not saved
    bool verbose = false;        // name each skipped file on standard error
    std::vector<std::string> folders;

    // What the run does: the comparison workflow, or a delete run over a
    // delete list, or the undo of one, or the list of the runs.
    enum class Action { kCompare, kDelete, kUndo, kListRuns };
    Action action = Action::kCompare;
    std::string deleteList;  // --delete LIST
    bool toTrash = false;    // --trash; also when no delete folder is set
    bool dryRun = false;     // --dry-run: tell what would move, move nothing
    std::string undoRun;     // --undo RUN; empty: the newest that can be undone
    // Test hook (--test-pause-at EVENT:N, not in the help): at that point of
    // the delete run the program says so on standard output and waits for a
    // signal, so that a test can kill it exactly there.
    std::string testPauseAt;
};

struct CliCommand {
    enum class Kind { kRun, kHelp, kVersion, kUsageError };
    Kind kind = Kind::kRun;
    CliOptions options;
    std::string error;  // what is wrong with the command line, for kUsageError
};

// Reads the arguments after the program name over `defaults` (the settings
// file's values). A value outside the range the settings table gives its
// option (the settings dialog's; the file's own values keep their handling),
// or two of -o, --sorted-list and the store in use naming one file (by any
// spelling or link), is a usage error.
CliCommand ParseCliArguments(const std::vector<std::string>& arguments, const CliOptions& defaults);

std::string CliUsageText();

}  // namespace velmora
