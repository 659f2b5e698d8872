/*
 * Exercises a browser over pairs of picture files that decodes on worker threads and hands out
 * states instead of throwing. A test sets records and a pane size, selects a pair, waits until the
 * workers are idle and then reads the states; the number of decodes shows what was reused or
 * prepared ahead. Further tests cover rewriting records, the memory limit, work dropped while
 * running, and turned pictures. Where a picture is read without waiting first, the test is
 * claiming that it was already held.
 */
#include "viewer/PairBrowser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "util/CommaText.h"
#include "util/FileDir.h"
#include "viewer/PairDifference.h"

namespace velmora {
namespace {

// A pane the 400 x 300 pictures fit unscaled: a full decode of 480,000 bytes.
constexpr PaneSize kPane{400, 300};
// Four bytes a pixel; the limit cases below are multiples of this.
constexpr std::uint64_t kPictureBytes = 400 * 300 * 4;

::testing::AssertionResult IsReady(const PictureState& state, int width, int height) {
    // The kind is checked before the picture is touched, since other kinds may carry none.
    // Returning a result object lets a failure show the browser's own error text.
    if (state.kind != PictureState::Kind::kReady) {
        return ::testing::AssertionFailure() << "not ready: kind " << static_cast<int>(state.kind)
                                             << ", error '" << state.error << "'";
    }
    if (state.picture->bitmap.Width() != width || state.picture->bitmap.Height() != height) {
        return ::testing::AssertionFailure()
               << "decoded " << state.picture->bitmap.Width() << " x "
               << state.picture->bitmap.Height() << ", expected " << width << " x " << height;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult IsFailedFor(const PictureState& state, const std::string& path) {
    if (state.kind != PictureState::Kind::kFailed) {
        return ::testing::AssertionFailure() << "not failed: kind " << static_cast<int>(state.kind);
    }
    // An error must name its file, as a pair has two and the message alone has to tell which one
    // failed.
    if (state.error.find(path) == std::string::npos) {
        return ::testing::AssertionFailure() << "error '" << state.error << "' names not " << path;
    }
    return ::testing::AssertionSuccess();
}

class PairBrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Six equal files make three pairs: enough to show one pair, hold the next ahead, and
        // still see the third being fetched later.
        for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
            test::JpegOptions options;
            options.width = 400;
            options.height = 300;
            test::WriteJpeg(File(name), options);
        }
        // Just the opening bytes of a JPEG: the file exists and can be opened, but decoding it
        // fails.
        test::WriteFile(File("cut"), std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xDB});
    }

    std::string File(const std::string& name) const { return dir_.File(name + ".jpg"); }
    std::string Record(const std::string& left, const std::string& right) const {
        return MakeCommaRecord(File(left), File(right));
    }

    // A browser over the records a,b  c,d  e,f with panes of kPane.
    std::unique_ptr<PairBrowser> MakeBrowser(PairBrowserOptions options = {}) {
        // The callback refers to the fixture, so the browser must be gone before it. Tests hold it
        // in a local, which is destroyed first.
        auto browser = std::make_unique<PairBrowser>(options, [this] { ++callbacks_; });
        browser->SetRecords({Record("a", "b"), Record("c", "d"), Record("e", "f")});
        browser->SetPaneSize(kPane);
        return browser;
    }

    test::TempDir dir_;
    // Atomic because the callback may run on a worker while the test thread reads the count.
    std::atomic<int> callbacks_{0};
};

TEST_F(PairBrowserTest, EnterWalksToTheEndThenToNoneThenStartsOver) {
    auto browser = MakeBrowser();
    EXPECT_EQ(browser->Index(), -1);
    EXPECT_EQ(browser->Picture(PairSide::kLeft).kind, PictureState::Kind::kNone);
    // Stepping past the last of three records clears the selection instead of wrapping at once;
    // one more step starts again at 0.
    for (const int expected : {0, 1, 2, -1, 0}) {
        browser->Next();
        EXPECT_EQ(browser->Index(), expected);
    }
    EXPECT_EQ(browser->LeftFile(), File("a"));
    EXPECT_EQ(browser->RightFile(), File("b"));

    // 3 is one past the last index and acts as no selection, not as an error.
    browser->Select(3);
    EXPECT_FALSE(browser->HasSelection());
    EXPECT_TRUE(browser->LeftFile().empty());
    EXPECT_TRUE(browser->RightFile().empty());
    EXPECT_FALSE(browser->Excluded());
    // Nothing selected: swap and exclude change nothing.
    const std::vector<std::string> before = browser->Records();
    browser->Swap();
    browser->ToggleExclusion();
    EXPECT_EQ(browser->Records(), before);
}

