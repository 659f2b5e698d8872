// The delete run's last look at each pair, with its judgement stubbed.
#include "delete/PairCheck.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "delete/DeleteRun.h"
#include "delete/FileOperation.h"
#include "delete/RecordingDialogs.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "support/TrashTestSupport.h"
#include "util/CommaText.h"
#include "util/FileDir.h"

namespace velmora {
namespace {

using Outcome = PairCheckResult::Outcome;

struct NameCase {
    const char* path;
    bool scannable;
};

class ScannablePicturePathTest : public ::testing::TestWithParam<NameCase> {};

// Both conditions must hold together: "p/a.jpg" fails only for not being absolute and "/p/a.jpe"
// only for its ending, while "/p/a.jpg.txt" shows that the mask has to match at the end of the
// name. The path is streamed into the message because the cases have no names of their own.
TEST_P(ScannablePicturePathTest, AbsoluteAndTheScansMasks) {
    EXPECT_EQ(ScannablePicturePath(GetParam().path), GetParam().scannable) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(Names, ScannablePicturePathTest,
                         ::testing::Values(NameCase{"/p/a.jpg", true}, NameCase{"/p/a.JPEG", true},
                                           NameCase{"/p/a.Jpg", true}, NameCase{"p/a.jpg", false},
                                           NameCase{"a.jpg", false}, NameCase{"", false},
                                           NameCase{"/etc/hostname", false},
                                           NameCase{"/p/a.jpg.txt", false},
                                           NameCase{"/p/a.jpe", false},
                                           NameCase{"/p/a.jpg/", false}));

// The files hold short texts, not pictures, which works because the judge is a stub. judged_
// counts its calls, so a test can tell a verdict taken from known results from one that was judged
// anew.
class PairCheckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(dir_.File("p"));
        a_ = File("a.jpg", "one");
        b_ = File("b.jpg", "one");
        checks_.settings = kSettings;
        // judgement_ is read at the time of the call, so a test can change the answer between two
        // checks without installing another judge.
        checks_.judge = [this](const std::string&, const std::string&) {
            ++judged_;
            return judgement_;
        };
    }
    std::string File(const std::string& name, const std::string& content) {
        test::WriteFile(dir_.File("p/" + name), content);
        return dir_.File("p/" + name);
    }
    PairCheckResult Check(const std::string& kept, const std::string& removed) {
        // removed_ is handed over on each call, so what a test adds to it beforehand counts as
        // removed earlier in the same run.
        return CheckPair(DuplicatePair{kept, removed, false}, checks_, removed_);
    }
    static void ExpectLeft(const PairCheckResult& result, LeftCause cause) {
        EXPECT_EQ(result.outcome, Outcome::kLeft);
        EXPECT_EQ(result.cause, cause);
    }

