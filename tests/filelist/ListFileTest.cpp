/*
 * Checks the list file format in both directions, first on bytes in memory and then on files in a
 * temporary folder. Reading splits the bytes into lines, lets a "Setting=" first line choose the
 * layout, and keeps the remaining lines as entries. Writing puts the matching header, if the
 * layout has one, before the entries and ends each line with CR LF. The tests follow that path
 * from splitting, through parsing and writing, to the functions that work on disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "filelist/ListFile.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "util/Error.h"

namespace velmora {
namespace {

using Lines = std::vector<std::string>;

struct SplitCase {
    // A case holding a zero byte must be built with an explicit length, since a string made from a
    // plain literal would end at that byte.
    std::string bytes;
    Lines lines;
};

// Escapes the bytes, so that CR, LF and zero bytes can be told apart in a failure message.
void PrintTo(const SplitCase& c, std::ostream* out) {
    *out << ::testing::PrintToString(c.bytes);
}

class SplitListLinesTest : public ::testing::TestWithParam<SplitCase> {};

// CR LF counts as one line end, and a lone CR or LF as one each. So "a\r\r\nb" has an empty line
// between a and b, while "a\n\r" has two ends and gives "a" and "". An end at the close of the
// bytes does not open a further line.
TEST_P(SplitListLinesTest, SplitsAtEveryKindOfLineEnd) {
    EXPECT_EQ(SplitListLines(GetParam().bytes), GetParam().lines)
        << ::testing::PrintToString(GetParam().bytes);
}

// A zero byte ends the list: text before it on the same line is kept, as with "b", and everything
// after it is dropped. Bytes that are not valid UTF-8 pass through unchanged, because Linux paths
// may hold them.
INSTANTIATE_TEST_SUITE_P(Table, SplitListLinesTest,
                         ::testing::ValuesIn(std::vector<SplitCase>{
                             {"", {}},
                             {"a", {"a"}},
                             {"a\r\nb\r\n", {"a", "b"}},
                             {"a\nb", {"a", "b"}},
                             {"a\rb\r", {"a", "b"}},
                             {"a\r\n\r\nb", {"a", "", "b"}},
                             {"a\r\r\nb", {"a", "", "b"}},
                             {"a\n\r", {"a", ""}},
                             {"\r\n", {""}},
                             {"\n\n", {"", ""}},
                             {std::string("a\r\nb\0c\r\nd", 9), {"a", "b"}},
                             {std::string("\0a\r\n", 4), {}},
                             {"/p/\xff\xfe.jpg\r\n", {"/p/\xff\xfe.jpg"}},
                         }));

struct HeaderCase {
    std::string bytes;
    // kPlain stands both for a file without a header and for one with an unknown value; only the
    // lines show whether a header was taken off.
    ListLayout layout;
    Lines lines;
};

void PrintTo(const HeaderCase& c, std::ostream* out) {
    *out << ::testing::PrintToString(c.bytes);
}

class ParseListFileTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ParseListFileTest, TakesOffTheHeaderLine) {
    const ListFileContent content = ParseListFile(GetParam().bytes, "/p/list.txt");
    EXPECT_EQ(content.layout, GetParam().layout) << GetParam().bytes;
    EXPECT_EQ(content.lines, GetParam().lines) << GetParam().bytes;
}

// A header alone, even without a line end, is a valid list with no entries, unlike a file without
// any line. An empty first line counts as an entry.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseListFileTest,
    ::testing::ValuesIn(std::vector<HeaderCase>{
        {"/p/a.jpg\r\n/p/b.jpg\r\n", ListLayout::kPlain, {"/p/a.jpg", "/p/b.jpg"}},
        {"Setting=Attribute\r\nE1\r\n", ListLayout::kAttributed, {"E1"}},
        {"Setting=Sort\r\nE1\r\nE2", ListLayout::kSorted, {"E1", "E2"}},
        {"Setting=DeleteList\nR1\nR2\n", ListLayout::kDeleteList, {"R1", "R2"}},
        {"Setting=Sort", ListLayout::kSorted, {}},
        // Any other value is a plain list whose header line is dropped.
        {"Setting=Other\r\n/p/a.jpg", ListLayout::kPlain, {"/p/a.jpg"}},
        {"Setting=sort\r\n/p/a.jpg", ListLayout::kPlain, {"/p/a.jpg"}},
        {"Setting=Sort \r\n/p/a.jpg", ListLayout::kPlain, {"/p/a.jpg"}},
        {"Setting=\r\n/p/a.jpg", ListLayout::kPlain, {"/p/a.jpg"}},
        // The prefix is case-sensitive: such a line is an entry.
        {"setting=Sort\r\n/p/a.jpg", ListLayout::kPlain, {"setting=Sort", "/p/a.jpg"}},
        // Without the prefix a first line is an entry, even when it reads like a value.
        {"Sort\r\n/p/a.jpg", ListLayout::kPlain, {"Sort", "/p/a.jpg"}},
        {"\r\n/p/a.jpg", ListLayout::kPlain, {"", "/p/a.jpg"}},
    }));

// The second text has bytes, but starts with a zero byte and so yields no lines either. The error
// must carry the name passed in, as the bytes alone do not tell which file was at fault.
TEST(ParseListFileTest, AFileWithoutLinesIsAnError) {
    for (const std::string& bytes : {std::string(), std::string("\0Setting=Sort\r\n", 15)}) {
        try {
            ParseListFile(bytes, "/p/empty.txt");
            ADD_FAILURE() << "no error for " << ::testing::PrintToString(bytes);
        } catch (const Error& error) {
            EXPECT_NE(std::string(error.what()).find("/p/empty.txt"), std::string::npos)
                << error.what();
        }
    }
}

TEST(ListFileLayoutTest, WritesEveryLineWithCrLfAndReadsItBack) {
    // The empty entry must survive the round trip. The plain layout reads back unchanged only
    // because the first entry does not start with "Setting=", which would be taken for a header.
    const Lines entries = {"/p/\xff\xfe.jpg", "0640x0480:07234?/p/a:b?c.jpg", "", "/p/z.jpg"};
    const std::pair<ListLayout, std::string> layouts[] = {
        {ListLayout::kPlain, ""},
        {ListLayout::kAttributed, "Setting=Attribute\r\n"},
        {ListLayout::kSorted, "Setting=Sort\r\n"},
        {ListLayout::kDeleteList, "Setting=DeleteList\r\n"},
    };
    for (const auto& [layout, header] : layouts) {
        const std::string bytes = ListFileBytes(layout, entries);
        EXPECT_EQ(bytes,
                  header + "/p/\xff\xfe.jpg\r\n0640x0480:07234?/p/a:b?c.jpg\r\n\r\n/p/z.jpg\r\n");
        const ListFileContent back = ParseListFile(bytes, "/p/list.txt");
        EXPECT_EQ(back.layout, layout);
        EXPECT_EQ(back.lines, entries);
    }
    EXPECT_EQ(ListFileBytes(ListLayout::kSorted, {}), "Setting=Sort\r\n");
    // An empty plain list becomes zero bytes, which ParseListFile refuses, so this one case does
    // not read back.
    EXPECT_EQ(ListFileBytes(ListLayout::kPlain, {}), "");
    // A CR or LF inside an entry would come back as two lines, so writing refuses it.
    EXPECT_THROW(ListFileBytes(ListLayout::kPlain, {"/p/two\nlines.jpg"}), Error);
    EXPECT_THROW(ListFileBytes(ListLayout::kPlain, {"/p/cr\r.jpg"}), Error);
}

TEST(ReadListFileTest, ReadsRegularFilesAndRefusesTheRest) {
    test::TempDir dir;
    test::WriteFile(dir.File("list.csv"), std::string("Setting=Sort\r\nE1\r\n"));
    const ListFileContent content = ReadListFile(dir.File("list.csv"));
    EXPECT_EQ(content.layout, ListLayout::kSorted);
    EXPECT_EQ(content.lines, Lines{"E1"});

    std::filesystem::create_directory(dir.File("folder.txt"));
    // Nothing opens the pipe for writing, so an ordinary blocking open for reading would hang the
    // test. The assertion matters too: without the pipe, the name would merely be missing and the
    // check below would pass for the wrong reason.
    ASSERT_EQ(::mkfifo(dir.File("pipe.txt").c_str(), 0644), 0);  // must not block
    test::WriteFile(dir.File("empty.txt"), std::string());
    for (const char* name : {"missing.txt", "folder.txt", "pipe.txt", "empty.txt"}) {
        EXPECT_THROW(ReadListFile(dir.File(name)), Error) << name;
    }
}

TEST(WriteListFileTest, ReplacesAnExistingFile) {
    test::TempDir dir;
    test::WriteFile(dir.File("list.txt"), std::string("old content that is longer\r\n"));
    WriteListFile(dir.File("list.txt"), ListLayout::kSorted, {"E1"});
    EXPECT_EQ(ReadListFile(dir.File("list.txt")).lines, Lines{"E1"});
    // "Setting=Sort" with its line end takes 14 bytes and "E1" with its own takes 4. The old
    // content had 28, so a write that did not shorten the file would show here.
    EXPECT_EQ(std::filesystem::file_size(dir.File("list.txt")), 18u);
}

}  // namespace
}  // namespace velmora
