/*
 * Pins down the text helpers by tables of input and expected output: grouping by thousands,
 * padding with zeros, trimming blanks, taking a file's bare name and wording a file count. Each
 * table feeds one parameterised check that prints the failing input. The file counts are expected
 * with the same thousands grouping as the first table.
 */
#include <gtest/gtest.h>

#include "util/TextHelpers.h"

namespace velmora {
namespace {

struct TextCase {
    std::string input;
    std::string expected;
};

class GroupThousandsTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(GroupThousandsTest, GroupsFromTheRight) {
    EXPECT_EQ(GroupThousands(GetParam().input), GetParam().expected)
        << "input '" << GetParam().input << "'";
}

// Groups are counted in characters from the right, digits or not, so "abcd" gives "a,bcd". A
// leading minus takes no place in a group: "-123456" becomes "-123,456", not "-,123,456". What
// stands before a blank is dropped, which leaves nothing of "1234 ".
INSTANTIATE_TEST_SUITE_P(Table, GroupThousandsTest,
                         ::testing::ValuesIn(std::vector<TextCase>{
                             {"", ""},
                             {"0", "0"},
                             {"123", "123"},
                             {"1234", "1,234"},
                             {"1234567", "1,234,567"},
                             {"-123", "-123"},
                             {"-1234", "-1,234"},
                             {"-123456", "-123,456"},
                             {"12 3456", "3,456"},
                             {"1234 ", ""},
                             {"abcd", "a,bcd"},
                         }));

struct PadCase {
    std::string input;
    int width;
    std::string expected;
};

class ZeroPadTest : public ::testing::TestWithParam<PadCase> {};

TEST_P(ZeroPadTest, PadsAfterTheSignAndNeverCuts) {
    const PadCase& c = GetParam();
    EXPECT_EQ(ZeroPad(c.input, c.width), c.expected)
        << "input '" << c.input << "' width " << c.width;
}

// Blanks and tabs at the ends go first, then zeros fill up to the width, which counts the sign:
// "-5" at width 4 gives "-005". A text already longer than the width stays whole.
INSTANTIATE_TEST_SUITE_P(Table, ZeroPadTest,
                         ::testing::ValuesIn(std::vector<PadCase>{
                             {"7", 4, "0007"},
                             {"640", 4, "0640"},
                             {"12345", 4, "12345"},
                             {"-5", 4, "-005"},
                             {"+12", 4, "+012"},
                             {" 42 ", 5, "00042"},
                             {"", 3, "000"},
                             {"-", 3, "-00"},
                             {"   ", 3, "000"},
                             {"100000", 5, "100000"},
                             {"\t9\t", 2, "09"},
                         }));

TEST(TrimBlanksTest, TrimsOnlyBlanksAndTabs) {
    EXPECT_EQ(TrimBlanks(" \t \t"), "");
    EXPECT_EQ(TrimBlanks(" \tab c\t "), "ab c");
    EXPECT_EQ(TrimBlanks("\xE3\x80\x80x\xE3\x80\x80"),
              "\xE3\x80\x80x\xE3\x80\x80");  // full-width blank stays
    EXPECT_EQ(TrimBlanks("\r\nx\r\n"), "\r\nx\r\n");
    EXPECT_EQ(TrimLeftBlanks("  a  "), "a  ");
    EXPECT_EQ(TrimRightBlanks("  a  "), "  a");
}

class NameWithoutExtTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(NameWithoutExtTest, DropsFolderAndExtension) {
    EXPECT_EQ(NameWithoutExt(GetParam().input), GetParam().expected)
        << "path '" << GetParam().input << "'";
}

// Only a dot in the last part of the path starts an extension, and only the last such dot:
// "/pics.old/noext" keeps its name and "a.b.jpeg" gives "a.b". A name that is nothing but an
// extension comes out empty.
INSTANTIATE_TEST_SUITE_P(Table, NameWithoutExtTest,
                         ::testing::ValuesIn(std::vector<TextCase>{
                             {"/pics/photo.jpg", "photo"},
                             {"/pics/a.b.jpeg", "a.b"},
                             {"/pics.old/noext", "noext"},
                             {"/pics/.jpg", ""},
                             {"/pics/x.", "x"},
                             {"plain", "plain"},
                             {"/d:e/f:g.jpg", "f:g"},  // ":" is an ordinary character here
                         }));

TEST(FileCountTextTest, WordsTheCount) {
    EXPECT_EQ(FileCountText(0), "0 files");
    EXPECT_EQ(FileCountText(1), "1 file");
    EXPECT_EQ(FileCountText(2), "2 files");
    EXPECT_EQ(FileCountText(1234), "1,234 files");
    EXPECT_EQ(FileCountText(1000000), "1,000,000 files");
}

}  // namespace
}  // namespace velmora