struct SwapCase {
    const char* name;
    std::string record;
    std::string swapped;
};

class PairBrowserSwapTest : public ::testing::TestWithParam<SwapCase> {};

TEST_P(PairBrowserSwapTest, RewritesTheRecordAndKeepsTheMark) {
    const SwapCase& c = GetParam();
    PairBrowser browser;
    // The first record is a bystander: it must stay unchanged while the second is swapped.
    browser.SetRecords({"/p/x.jpg,/p/y.jpg", c.record});
    browser.Select(1);
    const std::string left = browser.LeftFile();
    const std::string right = browser.RightFile();
    browser.Swap();
    EXPECT_EQ(browser.Records()[1], c.swapped);
    EXPECT_EQ(browser.LeftFile(), right);
    EXPECT_EQ(browser.RightFile(), left);
    EXPECT_EQ(browser.Records()[0], "/p/x.jpg,/p/y.jpg");
    // A second swap must parse the record the first one wrote, so quoting that could be written
    // but not read back would show here.
    browser.Swap();
    EXPECT_EQ(browser.LeftFile(), left);
}

// The expected records show quotes travelling with their path, including a doubled quote inside
// one. The exclusion mark belongs to the record, not to the left path, and so stays in front.
INSTANTIATE_TEST_SUITE_P(
    Records, PairBrowserSwapTest,
    ::testing::ValuesIn(std::vector<SwapCase>{
        {"Plain", "/p/b.jpg,/p/a.jpg", "/p/a.jpg,/p/b.jpg"},
        {"QuotedPathMovesLeft", "/p/a.jpg,\"/my pics/b.jpg\"", "\"/my pics/b.jpg\",/p/a.jpg"},
        {"QuotedPathMovesRight", "\"/my pics/b.jpg\",/p/a.jpg", "/p/a.jpg,\"/my pics/b.jpg\""},
        {"DoubledQuote", "/p/a.jpg,\"/p/say \"\"hi\"\".jpg\"",
         "\"/p/say \"\"hi\"\".jpg\",/p/a.jpg"},
        {"MarkKept", ";/p/b.jpg,/p/a.jpg", ";/p/a.jpg,/p/b.jpg"},
    }),
    [](const auto& info) { return info.param.name; });

TEST_F(PairBrowserTest, ExcludeTogglesOnlyTheMark) {
    PairBrowser browser;
    // Irregular spaces show that toggling edits the text in place: rebuilding the record from its
    // parsed paths would lose them. The file names are still read without the spaces.
    const std::string record = "  /p/a.jpg ,  /p/b.jpg";
    browser.SetRecords({record});
    browser.Select(0);
    browser.ToggleExclusion();
    EXPECT_EQ(browser.Records()[0], ";" + record);
    EXPECT_TRUE(browser.Excluded());
    EXPECT_EQ(browser.LeftFile(), "/p/a.jpg");
    browser.ToggleExclusion();
    EXPECT_EQ(browser.Records()[0], record);
    EXPECT_FALSE(browser.Excluded());
}

