#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compare/CliOptions.h"

namespace velmora {
namespace {

CliOptions Defaults() {
    CliOptions defaults;
    defaults.settings = ComparisonSettings{30, 5, 12};  // as if read from velmora.ini
    return defaults;
}

TEST(CliOptionsTest, DefaultsComeFromTheSettings) {
    const CliCommand command = ParseCliArguments({"/pics"}, Defaults());
    ASSERT_EQ(command.kind, CliCommand::Kind::kRun);
    EXPECT_EQ(command.options.settings.sameColor, 30);
    EXPECT_EQ(command.options.settings.sameWindow, 5);
    EXPECT_EQ(command.options.settings.diffColorVol, 12);
    EXPECT_EQ(command.options.threads, 0u);
    EXPECT_EQ(command.options.outputFile, "");
    EXPECT_EQ(command.options.folders, (std::vector<std::string>{"/pics"}));
}

TEST(CliOptionsTest, ReadsEveryOptionInBothForms) {
    const CliCommand command = ParseCliArguments(
        {"--same-color", "-5", "--same-window=16", "--diff-color-vol", "100", "--threads=3", "-o",
         "out.txt", "--sorted-list", "sorted.txt", "a", "--", "-b", "--help"},
        Defaults());
    ASSERT_EQ(command.kind, CliCommand::Kind::kRun) << command.error;
    EXPECT_EQ(command.options.settings.sameColor, -5);
    EXPECT_EQ(command.options.settings.sameWindow, 16);
    EXPECT_EQ(command.options.settings.diffColorVol, 100);
    EXPECT_EQ(command.options.threads, 3u);
    EXPECT_EQ(command.options.outputFile, "out.txt");
    EXPECT_EQ(command.options.sortedListFile, "sorted.txt");
    EXPECT_EQ(command.options.folders, (std::vector<std::string>{"a", "-b", "--help"}));
}

TEST(CliOptionsTest, SameWindowTakesTheSettingsClamp) {
    for (const auto& [value, expected] : std::vector<std::pair<std::string, std::int32_t>>{
             {"1", 1}, {"16", 16}, {"0", 4}, {"17", 4}, {"-3", 4}}) {
        const CliCommand command = ParseCliArguments({"--same-window", value, "/p"}, Defaults());
        EXPECT_EQ(command.options.settings.sameWindow, expected) << value;
    }
}

TEST(CliOptionsTest, HelpAndVersion) {
    EXPECT_EQ(ParseCliArguments({"--help"}, Defaults()).kind, CliCommand::Kind::kHelp);
    EXPECT_EQ(ParseCliArguments({"/p", "--version", "--bogus"}, Defaults()).kind,
              CliCommand::Kind::kVersion);
}

struct UsageCase {
    std::vector<std::string> arguments;
    std::string error;
};

class CliUsageErrorTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(CliUsageErrorTest, NamesWhatIsWrong) {
    const CliCommand command = ParseCliArguments(GetParam().arguments, Defaults());
    EXPECT_EQ(command.kind, CliCommand::Kind::kUsageError);
    EXPECT_EQ(command.error, GetParam().error);
}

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
        {{"--threads", "-1", "/p"}, "option '--threads' takes 0 to 1024"},
        {{"-o", "", "/p"}, "option '-o' needs a file name"},
        {{"-o", "l.txt", "--sorted-list", "l.txt", "/p"},
         "-o and --sorted-list name the same file"},
    }));

}  // namespace
}  // namespace velmora
