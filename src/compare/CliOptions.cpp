/*
 * Turns the argument list of the command-line program into one command: a run with its options, a
 * request for help or version, or a usage error with its message. Arguments are read once from
 * left to right over the given defaults, fixed options first and then those that the settings
 * table describes, so a later option overrides an earlier one. Rules that involve several options
 * are checked only after the loop, which makes them independent of argument order. The lookup
 * helpers search the settings table by the kind of field a row holds, and the usage text is a
 * separate hand-written string.
 */
#include "compare/CliOptions.h"

#include <algorithm>
#include <string_view>
#include <variant>

#include "cache/CacheLocation.h"
#include "settings/IniFile.h"
#include "util/FileDir.h"
#include "util/FileId.h"
#include "util/Paths.h"

namespace velmora {
namespace {

// The row whose switch `argument` turns on or off, or nullptr.
const SettingRow* SwitchRowOf(std::string_view argument, bool* on) {
    // The whole argument is compared, so a switch written with "=value" does not match here. `on`
    // is written only on a match; the caller must not read it after nullptr.
    for (const SettingRow& row : SettingRows()) {
        if (!std::holds_alternative<SwitchField>(row.field)) continue;
        // A row with an empty cliOption has no switch on the command line, and its short form is
        // then ignored too.
        if (!row.cliOption.empty() &&
            (argument == row.cliOption || argument == row.cliShortOption)) {
            *on = true;
            return &row;
        }
        // The off form is tested apart from the on form, so a row may have either one alone.
        if (!row.cliOffOption.empty() && argument == row.cliOffOption) {
            *on = false;
            return &row;
        }
    }
    return nullptr;
}

// The row whose option `name` takes a value, or nullptr.
const SettingRow* ValueRowOf(std::string_view name) {
    // Switch rows are left out on purpose: a switch given as "--name=value" finds no row here
    // either and ends as an unknown option instead of having its value dropped.
    for (const SettingRow& row : SettingRows()) {
        if (!row.cliOption.empty() && name == row.cliOption &&
            !std::holds_alternative<SwitchField>(row.field)) {
            return &row;
        }
    }
    return nullptr;
}

// The row whose list `argument` empties, or nullptr.
const SettingRow* ListOffRowOf(std::string_view argument) {
    // Only list rows count, because SwitchRowOf already handles the off option of a switch. The
    // two helpers therefore never claim the same row.
    for (const SettingRow& row : SettingRows()) {
        if (std::holds_alternative<ListField>(row.field) && !row.cliOffOption.empty() &&
            argument == row.cliOffOption) {
            return &row;
        }
    }
    return nullptr;
}

// Whether two names lead to one file: by identity when both exist, else by
// their normal paths.
bool NameOneFile(const std::string& a, const std::string& b) {
    // Identity sees through links and different spellings, but it needs both files to exist. An
    // output file often does not exist before the run, so the path comparison covers that case.
    const auto idA = FileIdOf(a);
    const auto idB = FileIdOf(b);
    if (idA && idB) return *idA == *idB;
    return NormalFolderPath(a) == NormalFolderPath(b);
}

// Starts from a fresh command, so the options read before the error are dropped and the caller
// gets only the kind and the message.
CliCommand UsageError(std::string error) {
    CliCommand command;
    command.kind = CliCommand::Kind::kUsageError;
    command.error = std::move(error);
    return command;
}

}  // namespace

// The first problem met ends the parse. Since help and version also return at once, "--help
// --bogus" shows the help while "--bogus --help" is a usage error.
CliCommand ParseCliArguments(const std::vector<std::string>& arguments,
                             const CliOptions& defaults) {
    CliCommand command;
    command.options = defaults;
    CliOptions& options = command.options;
    bool optionsEnded = false;
    // The lists an option has set, so that the file's items give way to the
    // command line's rather than add to them.
    std::vector<const SettingRow*> listsGiven;
    // Kept apart from settings.deleteFolder, which may already hold a value from the defaults.
    // Only a folder named on the command line requires --delete or clashes with --trash.
    bool deleteFolderGiven = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" and an empty argument count as folders. Folders and options may be mixed
        // freely, and after "--" even a name such as "-old" is a folder.
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            options.folders.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            // Returning here skips the checks after the loop, so help needs no folder.
            command.kind = CliCommand::Kind::kHelp;
            return command;
        }
        if (argument == "--version") {
            command.kind = CliCommand::Kind::kVersion;
            return command;
        }
        if (argument == "--verbose" || argument == "-v") {
            options.verbose = true;
            continue;
        }
        if (argument == "--trash") {
            options.toTrash = true;
            continue;
        }
        if (argument == "--dry-run") {
            options.dryRun = true;
            continue;
        }
        if (argument == "--list-runs") {
            // The action is a single value: of --list-runs, --undo and --delete, the last one
            // given decides.
            options.action = CliOptions::Action::kListRuns;
            continue;
        }
        if (argument == "--undo") {
            options.action = CliOptions::Action::kUndo;
            // The run name is optional, so the next argument is taken only when it is not empty
            // and does not begin with a dash. "--undo -v" leaves undoRun empty and still reads -v
            // as an option, while "--undo X" consumes X, which then never counts as a folder.
            if (i + 1 < arguments.size() && !arguments[i + 1].empty() &&
                arguments[i + 1][0] != '-') {
                options.undoRun = arguments[++i];
            }
            continue;
        }
        bool on = false;
        // Switches and list-off options are matched before the argument is split at "=", since
        // they take no value and must not consume the next argument.
        if (const SettingRow* row = SwitchRowOf(argument, &on)) {
            options.settings.*std::get<SwitchField>(row->field) = on;
            continue;
        }
        if (const SettingRow* row = ListOffRowOf(argument)) {
            (options.settings.*std::get<ListField>(row->field)).clear();
            // Marks the list as set by the command line. The mark may be added more than once,
            // which does no harm because only its presence is tested.
            listsGiven.push_back(row);
            continue;
        }