TEST_F(PairBrowserTest, NextPairIsDecodedAheadAndShownWithoutDecodingAgain) {
    auto browser = MakeBrowser();
    browser->Select(0);
    browser->WaitUntilIdle();
    EXPECT_TRUE(IsReady(browser->Picture(PairSide::kLeft), 400, 300));
    EXPECT_TRUE(IsReady(browser->Picture(PairSide::kRight), 400, 300));
    EXPECT_EQ(browser->Decodes(), 4u);  // a, b and, ahead, c, d
    // At least one callback per finished picture; more are allowed, so the count is not exact.
    EXPECT_GE(callbacks_.load(), 4);
    // Read while the file still exists, to be compared with the size stored beside the decoded
    // picture.
    const std::int64_t sizeOfC = FileSizeOf(File("c"));

    // Gone from the disk, the next pair still shows: it is held already.
    std::filesystem::remove(File("c"));
    std::filesystem::remove(File("d"));
    // There is no wait between this and the checks below. Together with the deleted files, that
    // proves the pair was decoded beforehand and not on demand.
    browser->Next();
    const PictureState left = browser->Picture(PairSide::kLeft);
    EXPECT_TRUE(IsReady(left, 400, 300));
    EXPECT_TRUE(IsReady(browser->Picture(PairSide::kRight), 400, 300));
    EXPECT_EQ(left.picture->fileSize, sizeOfC);
    browser->WaitUntilIdle();
    // Four from before plus e and f; c and d are not counted again.
    EXPECT_EQ(browser->Decodes(), 6u);  // e, f ahead

    // A swap places the same decodes the other way round.
    browser->Swap();
    EXPECT_TRUE(IsReady(browser->Picture(PairSide::kRight), 400, 300));
    // The very same picture object, now on the other side, not an equal copy made by another
    // decode.
    EXPECT_EQ(browser->Picture(PairSide::kRight).picture, left.picture);
    browser->WaitUntilIdle();
    EXPECT_EQ(browser->Decodes(), 6u);
}

TEST_F(PairBrowserTest, AMissingOrDamagedFileGivesItsErrorAsData) {
    PairBrowser browser;
    browser.SetRecords(
        {MakeCommaRecord(File("a"), File("gone")), MakeCommaRecord(File("cut"), File("b"))});
    browser.SetPaneSize(kPane);
    browser.Select(0);
    browser.WaitUntilIdle();
    EXPECT_TRUE(IsReady(browser.Picture(PairSide::kLeft), 400, 300));
    EXPECT_TRUE(IsFailedFor(browser.Picture(PairSide::kRight), File("gone")));

    // The damaged file failed ahead; moving on finds the failure at once.
    browser.Next();
    // Read straight after Next: a failure is kept like a decoded picture, so the file is not tried
    // again before the error can be shown.
    EXPECT_TRUE(IsFailedFor(browser.Picture(PairSide::kLeft), File("cut")));
    browser.ShowSingle(PairSide::kLeft, {800, 600});
    browser.WaitUntilIdle();
    EXPECT_TRUE(IsFailedFor(browser.SinglePicture(), File("cut")));
}

// The difference and the whole pictures of the selected pair are made on the
// workers, each once per pair; a failure comes as data, and a pair no longer
// selected has none.
TEST_F(PairBrowserTest, PairWorkIsMadeOnTheWorkersForTheSelectedPair) {
    PairBrowser browser({}, [this] { ++callbacks_; });
    browser.SetRecords({Record("a", "b"), MakeCommaRecord(File("cut"), File("a"))});
    browser.SetPaneSize(kPane);
    // Before a selection there is no pair to measure, and the state says so instead of reporting a
    // failure.
    EXPECT_EQ(browser.Difference().kind, DifferenceState::Kind::kNone);
    browser.Select(0);
    browser.MeasureDifference(20, 10);
    browser.DecodeFullPair();
    browser.WaitUntilIdle();
    const DifferenceState difference = browser.Difference();
    // An assertion that stops the test, because the result is dereferenced below.
    ASSERT_EQ(difference.kind, DifferenceState::Kind::kReady) << difference.error;
    // The same measurement made directly on the test thread; the worker's result must match it in
    // count, allowance and mask.
    const PairDifference expected = MeasurePairDifference(File("a"), File("b"), 20, 10);
    EXPECT_EQ(difference.result->pixels, expected.pixels);
    EXPECT_EQ(difference.result->allowance, expected.allowance);
    EXPECT_EQ(difference.result->mask, expected.mask);
    const FullPairState full = browser.FullPairPictures();
    ASSERT_EQ(full.kind, FullPairState::Kind::kReady) << full.error;
    EXPECT_EQ(full.result->right.bitmap.Width(), 400);
    EXPECT_EQ(full.result->right.full.height, 300);
    // Asked again for the same pair: nothing is made again.
    const std::uint64_t decodes = browser.Decodes();
    const int callbacks = callbacks_;
    browser.MeasureDifference(20, 10);
    browser.DecodeFullPair();
    browser.WaitUntilIdle();
    // Identical result objects show that the earlier work was handed out again and not repeated
    // with equal values.
    EXPECT_EQ(browser.Difference().result, difference.result);
    EXPECT_EQ(browser.FullPairPictures().result, full.result);
    EXPECT_EQ(callbacks_, callbacks);
    EXPECT_EQ(browser.Decodes(), decodes);

    // Moving on hides the former pair's results at once, so they cannot be mistaken for those of
    // the new pair.
    browser.Next();
    EXPECT_EQ(browser.Difference().kind, DifferenceState::Kind::kNone);
    EXPECT_EQ(browser.FullPairPictures().kind, FullPairState::Kind::kNone);
    browser.MeasureDifference(20, 10);
    browser.DecodeFullPair();
    browser.WaitUntilIdle();
    EXPECT_EQ(browser.Difference().kind, DifferenceState::Kind::kFailed);
    EXPECT_NE(browser.Difference().error.find(File("cut")), std::string::npos);
    EXPECT_EQ(browser.FullPairPictures().kind, FullPairState::Kind::kFailed);
    // Dropping clears a failure as well as a result.
    browser.DropFullPair();
    EXPECT_EQ(browser.FullPairPictures().kind, FullPairState::Kind::kNone);
}

