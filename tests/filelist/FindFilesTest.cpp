/*
 * Checks which files a folder scan picks up, from the rules on plain values to scans of real
 * folders. The attribute and name-mask rules run from tables, and the rest builds files, links,
 * pipes and sockets in a temporary folder and compares what the scan lists. FindFiles adds to a
 * list the caller owns, while FindJpegFiles returns its entries with counts of what it left out.
 * The second-name tests hand one ListedFiles set to two scans in a row, so the second call depends
 * on what the first put there. The folder-fault tests prepare a folder first and then scan it
 * without privileges.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "filelist/FolderScan.h"
#include "filelist/ListEntry.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "support/Unprivileged.h"
#include "util/Error.h"
#include "util/FileDir.h"

namespace velmora {
namespace {

// One row of the attribute table: the kinds asked for, the attribute word of a file, and whether
// the two should match.
struct MatchCase {
    WantedKinds wanted;
    std::uint32_t attr;
    bool matches;
};

// GoogleTest finds this overload through the argument's namespace and uses it to describe the row.
// The cast makes the wanted kinds print as a number even if their type is as small as a character.
void PrintTo(const MatchCase& c, std::ostream* out) {
    *out << "wanted " << int(c.wanted) << " attr " << c.attr;
}

class MatchAttributesTest : public ::testing::TestWithParam<MatchCase> {};

// The wanted kinds and the word go in as plain numbers, so these rows need no file on disk.
TEST_P(MatchAttributesTest, DecidesByTheFirstRuleThatApplies) {
    const MatchCase& c = GetParam();
    EXPECT_EQ(MatchAttributes(c.wanted, c.attr), c.matches)
        << "wanted 0x" << std::hex << int(c.wanted) << " attr 0x" << c.attr;
}

// Asks for archive and plain files. A word such as 0x20 passes, while one with only the system
// bit, 0x04, does not, which keeps pipes and sockets out of the lists below.
constexpr WantedKinds kScanKinds = kWantArchive | kWantPlain;

// The rows pin the order of the rules. The folder bit refuses first: 0x30 fails although its
// archive bit is wanted, and 0x10 fails even with 0x1F asked for. After that one wanted bit is
// enough, so 0x27 passes by its 0x20 although 0x01, 0x02 and 0x04 were not asked for. A word of
// 0x00 passes because plain files are wanted, but 0x01 and 0x80 are neither empty nor wanted.
INSTANTIATE_TEST_SUITE_P(Table, MatchAttributesTest,
                         ::testing::ValuesIn(std::vector<MatchCase>{
                             {kScanKinds, 0x00, true},
                             {kScanKinds, 0x20, true},
                             {kScanKinds, 0x21, true},  // read-only archive file
                             {kScanKinds, 0x27, true},  // read-only, hidden, system, archived
                             {kScanKinds, 0x01, false},
                             {kScanKinds, 0x80, false},
                             {kScanKinds, 0x04, false},  // pipes, sockets, devices
                             {kScanKinds, 0x30, false},  // an archived folder is still a folder
                             {0x1F, 0x10, false},
                             {0x1F, 0x08, false},
                             {kWantReadOnly, 0x01, true},
                             {kWantHidden, 0x22, true},
                             {kWantSystem, 0x04, true},
                             {kWantArchive, 0x01, false},
                             {kWantPlain, 0x20, false},
                         }));

// One row of the mask table: a mask, a file name without its folder, and the expected answer.
struct MaskCase {
    std::string mask;
    std::string name;
    bool matches;
};

// PrintToString quotes the text and escapes unprintable bytes, so an empty name and one with the
// bytes ff fe stay readable in a failure message.
void PrintTo(const MaskCase& c, std::ostream* out) {
    *out << ::testing::PrintToString(c.mask) << " " << ::testing::PrintToString(c.name);
}

class NameMaskTest : public ::testing::TestWithParam<MaskCase> {};

// The mask has to cover the whole name, not just a part: "*.jpg" refuses "a.jpg.txt" although
// ".jpg" occurs in it.
TEST_P(NameMaskTest, MatchesWithoutRegardToCase) {
    const MaskCase& c = GetParam();
    EXPECT_EQ(MatchesNameMask(c.mask, c.name), c.matches) << c.mask << " / " << c.name;
}

// A star may stand for nothing, so "*.jpg" takes ".jpg" and "*" takes an empty name, while a
// question mark needs exactly one character, so "a?c" refuses "ac". "x.jpg.jpg" shows why a star
// must be able to grow: stopping at "x" matches the first ".jpg" but leaves text over, and only
// "x.jpg" for the star reaches the end. The row with ff fe is not valid UTF-8 and still has to
// match.
INSTANTIATE_TEST_SUITE_P(Table, NameMaskTest,
                         ::testing::ValuesIn(std::vector<MaskCase>{
                             {"*.jpg", "a.jpg", true},
                             {"*.jpg", "a.JPG", true},
                             {"*.jpeg", "B.JpEg", true},
                             {"*.jpg", "a.jpeg", false},
                             {"*.jpg", "a.jpgx", false},
                             {"*.jpg", "a.jpg.txt", false},
                             {"*.jpg", ".jpg", true},
                             {"*.jpg", "x.jpg.jpg", true},
                             {"*.jpg", "\xff\xfe.jpg", true},
                             {"a?c", "abc", true},
                             {"a?c", "ac", false},
                             {"*a*b", "xaab", true},
                             {"*", "", true},
                             // Only ASCII letters fold: "é" and "É" differ.
                             {"*\xC3\xA9.jpg", "\xC3\x89.jpg", false},
                         }));

// Writes a small JPEG file.
void Jpeg(const std::string& path) {
    test::WriteJpeg(path, {});
}

// Reads the attribute word of eight entries one by one, then scans the same folder, so the words
// and the scan's choice are checked against the same files.
TEST(FileAttributeWordTest, MapsFileKindsToAttributeBits) {
    test::TempDir dir;
    Jpeg(dir.File("c.jpg"));
    Jpeg(dir.File("r.jpg"));
    ::chmod(dir.File("r.jpg").c_str(), 0444);
    // The leading dot is what makes a file hidden here; it adds 0x02 to the archive bit.
    Jpeg(dir.File(".h.jpg"));
    std::filesystem::create_directory(dir.File("x.jpg"));
    // Nobody writes to this pipe, so code that opened it for reading in the usual blocking way
    // would wait forever. Its kind has to be found without opening it.
    ASSERT_EQ(::mkfifo(dir.File("f.jpg").c_str(), 0644), 0);
    // Link targets are relative to the folder holding the link, so these resolve inside the
    // temporary folder whatever the working directory is.
    ASSERT_EQ(::symlink("c.jpg", dir.File("l.jpg").c_str()), 0);
    // This target is never created, which leaves the link dangling.
    ASSERT_EQ(::symlink("missing.jpg", dir.File("d.jpg").c_str()), 0);
    ASSERT_EQ(::symlink("x.jpg", dir.File("ld.jpg").c_str()), 0);

    // A link takes the word of what it leads to: 0x20 for l.jpg and 0x10 for ld.jpg. The dangling
    // d.jpg has no word at all, which differs from a word of 0. A file without write permission
    // gets 0x20 + 0x01 = 0x21.
    const std::pair<std::string, std::optional<std::uint32_t>> cases[] = {
        {"c.jpg", 0x20}, {"r.jpg", 0x21}, {".h.jpg", 0x22},        {"x.jpg", 0x10},
        {"f.jpg", 0x04}, {"l.jpg", 0x20}, {"d.jpg", std::nullopt}, {"ld.jpg", 0x10},
    };
    for (const auto& [name, word] : cases) {
        EXPECT_EQ(FileAttributeWord(dir.File(name)), word) << name;
    }

    SortedStringList list;
    std::vector<std::string> seen;
    // The upper-case mask has to find the lower-case names. Of the eight matching names four are
    // listed; the folder, the link to it, the pipe and the dangling link fail the kind check.
    FindFiles(dir.Path() + "/*.JPG", kScanKinds, list,
              [&seen](const std::string& name) { seen.push_back(name); });
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{dir.File(".h.jpg"), dir.File("c.jpg"),
                                                      dir.File("l.jpg"), dir.File("r.jpg")}));
    // The callback hears names in the order the folder is read, which is not fixed, so they are
    // sorted before the comparison.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{".h.jpg", "c.jpg", "d.jpg", "f.jpg", "l.jpg",
                                              "ld.jpg", "r.jpg", "x.jpg"}))
        << "every matching name is reported, listed or not";
}

TEST(FileAttributeWordTest, SocketsAreSystemEntries) {
    test::TempDir dir;
    const std::string path = dir.File("s.jpg");
    // The address starts zeroed, so the path copied in below stays terminated by a zero byte.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path field has a fixed size. The strict comparison stops the test when a long temporary
    // path would not fit together with its final zero.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Binding is what creates the socket's entry in the folder, so the attribute word can only be
    // read after it.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(FileAttributeWord(path), kAttrSystem);
    ::close(fd);
}

// The list starts with c.jpg and a line from elsewhere; the scan finds b.jpg and c.jpg, so only
// b.jpg is new and the list ends with three lines in sorted order.
TEST(FindFilesTest, AddsToWhatTheListHoldsWithoutRepeatingALine) {
    test::TempDir dir;
    Jpeg(dir.File("b.jpg"));
    Jpeg(dir.File("c.jpg"));
    SortedStringList list;
    list.Add(dir.File("c.jpg"));
    list.Add("/elsewhere/a.jpg");
    FindFiles(dir.Path() + "/*.jpg", kScanKinds, list);
    EXPECT_EQ(list.Lines(),
              (std::vector<std::string>{"/elsewhere/a.jpg", dir.File("b.jpg"), dir.File("c.jpg")}));
    // The folder "gone" does not exist. FindFiles neither raises an error nor touches the lines
    // already there.
    FindFiles(dir.File("gone/*.jpg"), kScanKinds, list);
    EXPECT_EQ(list.Count(), 3u) << "a folder that cannot be read gives nothing";
}

// Five files differ only in their endings; "a.JPG" and "b.jpeg" count as JPEG names, "a.jpgx" and
// "notes.txt" do not.
TEST(FindJpegFilesTest, ListsTheFolderOwnJpegFilesInListOrder) {
    test::TempDir dir;
    for (const char* name : {"c.jpg", "a.JPG", "b.jpeg", "notes.txt", "a.jpgx"}) {
        Jpeg(dir.File(name));
    }
    // A folder with a JPEG name must be neither listed itself nor searched, and the file in it
    // must not turn up.
    std::filesystem::create_directory(dir.File("x.jpg"));
    Jpeg(dir.File("x.jpg/inside.jpg"));
    std::filesystem::create_directory(dir.File("sub"));
    Jpeg(dir.File("sub/deeper.jpg"));

    // The folder is passed with its final "/", since entries are built by putting the bare file
    // name straight after it.
    const FolderScanResult found = FindJpegFiles(dir.Path() + "/");
    EXPECT_EQ(found.entries,
              (std::vector<std::string>{dir.File("a.JPG"), dir.File("b.jpeg"), dir.File("c.jpg")}));
    EXPECT_EQ(found.unlistable, 0u);
}

// A name with a line feed or carriage return cannot stand as one line of a list, so two of the six
// files are left out and counted in unlistable. "A.jpg" and "a.jpg" are different files and both
// stay. Byte order puts "A" (0x41) before "a" (0x61) and the name starting with 0xff last.
TEST(FindJpegFilesTest, KeepsCaseVariantsAndOddBytesButNotLineBreaks) {
    test::TempDir dir;
    for (const char* name :
         {"a.jpg", "A.jpg", "\xff\xfe.jpg", "two\nlines.jpg", "cr\rname.jpeg", "z.jpeg"}) {
        Jpeg(dir.File(name));
    }
    const FolderScanResult found = FindJpegFiles(dir.Path() + "/");
    EXPECT_EQ(found.entries,
              (std::vector<std::string>{dir.File("A.jpg"), dir.File("a.jpg"), dir.File("z.jpeg"),
                                        dir.File("\xff\xfe.jpg")}));
    EXPECT_EQ(found.unlistable, 2u);
}

// One file under two names must not be listed twice: each copy would be the
// other's duplicate, and the delete run would remove the file itself. The
// folder d holds a.jpg, b.jpg, c.jpg and what?.jpg.
struct SecondNameCase {
    const char* name;
    // What the list already holds, from the folder's path `d` (no trailing "/").
    std::function<std::vector<std::string>(const std::string& d)> listed;
    // The folder to scan next, from the test folder `top`, ending in "/".
    std::function<std::string(const std::string& top)> scanned;
    std::vector<std::string> expected;  // names of the new entries
    // Files the scan met but left out. In OtherFolder it is 1 for e/hard.jpg, while e/a.jpg is new
    // although d/a.jpg is listed: the same name in two folders means two files.
    std::size_t alreadyListed;
};

void PrintTo(const SecondNameCase& c, std::ostream* os) {
    *os << c.name;
}

// The name "what?.jpg" contains the character that closes the prefix of an attributed entry such
// as "0016x0016:00100?/p/x.jpg". Finding the path in an entry must not be misled by it, with or
// without a prefix.
std::vector<std::string> PlainEntriesOf(const std::string& d) {
    return {d + "/a.jpg", d + "/b.jpg", d + "/c.jpg", d + "/what?.jpg"};
}

const std::vector<SecondNameCase>& SecondNameCases() {
    // Built on the first call and kept, so the returned reference stays valid and does not depend
    // on the order in which globals are set up.
    static const std::vector<SecondNameCase> cases = {
        {"SameFolderThroughItsParent",
         PlainEntriesOf,
         [](const std::string& top) {
             // For a test folder /tmp/t this gives "/tmp/t/../t/d/", the same folder under another
             // spelling, which a comparison of path texts would miss.
             return top + "/../" + std::filesystem::path(top).filename().string() + "/d/";
         },
         {},
         4},
        {"LinkToTheFolder",
         PlainEntriesOf,
         [](const std::string& top) { return top + "/link/"; },
         {},
         4},
        {"AttributedEntries",
         [](const std::string& d) {
             std::vector<std::string> entries;
             for (const std::string& path : PlainEntriesOf(d)) {
                 // The prefix stands before the path, so the set has to separate the two before it
                 // can tell which file an entry means.
                 entries.push_back(MakeAttributedEntry(16, 16, 100, path));
             }
             return entries;
         },
         [](const std::string& top) { return top + "/link/"; },
         {},
         4},
        {"PartOfTheFolder",
         [](const std::string& d) { return std::vector<std::string>{d + "/b.jpg"}; },
         [](const std::string& top) { return top + "/link/"; },
         {"a.jpg", "c.jpg", "what?.jpg"},
         1},
        // A hard link in the scanned folder is the same file as its first name.
        {"HardLinkWithinTheScan",
         [](const std::string&) { return std::vector<std::string>{}; },
         [](const std::string& top) { return top + "/e/"; },
         {"a.jpg"},
         1},
        {"OtherFolder",
         PlainEntriesOf,
         [](const std::string& top) { return top + "/e/"; },
         {"a.jpg"},
         1},
        {"EmptyList",
         [](const std::string&) { return std::vector<std::string>{}; },
         [](const std::string& top) { return top + "/d/"; },
         {"a.jpg", "b.jpg", "c.jpg", "what?.jpg"},
         0},
    };
    return cases;
}

class FindJpegFilesSecondName : public ::testing::TestWithParam<SecondNameCase> {};

// Builds a folder d, a link to it, and a folder e with one file under two names, then scans with
// the entries of d, some of them or none already listed.
TEST_P(FindJpegFilesSecondName, LeavesOutFilesTheListHoldsUnderAnotherName) {
    test::TempDir top;
    const std::string d = top.File("d");
    std::filesystem::create_directory(d);
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "what?.jpg"}) Jpeg(d + "/" + name);
    std::filesystem::create_directory_symlink("d", top.File("link"));
    std::filesystem::create_directory(top.File("e"));
    Jpeg(top.File("e/a.jpg"));
    std::filesystem::create_hard_link(top.File("e/a.jpg"), top.File("e/hard.jpg"));

    // FindJpegFiles adds to this set as it lists files, so both scans below must use the same
    // object.
    ListedFiles listed = ListedFilesOf(GetParam().listed(d));
    const std::string folder = GetParam().scanned(top.Path());
    const FolderScanResult found = FindJpegFiles(folder, listed);
    std::vector<std::string> expected;
    // New entries keep the folder as the caller spelled it, for example ".../link/a.jpg", and are
    // not resolved to the real path.
    for (const std::string& name : GetParam().expected) expected.push_back(folder + name);
    EXPECT_EQ(found.entries, expected);
    EXPECT_EQ(found.alreadyListed, GetParam().alreadyListed);

    // What was listed is in the set now: the same scan again adds nothing.
    const FolderScanResult again = FindJpegFiles(folder, listed);
    EXPECT_TRUE(again.entries.empty());
    // In PartOfTheFolder the first scan gives 3 new entries and 1 already listed, so the second
    // must count 3 + 1 = 4 and list none.
    EXPECT_EQ(again.alreadyListed, found.entries.size() + found.alreadyListed);
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FindJpegFilesSecondName, ::testing::ValuesIn(SecondNameCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder that exists but cannot be read is an error naming it and the
// cause, never an empty folder; one that is gone finds nothing.
struct UnreadableFolderCase {
    const char* name;
    // Called with a path that does not exist yet; it creates what the case needs there, or leaves
    // the path missing.
    std::function<void(const std::string& folder)> make;
    const char* cause;  // nullptr: finds nothing, no error
};

void PrintTo(const UnreadableFolderCase& c, std::ostream* os) {
    *os << c.name;
}

class FindJpegFilesFolderFault : public ::testing::TestWithParam<UnreadableFolderCase> {};

// The fault is prepared with the test's own rights and the scan then runs without privileges,
// because root may read a folder whatever its permission bits say.
TEST_P(FindJpegFilesFolderFault, RaisesForAFolderItCannotRead) {
    test::TempDir top;
    const std::string folder = top.File("pictures");
    GetParam().make(folder);
    // Handing over comes after make, so that the folder and what was put in it are already there.
    test::HandToUnprivileged(top.Path());
    EXPECT_TRUE(test::RunAsUnprivileged([&] {
        if (GetParam().cause == nullptr) {
            EXPECT_TRUE(FindJpegFiles(folder + "/").entries.empty());
            return;
        }
        try {
            FindJpegFiles(folder + "/");
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            const std::string text = error.what();
            // The message names the folder without the final "/" it was passed with, followed by
            // the cause in brackets.
            EXPECT_NE(text.find(folder + " ("), std::string::npos) << text;
            EXPECT_NE(text.find(GetParam().cause), std::string::npos) << text;
        }
    }));
}

// Mode 0311 lets the owner enter the folder but not list it, so looking up a known name would work
// while reading the folder fails. That must be reported just like mode 0. A path that leads to a
// file counts as finding nothing, like a missing one.
INSTANTIATE_TEST_SUITE_P(Cases, FindJpegFilesFolderFault,
                         ::testing::ValuesIn(std::vector<UnreadableFolderCase>{
                             {"NoPermission",
                              [](const std::string& folder) {
                                  std::filesystem::create_directory(folder);
                                  Jpeg(folder + "/a.jpg");
                                  ::chmod(folder.c_str(), 0);
                              },
                              "Permission denied"},
                             {"NoReadPermission",
                              [](const std::string& folder) {
                                  std::filesystem::create_directory(folder);
                                  Jpeg(folder + "/a.jpg");
                                  ::chmod(folder.c_str(), 0311);
                              },
                              "Permission denied"},
                             {"Missing", [](const std::string&) {}, nullptr},
                             {"AFile", [](const std::string& folder) { Jpeg(folder); }, nullptr},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
