/*
 * Checks the trash on real files: how paths and dates are written into a record, which name a file
 * gets in the trash, and which trash folder is chosen for it. Most tests move a file and then
 * compare three things: the old path is free, the content is under files, and a matching record is
 * under info. The home trash is redirected into a temporary folder through ScopedDataHome, which
 * has to exist before MoveToTrash is called. The last test works in /dev/shm itself and therefore
 * removes its traces by hand.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>

#include "delete/OtherFileSystem.h"
#include "delete/Trash.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "support/TrashTestSupport.h"
#include "util/AtomicFile.h"
#include "util/FileDir.h"
#include "util/UserFolders.h"

namespace velmora {
namespace {

// An unreadable file gives a marker instead of an empty text, so it cannot be mistaken for an
// empty file in a comparison.
std::string Content(const std::string& path) {
    std::string content;
    return ReadWholeFile(path, &content) ? content : "<missing>";
}

// The Path= value of a .trashinfo text, checked against the whole layout.
::testing::AssertionResult HasTrashInfo(const std::string& infoPath, const std::string& encoded) {
    // The text needs a name of its own because the match refers into it and is read further down.
    const std::string text = Content(infoPath);
    const std::regex layout(
        "\\[Trash Info\\]\nPath=(.*)\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
    std::smatch match;
    // regex_match has to cover the whole text, so an extra line or a missing last newline fails.
    // The dot does not match a newline, which keeps the captured path to one line.
    if (!std::regex_match(text, match, layout)) {
        return ::testing::AssertionFailure() << "unexpected .trashinfo [" << text << "]";
    }
    if (match[1] != encoded) {
        return ::testing::AssertionFailure() << "Path=" << match[1] << ", expected " << encoded;
    }
    return ::testing::AssertionSuccess();
}

TEST(TrashTextTest, EncodesPathsAndDatesLikeTheTrashRules) {
    EXPECT_EQ(EncodeTrashPath("/home/u/pics/a-b_c.~1.jpg"), "/home/u/pics/a-b_c.~1.jpg");
    EXPECT_EQ(EncodeTrashPath("/my pics/100%.jpg"), "/my%20pics/100%25.jpg");
    // Encoding goes byte by byte: the three bytes of one character become three escapes, and \xFF,
    // which is not valid UTF-8, is kept as %FF instead of being lost. Slashes stay as they are.
    EXPECT_EQ(EncodeTrashPath("/p/\xE7\x94\xBB\xFF,#?.jpg"), "/p/%E7%94%BB%FF%2C%23%3F.jpg");

    std::tm local{};
    local.tm_year = 2024 - 1900;
    // Months count from 0, so 1 is February, and the 29th exists because 2024 is a leap year.
    local.tm_mon = 1;
    local.tm_mday = 29;
    local.tm_hour = 7;
    local.tm_min = 5;
    local.tm_sec = 9;
    // -1 lets mktime work out daylight saving itself. The record shows local time, so the round
    // trip gives 07:05:09 in whatever zone the test runs.
    local.tm_isdst = -1;
    EXPECT_EQ(TrashInfoText("/p/a b.jpg", std::mktime(&local)),
              "[Trash Info]\nPath=/p/a%20b.jpg\nDeletionDate=2024-02-29T07:05:09\n");
}

// The data home lies inside the temporary folder, so these tests do not touch the user's own
// trash. Nothing creates trash_ here, so the first move has to. The members build on dir_ and must
// stay below it.
class HomeTrashTest : public ::testing::Test {
  protected:
    test::TempDir dir_;
    test::ScopedDataHome dataHome_{dir_.File("data")};
    std::string trash_ = dir_.File("data") + "/Trash";
};

TEST_F(HomeTrashTest, MovesFileWithItsRecordAndKeepsEachSameNamedFile) {
    EXPECT_EQ(HomeTrashFolder(), trash_);
    std::filesystem::create_directory(dir_.File("my pics"));
    const std::string first = dir_.File("my pics") + "/b.jpg";
    const std::string second = dir_.File("b.jpg");
    test::WriteFile(first, std::string("first"));
    test::WriteFile(second, std::string("second"));

    const TrashResult one = MoveToTrash(first);
    ASSERT_TRUE(one.trashed) << one.reason;
    EXPECT_FALSE(PathTaken(first));
    EXPECT_EQ(one.trashedPath, trash_ + "/files/b.jpg");
    EXPECT_EQ(Content(one.trashedPath), "first");
    EXPECT_EQ(one.infoPath, trash_ + "/info/b.jpg.trashinfo");
    EXPECT_TRUE(HasTrashInfo(one.infoPath, EncodeTrashPath(first)));

    const TrashResult two = MoveToTrash(second);
    ASSERT_TRUE(two.trashed) << two.reason;
    // The number goes before the extension, so the file keeps its type. Only the name in the trash
    // changes; the record still has the original path.
    EXPECT_EQ(two.trashedPath, trash_ + "/files/b.2.jpg");
    EXPECT_EQ(Content(two.trashedPath), "second");
    EXPECT_EQ(Content(one.trashedPath), "first");
    EXPECT_TRUE(HasTrashInfo(two.infoPath, EncodeTrashPath(second)));

    struct stat info {};
    ASSERT_EQ(::stat(trash_.c_str(), &info), 0);
    // Only the owner may enter the trash, as it can hold files from private folders.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(HomeTrashTest, RecordsTheResolvedFolderAndOddBytes) {
    const std::string odd = dir_.File("\xFF odd%.jpg");
    test::WriteFile(odd, std::string("x"));
    const std::string spelled = dir_.Path() + "/./" + "\xFF odd%.jpg";
    const TrashResult result = MoveToTrash(spelled);
    ASSERT_TRUE(result.trashed) << result.reason;
    EXPECT_EQ(result.trashedPath, trash_ + "/files/\xFF odd%.jpg");
    char resolved[PATH_MAX];
    // The temporary folder may itself be reached through a link, so the expected path is resolved
    // as well. The "/./" in the spelled path must be gone from the record.
    ASSERT_NE(::realpath(dir_.Path().c_str(), resolved), nullptr);
    EXPECT_TRUE(
        HasTrashInfo(result.infoPath, EncodeTrashPath(std::string(resolved) + "/\xFF odd%.jpg")));
}

TEST_F(HomeTrashTest, MissingFileIsNotTrashedAndLeavesNoRecord) {
    const TrashResult result = MoveToTrash(dir_.File("absent.jpg"));
    EXPECT_FALSE(result.trashed);
    EXPECT_FALSE(result.reason.empty());
    // A record left behind would name a file that is not in the trash and would keep the name
    // occupied.
    EXPECT_FALSE(PathTaken(trash_ + "/info/absent.jpg.trashinfo"));
}

TEST_F(HomeTrashTest, TakenRecordNameIsSkipped) {
    // A record without its file still claims the name.
    std::filesystem::create_directories(trash_ + "/info");
    test::WriteFile(trash_ + "/info/c.jpg.trashinfo", std::string("[Trash Info]\n"));
    test::WriteFile(dir_.File("c.jpg"), std::string("x"));
    const TrashResult result = MoveToTrash(dir_.File("c.jpg"));
    ASSERT_TRUE(result.trashed) << result.reason;
    EXPECT_EQ(result.trashedPath, trash_ + "/files/c.2.jpg");
    // The foreign record must also keep its content, not just its name.
    EXPECT_EQ(Content(trash_ + "/info/c.jpg.trashinfo"), "[Trash Info]\n");
}

// What lies at .Trash in the top folder before the trash folder is looked up.
enum class SharedTrash { None, Sticky, NotSticky, Link, File };

// Names near the file system's 255-byte limit: NAME.trashinfo would not fit,
// so the trash takes a shorter unique name and the record keeps the real path.
struct LongNameCase {
    const char* name;
    std::string fileName;
    std::string kept;  // how the first trashed name ends
};

// GoogleTest finds this by argument lookup and prints the short name instead of the raw bytes of
// the struct.
void PrintTo(const LongNameCase& c, std::ostream* os) {
    *os << c.name;
}

bool IsUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The top bits of the lead byte give the length: 0xE7 >> 4 is 14, so three bytes. If such
        // a character is cut after two bytes and ".jpg" follows, the dot is not a continuation
        // byte and the check fails; at the end of the text the length test catches it.
        const std::size_t length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : 4;
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

std::string Repeated(const std::string& part, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += part;
    return text;
}

class LongNameTrashTest : public HomeTrashTest,
                          public ::testing::WithParamInterface<LongNameCase> {};

TEST_P(LongNameTrashTest, ShorterUniqueNameAndTheRealPathRecorded) {
    const std::string& fileName = GetParam().fileName;
    ASSERT_LE(fileName.size(), 255u);
    std::filesystem::create_directories(dir_.File("one"));
    std::filesystem::create_directories(dir_.File("two"));
    const std::string first = dir_.File("one/" + fileName);
    const std::string second = dir_.File("two/" + fileName);
    test::WriteFile(first, std::string("first"));
    test::WriteFile(second, std::string("second"));

    // The first file is still in the trash when the second arrives, so the shortened names must
    // also differ from each other.
    for (const auto& [path, content] : {std::pair{first, "first"}, std::pair{second, "second"}}) {
        const TrashResult result = MoveToTrash(path);
        ASSERT_TRUE(result.trashed) << result.reason;
        EXPECT_FALSE(PathTaken(path));
        EXPECT_EQ(Content(result.trashedPath), content);
        const std::string infoName = std::filesystem::path(result.infoPath).filename().string();
        const std::string trashedName =
            std::filesystem::path(result.trashedPath).filename().string();
        EXPECT_LE(infoName.size(), 255u);
        EXPECT_EQ(infoName, trashedName + ".trashinfo");
        // The start of the name survives, so a user can still recognise the file; the shortening
        // happens further back.
        EXPECT_EQ(trashedName.substr(0, 20), fileName.substr(0, 20));
        // Only the first file is held to the exact ending, because the second needs something in
        // its name to tell it apart.
        if (path == first) {
            EXPECT_TRUE(trashedName.ends_with(GetParam().kept)) << trashedName;
        }
        EXPECT_TRUE(IsUtf8(trashedName)) << "cut inside a character: " << trashedName;
        EXPECT_TRUE(HasTrashInfo(result.infoPath, EncodeTrashPath(path)));
    }
}

// The names have 254, 253, 254 and 255 bytes, and ".trashinfo" adds 10, so none of the records
// would fit unshortened. That leaves 245 bytes, or 241 before ".jpg". In the Japanese case 241 is
// not a multiple of 3, so a plain byte cut would split a character; 80 whole characters take 240.
INSTANTIATE_TEST_SUITE_P(
    Names, LongNameTrashTest,
    ::testing::Values(LongNameCase{"Ascii", std::string(250, 'a') + ".jpg", ".jpg"},
                      LongNameCase{"Japanese", Repeated("\xE7\x94\xBB", 83) + ".jpg", ".jpg"},
                      LongNameCase{"LongExtensionCut", "a." + std::string(252, 'x'), "x"},
                      LongNameCase{"NoExtension", std::string(255, 'n'), "n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct TopDirCase {
    const char* name;
    SharedTrash shared;
    const char* expected;  // relative to the top folder; %u for the user id
};

void PrintTo(const TopDirCase& c, std::ostream* os) {
    *os << c.name;
}

class TopDirTrashTest : public ::testing::TestWithParam<TopDirCase> {};

TEST_P(TopDirTrashTest, ChoosesTheSharedTrashOnlyWhenItIsSafe) {
    test::TempDir top;
    const std::string shared = top.File(".Trash");
    switch (GetParam().shared) {
        case SharedTrash::None:
            break;
        case SharedTrash::Sticky:
            // The mode is set in a separate step because the umask would otherwise take bits away
            // from a newly created folder.
            std::filesystem::create_directory(shared);
            ::chmod(shared.c_str(), 01777);
            break;
        case SharedTrash::NotSticky:
            std::filesystem::create_directory(shared);
            ::chmod(shared.c_str(), 0777);
            break;
        case SharedTrash::Link:
            // The link's target is a sticky folder that would qualify by itself, so the link alone
            // is the reason for falling back to .Trash-%u.
            std::filesystem::create_directory(top.File("elsewhere"));
            ::chmod(top.File("elsewhere").c_str(), 01777);
            ASSERT_EQ(::symlink(top.File("elsewhere").c_str(), shared.c_str()), 0);
            break;
        case SharedTrash::File:
            test::WriteFile(shared, std::string("x"));
            break;
    }
    std::string expected = GetParam().expected;
    // Each case has to contain %u: without it find returns npos and replace throws.
    expected.replace(expected.find("%u"), 2, std::to_string(::getuid()));
    EXPECT_EQ(TopDirTrashFolder(top.Path(), ::getuid()), top.File(expected));
    struct stat info {};
    // lstat does not follow links, so a link to a folder would not pass as the folder itself. The
    // lookup must have created the folder already, as no file has been moved yet.
    ASSERT_EQ(::lstat(top.File(expected).c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TopDirTrashTest,
    ::testing::Values(TopDirCase{"NoSharedTrash", SharedTrash::None, ".Trash-%u"},
                      TopDirCase{"StickySharedTrash", SharedTrash::Sticky, ".Trash/%u"},
                      TopDirCase{"SharedTrashWithoutStickyBit", SharedTrash::NotSticky,
                                 ".Trash-%u"},
                      TopDirCase{"SharedTrashIsALink", SharedTrash::Link, ".Trash-%u"},
                      TopDirCase{"SharedTrashIsAFile", SharedTrash::File, ".Trash-%u"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TopDirTrashCases, RecordsPathsRelativeToTheTopFolder) {
    test::TempDir top;
    std::filesystem::create_directory(top.File("pics"));
    test::WriteFile(top.File("pics/b.jpg"), std::string("x"));
    const std::string trash = TopDirTrashFolder(top.Path(), ::getuid());
    // The last argument is the text for the record, given apart from the file's real path, so the
    // record stays right when the drive is mounted elsewhere.
    const TrashResult result = MoveIntoTrashFolder(top.File("pics/b.jpg"), trash, "pics/b.jpg");
    ASSERT_TRUE(result.trashed) << result.reason;
    EXPECT_EQ(result.trashedPath, trash + "/files/b.jpg");
    EXPECT_TRUE(HasTrashInfo(trash + "/info/b.jpg.trashinfo", "pics/b.jpg"));
}

TEST(TopDirTrashCases, FileOnAnotherMountGoesToThatMountsTrash) {
    test::TempDir dir;
    test::ScopedDataHome dataHome(dir.File("data"));
    test::OtherFileSystemDir other;
    if (!other.OtherThan(dir.Path())) GTEST_SKIP() << "/dev/shm is not another file system here";
    const std::string mount = "/dev/shm";
    struct stat mountInfo {};
    struct stat parentInfo {};
    ASSERT_EQ(::stat(mount.c_str(), &mountInfo), 0);
    ASSERT_EQ(::stat("/dev", &parentInfo), 0);
    // If /dev/shm shares a device with /dev, the top folder of the file system lies higher up and
    // the trash would not be expected in /dev/shm.
    if (mountInfo.st_dev == parentInfo.st_dev) GTEST_SKIP() << "/dev/shm is no mount point here";

    const std::string file = other.File("b.jpg");
    test::WriteFile(file, std::string("on tmpfs"));
    const std::string userTrash = mount + "/.Trash-" + std::to_string(::getuid());
    // Noted before the move, so that the cleanup removes the whole trash folder only if this test
    // caused it.
    const bool hadUserTrash = PathTaken(userTrash);

    const TrashResult result = MoveToTrash(file);
    ASSERT_TRUE(result.trashed) << result.reason;
    // Taken from the result and not assumed to be b.jpg, since an existing trash on this mount may
    // already hold that name.
    const std::string name(result.trashedPath.substr(result.trashedPath.rfind('/') + 1));
    // Skips "/dev/shm" and its slash, 10 characters, which leaves the temporary folder's name
    // followed by /b.jpg.
    const std::string relative = other.Path().substr(mount.size() + 1) + "/b.jpg";
    EXPECT_EQ(result.trashedPath, userTrash + "/files/" + name);
    EXPECT_EQ(Content(result.trashedPath), "on tmpfs");
    EXPECT_TRUE(HasTrashInfo(result.infoPath, relative));
    EXPECT_FALSE(PathTaken(dir.File("data/Trash/files/b.jpg")));

    std::filesystem::remove(result.trashedPath);
    std::filesystem::remove(result.infoPath);
    std::error_code ignored;
    // The rest puts a plain file in the place of the user's trash folder, which is possible only
    // when none was there before.
    if (hadUserTrash) return;
    std::filesystem::remove_all(userTrash, ignored);

    // With no usable trash on that mount the file stays where it is.
    if (PathTaken(mount + "/.Trash")) return;
    test::WriteFile(file, std::string("stays"));
    // A regular file under this name keeps the trash folder from being created.
    test::WriteFile(userTrash, std::string("not a folder"));
    const TrashResult refused = MoveToTrash(file);
    // This file lies directly in /dev/shm, outside the folder that the destructor of other
    // removes, so it has to be deleted here.
    std::filesystem::remove(userTrash, ignored);
    EXPECT_FALSE(refused.trashed);
    EXPECT_EQ(refused.reason, "このﾌｧｲﾙを置けるごみ箱がありません");
    // A refused move must leave the file with its content, neither deleted nor copied into the
    // home trash on the other file system.
    EXPECT_EQ(Content(file), "stays");
}

}  // namespace
}  // namespace velmora