// The whole pictures let go after one of their two parts started: that part
// ends, its result is dropped, and the browser is idle although the other
// part never starts.
TEST_F(PairBrowserTest, WholePicturesLetGoHalfwayLeaveTheBrowserIdle) {
    // Both promises are declared before the browser and so destroyed after it; a worker still
    // inside prepare can use them until the browser has gone.
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    PairBrowserOptions options;
    // With a single worker, holding up the first whole picture guarantees that the second has not
    // started when both are let go.
    options.workers = 1;
    options.prepare = [&, first = true](const PanePicture&,
                                        PaneSize box) mutable -> std::shared_ptr<const void> {
        // The flag makes this block once. Otherwise a later whole picture would set the started
        // promise twice, which throws.
        if (box == kPane && first) {  // a whole picture: the panes are smaller
            first = false;
            started.set_value();
            released.wait();
        }
        return std::make_shared<int>(0);
    };
    auto browser = MakeBrowser(options);
    // Replaces the 400 x 300 pane set by MakeBrowser. With that size an ordinary pane decode would
    // match the condition above and block in place of a whole picture.
    browser->SetPaneSize({200, 150});
    browser->Select(0);
    // Finishes the panes and the pair ahead first, so the whole pictures are the only work in
    // flight afterwards.
    browser->WaitUntilIdle();
    browser->DecodeFullPair();
    // Returns once the worker is inside prepare, so the pictures are let go during a running part
    // and not before it.
    started.get_future().wait();
    browser->ShowNothing();  // nothing else is left to do
    // Someone already waiting when the part ends must be woken.
    auto idle = std::async(std::launch::async, [&] { browser->WaitUntilIdle(); });
    // Gives the other thread time to start waiting. Were it late, it would find the browser
    // already idle and the wake-up would go untested.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release.set_value();
    // A bounded wait turns a missed wake-up into a failed check instead of a test that hangs.
    const bool woken = idle.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!woken) browser->Select(0);  // new work wakes the waiter, so that the test ends
    idle.wait();
    EXPECT_TRUE(woken);
    EXPECT_EQ(browser->FullPairPictures().kind, FullPairState::Kind::kNone);
}

TEST_F(PairBrowserTest, SingleViewDecodesForItsBoxAndKeepsThePair) {
    auto browser = MakeBrowser();
    browser->Select(0);
    browser->WaitUntilIdle();
    const std::uint64_t decodes = browser->Decodes();

    // 400 x 300 into 200 x 200 takes 200 x 150: decoded at half size.
    browser->ShowSingle(PairSide::kRight, {200, 200});
    // While one picture is shown alone, the pair's panes report nothing, although their decodes
    // are kept.
    EXPECT_EQ(browser->Picture(PairSide::kLeft).kind, PictureState::Kind::kNone);
    browser->WaitUntilIdle();
    const PictureState single = browser->SinglePicture();
    EXPECT_TRUE(IsReady(single, 200, 150));
    // The height of 150 leaves a slack of 50 in the box, so the picture starts at 25.
    EXPECT_EQ(single.picture->Target({200, 200}, fitCenter, fitCenter), (TRect{0, 25, 200, 175}));
    // The held 400 x 300 decode is not reused for the smaller box: the single view adds one decode
    // of its own.
    EXPECT_EQ(browser->Decodes(), decodes + 1);

    browser->ShowPair();
    EXPECT_EQ(browser->SinglePicture().kind, PictureState::Kind::kNone);
    // Read without waiting, so returning to the pair must find its pictures still held.
    EXPECT_TRUE(IsReady(browser->Picture(PairSide::kRight), 400, 300));

    browser->ShowNothing();
    EXPECT_EQ(browser->Picture(PairSide::kRight).kind, PictureState::Kind::kNone);
    EXPECT_EQ(browser->Records().size(), 3u);
}