    static constexpr VerdictSettings kSettings{48, 10, 1u << 20, 1u << 20};
    test::TempDir dir_;
    std::string a_;
    std::string b_;
    PairChecks checks_;
    RemovedFiles removed_;
    int judged_ = 0;
    bool judgement_ = true;
};

TEST_F(PairCheckTest, AComparedPairUnderTheRunningSettingsIsNotJudgedAgain) {
    ComparedPairs compared;
    compared.Start(kSettings);
    compared.Add(*IdentityOf(b_), *IdentityOf(a_));  // either order
    // checks_ keeps only a pointer, so the local set has to outlive the Check calls that use it.
    checks_.compared = &compared;
    const PairCheckResult result = Check(a_, b_);
    EXPECT_EQ(result.outcome, Outcome::kMove);
    EXPECT_EQ(result.removed, *IdentityOf(b_));
    EXPECT_EQ(judged_, 0);

    // Found under other tolerances: judged under today's.
    compared.Start(VerdictSettings{0, 10, 1u << 20, 1u << 20});
    // The pair is listed again, but under a first setting of 0 while checks_.settings still has
    // 48. Accepting it would give kMove; the stub now says false, so kNotDuplicate and a count
    // going from 0 to 1 prove that the judge was asked.
    compared.Add(*IdentityOf(a_), *IdentityOf(b_));
    judgement_ = false;
    ExpectLeft(Check(a_, b_), LeftCause::kNotDuplicate);
    EXPECT_EQ(judged_, 1);
}

TEST_F(PairCheckTest, TheStoresVerdictForTheTwoFilesDecidesWithoutJudging) {
    ResultCache store(dir_.File("cache.sqlite3"));
    ASSERT_TRUE(store.Usable());
    const std::string c = File("c.jpg", "two");
    store.StoreVerdict(*IdentityOf(a_), *IdentityOf(b_), kSettings, true);
    // The stub would answer true here, so the kNotDuplicate expected for a and c can come only
    // from this stored false.
    store.StoreVerdict(*IdentityOf(a_), *IdentityOf(c), kSettings, false);
    store.Flush();
    checks_.store = &store;
    EXPECT_EQ(Check(a_, b_).outcome, Outcome::kMove);
    ExpectLeft(Check(a_, c), LeftCause::kNotDuplicate);
    EXPECT_EQ(judged_, 0);
    // Another file under the same name: the verdict is not its.
    test::WriteFile(b_, std::string("changed"));
    // The stored verdict for a and b is true, so a false from the stub makes the two sources
    // distinguishable: kNotDuplicate means that the stored one was not applied to the rewritten b.
    judgement_ = false;
    ExpectLeft(Check(a_, b_), LeftCause::kNotDuplicate);
    EXPECT_EQ(judged_, 1);
}

// An exception from the judge must not leave CheckPair, and an empty std::function must not be
// called, as that would throw too. Both end like a negative judgement, so a file is never removed
// on an unanswered question.
TEST_F(PairCheckTest, AJudgementThatFailsOrIsMissingConfirmsNothing) {
    checks_.judge = [](const std::string&, const std::string&) -> bool {
        throw std::runtime_error("cannot decode");
    };
    ExpectLeft(Check(a_, b_), LeftCause::kNotDuplicate);
    checks_.judge = nullptr;
    ExpectLeft(Check(a_, b_), LeftCause::kNotDuplicate);
}

TEST_F(PairCheckTest, AFileChangedWhileJudgedIsLeft) {
    // The judge itself rewrites the file and still says true, so the change can be noticed only by
    // looking at the file again after the judgement. The content grows from 3 bytes to 19, so more
    // than the timestamp differs.
    checks_.judge = [this](const std::string&, const std::string& removed) {
        test::WriteFile(removed, std::string("rewritten meanwhile"));
        return true;
    };
    ExpectLeft(Check(a_, b_), LeftCause::kChanged);
}

TEST_F(PairCheckTest, FilesThisRunRemoved) {
    // a is only noted as removed and still exists on disk, so both answers must come from removed_
    // and not from a missing file. The side matters: as the file to keep it blocks the pair, as
    // the file to remove it is already dealt with.
    removed_.Add(a_, *IdentityOf(a_));
    ExpectLeft(Check(a_, b_), LeftCause::kKeptRemoved);
    EXPECT_EQ(Check(b_, a_).outcome, Outcome::kRemoved);  // nothing more to do
    EXPECT_EQ(judged_, 0);
}

TEST_F(PairCheckTest, NamesThatAreNoPictureFiles) {
    // This folder passes the name mask, so only a look at the file type can reject it. notes.txt
    // below is the opposite case: a regular file with the same content as a, but with the wrong
    // ending.
    std::filesystem::create_directories(dir_.File("p/folder.jpg"));
    ExpectLeft(Check(a_, dir_.File("p/folder.jpg")), LeftCause::kNotPicture);
    ExpectLeft(Check(dir_.File("p/folder.jpg"), b_), LeftCause::kNotPicture);
    ExpectLeft(Check(a_, File("notes.txt", "one")), LeftCause::kNotPicture);
    ExpectLeft(Check(a_, dir_.File("p/gone.jpg")), LeftCause::kMissing);
    ExpectLeft(Check(dir_.File("p/gone.jpg"), b_), LeftCause::kKeptMissing);
    // The link resolves to a itself, so the pair is one file under two names and there is no
    // second copy that could stay.
    ASSERT_EQ(::symlink(a_.c_str(), dir_.File("p/link.jpg").c_str()), 0);
    ExpectLeft(Check(a_, dir_.File("p/link.jpg")), LeftCause::kSameFile);
    EXPECT_EQ(judged_, 0);
}

// The whole run with checks: each record that fails is counted by its cause,
// a file already removed by an earlier record is not, and nothing that
// fails moves.
class CheckedDeleteRunTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(dir_.File("p"));
        std::filesystem::create_directories(dir_.File("trash"));
        operation_.SetDialogs(std::make_unique<test::RecordingDialogs>());
        // With a judge that agrees to everything, whatever the run leaves is left for another
        // reason than its content.
        checks_.judge = [](const std::string&, const std::string&) { return true; };
        options_.checks = &checks_;
        options_.isProtected = [this](const std::string& path) {
            // A prefix comparison, so it covers everything below p/locked and the folder itself.
            return path.starts_with(dir_.File("p/locked"));
        };
    }
    std::string File(const std::string& name) {
        test::WriteFile(dir_.File("p/" + name), name);
        return dir_.File("p/" + name);
    }
    std::string DeleteFolder() const { return GetParam() ? dir_.File("trash") : std::string(); }

    test::TempDir dir_;
    // Must stay below dir_: members are initialised in declaration order, and this one needs the
    // folder's path.
    test::ScopedDataHome dataHome_{dir_.File("data")};
    TFileOperation operation_;
    PairChecks checks_;
    DeleteRunOptions options_;
};