        // "--name value" or "--name=value"; "-o" takes the next argument only.
        std::string name = argument;
        std::string value;
        bool haveValue = false;
        // The first "=" splits, so "--cache=a=b" yields the value "a=b". A short option is not
        // split: "-o=x" keeps its full text as the name and is refused as unknown.
        const std::size_t equals = argument.find('=');
        if (argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
            haveValue = true;
        }
        // Options without a row in the settings table are recognised by name here. Each name
        // accepted in this test needs its own handling below, because a null row is later taken to
        // mean -o or --sorted-list.
        const SettingRow* row = ValueRowOf(name);
        const bool deleteOption =
            name == "--delete" || name == "--delete-folder" || name == "--test-pause-at";
        if (row == nullptr && name != "--sorted-list" && name != "-o" && !deleteOption) {
            return UsageError("unknown option '" + argument + "'");
        }
        // The next argument is taken as it stands, even when it begins with a dash, which lets a
        // negative number reach the range check. An empty value written as "--name=" counts as
        // given, so it does not swallow the next argument; the checks below refuse it.
        if (!haveValue) {
            if (i + 1 >= arguments.size()) return UsageError("option '" + name + "' needs a value");
            value = arguments[++i];
        }
        if (deleteOption) {
            if (value.empty()) return UsageError("option '" + name + "' needs a value");
            if (name == "--delete") {
                options.action = CliOptions::Action::kDelete;
                options.deleteList = value;
            } else if (name == "--delete-folder") {
                // Overrides the folder from the defaults within the settings themselves, so the
                // choice of the trash after the loop sees the folder that was typed.
                options.settings.deleteFolder = value;
                deleteFolderGiven = true;
            } else {
                options.testPauseAt = value;
            }
            continue;
        }

