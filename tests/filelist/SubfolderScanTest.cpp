#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "delete/OtherFileSystem.h"
#include "filelist/FolderScan.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "support/Unprivileged.h"
#include "util/Error.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// A folder tree under test: `top` is the chosen folder, inside a folder of
// its own so that a link may lead above it.
struct Tree {
    test::TempDir above;
    std::string top = above.File("top");
    std::string deleteFolder;  // empty: none
    std::unique_ptr<test::OtherFileSystemDir> otherFileSystem;

    std::string At(const std::string& relative) const { return top + "/" + relative; }

    // Writes the file, and the folders above it, unless they are there.
    void File(const std::string& relative) const {
        const std::string path = At(relative);
        fs::create_directories(fs::path(path).parent_path());
        if (!fs::exists(fs::symlink_status(path))) test::WriteFile(path, std::string());
    }
    void Link(const std::string& target, const std::string& relative) const {
        const std::string path = At(relative);
        fs::create_directories(fs::path(path).parent_path());
        if (!fs::exists(fs::symlink_status(path))) fs::create_symlink(target, path);
    }
};

// Every tree holds these; a scan with subfolders lists them in this order:
// the chosen folder's own files in list order, then each subfolder in list
// order ("2023" < "sub.jpg" < "Zoo" without regard to case), depth first.
void MakeBaseTree(Tree& tree) {
    for (const char* name : {"b.jpeg", "A.JPG", "notes.txt", "c.png", "2023/x.jpg",
                             "2023/trip/y.JPEG", "2023/trip/y.txt", "Zoo/z.jpg", "sub.jpg/s.jpg"}) {
        tree.File(name);
    }
}

const std::vector<std::string> kBaseList = {
    "A.JPG", "b.jpeg", "2023/x.jpg", "2023/trip/y.JPEG", "sub.jpg/s.jpg", "Zoo/z.jpg"};

void MakeHiddenFolders(Tree& tree) {
    tree.File(".hidden/h.jpg");
    tree.File("2023/.thumbnails/t.jpg");
}

void MakeHiddenFile(Tree& tree) {
    tree.File(".h.jpg");
}

// The trash folders at the top of a mount; hidden by their names.
void MakeTopDirTrash(Tree& tree) {
    tree.File(".Trash-65534/files/t.jpg");
    tree.File(".Trash/65534/files/t.jpg");
}

// XDG_DATA_HOME is top/share while the scans run, so share/Trash is the
// home trash, which no "." gives away.
void MakeHomeTrash(Tree& tree) {
    tree.File("share/Trash/files/t.jpg");
    tree.File("share/Trash/info/t.jpg.trashinfo");
    tree.File("share/keep.jpg");
}

void MakeDeleteFolder(Tree& tree) {
    tree.File("deleted/x.jpg");
    tree.File("deleted/more/y.jpg");
    tree.deleteFolder = tree.At("deleted/");
}

// The setting holds another spelling of the folder: a link to it.
void MakeDeleteFolderByLink(Tree& tree) {
    MakeDeleteFolder(tree);
    fs::create_directory_symlink(tree.At("deleted"), tree.above.File("to-deleted"));
    tree.deleteFolder = tree.above.File("to-deleted") + "/";
}

void MakeLinkLoops(Tree& tree) {
    // Above the chosen folder, outside the tree.
    test::WriteFile(tree.above.File("outside.jpg"), std::string());
    fs::create_directories(tree.above.File("elsewhere"));
    test::WriteFile(tree.above.File("elsewhere/o.jpg"), std::string());
    tree.Link("../..", "2023/trip/again");         // to the chosen folder
    tree.Link("..", "Zoo/up");                     // the same, one level up
    tree.Link("../..", "Zoo/parent");              // above the chosen folder
    tree.Link(tree.above.Path(), "Zoo/absolute");  // the same by its full path
    tree.Link("loop2", "loop1");                   // a link loop leads nowhere
    tree.Link("loop1", "loop2");
    tree.Link("nowhere", "dangling");
}

void MakeLinkToSibling(Tree& tree) {
    tree.Link("2023", "link2023");
}

// The link comes first in list order, so the files are listed under its name.
void MakeLinkBeforeItsTarget(Tree& tree) {
    tree.Link("Zoo", "0first");
}

void MakeUnreadableFolders(Tree& tree) {
    tree.File("locked/l.jpg");
    tree.File("2023/noread/n.jpg");
    ::chmod(tree.At("locked").c_str(), 0);
    ::chmod(tree.At("2023/noread").c_str(), 0311);
}

void MakeLineBreakNames(Tree& tree) {
    tree.File("two\nlines.jpg");
    tree.File("new\nfolder/inside.jpg");
}

// pic.jpg is 2023/x.jpg under another name, and comes first.
void MakeFileLink(Tree& tree) {
    tree.Link("2023/x.jpg", "pic.jpg");
}

