/*
 * Checks the two steps that put a file into a delete folder: choosing a free name there, and
 * moving without replacing anything. The naming tests fill a folder with taken names and compare
 * the next choice. The move tests run once within a file system and once across two, and expect
 * the same outcome from both: content, permissions and times arrive, an error comes back as an
 * errno value, and after an error the source is intact with no partial file in the target folder.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <regex>

#include "delete/FileMove.h"
#include "delete/OtherFileSystem.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "util/AtomicFile.h"
#include "util/FileDir.h"

namespace velmora {
namespace {

// The order is part of what is tested: letters are tried before digits, and kAlphabet[n - 1] is
// the expected suffix when n names are taken.
constexpr const char* kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";

std::string Content(const std::string& path) {
    std::string content;
    return ReadWholeFile(path, &content) ? content : "<missing>";
}

// Counts entries of every kind, hidden ones included, so a leftover temporary file is noticed
// whatever its name.
std::size_t EntriesIn(const std::string& folder) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// How many names are taken in the folder before the file comes: b.jpg first,
// then ba.jpg ... b9.jpg in alphabet order.
class UniqueFileNameTest : public ::testing::TestWithParam<int> {};

TEST_P(UniqueFileNameTest, TakesTheFirstFreeNameInAlphabetOrder) {
    test::TempDir dir;
    const std::string folder = dir.Path() + "/";
    const int taken = GetParam();
    // With 27 names taken the loop makes "b.jpg" and "ba.jpg" to "bz.jpg", so the next free name
    // is "b0.jpg".
    for (int i = 0; i < taken; ++i) {
        test::WriteFile(
            folder + (i == 0 ? std::string("b.jpg") : std::string("b") + kAlphabet[i - 1] + ".jpg"),
            std::string("x"));
    }
    const std::string name = UniqueFileName("/p/b.jpg", folder);
    if (taken == 0) {
        EXPECT_EQ(name, folder + "b.jpg");
    } else if (taken <= 36) {
        EXPECT_EQ(name, folder + "b" + kAlphabet[taken - 1] + ".jpg");
    } else {
        // The name is random here, so only its shape can be checked: eight characters and the old
        // extension.
        EXPECT_TRUE(std::regex_match(name.substr(folder.size()), std::regex("[a-z0-9]{8}\\.jpg")))
            << name;
    }
    EXPECT_FALSE(PathTaken(name));
}

// The values sit at the edges: nothing taken, the first suffixes, the step from "z" (26) to "0"
// (27), the last suffix "9" (36), and the random name (37).
INSTANTIATE_TEST_SUITE_P(Taken, UniqueFileNameTest, ::testing::Values(0, 1, 2, 26, 27, 36, 37));

TEST(UniqueFileNameCases, NamesWithoutExtensionAndNamesTakenByOtherThanFiles) {
    test::TempDir dir;
    const std::string folder = dir.Path() + "/";
    test::WriteFile(folder + "readme", std::string("x"));
    EXPECT_EQ(UniqueFileName("/p/readme", folder), folder + "readmea");

    // A folder or a dangling link holds a name as firmly as a file.
    std::filesystem::create_directory(folder + "c.jpg");
    // The link points nowhere, so a check that follows links would call the name free.
    ASSERT_EQ(::symlink("/nowhere", (folder + "ca.jpg").c_str()), 0);
    EXPECT_EQ(UniqueFileName("/p/c.jpg", folder), folder + "cb.jpg");

    // Random names keep the extension and drop the base name.
    test::WriteFile(folder + "d.tar.gz", std::string("x"));
    // Only the part after the last dot counts as the extension, so the added character comes
    // before ".gz".
    EXPECT_EQ(UniqueFileName("/p/d.tar.gz", folder), folder + "d.tara.gz");
}

struct MoveCase {
    const char* name;
    bool otherFileSystem;
};

void PrintTo(const MoveCase& c, std::ostream* os) {
    *os << c.name;
}

// Each case must give the same result whether or not source and target share a file system. The
// target folder starts out empty, so its entry count shows exactly what a move left there.
class MoveFileTest : public ::testing::TestWithParam<MoveCase> {
  protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running. The other file system is only asked
        // about when the case needs it.
        if (GetParam().otherFileSystem && !other_.OtherThan(dir_.Path())) {
            GTEST_SKIP()
                << "/dev/shm is not another file system here; cross-device move not tested";
        }
        source_ = dir_.File("b.jpg");
        targetFolder_ = GetParam().otherFileSystem ? other_.Path() : dir_.Path() + "/trash";
        std::filesystem::create_directories(targetFolder_);
        target_ = targetFolder_ + "/b.jpg";
    }

    test::TempDir dir_;
    test::OtherFileSystemDir other_;
    std::string source_;
    std::string targetFolder_;
    std::string target_;
};

TEST_P(MoveFileTest, MovesContentPermissionsAndTimes) {
    const std::string content(300000, 'j');  // more than one copy chunk of some kernels
    test::WriteFile(source_, content);
    // chmod sets the mode exactly, while a mode given at creation would be narrowed by the umask.
    ASSERT_EQ(::chmod(source_.c_str(), 0640), 0);
    // The first entry is the access time, the second the modification time. The odd nanoseconds
    // expose a copy that keeps whole seconds only.
    const struct timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, source_.c_str(), times, 0), 0);

    ASSERT_EQ(MoveFileNoReplace(source_, target_), 0);
    EXPECT_FALSE(PathTaken(source_));
    EXPECT_EQ(Content(target_), content);
    struct stat info {};
    ASSERT_EQ(::stat(target_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(info.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(info.st_mtim.tv_nsec, 987654321);
    EXPECT_EQ(EntriesIn(targetFolder_), 1u);
}

TEST_P(MoveFileTest, NeverReplacesAnExistingTarget) {
    test::WriteFile(source_, std::string("duplicate"));
    test::WriteFile(target_, std::string("precious"));
    // A plain rename would silently replace the target, so the refusal has to come from the move
    // itself.
    EXPECT_EQ(MoveFileNoReplace(source_, target_), EEXIST);
    EXPECT_EQ(Content(source_), "duplicate");
    EXPECT_EQ(Content(target_), "precious");
    EXPECT_EQ(EntriesIn(targetFolder_), 1u) << "no partial copy is left beside the target";
}

TEST_P(MoveFileTest, FailureLeavesTheSourceAndNoPartialFile) {
    test::WriteFile(source_, std::string("duplicate"));
    const std::string missingFolderTarget = targetFolder_ + "/missing/b.jpg";
    EXPECT_EQ(MoveFileNoReplace(source_, missingFolderTarget), ENOENT);
    EXPECT_EQ(Content(source_), "duplicate");
    EXPECT_EQ(EntriesIn(targetFolder_), 0u);
    // Here the source is missing instead of the folder; no empty target may be created before that
    // is noticed.
    EXPECT_EQ(MoveFileNoReplace(dir_.File("absent.jpg"), target_), ENOENT);
    EXPECT_EQ(EntriesIn(targetFolder_), 0u);
}

TEST_P(MoveFileTest, SymbolicLinkMovesAsALink) {
    test::WriteFile(dir_.File("real.jpg"), std::string("picture"));
    // The link holds an absolute path, so it still resolves after moving to another folder.
    ASSERT_EQ(::symlink(dir_.File("real.jpg").c_str(), source_.c_str()), 0);
    ASSERT_EQ(MoveFileNoReplace(source_, target_), 0);
    EXPECT_FALSE(PathTaken(source_));
    // is_symlink looks at the entry itself. Without this check a copy of the picture would pass
    // the content test below.
    EXPECT_TRUE(std::filesystem::is_symlink(target_));
    EXPECT_EQ(Content(target_), "picture");
    EXPECT_EQ(Content(dir_.File("real.jpg")), "picture");
}

INSTANTIATE_TEST_SUITE_P(Places, MoveFileTest,
                         ::testing::Values(MoveCase{"SameFileSystem", false},
                                           MoveCase{"OtherFileSystem", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
