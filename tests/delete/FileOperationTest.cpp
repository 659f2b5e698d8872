/*
 * Checks the file operation from its option flags up to real deletions. The first tests cover pure
 * conversions: option sets to shell flags, and path lists to NUL-joined strings and back. The rest
 * fill FromFiles, call DeleteFiles and compare the disk with what the recording dialogs saw.
 * DeleteFiles returns true when the batch was refused or stopped and false when it ran to its end,
 * even if single files failed; those are found in LastFailures, and files not reached in
 * LastLeftUndone.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "delete/FileOperation.h"
#include "delete/RecordingDialogs.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "support/TrashTestSupport.h"
#include "util/Error.h"
#include "util/FileDir.h"

namespace velmora {
namespace {

using Paths = std::vector<std::string>;

TEST(FileOpFlagsTest, EachMemberPassesItsShellFlagExceptTheMappingHandle) {
    const struct {
        TFileOpFlag member;
        std::uint32_t flag;
    } table[] = {
        {fofMultiDestFiles, FOF_MULTIDESTFILES},
        {fofConfirmMouse, FOF_CONFIRMMOUSE},
        {fofSilent, FOF_SILENT},
        {fofRenameOnCollision, FOF_RENAMEONCOLLISION},
        {fofNoConfirmation, FOF_NOCONFIRMATION},
        {fofWantMappingHandle, 0},
        {fofAllowUndo, FOF_ALLOWUNDO},
        {fofFilesOnly, FOF_FILESONLY},
        {fofSimpleProgress, FOF_SIMPLEPROGRESS},
        {fofNoConfirmMkdir, FOF_NOCONFIRMMKDIR},
        {fofNoErrorUI, FOF_NOERRORUI},
    };
    std::uint32_t all = 0;
    TFileOpFlags every;
    for (const auto& row : table) {
        // Each member is converted alone first, then all together, which would reveal members that
        // influence each other.
        EXPECT_EQ(ShellFlagsOf({row.member}), row.flag) << "member " << int(row.member);
        all |= row.flag;
        every.Include(row.member);
    }
    EXPECT_EQ(ShellFlagsOf(every), all);
    // Eleven consecutive bits would be 0x07FF; without the mapping handle's 0x0020 that leaves
    // 0x07DF.
    EXPECT_EQ(all, 0x07DFu);
}

struct RecordCase {
    const char* name;
    // An empty optional leaves the options untouched, which is different from an empty set: it
    // tests what the constructor chose.
    std::optional<TFileOpFlags> options;  // none: a fresh component's
    std::uint32_t flags;
    bool titlePassed;
};

void PrintTo(const RecordCase& c, std::ostream* os) {
    *os << c.name;
}

class ShellRecordTest : public ::testing::TestWithParam<RecordCase> {};

// The title is set in every case, so its absence from the record is due to the options and not to
// an empty title.
TEST_P(ShellRecordTest, PassesFlagsAndTheTitleOnlyWithSimpleProgress) {
    TFileOperation operation;
    operation.Title = "同一ﾌｧｲﾙの削除";
    if (GetParam().options) operation.Options = *GetParam().options;
    const ShellFileOpRecord record = operation.MakeShellRecord(FO_DELETE, "a\0\0", "\0");
    EXPECT_EQ(record.func, FO_DELETE);
    EXPECT_EQ(record.flags, GetParam().flags);
    EXPECT_EQ(record.progressTitle.has_value(), GetParam().titlePassed);
    if (GetParam().titlePassed) {
        EXPECT_EQ(*record.progressTitle, "同一ﾌｧｲﾙの削除");
    }
}

// The expected values are sums of single flags: 0x00C0 is allow undo (0x40) with files only
// (0x80), and 0x0114 is silent (0x04), no confirmation (0x10) and simple progress (0x100).
INSTANTIATE_TEST_SUITE_P(
    Options, ShellRecordTest,
    ::testing::Values(
        RecordCase{"FreshComponent", std::nullopt, 0x00C0, false},
        RecordCase{"MappingHandleAlone", TFileOpFlags{fofWantMappingHandle}, 0, false},
        RecordCase{"SilentNoConfirmationSimpleProgress",
                   TFileOpFlags{fofSilent, fofNoConfirmation, fofSimpleProgress}, 0x0114, true},
        RecordCase{"SilentNoConfirmation", TFileOpFlags{fofSilent, fofNoConfirmation}, 0x0014,
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileOpFlagsTest, DefaultSetIs192) {
    EXPECT_EQ(TFileOperation().Options, (TFileOpFlags{fofAllowUndo, fofFilesOnly}));
    // Allow undo is member 6 and files only member 7, so the set's bits are 64 + 128 = 192.
    EXPECT_EQ(kDefaultFileOpOptions.Bits(), 192);
}

TEST(FileListFormTest, JoinsWithNulsAndSplitsBack) {
    const struct {
        Paths list;
        std::string joined;
    } table[] = {
        {{}, std::string("\0", 1)},
        {{"a", "bc"}, std::string("a\0bc\0\0", 6)},
        {{"/my pics/\xE7\x94\xBB.jpg"}, std::string("/my pics/\xE7\x94\xBB.jpg\0\0", 18)},
    };
    for (const auto& row : table) {
        EXPECT_EQ(JoinFileList(row.list), row.joined);
        EXPECT_EQ(SplitFileList(row.joined), row.list);
    }
    EXPECT_EQ(SplitFileList(std::string("a\0\0b\0\0", 6)), Paths{"a"})
        << "the list ends at the empty path";
}

// A component over real files and a home trash in a temporary folder.
class ShellDeleteTest : public ::testing::Test {
  protected:
    // The title is set for every test, so a dialog that does not show it has left it out on
    // purpose.
    void SetUp() override {
        auto dialogs = std::make_unique<test::RecordingDialogs>();
        dialogs_ = dialogs.get();
        operation_.SetDialogs(std::move(dialogs));
        operation_.Title = "同一ﾌｧｲﾙの削除";
    }

    std::string MakeFile(const std::string& name) {
        const std::string path = dir_.File(name);
        test::WriteFile(path, name);
        return path;
    }
    // A trashed file consists of two parts, the file and the info record beside it that tells
    // where it came from. Checking both catches a file moved without the record needed to restore
    // it.
    bool InTrash(const std::string& name) const {
        return PathTaken(dir_.File("data/Trash/files/" + name)) &&
               PathTaken(dir_.File("data/Trash/info/" + name + ".trashinfo"));
    }

    test::TempDir dir_;
    // Declared after dir_ because its initializer uses it.
    test::ScopedDataHome dataHome_{dir_.File("data")};
    TFileOperation operation_;
    test::RecordingDialogs* dialogs_ = nullptr;
};

TEST_F(ShellDeleteTest, ConfirmsThenTrashesWithProgress) {
    const std::string b = MakeFile("b.jpg");
    const std::string d = MakeFile("d.jpg");
    operation_.FromFiles = {b, d};
    EXPECT_FALSE(operation_.DeleteFiles());

    EXPECT_EQ(dialogs_->confirmations,
              Paths{"2 個のﾌｧｲﾙをごみ箱に移動しますか?\n\n" + b + "\n" + d});
    EXPECT_EQ(dialogs_->progressTitles, Paths{"ごみ箱へ移動"}) << "the title needs simple progress";
    // A label is shown before each file with its number and path, and a last one without a path
    // once the batch is through. Two files thus give three labels.
    EXPECT_EQ(dialogs_->progressLabels,
              (Paths{"ごみ箱へ移動しています (1 / 2)\n" + b, "ごみ箱へ移動しています (2 / 2)\n" + d,
                     "ごみ箱へ移動しています (2 / 2)"}));
    EXPECT_EQ(dialogs_->progressEnds, 1);
    EXPECT_TRUE(InTrash("b.jpg"));
    EXPECT_TRUE(InTrash("d.jpg"));
    EXPECT_FALSE(PathTaken(b));
    EXPECT_TRUE(operation_.LastFailures().empty());
    EXPECT_EQ(operation_.FromFiles, (Paths{b, d})) << "FromFiles is the caller's to clear";
}

// Uses one batch twice. The refusal comes before any work, so both files are still there for the
// second call, which is stopped halfway.
TEST_F(ShellDeleteTest, DeclinedConfirmationOrCancelledProgressStopsTheBatch) {
    const std::string b = MakeFile("b.jpg");
    const std::string d = MakeFile("d.jpg");
    operation_.FromFiles = {b, d};
    dialogs_->confirmAnswer = false;
    EXPECT_TRUE(operation_.DeleteFiles());
    EXPECT_TRUE(dialogs_->progressTitles.empty());
    EXPECT_TRUE(PathTaken(b));
    EXPECT_TRUE(PathTaken(d));
    EXPECT_TRUE(operation_.LastLeftUndone().empty()) << "nothing was begun";

    dialogs_->confirmAnswer = true;
    // The index counts from 0, so b has gone through when the cancel arrives at d.
    dialogs_->cancelAtIndex = 1;
    EXPECT_TRUE(operation_.DeleteFiles());
    EXPECT_TRUE(InTrash("b.jpg"));
    EXPECT_TRUE(PathTaken(d)) << "files after the cancel stay";
    // A single end over both calls: the refused batch opened no progress, and the cancelled one
    // still closed its own.
    EXPECT_EQ(dialogs_->progressEnds, 1);
    EXPECT_TRUE(operation_.LastFailures().empty()) << "a cancel is no failure";
    EXPECT_EQ(operation_.LastLeftUndone(), Paths{d});
}

// One option set with what the user should then see. An empty progressTitles means that no
// progress is shown at all, in which case namesShown is not checked.
struct VisibilityCase {
    const char* name;
    TFileOpFlags options;
    std::string title;
    bool confirms;
    Paths progressTitles;
    bool namesShown;
};

void PrintTo(const VisibilityCase& c, std::ostream* os) {
    *os << c.name;
}

// ShellDeleteTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ShellVisibilityTest : public ShellDeleteTest,
                            public ::testing::WithParamInterface<VisibilityCase> {};

TEST_P(ShellVisibilityTest, OptionsDecideWhatIsShown) {
    const std::string b = MakeFile("b.jpg");
    operation_.FromFiles = {b};
    operation_.Options = GetParam().options;
    operation_.Title = GetParam().title;
    EXPECT_FALSE(operation_.DeleteFiles());
    EXPECT_EQ(dialogs_->confirmations.size(), GetParam().confirms ? 1u : 0u);
    EXPECT_EQ(dialogs_->progressTitles, GetParam().progressTitles);
    if (!dialogs_->progressLabels.empty()) {
        EXPECT_EQ(dialogs_->progressLabels.front().find(b) != std::string::npos,
                  GetParam().namesShown);
    }
    // The options here change only what is shown. Each set includes fofAllowUndo, so the file
    // reaches the trash in every case.
    EXPECT_TRUE(InTrash("b.jpg"));
}

INSTANTIATE_TEST_SUITE_P(
    Options, ShellVisibilityTest,
    ::testing::Values(VisibilityCase{"NoConfirmation",
                                     {fofAllowUndo, fofNoConfirmation},
                                     "T",
                                     false,
                                     {"ごみ箱へ移動"},
                                     true},
                      VisibilityCase{"Silent", {fofAllowUndo, fofSilent}, "T", true, {}, false},
                      VisibilityCase{"SimpleProgressTakesTheTitle",
                                     {fofAllowUndo, fofSimpleProgress},
                                     "同一ﾌｧｲﾙの削除",
                                     true,
                                     {"同一ﾌｧｲﾙの削除"},
                                     false},
                      VisibilityCase{"SimpleProgressWithoutTitle",
                                     {fofAllowUndo, fofSimpleProgress},
                                     "",
                                     true,
                                     {"ごみ箱へ移動"},
                                     false}),
    [](const auto& info) { return std::string(info.param.name); });

// Leaving out fofAllowUndo makes the deletion permanent, and the question says so. The folder in
// the list is refused and reported as a failure, and its content stays.
TEST_F(ShellDeleteTest, WithoutUndoDeletesFilesButNeverFolders) {
    const std::string b = MakeFile("b.jpg");
    const std::string folder = dir_.File("folder");
    std::filesystem::create_directory(folder);
    test::WriteFile(folder + "/inside.jpg", std::string("x"));
    operation_.Options = {fofFilesOnly};
    operation_.FromFiles = {b, folder};
    // False although the folder failed: the batch was not stopped.
    EXPECT_FALSE(operation_.DeleteFiles());
    // Only the beginning is compared, since the paths that follow depend on the temporary folder.
    EXPECT_EQ(dialogs_->confirmations.at(0).rfind(
                  "2 個のﾌｧｲﾙを完全に削除しますか?\nこの操作は元に戻せません。\n\n", 0),
              0u);
    EXPECT_EQ(dialogs_->progressTitles, Paths{"ﾌｧｲﾙの削除"});
    EXPECT_FALSE(PathTaken(b));
    EXPECT_FALSE(PathTaken(dir_.File("data/Trash/files/b.jpg")));
    EXPECT_TRUE(PathTaken(folder + "/inside.jpg"));
    ASSERT_EQ(operation_.LastFailures().size(), 1u);
    EXPECT_EQ(operation_.LastFailures()[0].path, folder);
}

// Three calls with a missing file first in the list: the user goes on, the user stops, and finally
// no question is asked.
TEST_F(ShellDeleteTest, FailuresAreReportedByNameAndCanEndTheBatch) {
    const std::string missing = dir_.File("missing.jpg");
    const std::string d = MakeFile("d.jpg");
    const std::string f = MakeFile("f.jpg");
    operation_.FromFiles = {missing, d};
    EXPECT_FALSE(operation_.DeleteFiles());
    ASSERT_EQ(dialogs_->failureTexts.size(), 1u);
    EXPECT_EQ(dialogs_->failureTexts[0],
              "ﾌｧｲﾙをごみ箱に移動できませんでした。\n\n" + missing +
                  "\n(No such file or directory)\n\n残りのﾌｧｲﾙの処理を続けますか?");
    ASSERT_EQ(operation_.LastFailures().size(), 1u);
    EXPECT_EQ(operation_.LastFailures()[0].path, missing);
    EXPECT_TRUE(InTrash("d.jpg"));

    dialogs_->goOnAnswer = false;
    operation_.FromFiles = {missing, f};
    EXPECT_TRUE(operation_.DeleteFiles()) << "stopping after an error is a cancel";
    EXPECT_TRUE(PathTaken(f));
    // The missing file was tried, so it counts as a failure; only f, which was never reached, is
    // left undone.
    EXPECT_EQ(operation_.LastLeftUndone(), Paths{f});

    dialogs_->failureTexts.clear();
    // With this option there is no question, so the refusal still set in goOnAnswer has no effect:
    // the batch runs on and f is trashed. The single failure also shows that the list starts
    // afresh with each batch.
    operation_.Options.Include(fofNoErrorUI);
    EXPECT_FALSE(operation_.DeleteFiles());
    EXPECT_TRUE(dialogs_->failureTexts.empty());
    EXPECT_EQ(operation_.LastFailures().size(), 1u);
    EXPECT_TRUE(InTrash("f.jpg"));
}

TEST_F(ShellDeleteTest, OtherOperationsAndMissingDialogsDoNothing) {
    const std::string b = MakeFile("b.jpg");
    const std::string list = JoinFileList({b});
    // Anything but a delete throws before a dialog appears or a file is touched, including numbers
    // that are no known operation.
    for (const std::uint32_t func : {FO_MOVE, FO_COPY, FO_RENAME, 0u, 99u}) {
        EXPECT_THROW(operation_.Execute(func, list, JoinFileList({dir_.File("to.jpg")})), Error)
            << func;
    }
    EXPECT_TRUE(dialogs_->confirmations.empty());
    EXPECT_TRUE(PathTaken(b));

    operation_.FromFiles.clear();
    EXPECT_FALSE(operation_.DeleteFiles());
    EXPECT_TRUE(dialogs_->confirmations.empty()) << "an empty batch asks nothing";

    // This component never gets dialogs. By default a batch must be confirmed, so the first call
    // stops and returns true. With fofNoConfirmation nothing has to be asked, and the default
    // fofAllowUndo sends b to the trash.
    TFileOperation bare;
    bare.FromFiles = {b};
    EXPECT_TRUE(bare.DeleteFiles()) << "a confirmation nobody can give is a refusal";
    EXPECT_TRUE(PathTaken(b));
    bare.Options.Include(fofNoConfirmation);
    EXPECT_FALSE(bare.DeleteFiles());
    EXPECT_TRUE(InTrash("b.jpg"));
}

}  // namespace
}  // namespace velmora