void MakeOtherFileSystem(Tree& tree) {
    if (!tree.otherFileSystem) {
        tree.otherFileSystem = std::make_unique<test::OtherFileSystemDir>();
        test::WriteFile(tree.otherFileSystem->File("m.jpg"), std::string());
        fs::create_directory(tree.otherFileSystem->File("deep"));
        test::WriteFile(tree.otherFileSystem->File("deep/n.jpg"), std::string());
        test::HandToUnprivileged(tree.otherFileSystem->Path());
    }
    tree.Link(tree.otherFileSystem->Path(), "mnt");
}

void MakeChosenFolderTheDeleteFolder(Tree& tree) {
    tree.deleteFolder = tree.top + "/";
}

struct TreeCase {
    const char* name;
    std::vector<std::function<void(Tree&)>> make;  // over the base tree
    std::vector<std::string> expected;             // with subfolders, relative to top
    std::size_t unlistable = 0;
    std::size_t alreadyListed = 0;
    std::size_t unreadableFolders = 0;
};

void PrintTo(const TreeCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<std::string> BaseListWith(std::vector<std::string> front,
                                      const std::vector<std::string>& back = {}) {
    front.insert(front.end(), kBaseList.begin(), kBaseList.end());
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

const std::vector<TreeCase>& TreeCases() {
    static const std::vector<TreeCase> cases = {
        {"NestedFolders", {}, kBaseList},
        {"HiddenFoldersAreSkipped", {MakeHiddenFolders}, kBaseList},
        {"HiddenFilesStayListed", {MakeHiddenFile}, BaseListWith({".h.jpg"})},
        {"TopDirTrashIsSkipped", {MakeTopDirTrash}, kBaseList},
        {"HomeTrashIsSkipped",
         {MakeHomeTrash},
         {"A.JPG", "b.jpeg", "2023/x.jpg", "2023/trip/y.JPEG", "share/keep.jpg", "sub.jpg/s.jpg",
          "Zoo/z.jpg"}},
        {"DeleteFolderIsSkippedWithItsSubfolders", {MakeDeleteFolder}, kBaseList},
        {"DeleteFolderIsKnownByIdentity", {MakeDeleteFolderByLink}, kBaseList},
        {"ChosenFolderIsSearchedEvenAsTheDeleteFolder",
         {MakeChosenFolderTheDeleteFolder},
         kBaseList},
        {"LinkLoopsAndLinksToAncestorsEnd", {MakeLinkLoops}, kBaseList},
        {"LinkToASiblingListsItOnce", {MakeLinkToSibling}, kBaseList},
        {"LinkBeforeItsTargetTakesItsPlace",
         {MakeLinkBeforeItsTarget},
         {"A.JPG", "b.jpeg", "0first/z.jpg", "2023/x.jpg", "2023/trip/y.JPEG", "sub.jpg/s.jpg"}},
        {"UnreadableFoldersAreSkippedAndCounted", {MakeUnreadableFolders}, kBaseList, 0, 0, 2},
        {"LineBreakNamesAreCounted", {MakeLineBreakNames}, kBaseList, 2},
        {"FileUnderTwoNamesIsListedOnce",
         {MakeFileLink},
         {"A.JPG", "b.jpeg", "pic.jpg", "2023/trip/y.JPEG", "sub.jpg/s.jpg", "Zoo/z.jpg"},
         0,
         1},
        {"OtherFileSystemIsSearched",
         {MakeOtherFileSystem},
         {"A.JPG", "b.jpeg", "2023/x.jpg", "2023/trip/y.JPEG", "mnt/m.jpg", "mnt/deep/n.jpg",
          "sub.jpg/s.jpg", "Zoo/z.jpg"}},
        {"EverythingAtOnce",
         {MakeHiddenFolders, MakeHiddenFile, MakeTopDirTrash, MakeHomeTrash, MakeDeleteFolder,
          MakeLinkLoops, MakeLinkToSibling, MakeLinkBeforeItsTarget, MakeUnreadableFolders,
          MakeLineBreakNames, MakeFileLink, MakeOtherFileSystem},
         {".h.jpg", "A.JPG", "b.jpeg", "pic.jpg", "0first/z.jpg", "2023/trip/y.JPEG", "mnt/m.jpg",
          "mnt/deep/n.jpg", "share/keep.jpg", "sub.jpg/s.jpg"},
         2,
         1,
         2},
    };
    return cases;
}

class SubfolderScan : public ::testing::TestWithParam<TreeCase> {};

TEST_P(SubfolderScan, ListsTheTreeInOrderAndSkipsWhatItMust) {
    const TreeCase& c = GetParam();
    Tree tree;
    MakeBaseTree(tree);
    for (const auto& make : c.make) make(tree);
    test::HandToUnprivileged(tree.above.Path());

    const std::string top = tree.top + "/";
    std::vector<std::string> expected;
    std::vector<std::string> ownFiles;  // what a scan without subfolders lists
    for (const std::string& relative : c.expected) {
        expected.push_back(top + relative);
        if (relative.find('/') == std::string::npos) ownFiles.push_back(top + relative);
    }

    // As a user whom permissions bind: root reads every folder.
    EXPECT_TRUE(test::RunAsUnprivileged([&] {
        ::setenv("XDG_DATA_HOME", tree.At("share").c_str(), 1);
        FolderScanOptions options;
        options.subfolders = true;
        options.deleteFolder = tree.deleteFolder;
        ListedFiles listed;
        const FolderScanResult found = FindJpegFiles(top, listed, options);
        EXPECT_EQ(found.entries, expected);
        EXPECT_EQ(found.unlistable, c.unlistable);
        EXPECT_EQ(found.alreadyListed, c.alreadyListed);
        EXPECT_EQ(found.unreadableFolders, c.unreadableFolders);
        // Each entry's file as a look at its path finds it (a link's target).
        ASSERT_EQ(found.ids.size(), found.entries.size());
        ASSERT_EQ(found.stamps.size(), found.entries.size());
        for (std::size_t k = 0; k < found.entries.size(); ++k) {
            struct stat status {};
            ASSERT_EQ(::stat(found.entries[k].c_str(), &status), 0) << found.entries[k];
            EXPECT_EQ(found.ids[k], FileIdOf(status)) << found.entries[k];
            const FileStamp stamp = FileStampOf(status);
            EXPECT_TRUE(found.stamps[k].regular) << found.entries[k];
            EXPECT_EQ(std::tie(found.stamps[k].size, found.stamps[k].modifiedNs,
                               found.stamps[k].changedNs),
                      std::tie(stamp.size, stamp.modifiedNs, stamp.changedNs))
                << found.entries[k];
        }

        // The same list on every run.
        ListedFiles again;
        EXPECT_EQ(FindJpegFiles(top, again, options).entries, expected);

        // Without the setting, only the chosen folder's own files.
        options.subfolders = false;
        ListedFiles alone;
        const FolderScanResult own = FindJpegFiles(top, alone, options);
        EXPECT_EQ(own.entries, ownFiles);
        EXPECT_EQ(own.unreadableFolders, 0u);
        EXPECT_EQ(FindJpegFiles(top).entries, ownFiles);
    }));
    // So that the tree can be removed by a user who is not root.
    for (const char* folder : {"locked", "2023/noread"}) ::chmod(tree.At(folder).c_str(), 0700);
}

INSTANTIATE_TEST_SUITE_P(Trees, SubfolderScan, ::testing::ValuesIn(TreeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SubfolderScanTest, NamesEachFolderBeforeReadingIt) {
    Tree tree;
    MakeBaseTree(tree);
    MakeLinkToSibling(tree);
    MakeHiddenFolders(tree);
    std::vector<std::string> folders;
    FolderScanOptions options;
    options.subfolders = true;
    options.onFolder = [&](const std::string& folder) { folders.push_back(folder); };
    ListedFiles listed;
    FindJpegFiles(tree.top + "/", listed, options);
    const std::string top = tree.top + "/";
    // The link is named as it is opened; it then turns out to be 2023 again.
    EXPECT_EQ(folders,
              (std::vector<std::string>{top, top + "2023/", top + "2023/trip/", top + "link2023/",
                                        top + "sub.jpg/", top + "Zoo/"}));
}

// Files already listed, from an earlier scan, are left out of the tree too.
TEST(SubfolderScanTest, LeavesOutFilesTheListAlreadyHolds) {
    Tree tree;
    MakeBaseTree(tree);
    ListedFiles listed = ListedFilesOf({tree.At("2023/trip/y.JPEG"), tree.At("A.JPG")});
    FolderScanOptions options;
    options.subfolders = true;
    const FolderScanResult found = FindJpegFiles(tree.top + "/", listed, options);
    EXPECT_EQ(found.entries,
              (std::vector<std::string>{tree.At("b.jpeg"), tree.At("2023/x.jpg"),
                                        tree.At("sub.jpg/s.jpg"), tree.At("Zoo/z.jpg")}));
    EXPECT_EQ(found.alreadyListed, 2u);
}

// The chosen folder itself keeps its handling: unreadable raises, gone gives
// nothing.
TEST(SubfolderScanTest, ChosenFolderFaultsAreAsWithoutSubfolders) {
    Tree tree;
    MakeBaseTree(tree);
    ::chmod(tree.top.c_str(), 0);
    test::HandToUnprivileged(tree.above.Path());
    EXPECT_TRUE(test::RunAsUnprivileged([&] {
        FolderScanOptions options;
        options.subfolders = true;
        ListedFiles listed;
        EXPECT_THROW(FindJpegFiles(tree.top + "/", listed, options), Error);
        EXPECT_TRUE(FindJpegFiles(tree.above.File("gone/"), listed, options).entries.empty());
    }));
    ::chmod(tree.top.c_str(), 0700);
}

}  // namespace
}  // namespace velmora
