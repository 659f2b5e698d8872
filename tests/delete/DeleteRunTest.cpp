/*
 * Runs DeleteDuplicates over real files in a temporary folder and checks on disk which copies
 * stay, which go and where they land. In each record "keep,remove" the second file is the one to
 * go. An empty delete folder gathers those files into a single batch for the file operation, which
 * puts them in the trash; a named folder receives them by direct moves that bypass the operation.
 * The operation here notes each batch before passing it on to the real one, and the dialogs answer
 * from preset fields, so a test can play a cancel or a refusal and then compare the result's
 * failures, aborted flag and files left undone.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <regex>

#include "delete/DeleteRun.h"
#include "delete/DeleteTexts.h"
#include "delete/FileOperation.h"
#include "delete/OtherFileSystem.h"
#include "delete/RecordingDialogs.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "support/TrashTestSupport.h"
#include "util/AtomicFile.h"
#include "util/CommaText.h"
#include "util/FileDir.h"

namespace velmora {
namespace {

using Paths = std::vector<std::string>;

// An unreadable path gives the text "<missing>" instead of an error, so a comparison with the
// expected content fails with a readable message.
std::string Content(const std::string& path) {
    std::string content;
    return ReadWholeFile(path, &content) ? content : "<missing>";
}

// The component as the main window has it, remembering each batch it is handed.
class RecordingFileOperation : public TFileOperation {
  public:
    // Both lists are kept in the joined form the operation receives, paths separated by NUL
    // characters, so compare them with JoinFileList output and not with plain paths.
    struct Call {
        std::uint32_t func;
        std::string from;
        std::string to;
    };
    std::vector<Call> calls;
    std::function<void()> beforeExecute;  // what changes on disk as the shell starts

    // The order matters: the batch is noted first, then the hook changes the disk, and only then
    // does the real operation look at the files. The base class still does the work, so trash and
    // dialogs behave as they do outside the test.
    bool Execute(std::uint32_t func, const std::string& fromList,
                 const std::string& toList) override {
        calls.push_back({func, fromList, toList});
        // An empty std::function throws when called, so tests that set no hook depend on this
        // check.
        if (beforeExecute) beforeExecute();
        return TFileOperation::Execute(func, fromList, toList);
    }
};

// Selects the delete folder argument: Trash stands for an empty string, Folder for a real
// directory.
enum class Mode { Trash, Folder };

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of Mode.
void PrintTo(Mode mode, std::ostream* os) {
    *os << (mode == Mode::Trash ? "Trash" : "Folder");
}

// Runs the same expectations against both destinations. Tests in this fixture must hold for either
// mode, and they look for removed files through RemovedPlace instead of a fixed path.
class DeleteRunTest : public ::testing::TestWithParam<Mode> {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(dir_.File("p"));
        std::filesystem::create_directories(dir_.File("trash"));
        auto dialogs = std::make_unique<test::RecordingDialogs>();
        // The raw pointer is taken before the move, because the unique_ptr is empty afterwards. It
        // stays usable as long as operation_ keeps these dialogs.
        dialogs_ = dialogs.get();
        operation_.SetDialogs(std::move(dialogs));
    }

    // Without explicit content a file holds its own name, so Content shows which file arrived at a
    // place even after it was renamed. It also means that paired files differ in content: the run
    // goes by the records and does not compare the files.
    std::string Picture(const std::string& name, const std::string& content = "") {
        const std::string path = dir_.File("p/" + name);
        test::WriteFile(path, content.empty() ? name : content);
        return path;
    }
    std::string DeleteFolder() const {
        // The folder is passed with its trailing separator here; the form without one has its own
        // test further down.
        return GetParam() == Mode::Folder ? dir_.File("trash") + "/" : std::string();
    }
    DeleteRunResult Run(const Paths& records) {
        return DeleteDuplicates(records, DeleteFolder(), operation_);
    }
    // Where a removed file of this name ends up.
    std::string RemovedPlace(const std::string& name) const {
        return GetParam() == Mode::Folder ? dir_.File("trash/" + name)
                                          : dir_.File("data/Trash/files/" + name);
    }

    test::TempDir dir_;
    // Must be declared after dir_, since its initializer calls dir_.File and members are built in
    // declaration order. Being destroyed first, it also ends before the folder it refers to.
    test::ScopedDataHome dataHome_{dir_.File("data")};
    RecordingFileOperation operation_;
    test::RecordingDialogs* dialogs_ = nullptr;
};

// Each record here fails to name two different existing files, so acting on it could destroy the
// only copy. Such records are passed over silently: they yield no failure entry either.
TEST_P(DeleteRunTest, RecordsWithoutTwoDistinctLiveFilesRemoveNothing) {
    const std::string a = Picture("a.jpg");
    const std::string b = Picture("b.jpg");
    // A hard link has a path of its own but is the same file on disk, so comparing paths, even
    // normalized ones, would not reveal that the pair is one file.
    ASSERT_EQ(::link(a.c_str(), dir_.File("p/a-link.jpg").c_str()), 0);
    const Paths records = {
        ";" + MakeCommaRecord(a, b),  // excluded
        "",
        ";",
        a,
        a + ",",
        "," + b,                                         // fewer than two files
        MakeCommaRecord(a, a),                           // the same path twice
        MakeCommaRecord(a, dir_.Path() + "/p/./a.jpg"),  // one file, two spellings
        MakeCommaRecord(a, dir_.File("p/a-link.jpg")),   // one file, two names
        MakeCommaRecord(dir_.File("p/gone.jpg"), b),     // the first file is missing
        MakeCommaRecord(a, dir_.File("p/gone.jpg")),     // the second file is missing
        MakeCommaRecord(a, dir_.File("p")),              // a folder is no file to remove
    };
    const DeleteRunResult result = Run(records);
    EXPECT_TRUE(result.failures.empty());
    // In trash mode this shows that not even an empty batch is sent. In folder mode the operation
    // is not used anyway, so there the path checks below carry the proof.
    EXPECT_TRUE(operation_.calls.empty());
    EXPECT_TRUE(PathTaken(a));
    EXPECT_TRUE(PathTaken(b));
    EXPECT_TRUE(PathTaken(dir_.File("p/a-link.jpg")));
}

// A pair listed in both directions must lose one file, not two. In trash mode b is still on disk
// when "b,a" is read, because the batch goes out after all records; a look at the disk alone would
// therefore find both files alive and remove a as well. The run has to remember what it has
// already chosen.
TEST_P(DeleteRunTest, NeverRemovesTheLastCopy) {
    const std::string a = Picture("a.jpg");
    const std::string b = Picture("b.jpg");
    const std::string c = Picture("c.jpg");
    const std::string d = Picture("d.jpg");
    // "a,b" and "b,a" (after a swap) name one pair; "c,d" then "d,c" through a
    // second spelling of d.
    const DeleteRunResult result =
        Run({MakeCommaRecord(a, b), MakeCommaRecord(b, a), MakeCommaRecord(c, d),
             MakeCommaRecord(dir_.Path() + "//p/d.jpg", c)});
    EXPECT_TRUE(result.failures.empty());
    EXPECT_TRUE(PathTaken(a));
    EXPECT_FALSE(PathTaken(b));
    EXPECT_TRUE(PathTaken(c));
    EXPECT_FALSE(PathTaken(d));
    EXPECT_TRUE(PathTaken(RemovedPlace("b.jpg")));
    EXPECT_TRUE(PathTaken(RemovedPlace("d.jpg")));
}

// Every pair not excluded whose file to remove the check protects is left and
// counted; the others go as before, in both modes.
TEST_P(DeleteRunTest, ProtectedFileStaysAndItsPairsAreCounted) {
    const std::string a = Picture("a.jpg");
    const std::string b = Picture("b.jpg");
    const std::string c = Picture("c.jpg");
    const std::string d = Picture("d.jpg");
    std::vector<std::string> asked;
    // Captures by reference, so b and asked must outlive the run. Noting each question lets the
    // test check which files were asked about and in what order.
    const ProtectedCheck isProtected = [&](const std::string& path) {
        asked.push_back(path);
        return path == b;
    };
    const DeleteRunResult result =
        DeleteDuplicates({MakeCommaRecord(a, b), ";" + MakeCommaRecord(c, b), MakeCommaRecord(c, b),
                          MakeCommaRecord(c, d)},
                         DeleteFolder(), operation_, {.isProtected = isProtected});
    EXPECT_TRUE(result.failures.empty());
    // The count is of pairs, not files: b is one file but is left twice, for "a,b" and for "c,b".
    // The excluded record ";c,b" adds nothing.
    EXPECT_EQ(result.protectedLeft, 2u);
    // The check gets the file to remove, never the one to keep, and is asked again for a file it
    // has already protected.
    EXPECT_EQ(asked, (std::vector<std::string>{b, b, d}));  // not for the excluded pair
    EXPECT_TRUE(PathTaken(b));
    EXPECT_FALSE(PathTaken(d));
    EXPECT_TRUE(PathTaken(RemovedPlace("d.jpg")));
    // Without a check nothing is protected.
    EXPECT_EQ(Run({MakeCommaRecord(a, b)}).protectedLeft, 0u);
    // b was still there for this second run because the first one had protected it.
    EXPECT_FALSE(PathTaken(b));
}

TEST_P(DeleteRunTest, FileInTwoRecordsIsRemovedOnceAndASecondRunRemovesNothing) {
    const std::string a = Picture("a.jpg");
    const std::string b = Picture("b.jpg");
    const std::string c = Picture("c.jpg");
    const Paths records = {MakeCommaRecord(a, b), MakeCommaRecord(c, b)};
    EXPECT_TRUE(Run(records).failures.empty());
    // Two records name b, yet the batch lists it once. In folder mode the operation's own list
    // stays empty because the moves do not go through it.
    EXPECT_EQ(operation_.FromFiles, GetParam() == Mode::Trash ? Paths{b} : Paths{});
    EXPECT_EQ(Content(RemovedPlace("b.jpg")), "b.jpg");
    // Neither alternative name may turn up, as that would mean b was stored a second time.
    // "ba.jpg" is what the delete folder would use once "b.jpg" is taken.
    EXPECT_FALSE(PathTaken(RemovedPlace("b.2.jpg")));
    EXPECT_FALSE(PathTaken(RemovedPlace("ba.jpg")));

    // Cleared so that the empty check below speaks of the second run alone.
    operation_.calls.clear();
    const DeleteRunResult again = Run(records);
    EXPECT_TRUE(again.failures.empty());
    EXPECT_TRUE(operation_.calls.empty());
    // The first trash run left b in this list, so it being empty shows that the second run does
    // not leave an old batch behind that a later DeleteFiles could pick up.
    EXPECT_TRUE(operation_.FromFiles.empty());
    EXPECT_TRUE(PathTaken(a));
    EXPECT_TRUE(PathTaken(c));
}

// Each TEST_P above runs once per mode.
INSTANTIATE_TEST_SUITE_P(Modes, DeleteRunTest, ::testing::Values(Mode::Trash, Mode::Folder),
                         [](const auto& info) {
                             // Becomes the last part of the test name, as in
                             // "NeverRemovesTheLastCopy/Trash". GoogleTest accepts only unique
                             // names of letters, digits and underscores.
                             return std::string(info.param == Mode::Trash ? "Trash" : "Folder");
                         });

// The same surroundings without a mode parameter, for behaviour that belongs to one destination.
// Each test hands its delete folder to DeleteDuplicates itself.
class DeleteRunCases : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(dir_.File("p"));
        std::filesystem::create_directories(trash_);
        auto dialogs = std::make_unique<test::RecordingDialogs>();
        dialogs_ = dialogs.get();
        operation_.SetDialogs(std::move(dialogs));
    }
    std::string Picture(const std::string& name) {
        test::WriteFile(dir_.File("p/" + name), name);
        return dir_.File("p/" + name);
    }

    test::TempDir dir_;
    test::ScopedDataHome dataHome_{dir_.File("data")};
    // Has no trailing separator, so tests add "/" where they need one. Depends on dir_ being
    // declared earlier.
    std::string trash_ = dir_.File("trash");
    RecordingFileOperation operation_;
    test::RecordingDialogs* dialogs_ = nullptr;
};

TEST_F(DeleteRunCases, WithoutDeleteFolderOneBatchGoesToTheTrashAfterAllRecords) {
    const std::string a = Picture("a.jpg");
    const std::string b = Picture("b.jpg");
    const std::string c = Picture("c.jpg");
    const std::string d = Picture("d.jpg");
    const DeleteRunResult result =
        DeleteDuplicates({MakeCommaRecord(a, b), MakeCommaRecord(c, d)}, "", operation_);
    // Two records but one batch: the user is asked once for everything, which the single
    // confirmation below confirms.
    ASSERT_EQ(operation_.calls.size(), 1u);
    EXPECT_EQ(operation_.calls[0].func, FO_DELETE);
    EXPECT_EQ(operation_.calls[0].from, JoinFileList({b, d}));
    // A lone NUL is the joined form of an empty list: a delete has no destination.
    EXPECT_EQ(operation_.calls[0].to, std::string(1, '\0'));
    EXPECT_EQ(dialogs_->confirmations.size(), 1u);
    EXPECT_FALSE(result.aborted);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_TRUE(PathTaken(dir_.File("data/Trash/files/b.jpg")));
    EXPECT_TRUE(PathTaken(dir_.File("data/Trash/files/d.jpg")));
    EXPECT_TRUE(PathTaken(a));
    EXPECT_TRUE(PathTaken(c));
}

// Declining is the user's choice, so it shows in aborted and not in failures; a caller that
// reports only failures stays quiet.
TEST_F(DeleteRunCases, CancelledBatchKeepsEveryFileAndIsNoFailure) {
    const std::string a = Picture("a.jpg");
    const std::string b = Picture("b.jpg");
    dialogs_->confirmAnswer = false;
    const DeleteRunResult result = DeleteDuplicates({MakeCommaRecord(a, b)}, "", operation_);
    EXPECT_TRUE(result.aborted);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_TRUE(PathTaken(b));
}

// The free name is found by adding a character to the base name: "b.jpg" and "ba.jpg" are taken,
// so b becomes "bb.jpg". "readme" has no extension, so the character goes at the very end, giving
// "readmea".
TEST_F(DeleteRunCases, TakenNamesInTheDeleteFolderGiveFreeOnesAndNothingIsReplaced) {
    const std::string a = Picture("a.jpg");
    const std::string b = Picture("b.jpg");
    const std::string readmeKeep = Picture("readme-keep");
    const std::string readme = Picture("readme");
    for (const char* taken : {"b.jpg", "ba.jpg", "readme"}) {
        test::WriteFile(trash_ + "/" + taken, std::string("old ") + taken);
    }
    const DeleteRunResult result = DeleteDuplicates(
        {MakeCommaRecord(a, b), MakeCommaRecord(readmeKeep, readme)}, trash_ + "/", operation_);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(Content(trash_ + "/bb.jpg"), "b.jpg");
    EXPECT_EQ(Content(trash_ + "/readmea"), "readme");
    // The older files must still have their own content, which shows that no move overwrote them
    // on the way to a free name.
    for (const char* taken : {"b.jpg", "ba.jpg", "readme"}) {
        EXPECT_EQ(Content(trash_ + "/" + taken), std::string("old ") + taken);
    }
    EXPECT_TRUE(operation_.calls.empty());
}

TEST_F(DeleteRunCases, AllThirtySevenNamesTakenGiveEightRandomCharacters) {
    const std::string a = Picture("a.jpg");
    const std::string b = Picture("b.jpg");
    test::WriteFile(trash_ + "/b.jpg", std::string("old"));
    // With the plain "b.jpg" these 36 suffixes fill all 37 predictable names, which forces the
    // random one.
    for (const char c : std::string("abcdefghijklmnopqrstuvwxyz0123456789")) {
        test::WriteFile(trash_ + "/b" + c + ".jpg", std::string("old"));
    }
    EXPECT_TRUE(
        DeleteDuplicates({MakeCommaRecord(a, b)}, trash_ + "/", operation_).failures.empty());
    Paths moved;
    for (const auto& entry : std::filesystem::directory_iterator(trash_)) {
        // The random name cannot be foreseen, so the moved file is recognised by its content; the
        // others all hold "old".
        if (Content(entry.path()) == "b.jpg") moved.push_back(entry.path().filename());
    }
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_TRUE(std::regex_match(moved[0], std::regex("[a-z0-9]{8}\\.jpg"))) << moved[0];
}

TEST_F(DeleteRunCases, DeleteFolderWithoutSeparatorOrOnAnotherFileSystem) {
    const std::string a = Picture("a.jpg");
    const std::string b = Picture("b.jpg");
    EXPECT_TRUE(DeleteDuplicates({MakeCommaRecord(a, b)}, trash_, operation_).failures.empty());
    EXPECT_EQ(Content(trash_ + "/b.jpg"), "b.jpg")
        << "the file goes into the folder, not beside it";
    // This is where joining folder and name without a separator would have put the file.
    EXPECT_FALSE(PathTaken(dir_.File("trashb.jpg")));

    test::OtherFileSystemDir other;
    // The skip ends the test here, but the expectations above have already been checked and still
    // count.
    if (!other.OtherThan(dir_.Path())) GTEST_SKIP() << "/dev/shm is not another file system here";
    const std::string d = Picture("d.jpg");
    // A plain rename cannot cross file systems, so the content has to be copied and the source
    // removed afterwards.
    EXPECT_TRUE(
        DeleteDuplicates({MakeCommaRecord(a, d)}, other.Path() + "/", operation_).failures.empty());
    EXPECT_EQ(Content(other.File("d.jpg")), "d.jpg");
    EXPECT_FALSE(PathTaken(d));
}

TEST_F(DeleteRunCases, FilesThatStayAreReportedByName) {
    const std::string a = Picture("a.jpg");
    const std::string b = Picture("b.jpg");
    const std::string c = Picture("c.jpg");
    const std::string d = Picture("d.jpg");
    const Paths records = {MakeCommaRecord(a, b), MakeCommaRecord(c, d)};

    // The delete folder does not exist and is not created, so each move fails and both files are
    // reported in record order.
    const DeleteRunResult moved = DeleteDuplicates(records, dir_.File("missing") + "/", operation_);
    ASSERT_EQ(moved.failures.size(), 2u);
    EXPECT_EQ(moved.failures[0].path, b);
    EXPECT_EQ(moved.failures[1].path, d);
    EXPECT_EQ(DeleteFailureText(moved.failures),
              "次の 2 個のﾌｧｲﾙは削除できず、元の場所に残っています。\n\n" + b +
                  " (No such file or directory)\n" + d + " (No such file or directory)");
    EXPECT_TRUE(PathTaken(b));
    EXPECT_TRUE(PathTaken(d));

    // A home trash that cannot be made: the batch's failures come back too.
    std::filesystem::create_directories(dir_.File("data/Trash"));
    // A regular file where the trash needs its folder makes every move into the trash fail, even
    // for a user with full permissions.
    test::WriteFile(dir_.File("data/Trash/files"), std::string("not a folder"));
    const DeleteRunResult trashed = DeleteDuplicates(records, "", operation_);
    ASSERT_EQ(trashed.failures.size(), 2u);
    EXPECT_EQ(trashed.failures[0].path, b);
    // The dialogs are shared by both runs, so exactly two texts also shows that the folder run
    // raised no dialog of its own.
    EXPECT_EQ(dialogs_->failureTexts.size(), 2u) << "the shell reported each file as it failed";
    EXPECT_TRUE(PathTaken(b));
    EXPECT_TRUE(PathTaken(d));
    EXPECT_TRUE(trashed.leftUndone.empty());
}

TEST_F(DeleteRunCases, FilesACancelLeftAreReportedAfterTheFailures) {
    const std::string b = Picture("b.jpg");
    const std::string d = Picture("d.jpg");
    const std::string f = Picture("f.jpg");
    const Paths records = {MakeCommaRecord(Picture("a.jpg"), b),
                           MakeCommaRecord(Picture("c.jpg"), d),
                           MakeCommaRecord(Picture("e.jpg"), f)};
    // b goes between the run's look and the shell's turn; the user stops there.
    dialogs_->goOnAnswer = false;
    operation_.beforeExecute = [&] { std::filesystem::remove(b); };
    const DeleteRunResult result = DeleteDuplicates(records, "", operation_);
    EXPECT_TRUE(result.aborted);
    ASSERT_EQ(result.failures.size(), 1u);
    // The batch is b, d, f. b fails, the user declines to go on, and d and f are never tried. b
    // appears among the failures only, so no file is listed twice.
    EXPECT_EQ(result.leftUndone, (Paths{d, f}));
    EXPECT_EQ(DeleteFailureText(result.failures, result.leftUndone),
              "次の 1 個のﾌｧｲﾙは削除できず、元の場所に残っています。\n\n" + b +
                  " (No such file or directory)\n\n"
                  "次の 2 個のﾌｧｲﾙは中止により処理されず、元の場所に残っています。\n\n" +
                  d + "\n" + f);
    EXPECT_TRUE(PathTaken(d));
    EXPECT_TRUE(PathTaken(f));
}

// Ten names are written out, so of 1012 failures 1002 remain for the closing count. Both numbers
// carry a thousands separator.
TEST(DeleteFailureTextTest, NamesTheFirstTenThenCountsTheRest) {
    std::vector<ShellFailure> failures;
    for (int i = 1; i <= 1012; ++i) failures.push_back({"/p/" + std::to_string(i), "why"});
    const std::string text = DeleteFailureText(failures);
    // Finding the text at position 0 makes this a prefix test.
    EXPECT_EQ(text.rfind("次の 1,012 個のﾌｧｲﾙは削除できず", 0), 0u) << text;
    EXPECT_NE(text.find("\n/p/10 (why)\nほか 1,002 個"), std::string::npos) << text;
    // The trailing space matches the whole eleventh path as it would stand before its reason.
    EXPECT_EQ(text.find("/p/11 "), std::string::npos);
}

}  // namespace
}  // namespace velmora