// The pictures shown are decoded even when the two together pass the limit
// (each alone is within it); one decoded ahead only while everything held
// stays within it.
struct LimitCase {
    const char* name;
    // Total bytes of decoded pictures the browser may hold, the shown pair included.
    std::uint64_t limit;
    std::uint64_t decodesAfterTheFirstPair;
};

class PairBrowserLimitTest : public PairBrowserTest,
                             public ::testing::WithParamInterface<LimitCase> {};

TEST_P(PairBrowserLimitTest, HoldsThePairsAheadOnlyWithinTheLimit) {
    const LimitCase& c = GetParam();
    PairBrowserOptions options;
    options.maxPictureBytes = c.limit;
    auto browser = MakeBrowser(options);
    browser->Select(0);
    browser->WaitUntilIdle();
    EXPECT_TRUE(IsReady(browser->Picture(PairSide::kLeft), 400, 300));
    EXPECT_TRUE(IsReady(browser->Picture(PairSide::kRight), 400, 300));
    EXPECT_EQ(browser->Decodes(), c.decodesAfterTheFirstPair);

    // Moving on shows the next pair either way.
    browser->Next();
    // Under the smaller limits the next pair was not held ahead, or just half of it, so it has to
    // be decoded now.
    browser->WaitUntilIdle();
    EXPECT_TRUE(IsReady(browser->Picture(PairSide::kLeft), 400, 300));
    EXPECT_TRUE(IsReady(browser->Picture(PairSide::kRight), 400, 300));
}

// The shown pair takes 960,000 bytes. A limit of 1,440,000 leaves room for one picture ahead,
// three decodes in total; 960,000 leaves none. The last limit, 720,000, is below the pair but
// above one picture, so both are still decoded.
INSTANTIATE_TEST_SUITE_P(Limits, PairBrowserLimitTest,
                         ::testing::ValuesIn(std::vector<LimitCase>{
                             {"Ample", 4 * kPictureBytes, 4},
                             {"RoomForOneAhead", 3 * kPictureBytes, 3},
                             {"OnlyTheShownPair", 2 * kPictureBytes, 2},
                             {"ShownPairAloneOverTheLimit", kPictureBytes + kPictureBytes / 2, 2},
                         }),
                         [](const auto& info) { return info.param.name; });

// The owner's form of a picture is made on a worker, and replaces the bitmap.
TEST_F(PairBrowserTest, PrepareRunsOnTheWorkerAndReplacesTheBitmap) {
    const std::thread::id owner = std::this_thread::get_id();
    // Written on a worker and read by the test, hence atomic. It is only ever set to true, so one
    // call on the wrong thread is enough to be noticed.
    std::atomic<bool> onOwnerThread{false};
    PairBrowserOptions options;
    options.prepare = [&](const PanePicture& picture, PaneSize size) {
        // Recorded here and checked at the end on the test thread.
        if (std::this_thread::get_id() == owner) onOwnerThread = true;
        return std::make_shared<const TRect>(picture.Target(size, fitNear, fitNear));
    };
    auto browser = MakeBrowser(options);
    browser->Select(0);
    browser->WaitUntilIdle();
    const PictureState state = browser->Picture(PairSide::kLeft);
    ASSERT_EQ(state.kind, PictureState::Kind::kReady);
    // Must hold before the cast pointer is dereferenced.
    ASSERT_NE(state.picture->prepared, nullptr);
    EXPECT_EQ(*static_cast<const TRect*>(state.picture->prepared.get()), (TRect{0, 0, 400, 300}));
    // Once a prepared form exists the bitmap is emptied, so the picture is not held twice.
    EXPECT_EQ(state.picture->bitmap.Width(), 0);
    EXPECT_FALSE(onOwnerThread);
}

