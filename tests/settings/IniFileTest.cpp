#include <gtest/gtest.h>

#include "settings/IniFile.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "util/Error.h"

namespace velmora {
namespace {

TEST(IniFileTest, MatchesSectionsAndKeysWithoutRegardToCase) {
    const std::string content =
        "; comment\n[setting]\nsamecolor = 33\n[File]\nOpenDirectory=/a b/\n";
    bool found = false;
    EXPECT_EQ(IniLookUp(content, "Setting", "SameColor", &found), "33");
    EXPECT_TRUE(found);
    EXPECT_EQ(IniLookUp(content, "FILE", "opendirectory", &found), "/a b/");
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
    test::WriteFile(path, "[Setting]\r\nSameColor=" + GetParam().value + "\r\n");
    EXPECT_EQ(IniFile(path).ReadInteger("Setting", "SameColor", 20), GetParam().expected)
        << "value '" << GetParam().value << "'";
}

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
    EXPECT_EQ(IniWithValue("[A]\nk=1", "A", "j", "2"), "[A]\nk=1\nj=2");
    EXPECT_EQ(IniWithValue("[A]\nk=1", "B", "j", "2"), "[A]\nk=1\n[B]\nj=2\n");
}

// In a file of mixed line ends (the first one a lone CR), a new key used to
// end in CR; put before an empty LF line, the two joined and a line was lost.
TEST(IniFileTest, NewKeyEndsLikeTheLineBeforeIt) {
    EXPECT_EQ(IniWithValue("x\r[S]\nk=1\n\nfoo", "S", "j", "2"), "x\r[S]\nk=1\nj=2\n\nfoo");
    EXPECT_EQ(IniWithValue("x\r[S]\n\nfoo", "S", "j", "2"), "x\r[S]\nj=2\n\nfoo");
    EXPECT_EQ(IniWithValue("x\n[S]\rk=1\r\n", "S", "j", "2"), "x\n[S]\rk=1\r\nj=2\r\n");
    // The input the fuzzer found it with.
    const std::string head = "[Setting]0\r[Setin\n\n\x0E\n\n\n\n\n\nndndow=0\r\n";
    const std::string tail = std::string(13, '\n') + ";Sett=0\r[S!tting]\r[Set\r";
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
    for (const std::string value : {" /lead", "/trail ", "\"quoted\"", "'single'", "\"", "a=b;c"}) {
        file.WriteString("File", "OpenDirectory", value);
        EXPECT_EQ(file.ReadString("File", "OpenDirectory", "?"), value);
    }
}

TEST(IniFileTest, ALineBreakCannotInjectKeys) {
    test::TempDir dir;
    const IniFile file(dir.File("v.ini"));
    file.WriteString("File", "OpenDirectory", "/before");
    EXPECT_THROW(file.WriteString("File", "OpenDirectory", "/x\n[Setting]\nSameWindow=16"), Error);
    EXPECT_EQ(test::ReadFileText(file.Path()), "[File]\nOpenDirectory=/before\n");
}

}  // namespace
}  // namespace velmora