        // The delete options have already continued, so a null row can only be -o or
        // --sorted-list. This test also keeps the code below from dereferencing a null row.
        if (row == nullptr || std::holds_alternative<TextField>(row->field)) {
            if (value.empty()) return UsageError("option '" + name + "' needs a file name");
            if (row == nullptr) {
                (name == "-o" ? options.outputFile : options.sortedListFile) = value;
                continue;
            }
            // The store switch follows argument order: "--no-cache --cache F" ends with the store
            // on, while "--cache F --no-cache" ends with it off, though the file name stays set.
            options.settings.*std::get<TextField>(row->field) = value;
            // Naming a store switches it on (--cache).
            options.settings.useCache = true;
            continue;
        }
        // get_if gives a pointer to the pointer to member, hence the two stars when the list is
        // reached.
        if (const auto* list = std::get_if<ListField>(&row->field)) {
            if (value.empty()) return UsageError("option '" + name + "' needs a folder name");
            std::vector<std::string>& items = options.settings.**list;
            // Only the first use empties the list. With A from the defaults, "--protect B
            // --protect C" gives B and C. After --no-protect the list is already marked, and a
            // later --protect adds to the emptied list.
            if (std::find(listsGiven.begin(), listsGiven.end(), row) == listsGiven.end()) {
                items.clear();
                listsGiven.push_back(row);
            }
            items.push_back(value);
            continue;
        }
        std::int32_t number = 0;
        // A named value is stored as its place in cliValueNames, counted from 0, so the third name
        // gives 2. The order of the names must therefore match the numbers the setting uses. The
        // plain number is accepted as well.
        const auto named = std::find(row->cliValueNames.begin(), row->cliValueNames.end(), value);
        if (named != row->cliValueNames.end()) {
            number = static_cast<std::int32_t>(named - row->cliValueNames.begin());
        } else if (!ParseInt32(value, &number)) {
            if (!row->cliValueNames.empty()) {
                std::string names;
                // Joins the names for the message: two give "a or b", four give "a, b, c or d".
                for (std::size_t n = 0; n < row->cliValueNames.size(); ++n) {
                    if (n > 0) names += n + 1 == row->cliValueNames.size() ? " or " : ", ";
                    names += row->cliValueNames[n];
                }
                return UsageError("option '" + name + "' takes " + names + ", not '" + value + "'");
            }
            return UsageError("option '" + name + "' needs an integer, not '" + value + "'");
        }
        // Names and typed numbers both pass through this check. The limits in the message come
        // from the same row, so they stay in step with the test.
        if (!row->editRange.Holds(number)) {
            return UsageError("option '" + name + "' takes " +
                              std::to_string(row->editRange.minimum) + " to " +
                              std::to_string(row->editRange.maximum) + ", not " + value);
        }
        // Switch rows were never returned by ValueRowOf, and text and list rows have continued
        // above, which leaves the integer rows. std::get would throw for a row of another kind, so
        // a new kind of field needs its own branch before this point.
        options.settings.*std::get<IntegerField>(row->field) = number;
    }
    using Action = CliOptions::Action;
    // Checked after the loop so that "--trash --delete L" is as good as the reverse order. If
    // several of these options lack --delete, the message names just one: --trash before --dry-run
    // before --delete-folder.
    if (options.action != Action::kDelete &&
        (options.toTrash || options.dryRun || deleteFolderGiven)) {
        return UsageError(std::string(options.toTrash  ? "--trash"
                                      : options.dryRun ? "--dry-run"
                                                       : "--delete-folder") +
                          " needs --delete");
    }
    // The other actions leave here, so the folder and file name checks below apply to the
    // comparison alone.
    if (options.action != Action::kCompare) {
        if (!options.folders.empty()) {
            return UsageError("--delete, --undo and --list-runs take no folder");
        }
        // Only a delete run can get this far with either option, since the check above has refused
        // them for the rest.
        if (options.toTrash && deleteFolderGiven) {
            return UsageError("--trash and --delete-folder exclude each other");
        }
        // No delete folder set: the trash, as the window's delete run does.
        if (options.action == Action::kDelete && !options.toTrash) {
            // From here on toTrash is false in a delete run only when a delete folder is set,
            // whether it came from the defaults or from the command line.
            options.toTrash = options.settings.deleteFolder.empty();
        }
        return command;
    }
    // Folders come only from the arguments or the defaults' own list; a command line of nothing
    // but options ends here when that list is empty.
    if (options.folders.empty()) return UsageError("no folder given");
    // Empty names stand for standard output and for no sorted list, so they are left out of the
    // comparison.
    if (!options.outputFile.empty() && !options.sortedListFile.empty() &&
        NameOneFile(options.outputFile, options.sortedListFile)) {
        return UsageError("-o and --sorted-list name the same file");
    }
    // The store would take the list's place, or the list the store's.
    if (options.settings.useCache) {
        // The store's path is worked out even when no option named it, because an output file
        // could also hit the default location. With the store off, its file name is not compared
        // at all.
        const std::string store =
            options.settings.cacheFile.empty() ? DefaultCacheFile() : options.settings.cacheFile;
        // Pairs each option with a pointer to its file name, so the message can say which one
        // clashed. When both clash, -o is reported.
        for (const auto& [name, file] : {std::pair{"-o", &options.outputFile},
                                         std::pair{"--sorted-list", &options.sortedListFile}}) {
            // An empty store path means there is no file to protect, so the comparison is skipped.
            if (!store.empty() && !file->empty() && NameOneFile(store, *file)) {
                return UsageError(std::string(name) + " names the store file");
            }
        }
    }
    return command;
}