TEST_P(CheckedDeleteRunTest, CountsWhatItLeavesByCause) {
    const std::string a = File("a.jpg");
    const std::string b = File("b.jpg");
    const std::string c = File("c.jpg");
    const std::string d = File("d.jpg");
    std::filesystem::create_directories(dir_.File("p/locked"));
    const std::string locked = File("locked/e.jpg");
    // The order matters, since the second and third records depend on b having gone with the
    // first. The eight records split into one moved, one skipped as already removed, one
    // protected, one excluded and four left by cause.
    const std::vector<std::string> records{
        MakeCommaRecord(a, b),
        MakeCommaRecord(c, b),        // b went with the record before: not counted
        MakeCommaRecord(b, d),        // its file to keep went: the last copy stays
        MakeCommaRecord(a, "d.jpg"),  // relative
        MakeCommaRecord(a, locked),
        MakeCommaRecord(a, dir_.File("p/gone.jpg")),
        ";" + MakeCommaRecord(a, c),  // excluded: neither moved nor counted
        "lone.jpg",
    };
    const DeleteRunResult result = DeleteDuplicates(records, DeleteFolder(), operation_, options_);
    EXPECT_EQ(result.moved, 1u);
    LeftCounts expected{};
    expected[static_cast<std::size_t>(LeftCause::kKeptRemoved)] = 1;
    // One is the relative "d.jpg", the other is "lone.jpg", a record without a partner.
    expected[static_cast<std::size_t>(LeftCause::kNotPicture)] = 2;
    expected[static_cast<std::size_t>(LeftCause::kMissing)] = 1;
    EXPECT_EQ(result.left, expected);
    // 1 + 2 + 1 from the causes above; the protected file is not part of this total.
    EXPECT_EQ(result.LeftTotal(), 4u);
    EXPECT_EQ(result.protectedLeft, 1u);  // told apart, in the status bar
    EXPECT_FALSE(PathTaken(b));
    for (const std::string& stays : {a, c, d, locked}) EXPECT_TRUE(PathTaken(stays)) << stays;
}

INSTANTIATE_TEST_SUITE_P(Modes, CheckedDeleteRunTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Folder" : "Trash"; });

}  // namespace
}  // namespace velmora
