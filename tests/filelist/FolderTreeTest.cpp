/*
 * Checks the path and folder helpers behind a folder tree. Normalising, ancestry and child paths
 * are compared as text, while subfolder names and the nearest existing folder are read from a
 * temporary folder on disk.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "filelist/FolderTree.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"

namespace velmora {
namespace {

TEST(FolderTreeTest, NormalPathsAndTheirAncestry) {
    // Dots and doubled slashes are resolved, and ".." at the root stays there.
    const std::pair<std::string, std::string> normal[] = {
        {"/", "/"},
        {"//", "/"},
        {"/home/u/", "/home/u"},
        {"/home//u", "/home/u"},
        {"/home/./u/..", "/home"},
        {"/..", "/"},
        {"/p/\xff\xfe/", "/p/\xff\xfe"},
    };
    for (const auto& [given, expected] : normal)
        EXPECT_EQ(NormalFolderPath(given), expected) << given;
    // A relative path is taken from the working directory.
    EXPECT_EQ(NormalFolderPath("rel"),
              NormalFolderPath(std::filesystem::current_path().string() + "/rel"));

    EXPECT_EQ(FolderAncestry("/"), (std::vector<std::string>{"/"}));
    EXPECT_EQ(FolderAncestry("/home/u/pics"),
              (std::vector<std::string>{"/", "/home", "/home/u", "/home/u/pics"}));
    // The root already ends in "/", so joining must not give "//mnt".
    EXPECT_EQ(ChildFolderPath("/", "mnt"), "/mnt");
    EXPECT_EQ(ChildFolderPath("/mnt", "usb"), "/mnt/usb");
}

TEST(FolderTreeTest, SubfoldersInListOrderWithoutFilesOrHiddenFolders) {
    test::TempDir dir;
    for (const char* name : {"b", "A", "c", ".hidden", "\xff\xfe"}) {
        std::filesystem::create_directory(dir.File(name));
    }
    test::WriteFile(dir.File("f.jpg"), std::string("x"));
    // A link to a folder counts as a subfolder; one to a file or to nothing does not.
    ASSERT_EQ(::symlink("b", dir.File("link").c_str()), 0);
    ASSERT_EQ(::symlink("f.jpg", dir.File("filelink").c_str()), 0);
    ASSERT_EQ(::symlink("gone", dir.File("dangling").c_str()), 0);
    EXPECT_EQ(SubfolderNames(dir.Path()),
              (std::vector<std::string>{"A", "b", "c", "link", "\xff\xfe"}));
    EXPECT_TRUE(SubfolderNames(dir.File("missing")).empty());
}

TEST(FolderTreeTest, NearestExistingFolderClimbsToWhatIsLeft) {
    test::TempDir dir;
    test::WriteFile(dir.File("file.txt"), std::string("x"));
    EXPECT_EQ(NearestExistingFolder(dir.Path() + "/", "/fallback"), dir.Path());
    // Two missing levels are climbed; a file, below, gives the folder holding it.
    EXPECT_EQ(NearestExistingFolder(dir.Path() + "/gone/deeper/", "/fallback"), dir.Path());
    EXPECT_EQ(NearestExistingFolder(dir.File("file.txt"), "/fallback"), dir.Path());
    // With no path to climb, the fallback is used.
    EXPECT_EQ(NearestExistingFolder("", "/fallback"), "/fallback");
    EXPECT_EQ(NearestExistingFolder("/", "/fallback"), "/");
}

}  // namespace
}  // namespace velmora
