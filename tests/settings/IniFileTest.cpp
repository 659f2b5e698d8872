/*
 * Checks how ini settings are looked up, changed and stored. The lookups and edits on plain text
 * go straight through IniLookUp and IniWithValue. The other tests write a file in their own
 * TempDir, work on it through IniFile, and compare either the values read back or the exact bytes
 * left on disk. Two tests are driven by tables: one of number texts, one of things other than a
 * small regular file that may lie at the settings path, each row making its own entry there before
 * IniFile opens it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "settings/IniFile.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "util/Error.h"

namespace velmora {
namespace {

// Blanks around "=" are dropped, so "samecolor = 33" gives "33", while a blank inside a value
// stays, as in "/a b/".
TEST(IniFileTest, MatchesSectionsAndKeysWithoutRegardToCase) {
    const std::string content =
        "; comment\n[setting]\nsamecolor = 33\n[File]\nOpenDirectory=/a b/\n";
    bool found = false;
    EXPECT_EQ(IniLookUp(content, "Setting", "SameColor", &found), "33");
    EXPECT_TRUE(found);
    EXPECT_EQ(IniLookUp(content, "FILE", "opendirectory", &found), "/a b/");
    // OpenDirectory exists, but under [File]: a lookup must not stray into another section, and
    // `found` has to go back to false after the hits before it.
    EXPECT_EQ(IniLookUp(content, "Setting", "OpenDirectory", &found), "");
    EXPECT_FALSE(found);
}

struct IntegerCase {
    std::string value;
    std::int32_t expected;
};

class ReadIntegerTest : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(ReadIntegerTest, MalformedValuesGiveTheDefault) {
    test::TempDir dir;
    const std::string path = dir.File("v.ini");
    // The value is spliced in as it is, so the empty row gives the line "SameColor=" with nothing
    // after the sign.
    test::WriteFile(path, "[Setting]\r\nSameColor=" + GetParam().value + "\r\n");
    // The default 20 is the value of no well-formed row, so a result of 20 can only mean that the
    // text was refused.
    EXPECT_EQ(IniFile(path).ReadInteger("Setting", "SameColor", 20), GetParam().expected)
        << "value '" << GetParam().value << "'";
}

// A number must fill the whole value: "12x" gives 20, not 12. 99999999999 is beyond the 32-bit
// maximum 2147483647 and also gives the default instead of a cut-off number.
INSTANTIATE_TEST_SUITE_P(Table, ReadIntegerTest,
                         ::testing::ValuesIn(std::vector<IntegerCase>{
                             {"35", 35},
                             {"-5", -5},
                             {"+7", 7},
                             {" 12 ", 12},
                             {"", 20},
                             {"x", 20},
                             {"12x", 20},
                             {"99999999999", 20},
                             {"-", 20},
                         }));

TEST(IniFileTest, MissingFileReadsAsEmpty) {
    test::TempDir dir;
    const IniFile file(dir.File("none.ini"));
    EXPECT_EQ(file.ReadInteger("Setting", "SameColor", 20), 20);
    EXPECT_EQ(file.ReadString("File", "DeleteFolder", "dflt"), "dflt");
}

TEST(IniFileTest, WriteReplacesOrAddsOneKeyAndKeepsEveryOtherLine) {
    test::TempDir dir;
    const std::string path = dir.File("v.ini");
    test::WriteFile(path, std::string("; my notes\r\n[SETTING]\r\nsamecolor=5\r\nSameWindow=9\r\n"
                                      "Unknown=keep me\r\n\r\n[Other]\r\nx=1\r\n"));
    const IniFile file(path);
    file.WriteInteger("Setting", "SameColor", 40);
    file.WriteInteger("Setting", "DiffColorVol", 12);
    file.WriteString("File", "DeleteFolder", "/trash/");
    // The found key line is written anew in the caller's spelling, while the header keeps its own
    // "[SETTING]". DiffColorVol goes behind the section's last filled line, before the blank one,
    // and the absent [File] section goes to the end. New lines end in CRLF like the rest.
    EXPECT_EQ(test::ReadFileText(path),
              "; my notes\r\n[SETTING]\r\nSameColor=40\r\nSameWindow=9\r\nUnknown=keep me\r\n"
              "DiffColorVol=12\r\n\r\n[Other]\r\nx=1\r\n[File]\r\nDeleteFolder=/trash/\r\n");
    EXPECT_EQ(file.ReadInteger("setting", "samewindow", 4), 9);
}

TEST(IniFileTest, WriteCreatesAMissingFile) {
    test::TempDir dir;
    const IniFile file(dir.File("new.ini"));
    file.WriteString("Position", "Top", "10");
    EXPECT_EQ(test::ReadFileText(file.Path()), "[Position]\nTop=10\n");
}

TEST(IniFileTest, WriteAfterALastLineWithoutLineEnd) {
    // A key added behind an unended last line first ends that line and then stays unended itself;
    // a new section, one line below, ends each of its lines.
    EXPECT_EQ(IniWithValue("[A]\nk=1", "A", "j", "2"), "[A]\nk=1\nj=2");
    EXPECT_EQ(IniWithValue("[A]\nk=1", "B", "j", "2"), "[A]\nk=1\n[B]\nj=2\n");
}

// In a file of mixed line ends (the first one a lone CR), a new key used to
// end in CR; put before an empty LF line, the two joined and a line was lost.
TEST(IniFileTest, NewKeyEndsLikeTheLineBeforeIt) {
    // The line before the new key, k=1, ends in LF, so j=2 does too, although the text's first
    // line end is a CR.
    EXPECT_EQ(IniWithValue("x\r[S]\nk=1\n\nfoo", "S", "j", "2"), "x\r[S]\nk=1\nj=2\n\nfoo");
    // In a section without keys the header is the line before, and its LF is taken.
    EXPECT_EQ(IniWithValue("x\r[S]\n\nfoo", "S", "j", "2"), "x\r[S]\nj=2\n\nfoo");
    EXPECT_EQ(IniWithValue("x\n[S]\rk=1\r\n", "S", "j", "2"), "x\n[S]\rk=1\r\nj=2\r\n");
    // The input the fuzzer found it with.
    const std::string head = "[Setting]0\r[Setin\n\n\x0E\n\n\n\n\n\nndndow=0\r\n";
    const std::string tail = std::string(13, '\n') + ";Sett=0\r[S!tting]\r[Set\r";
    // The value stands in two literals because "\xB16" would be read as one hex escape. The new
    // key takes the CRLF that ends `head`, and both parts around it must come through unchanged.
    EXPECT_EQ(IniWithValue(head + tail, "Setting", "SameWindow",
                           "\xB1"
                           "6"),
              head +
                  "SameWindow=\xB1"
                  "6\r\n" +
                  tail);
}

TEST(IniFileTest, ValuesReadBackAsWritten) {
    test::TempDir dir;
    const IniFile file(dir.File("v.ini"));
    // Outer blanks, quotes, "=" and ";" are what a parser might strip or split at. Each round
    // replaces the value of the round before in the same file.
    for (const std::string value : {" /lead", "/trail ", "\"quoted\"", "'single'", "\"", "a=b;c"}) {
        file.WriteString("File", "OpenDirectory", value);
        EXPECT_EQ(file.ReadString("File", "OpenDirectory", "?"), value);
    }
}

TEST(IniFileTest, ALineBreakCannotInjectKeys) {
    test::TempDir dir;
    const IniFile file(dir.File("v.ini"));
    file.WriteString("File", "OpenDirectory", "/before");
    // Written as given, this value would read back as a [Setting] section with a key of its own,
    // so the write throws and the earlier value stays.
    EXPECT_THROW(file.WriteString("File", "OpenDirectory", "/x\n[Setting]\nSameWindow=16"), Error);
    EXPECT_EQ(test::ReadFileText(file.Path()), "[File]\nOpenDirectory=/before\n");
}

// Settings files that are no small regular file. Each reads as empty, at once
// (no wait for a FIFO's writer, no endless read of a device), tells why, and
// is never written over.
struct HostileSettingsFile {
    const char* name;
    std::function<void(const std::string& path)> make;
    std::optional<IniReadProblem::Kind> problem;  // nothing: read as usual
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const HostileSettingsFile& file, std::ostream* os) {
    *os << file.name;
}

// A file of exactly `bytes` bytes that sets SameColor to 33.
void WriteSettingsOfSize(const std::string& path, std::size_t bytes) {
    // The closing ";" turns the filler into one long comment line. This text has 24 bytes, so
    // `bytes` must be at least that or the setting itself is cut.
    std::string content = "[Setting]\nSameColor=33\n;";
    content.resize(bytes, 'x');
    test::WriteFile(path, content);
}

const std::vector<HostileSettingsFile>& HostileSettingsFiles() {
    using Kind = IniReadProblem::Kind;
    static const std::vector<HostileSettingsFile> files = {
        {"Fifo", [](const std::string& path) { ::mkfifo(path.c_str(), 0600); },
         Kind::kNotRegularFile},
        {"LinkToDevZero",
         [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); },
         Kind::kNotRegularFile},
        {"LinkToDevUrandom",
         [](const std::string& path) { std::filesystem::create_symlink("/dev/urandom", path); },
         Kind::kNotRegularFile},
        {"Folder", [](const std::string& path) { std::filesystem::create_directory(path); },
         Kind::kNotRegularFile},
        {"OneByteOverTheCap",
         [](const std::string& path) { WriteSettingsOfSize(path, kMaxIniFileBytes + 1); },
         Kind::kTooLarge},
        {"ExactlyTheCap",
         [](const std::string& path) { WriteSettingsOfSize(path, kMaxIniFileBytes); },
         std::nullopt},
    };
    return files;
}

// The kind and size of what goes by `path`, links not followed.
std::pair<mode_t, off_t> Shape(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return {0, 0};
    // A size is kept for a regular file only; other kinds give 0, so they are compared by kind
    // alone.
    return {info.st_mode & S_IFMT, S_ISREG(info.st_mode) ? info.st_size : 0};
}

class HostileSettingsFileTest : public ::testing::TestWithParam<HostileSettingsFile> {};

TEST_P(HostileSettingsFileTest, ReadsAsEmptyTellsWhyAndIsNeverWrittenOver) {
    test::TempDir dir;
    const std::string path = dir.File("velmora.ini");
    GetParam().make(path);
    const IniFile ini(path);
    const auto problem = ini.ReadProblem();
    // Only the row exactly at the cap comes here: it is still readable, so its stored 33 wins over
    // the default 20.
    if (!GetParam().problem) {
        EXPECT_FALSE(problem.has_value());
        EXPECT_EQ(ini.ReadInteger("Setting", "SameColor", 20), 33);
        // A write that would take it past the cap, and so make it unreadable, is refused.
        EXPECT_THROW(ini.WriteInteger("Setting", "DiffColorVol", 5), Error);
        EXPECT_EQ(ini.ReadInteger("Setting", "SameColor", 20), 33);
        return;
    }
    // An assertion that ends the test, since the next lines dereference `problem`.
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->kind, *GetParam().problem);
    EXPECT_NE(IniReadProblemText(*problem, path).find(path), std::string::npos);
    // The file one byte over the cap does hold SameColor=33, so getting 20 shows that no part of
    // it was used.
    EXPECT_EQ(ini.ReadInteger("Setting", "SameColor", 20), 20);
    EXPECT_EQ(ini.ReadString("File", "OpenDirectory", "/default"), "/default");

    const auto before = Shape(path);
    EXPECT_THROW(ini.WriteInteger("Setting", "SameColor", 40), Error);
    EXPECT_EQ(Shape(path), before);
    // The one entry counted is the thing `make` put there.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1)
        << "no temporary file is left behind";
}

INSTANTIATE_TEST_SUITE_P(Files, HostileSettingsFileTest,
                         ::testing::ValuesIn(HostileSettingsFiles()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