std::string CliUsageText() {
    // Adjacent literals join into one string, so each line needs its own "\n". Ranges, defaults
    // and value names are typed by hand here, while the error messages take theirs from the
    // settings table: a change to a row must be repeated in this text. Descriptions start after 22
    // characters, and an option too long for that, such as --no-remember-excluded, stands on its
    // own line.
    return "Usage: velmora-cli [options] FOLDER...\n"
           "       velmora-cli --delete LIST [--delete-folder DIR | --trash] [--dry-run]\n"
           "       velmora-cli --undo [RUN]\n"
           "       velmora-cli --list-runs\n"
           "\n"
           "Finds duplicate JPEG pictures among the *.jpg and *.jpeg files of the\n"
           "folders (with -r, of their subfolders too) and writes the delete list that\n"
           "the Velmora window opens for review: a \"Setting=DeleteList\" line, then one\n"
           "line per duplicate pair, the file to keep first and the file to remove\n"
           "second.\n"
           "\n"
           "Options:\n"
           "  --same-color N      colour distance up to which two pixels count as equal,\n"
           "                      0 to 765 (default: SameColor of velmora.ini, else 20)\n"
           "  --same-window N     signature window, in multiples of --same-color, 1 to 16\n"
           "                      (default: SameWindow of velmora.ini, else 4)\n"
           "  --diff-color-vol N  allowance for differing pixels in 1/10000 of the\n"
           "                      pixels, 0 to 1000 (default: DiffColorVol of\n"
           "                      velmora.ini, else 10)\n"
           "  --threads N         decoding threads, 0 to 256; 0 means one per processor\n"
           "                      (default: Threads of velmora.ini, else 0)\n"
           "  -o FILE             write the delete list to FILE instead of standard output;\n"
           "                      a regular file (or a link to one) is replaced whole, a\n"
           "                      FIFO or device such as /dev/stdout is written directly,\n"
           "                      anything else is refused\n"
           "  --sorted-list FILE  also save the sorted list of attributed entries\n"
           "                      (\"Setting=Sort\"), which the window can open and compare\n"
           "  -r, --recursive     also search the subfolders, each after the files of its\n"
           "                      parent, as the window's folder command does with its\n"
           "                      subfolder setting; hidden folders, the trash, the\n"
           "                      DeleteFolder of velmora.ini and folders reached twice\n"
           "                      are skipped (default: ScanSubfolders of velmora.ini,\n"
           "                      else off)\n"
           "  --no-recursive      search the folders themselves only\n"
           "  --keep RULE         which file of a duplicate pair is kept: larger, older\n"
           "                      (modification time), newer or shorter-path; a tie\n"
           "                      keeps the larger, then the one found first (default:\n"
           "                      KeepRule of velmora.ini, else larger)\n"
           "  --protect DIR       never list a file inside DIR, at any depth, as the file\n"
           "                      to remove: a pair with one such file keeps it; may be\n"
           "                      given again for more folders, which then replace\n"
           "                      ProtectedFolders of velmora.ini; a folder is known by\n"
           "                      its identity, so a link to it protects too\n"
           "  --no-protect        protect no folder, whatever velmora.ini says\n"
           "  -v, --verbose       name each skipped file and why on standard error\n"
           "  --cache FILE        keep attributes and pair verdicts in the store FILE\n"
           "                      (default: CacheFile of velmora.ini, else\n"
           "                      $XDG_CACHE_HOME/velmora/cache.sqlite3, that is\n"
           "                      ~/.cache/velmora/cache.sqlite3)\n"
           "  --no-cache          neither use nor write the store (UseCache=0)\n"
           "  --scaled            also pair copies at another pixel size (down to a third\n"
           "                      of each side) and copies turned by quarter turns\n"
           "                      (default: FindScaledCopies of velmora.ini, else off)\n"
           "  --no-scaled         pair pictures of the same pixel size only\n"
           "  --remember-excluded write a pair excluded in the window before as excluded\n"
           "                      again while both files are unchanged, from the store\n"
           "                      (default: RememberExcluded of velmora.ini, else on)\n"
           "  --no-remember-excluded\n"
           "                      write every pair included, ignoring earlier exclusions\n"
           "\n"
           "Delete runs:\n"
           "  --delete LIST       move the second file of every record of the delete list\n"
           "                      LIST (excluded records skipped) away, as the window's\n"
           "                      delete run does: never the last copy, never over\n"
           "                      another file, and each pair checked again just before\n"
           "                      its move\n"
           "  --delete-folder DIR move the files into DIR (default: DeleteFolder of\n"
           "                      velmora.ini; when that is empty, the trash)\n"
           "  --trash             move the files into the desktop's trash\n"
           "  --dry-run           print what would be moved, and why records are left;\n"
           "                      move nothing\n"
           "  --undo [RUN]        move the files of the newest delete run that can be\n"
           "                      undone, or of RUN, back to their places\n"
           "  --list-runs         list the delete runs of the journal, newest first\n"
           "\n"
           "  --help              show this text\n"
           "  --version           show the version\n"
           "\n"
           "velmora.ini is read from the folder of velmora-cli itself; one that is no\n"
           "regular file or is larger than 1 MiB is ignored with a warning. A file found\n"
           "twice (the same folder given by two paths or a link) is listed once. Files\n"
           "whose picture cannot be used are skipped: standard error ends with their\n"
           "number by cause. A file whose path, device, inode, size, modification and\n"
           "change times are those of a stored one is not read again; a store that\n"
           "cannot be used is left alone with one warning, and the run goes on without.\n"
           "Progress goes to standard error when it is a terminal.\n"
           "Every delete run writes down each move before it is made, in a journal in\n"
           "$XDG_STATE_HOME/velmora/runs (~/.local/state/velmora/runs), one file per\n"
           "run; a run that cannot write its journal moves nothing. An undo moves a\n"
           "file back only while it is the file that was moved and its place is free.\n"
           "SIGINT or SIGTERM stops a delete run after the move under way.\n"
           "Exit status: 0 done, 1 error, 2 wrong command line, 3 some records or\n"
           "files left (counted by cause on standard error).\n";
}

}  // namespace velmora
