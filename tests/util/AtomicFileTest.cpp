#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/DiskFaults.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "util/AtomicFile.h"
#include "util/Error.h"
#include "util/FileDir.h"

namespace velmora {
namespace {

TEST(AtomicFileTest, ReplacesContentAndKeepsPermissions) {
    test::TempDir dir;
    const std::string path = dir.File("list.txt");
    test::WriteFile(path, std::string("old"));
    ::chmod(path.c_str(), 0640);
    WriteFileAtomically(path, "new content");
    std::string content;
    ASSERT_TRUE(ReadWholeFile(path, &content));
    EXPECT_EQ(content, "new content");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1)
        << "no temporary file is left behind";
}

TEST(AtomicFileTest, FailedWriteKeepsTheOldFile) {
    test::FaultyFolder folder;
    const std::string path = folder.File("list.txt");
    test::WriteFile(path, std::string("precious"));
    if (!folder.Lock()) GTEST_SKIP() << folder.Why();
    EXPECT_THROW(WriteFileAtomically(path, "lost?"), Error);
    std::string content;
    ASSERT_TRUE(ReadWholeFile(path, &content));
    EXPECT_EQ(content, "precious");
}

TEST(AtomicFileTest, WritesThroughASymbolicLink) {
    test::TempDir dir;
    test::WriteFile(dir.File("target.ini"), std::string("a"));
    ASSERT_EQ(::symlink("target.ini", dir.File("link.ini").c_str()), 0);
    WriteFileAtomically(dir.File("link.ini"), "b");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.ini")));
    std::string content;
    ASSERT_TRUE(ReadWholeFile(dir.File("target.ini"), &content));
    EXPECT_EQ(content, "b");
}

TEST(FileSizeOfTest, ZeroForMissingFilesAndSizeOtherwise) {
    test::TempDir dir;
    EXPECT_EQ(FileSizeOf(dir.File("missing.jpg")), 0);
    test::WriteFile(dir.File("five.jpg"), std::string("12345"));
    EXPECT_EQ(FileSizeOf(dir.File("five.jpg")), 5);
}

}  // namespace
}  // namespace velmora
