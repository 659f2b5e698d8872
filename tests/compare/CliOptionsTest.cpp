/*
 * Gives ParseCliArguments lists of words and checks the CliCommand that comes back: its kind, the
 * options filled in, or the exact error text. The tests pass in a CliOptions that plays the
 * settings file's part, which shows both that an unnamed setting passes through and that an option
 * overrides it. One parameterized suite draws its cases from SettingRows(), so an option added to
 * that table is tested without a new test; the others use fixed tables of wrong command lines and
 * of file name pairs. Nothing is searched or deleted here, so paths such as "/p" need not exist.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "compare/CliOptions.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"

namespace velmora {
namespace {

// The three values differ from those ReadsEveryOptionInBothForms passes (7, 16 and 100), so a
// setting left alone can be told from one an option has set.
CliOptions Defaults() {
    CliOptions defaults;
    // As if read from velmora.ini.
    defaults.settings.sameColor = 30;
    defaults.settings.sameWindow = 5;
    defaults.settings.diffColorVol = 12;
    return defaults;
}

TEST(CliOptionsTest, DefaultsComeFromTheSettings) {
    const CliCommand command = ParseCliArguments({"/pics"}, Defaults());
    ASSERT_EQ(command.kind, CliCommand::Kind::kRun);
    EXPECT_EQ(command.options.settings.sameColor, 30);
    EXPECT_EQ(command.options.settings.sameWindow, 5);
    EXPECT_EQ(command.options.settings.diffColorVol, 12);
    // Defaults() sets neither the threads nor the output file, so 0 and the empty name are what a
    // fresh CliOptions holds; the parser must leave them as they are.
    EXPECT_EQ(command.options.settings.threads, 0);
    EXPECT_EQ(command.options.outputFile, "");
    EXPECT_EQ(command.options.folders, (std::vector<std::string>{"/pics"}));
}

// Mixes the two ways to give a value: in the next word ("--same-color", "7") and after an equals
// sign ("--same-window=16"). Words after a bare "--" are folders even if they look like options.
TEST(CliOptionsTest, ReadsEveryOptionInBothForms) {
    const CliCommand command = ParseCliArguments(
        {"--same-color", "7", "--same-window=16", "--diff-color-vol", "100", "--threads=3", "-o",
         "out.txt", "--sorted-list", "sorted.txt", "--verbose", "a", "--", "-b", "--help"},
        Defaults());
    // An assertion, not an expectation: the options of a refused command line say nothing, and the
    // parser's error explains the failure better than the comparisons below would.
    ASSERT_EQ(command.kind, CliCommand::Kind::kRun) << command.error;
    EXPECT_TRUE(command.options.verbose);
    EXPECT_EQ(command.options.settings.sameColor, 7);
    EXPECT_EQ(command.options.settings.sameWindow, 16);
    EXPECT_EQ(command.options.settings.diffColorVol, 100);
    EXPECT_EQ(command.options.settings.threads, 3);
    EXPECT_EQ(command.options.outputFile, "out.txt");
    EXPECT_EQ(command.options.sortedListFile, "sorted.txt");
    // The "--" itself is dropped and the order of the words is kept. The "--help" behind it is a
    // folder name too, which is why the kind above is kRun and not kHelp.
    EXPECT_EQ(command.options.folders, (std::vector<std::string>{"a", "-b", "--help"}));
}

// The store: --cache names it and switches it on, --no-cache switches it off;
// the later of them counts, over the settings file's CacheFile and UseCache.
TEST(CliOptionsTest, CacheOptions) {
    CliOptions defaults = Defaults();
    defaults.settings.cacheFile = "/from/ini";
    defaults.settings.useCache = false;
    // Without a cache option both settings pass through, a store that is named but switched off
    // included.
    const CliCommand fromIni = ParseCliArguments({"/p"}, defaults);
    EXPECT_EQ(fromIni.options.settings.cacheFile, "/from/ini");
    EXPECT_FALSE(fromIni.options.settings.useCache);
    // The settings switch the store off here, so a true useCache can come from nothing but
    // --cache, which sets the name and the switch together.
    const CliCommand named = ParseCliArguments({"--cache", "/c.sqlite3", "/p"}, defaults);
    ASSERT_EQ(named.kind, CliCommand::Kind::kRun) << named.error;
    EXPECT_EQ(named.options.settings.cacheFile, "/c.sqlite3");
    EXPECT_TRUE(named.options.settings.useCache);
    // --no-cache clears the switch and leaves the name given before it in place.
    const CliCommand off =
        ParseCliArguments({"--cache=/c.sqlite3", "--no-cache", "/p"}, Defaults());
    EXPECT_EQ(off.options.settings.cacheFile, "/c.sqlite3");
    EXPECT_FALSE(off.options.settings.useCache);
    // An empty name is refused like a missing one. In the second command line --cache is the last
    // word, so there is no word left to be its value.
    EXPECT_EQ(ParseCliArguments({"--cache", "", "/p"}, Defaults()).kind,
              CliCommand::Kind::kUsageError);
    EXPECT_EQ(ParseCliArguments({"/p", "--cache"}, Defaults()).kind, CliCommand::Kind::kUsageError);
    // A list written over the store, named by the settings file or by default.
    defaults.settings.useCache = true;
    // The command line has no --cache, so the clash shows only once the settings and the options
    // are merged.
    EXPECT_EQ(ParseCliArguments({"-o", "/from/ini", "/p"}, defaults).error,
              "-o names the store file");
    ::setenv("XDG_CACHE_HOME", "/xdg", 1);
    // With no store named, its path is built from XDG_CACHE_HOME: "/xdg" gives
    // "/xdg/velmora/cache.sqlite3". The checks up to the unsetenv are expectations because a
    // failed assertion would leave the test early, with the variable still set for the tests that
    // follow in this process.
    EXPECT_EQ(ParseCliArguments({"-o", "/xdg/velmora/cache.sqlite3", "/p"}, Defaults()).error,
              "-o names the store file");
    // With the store off there is no file to protect, so the very name refused above is taken.
    EXPECT_EQ(
        ParseCliArguments({"--no-cache", "-o", "/xdg/velmora/cache.sqlite3", "/p"}, Defaults())
            .kind,
        CliCommand::Kind::kRun);
    ::unsetenv("XDG_CACHE_HOME");
}

// The search for copies at other sizes: off unless the setting or the
// command line turns it on, the last word winning.
TEST(CliOptionsTest, ScaledDefaultsToTheSettingAndTheLastWordWins) {
    struct Case {
        bool setting;
        std::vector<std::string> arguments;
        bool scaled;
    };
    // The first two rows have no option, the next two go against the setting, and the last has
    // three words of which the third decides. The fourth row also puts the option after the
    // folder.
    for (const Case& c : std::vector<Case>{
             {false, {"/p"}, false},
             {true, {"/p"}, true},
             {false, {"--scaled", "/p"}, true},
             {true, {"/p", "--no-scaled"}, false},
             {false, {"--scaled", "--no-scaled", "--scaled", "/p"}, true},
         }) {
        // A fresh copy for each row, so that no setting is carried from one row to the next.
        CliOptions defaults = Defaults();
        defaults.settings.findScaledCopies = c.setting;
        const CliCommand command = ParseCliArguments(c.arguments, defaults);
        ASSERT_EQ(command.kind, CliCommand::Kind::kRun) << command.error;
        EXPECT_EQ(command.options.settings.findScaledCopies, c.scaled)
            << "setting " << c.setting << ", " << ::testing::PrintToString(c.arguments);
    }
}

// The subfolder search: the setting's value unless the command line says,
// the last word winning.
TEST(CliOptionsTest, RecursiveDefaultsToTheSettingAndTheLastWordWins) {
    struct Case {
        bool setting;
        std::vector<std::string> arguments;
        bool recursive;
    };
    // In the last row "-r" follows "--" and so is a folder: the setting stays false, and the
    // command line still has the folder it needs.
    for (const Case& c : std::vector<Case>{
             {false, {"/p"}, false},
             {true, {"/p"}, true},
             {false, {"-r", "/p"}, true},
             {false, {"/p", "--recursive"}, true},
             {true, {"--no-recursive", "/p"}, false},
             {false, {"-r", "--no-recursive", "-r", "/p"}, true},
             {false, {"--", "-r"}, false},
         }) {
        CliOptions defaults = Defaults();
        defaults.settings.scanSubfolders = c.setting;
        // A setting that has nothing to do with the subfolder search; it must come through
        // unchanged, its closing slash included.
        defaults.settings.deleteFolder = "/trash/";
        const CliCommand command = ParseCliArguments(c.arguments, defaults);
        ASSERT_EQ(command.kind, CliCommand::Kind::kRun) << command.error;
        EXPECT_EQ(command.options.settings.scanSubfolders, c.recursive)
            << "setting " << c.setting << ", " << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(command.options.settings.deleteFolder, "/trash/");
    }
    // A switch takes no value, so the form with an equals sign is an error rather than another way
    // to turn it on.
    EXPECT_EQ(ParseCliArguments({"--recursive=1", "/p"}, Defaults()).kind,
              CliCommand::Kind::kUsageError);
}

// The settings dialog's ranges, ends included.
TEST(CliOptionsTest, RangeEndsAreTaken) {
    // The numbers one step outside these ends, such as 17 for --same-window, are in the table of
    // CliUsageErrorTest.
    const CliCommand low = ParseCliArguments(
        {"--same-color", "0", "--same-window", "1", "--diff-color-vol", "0", "/p"}, Defaults());
    ASSERT_EQ(low.kind, CliCommand::Kind::kRun) << low.error;
    EXPECT_EQ(low.options.settings.sameColor, 0);
    EXPECT_EQ(low.options.settings.sameWindow, 1);
    EXPECT_EQ(low.options.settings.diffColorVol, 0);
    const CliCommand high = ParseCliArguments(
        {"--same-color", "765", "--same-window", "16", "--diff-color-vol", "1000", "/p"},
        Defaults());
    ASSERT_EQ(high.kind, CliCommand::Kind::kRun) << high.error;
    EXPECT_EQ(high.options.settings.sameColor, 765);
    EXPECT_EQ(high.options.settings.sameWindow, 16);
    EXPECT_EQ(high.options.settings.diffColorVol, 1000);
}

TEST(CliOptionsTest, HelpAndVersion) {
    EXPECT_EQ(ParseCliArguments({"--help"}, Defaults()).kind, CliCommand::Kind::kHelp);
    // --version decides the result before the unknown option behind it is reported, and a folder
    // in front of it does not matter.
    EXPECT_EQ(ParseCliArguments({"/p", "--version", "--bogus"}, Defaults()).kind,
              CliCommand::Kind::kVersion);
}

// Every row of the settings table that has a command-line option: the
// settings file's value stands until the option says otherwise, in both
// forms, within the row's range (the dialog's), and the help names the
// option with its key.
class CliSettingOptionTest : public ::testing::TestWithParam<const SettingRow*> {
  protected:
    const SettingRow& Row() const { return *GetParam(); }
    std::string Option() const { return std::string(Row().cliOption); }
    // Reads the row's setting back as text, so that one test can compare numbers, switches, names
    // and lists alike.
    std::string Value(const CliCommand& command) const {
        return SettingText(Row(), WindowBounds{}, command.options.settings);
    }
};

TEST_P(CliSettingOptionTest, TakesTheSettingAndTheOptionOverIt) {
    CliOptions defaults = Defaults();
    WindowBounds bounds;
    // A value unlike the default where the kind of field allows it, so that a parser that lost the
    // settings would be noticed: a switch gets the opposite of its default. An integer gets its
    // minimum plus one, which is 2 for a range of 1 to 16 and needs a range of at least two
    // numbers.
    const std::string fromFile = std::holds_alternative<IntegerField>(Row().field)
                                     ? std::to_string(Row().editRange.minimum + 1)
                                 : std::holds_alternative<TextField>(Row().field) ||
                                         std::holds_alternative<ListField>(Row().field)
                                     ? "/from/ini"
                                 : Row().defaultNumber != 0 ? "0"
                                                            : "1";
    // If the row refused this text, the checks below would compare against a setting that was not
    // taken.
    ASSERT_TRUE(TakeSettingText(Row(), fromFile, &bounds, &defaults.settings));
    EXPECT_EQ(Value(ParseCliArguments({"/p"}, defaults)), fromFile);

    EXPECT_NE(CliUsageText().find(Row().key), std::string::npos) << Row().key;
    if (std::holds_alternative<SwitchField>(Row().field)) {
        // The on, short and off spellings are tried in turn. A row may lack some of them, even the
        // on option, since RowsWithAnOption also takes rows that have just an off option.
        for (const std::string_view option :
             {Row().cliOption, Row().cliShortOption, Row().cliOffOption}) {
            if (option.empty()) continue;
            EXPECT_NE(CliUsageText().find(option), std::string::npos) << option;
            const CliCommand command = ParseCliArguments({std::string(option), "/p"}, defaults);
            ASSERT_EQ(command.kind, CliCommand::Kind::kRun) << command.error;
            EXPECT_EQ(Value(command), option == Row().cliOffOption ? "0" : "1") << option;
        }
        return;
    }
    // The space after the name keeps a longer option that begins with the same letters from
    // passing for this one.
    EXPECT_NE(CliUsageText().find(Option() + " "), std::string::npos) << Option();
    if (std::holds_alternative<ListField>(Row().field)) {
        // Given twice, the items add up in place of the file's; the off option empties them.
        EXPECT_EQ(Value(ParseCliArguments({Option(), "/c", Option() + "=/d", "/p"}, defaults)),
                  "/c|/d");
        EXPECT_EQ(Value(ParseCliArguments({std::string(Row().cliOffOption), "/p"}, defaults)), "");
        // An empty item is an error; it is neither skipped nor added to the list as an empty
        // entry.
        EXPECT_EQ(ParseCliArguments({Option(), "", "/p"}, defaults).kind,
                  CliCommand::Kind::kUsageError);
        return;
    }
    if (std::holds_alternative<TextField>(Row().field)) {
        EXPECT_EQ(Value(ParseCliArguments({Option(), "/c", "/p"}, defaults)), "/c");
        EXPECT_EQ(Value(ParseCliArguments({Option() + "=/d", "/p"}, defaults)), "/d");
        return;
    }
    const IntegerRange range = Row().editRange;
    for (const std::int32_t end : {range.minimum, range.maximum}) {
        const CliCommand spaced =
            ParseCliArguments({Option(), std::to_string(end), "/p"}, defaults);
        ASSERT_EQ(spaced.kind, CliCommand::Kind::kRun) << spaced.error;
        EXPECT_EQ(Value(spaced), std::to_string(end));
        const CliCommand joined =
            ParseCliArguments({Option() + "=" + std::to_string(end), "/p"}, defaults);
        EXPECT_EQ(Value(joined), std::to_string(end));
    }
    // The start of the expected message; the loop adds the refused number, as in "option
    // '--same-window' takes 1 to 16, not 17".
    const std::string takes = "option '" + Option() + "' takes " + std::to_string(range.minimum) +
                              " to " + std::to_string(range.maximum) + ", not ";
    // Counted in 64 bits, so that one below the minimum or above the maximum cannot overflow the
    // 32-bit range ends. A minimum of 0 gives "-1", which must be read as the option's value in
    // spite of its dash, and refused for its range.
    for (const std::int64_t outside :
         {std::int64_t{range.minimum} - 1, std::int64_t{range.maximum} + 1}) {
        const CliCommand command =
            ParseCliArguments({Option(), std::to_string(outside), "/p"}, defaults);
        EXPECT_EQ(command.kind, CliCommand::Kind::kUsageError);
        EXPECT_EQ(command.error, takes + std::to_string(outside));
    }
}

// The result points into the table and holds no copies of its rows, so the table has to outlive
// the tests.
std::vector<const SettingRow*> RowsWithAnOption() {
    std::vector<const SettingRow*> rows;
    for (const SettingRow& row : SettingRows()) {
        if (!row.cliOption.empty() || !row.cliOffOption.empty()) rows.push_back(&row);
    }
    return rows;
}

// The row's key becomes the test's name. GoogleTest needs such names to be unique and made of
// letters, digits and underscores, so the keys must be too.
INSTANTIATE_TEST_SUITE_P(EveryOption, CliSettingOptionTest, ::testing::ValuesIn(RowsWithAnOption()),
                         [](const ::testing::TestParamInfo<const SettingRow*>& info) {
                             return std::string(info.param->key);
                         });

// The help text: no sentence repeats another, nor the end of one, as a
// fragment left from an edit would.
TEST(CliOptionsTest, HelpSaysEachSentenceOnce) {
    std::string text = CliUsageText();
    // A sentence that ends at the end of a line is now followed by a space, which the search for
    // ". " relies on.
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::vector<std::string> sentences;
    for (std::size_t from = 0; from < text.size();) {
        // The piece stops before its full stop. The last piece has no ". " after it and runs to
        // the end of the text, keeping what punctuation it has.
        std::size_t end = text.find(". ", from);
        if (end == std::string::npos) end = text.size();
        std::string sentence = text.substr(from, end - from);
        // For a piece of nothing but spaces the search gives npos, so the erase empties it and the
        // next line drops it.
        sentence.erase(0, sentence.find_first_not_of(' '));
        if (!sentence.empty()) sentences.push_back(sentence);
        // May step past the end of the text after the last piece; the loop condition then ends the
        // loop.
        from = end + 2;
    }
    for (std::size_t i = 0; i < sentences.size(); ++i) {
        for (std::size_t j = 0; j < sentences.size(); ++j) {
            const std::string& part = sentences[i];
            const std::string& whole = sentences[j];
            // A longer text cannot be the end of a shorter one, and skipping it keeps the
            // subtraction below from wrapping round. Sentences of equal length are compared, so a
            // full repeat is found as well.
            if (i == j || part.size() > whole.size()) continue;
            // Compares the tail of the longer sentence: for "Takes 0 to 256" and "to 256" it
            // starts at 14 - 6 = 8 and finds a match, which fails the test.
            EXPECT_NE(whole.compare(whole.size() - part.size(), part.size(), part), 0)
                << "'" << part << "' repeats '" << whole << "'";
        }
    }
}

struct UsageCase {
    std::vector<std::string> arguments;
    std::string error;
};

class CliUsageErrorTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(CliUsageErrorTest, NamesWhatIsWrong) {
    const CliCommand command = ParseCliArguments(GetParam().arguments, Defaults());
    EXPECT_EQ(command.kind, CliCommand::Kind::kUsageError);
    // The whole message is compared, so a change to the parser's wording has to be made in the
    // table too.
    EXPECT_EQ(command.error, GetParam().error);
}

// A number too large for 32 bits, 99999999999, is reported as no integer, while 766 is reported
// with the range it misses. In the second row "x.txt" is the value of -o and does not count as a
// folder. The "./l.txt" row shows that the store's name is compared as a file, not as a string.
INSTANTIATE_TEST_SUITE_P(
    Table, CliUsageErrorTest,
    ::testing::ValuesIn(std::vector<UsageCase>{
        {{}, "no folder given"},
        {{"-o", "x.txt"}, "no folder given"},
        {{"--bogus", "/p"}, "unknown option '--bogus'"},
        {{"--same-color=1", "-x"}, "unknown option '-x'"},
        {{"/p", "--same-color"}, "option '--same-color' needs a value"},
        {{"--same-color", "twenty", "/p"}, "option '--same-color' needs an integer, not 'twenty'"},
        {{"--diff-color-vol=", "/p"}, "option '--diff-color-vol' needs an integer, not ''"},
        {{"--same-color", "99999999999", "/p"},
         "option '--same-color' needs an integer, not '99999999999'"},
        {{"--threads", "-1", "/p"}, "option '--threads' takes 0 to 256, not -1"},
        {{"--same-color", "-1", "/p"}, "option '--same-color' takes 0 to 765, not -1"},
        {{"--same-color=766", "/p"}, "option '--same-color' takes 0 to 765, not 766"},
        {{"--same-window", "0", "/p"}, "option '--same-window' takes 1 to 16, not 0"},
        {{"--same-window", "17", "/p"}, "option '--same-window' takes 1 to 16, not 17"},
        {{"--diff-color-vol", "-5", "/p"}, "option '--diff-color-vol' takes 0 to 1000, not -5"},
        {{"--diff-color-vol", "1001", "/p"}, "option '--diff-color-vol' takes 0 to 1000, not 1001"},
        {{"-o", "", "/p"}, "option '-o' needs a file name"},
        {{"-o", "l.txt", "--sorted-list", "l.txt", "/p"},
         "-o and --sorted-list name the same file"},
        {{"--cache", "l.txt", "-o", "./l.txt", "/p"}, "-o names the store file"},
        {{"--sorted-list=l.txt", "--cache=l.txt", "/p"}, "--sorted-list names the store file"},
    }));

// -o and --sorted-list naming one file by two spellings: the sorted list
// would be written and then replaced by the delete list.
struct TwoNames {
    const char* name;
    // The two names, in the test folder `dir` (which holds list.txt).
    std::function<std::pair<std::string, std::string>(const std::string& dir)> names;
    // Whether the two names lead to one file, which the parser must then refuse.
    bool sameFile;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const TwoNames& names, std::ostream* os) {
    *os << names.name;
}

class CliOutputNames : public ::testing::TestWithParam<TwoNames> {};

TEST_P(CliOutputNames, OneFileByTwoNamesIsRefused) {
    test::TempDir dir;
    test::WriteFile(dir.File("list.txt"), std::string("old"));
    // The target is relative, so it is resolved from the link's own folder and reaches the
    // list.txt made just before.
    std::filesystem::create_symlink("list.txt", dir.File("link.txt"));
    // Two plain directory entries for one file: no tidying of the paths can show that they are the
    // same, so the file system has to be asked. This is why the files are made before the parser
    // runs.
    std::filesystem::create_hard_link(dir.File("list.txt"), dir.File("hard.txt"));
    const auto [output, sorted] = GetParam().names(dir.Path());
    const CliCommand command =
        ParseCliArguments({"-o", output, "--sorted-list", sorted, "/p"}, Defaults());
    if (GetParam().sameFile) {
        EXPECT_EQ(command.kind, CliCommand::Kind::kUsageError);
        EXPECT_EQ(command.error, "-o and --sorted-list name the same file");
    } else {
        EXPECT_EQ(command.kind, CliCommand::Kind::kRun) << command.error;
    }
}

// new.txt is not made beforehand, so NewFileTwoSpellings can be decided by the spelling of the
// paths alone. TwoFiles guards against a check that refuses too much.
INSTANTIATE_TEST_SUITE_P(
    Names, CliOutputNames,
    ::testing::ValuesIn(std::vector<TwoNames>{
        {"DotPart",
         [](const std::string& d) { return std::pair(d + "/list.txt", d + "/./list.txt"); }, true},
        {"DotDotPart",
         [](const std::string& d) {
             // Goes up and comes back by the folder's own name: "/tmp/t" gives
             // "/tmp/t/../t/list.txt". The path must not end in a slash, or filename() would be
             // empty.
             return std::pair(
                 d + "/list.txt",
                 d + "/../" + std::filesystem::path(d).filename().string() + "/list.txt");
         },
         true},
        {"Link", [](const std::string& d) { return std::pair(d + "/link.txt", d + "/list.txt"); },
         true},
        {"HardLink",
         [](const std::string& d) { return std::pair(d + "/hard.txt", d + "/list.txt"); }, true},
        {"NewFileTwoSpellings",
         [](const std::string& d) { return std::pair(d + "/new.txt", d + "//new.txt"); }, true},
        {"TwoFiles",
         [](const std::string& d) { return std::pair(d + "/list.txt", d + "/new.txt"); }, false},
    }),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// The delete run's options: where the files go, and what the action takes.
TEST(CliOptionsTest, DeleteRunOptions) {
    using Action = CliOptions::Action;
    CliOptions defaults = Defaults();
    defaults.settings.deleteFolder = "/from/ini";

    // A delete run needs no folder to search; the list takes its place. The kind is kRun, as for a
    // search, and the action tells the two apart.
    const CliCommand fromIni = ParseCliArguments({"--delete", "/l.txt"}, defaults);
    ASSERT_EQ(fromIni.kind, CliCommand::Kind::kRun) << fromIni.error;
    EXPECT_EQ(fromIni.options.action, Action::kDelete);
    EXPECT_EQ(fromIni.options.deleteList, "/l.txt");
    EXPECT_EQ(fromIni.options.settings.deleteFolder, "/from/ini");
    // The settings name a delete folder, so the files go there and not to the trash.
    EXPECT_FALSE(fromIni.options.toTrash);

    const CliCommand named =
        ParseCliArguments({"--delete=/l.txt", "--delete-folder=/d", "--dry-run"}, defaults);
    EXPECT_EQ(named.options.settings.deleteFolder, "/d");
    EXPECT_TRUE(named.options.dryRun);
    // No delete folder anywhere: the trash, as in the window.
    EXPECT_TRUE(ParseCliArguments({"--delete", "/l.txt"}, Defaults()).options.toTrash);

    // The run's name is optional: given, it is handed on as written; left out, as below, it stays
    // empty and the command line is still accepted.
    const CliCommand undo = ParseCliArguments({"--undo", "20261221T054114.097096Z"}, defaults);
    EXPECT_EQ(undo.options.action, Action::kUndo);
    EXPECT_EQ(undo.options.undoRun, "20261221T054114.097096Z");
    EXPECT_EQ(ParseCliArguments({"--undo"}, defaults).options.undoRun, "");
    EXPECT_EQ(ParseCliArguments({"--list-runs"}, defaults).options.action, Action::kListRuns);

    // Two destinations at once, delete options without --delete, a search folder beside an action
    // that takes none, and an empty list name. The failure message prints the first two words, so
    // a row added here needs at least two.
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"--delete", "/l.txt", "--trash", "--delete-folder", "/d"},
          {"--trash", "/p"},
          {"--dry-run", "/p"},
          {"--delete-folder", "/d", "/p"},
          {"--delete", "/l.txt", "/p"},
          {"--list-runs", "/p"},
          {"--delete", ""}}) {
        EXPECT_EQ(ParseCliArguments(wrong, defaults).kind, CliCommand::Kind::kUsageError)
            << wrong[0] << " " << wrong[1];
    }
}

}  // namespace
}  // namespace velmora