TEST_F(PairBrowserTest, NewPaneSizeDecodesForIt) {
    auto browser = MakeBrowser();
    browser->Select(0);
    browser->WaitUntilIdle();
    // The pair stays selected: changing the size alone must start new decodes, without another
    // Select.
    browser->SetPaneSize({100, 100});
    browser->WaitUntilIdle();
    // 400 x 300 into 100 x 100 takes 100 x 75: a quarter decode covers it.
    EXPECT_TRUE(IsReady(browser->Picture(PairSide::kLeft), 100, 75));
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Upright: a file tagged a quarter turn is decoded turned, its shown size
// swapped; a change of the setting decodes the pair again.
TEST_F(PairBrowserTest, UprightTurnsTaggedPicturesAndDecodesAgainOnAChange) {
    test::JpegOptions options;
    options.width = 400;
    options.height = 300;
    options.marker = test::Marker::kExif;
    options.orientation = 8;
    // Overwrites the plain file from SetUp before the browser reads it. Its partner b keeps no
    // turn and serves as the control.
    test::WriteJpeg(File("a"), options);
    auto browser = MakeBrowser();
    browser->Select(0);
    browser->WaitUntilIdle();
    EXPECT_TRUE(IsReady(browser->Picture(PairSide::kLeft), 400, 300));
    // With the setting off the tag has no effect: the picture is as stored and is reported as
    // needing no turn.
    EXPECT_EQ(browser->Picture(PairSide::kLeft).picture->orientation, kUprightOrientation);

    browser->SetUpright(true);
    browser->WaitUntilIdle();
    // 300 x 400 fitted into 400 x 300 takes 225 x 300, which only the full decode covers.
    const PictureState left = browser->Picture(PairSide::kLeft);
    // A half decode would give 150 x 200, less than the 225 x 300 needed, so the full size is
    // expected with its sides swapped.
    ASSERT_TRUE(IsReady(left, 300, 400));
    EXPECT_EQ(left.picture->full.width, 300);
    EXPECT_EQ(left.picture->full.height, 400);
    // The turn applied is recorded with the picture, which tells it apart from one stored this
    // way.
    EXPECT_EQ(left.picture->orientation, 8);
    EXPECT_TRUE(IsReady(browser->Picture(PairSide::kRight), 400, 300));
}

TEST(SharedTargetTest, FitsBothPicturesToTheLargerOnesSize) {
    struct Case {
        // The picture being placed and the one beside it; the second influences the size but not
        // the alignment.
        PictureSize own, other;
        TFitAlign horizontal;
        TRect target;
    };
    // In this box 400 x 300 takes 319 x 239 and the slack of 62 puts it at 31; the 200 x 150
    // picture beside it is enlarged to the same rectangle. For 100 x 75 beside 160 x 120 the
    // larger size fits unscaled, so both take 160 x 120, starting at 181 / 2, truncated to 90. An
    // unknown partner leaves the picture's own fit, while an unknown own size gives an empty
    // target.
    const PaneSize box{319, 301};
    for (const Case& c : std::vector<Case>{
             {{400, 300}, {200, 150}, fitFar, {0, 31, 319, 270}},
             {{200, 150}, {400, 300}, fitNear, {0, 31, 319, 270}},   // enlarged
             {{100, 75}, {160, 120}, fitNear, {0, 90, 160, 210}},    // both smaller than the box
             {{90, 160}, {1600, 900}, fitFar, {218, 61, 319, 240}},  // another aspect
             {{400, 300}, {0, 0}, fitNear, {0, 31, 319, 270}},       // the other unknown
             {{0, 0}, {400, 300}, fitNear, {}},
         }) {
        // The cases share one test and have no names, so the two sizes are added to a failure to
        // identify the row.
        EXPECT_EQ(SharedTarget(c.own, c.other, box, fitCenter, c.horizontal), c.target)
            << c.own.width << "x" << c.own.height << " beside " << c.other.width << "x"
            << c.other.height;
    }
}

}  // namespace
}  // namespace velmora
