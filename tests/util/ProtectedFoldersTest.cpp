#include "util/ProtectedFolders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/TestJpeg.h"

namespace velmora {
namespace {

// A tree with a protected folder "keep" (with a subfolder), its neighbour
// "keeper" whose name starts alike, and links to "keep" from outside.
class ProtectedFoldersTest : public ::testing::Test {
  protected:
    ProtectedFoldersTest() {
        for (const char* folder : {"keep", "keep/deep", "keep/deep/er", "keeper", "other"}) {
            ::mkdir(dir_.File(folder).c_str(), 0700);
        }
        ::symlink(dir_.File("keep").c_str(), dir_.File("other/to-keep").c_str());
        ::symlink("../keep/deep", dir_.File("other/to-deep").c_str());
    }
    test::TempDir dir_;
};

TEST_F(ProtectedFoldersTest, FileAtAnyDepthUnderAnySpellingOrLinkIsProtected) {
    for (const std::vector<std::string>& setting : {
             std::vector<std::string>{dir_.File("keep")},
             {dir_.File("keep") + "/"},                 // trailing separator
             {dir_.Path() + "//other/../keep/./"},      // another spelling
             {dir_.File("other/to-keep")},              // a link names the folder
             {dir_.File("missing"), dir_.File("keep")}  // one that does not exist
         }) {
        const ProtectedFolders folders(setting);
        EXPECT_FALSE(folders.Empty()) << setting.back();
        for (const std::string& file : {
                 dir_.File("keep/a.jpg"),
                 dir_.File("keep/deep/er/a.jpg"),
                 dir_.File("other/to-keep/a.jpg"),     // reached through a link
                 dir_.File("other/to-deep/er/a.jpg"),  // through a relative link below it
                 dir_.Path() + "/keeper/../keep//a.jpg",
             }) {
            EXPECT_TRUE(folders.Protects(file)) << setting.back() << " " << file;
            EXPECT_TRUE(folders.Protects(file)) << "asked again: " << file;
        }
        for (const std::string& file : {
                 dir_.File("keeper/a.jpg"),  // a name that only starts alike
                 dir_.File("other/a.jpg"),
                 dir_.File("a.jpg"),
                 // Up the link and out again: by where it leads, /, not by its text.
                 dir_.File("other/to-keep/../other/a.jpg"),
             }) {
            EXPECT_FALSE(folders.Protects(file)) << setting.back() << " " << file;
        }
    }
}

TEST_F(ProtectedFoldersTest, NoFolderOrOnlyMissingOnesProtectNothing) {
    EXPECT_TRUE(ProtectedFolders().Empty());
    EXPECT_FALSE(ProtectedFolders().Protects(dir_.File("keep/a.jpg")));
    const ProtectedFolders missing({dir_.File("missing"), ""});
    EXPECT_TRUE(missing.Empty());
    EXPECT_FALSE(missing.Protects(dir_.File("missing/a.jpg")));
}

TEST_F(ProtectedFoldersTest, TheRootProtectsEveryFileAndAFileIsNoFolder) {
    EXPECT_TRUE(ProtectedFolders({"/"}).Protects(dir_.File("other/a.jpg")));
    test::WriteFile(dir_.File("keep/a.jpg"), "x");
    EXPECT_TRUE(ProtectedFolders({dir_.File("keep/a.jpg")}).Empty());
}

}  // namespace
}  // namespace velmora
