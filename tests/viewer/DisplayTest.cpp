/*
 * Checks rectangle arithmetic for screens, windows and pictures: cutting a task bar out of a
 * screen, clipping or moving a window into the remaining area, and scaling a picture into a box.
 * Functions that depend on their arguments alone are driven by tables, one named row per case. The
 * work area functions instead read a desktop provider shared by the whole process, so those tests
 * install a provider first, then issue commands, and the fixture clears it afterwards.
 */
#include "viewer/Display.h"

#include <gtest/gtest.h>

#include <ostream>

namespace velmora {

// GoogleTest prints a mismatching rectangle through this operator instead of dumping its bytes. It
// sits outside the unnamed namespace because argument-dependent lookup from inside GoogleTest
// would not find it there.
std::ostream& operator<<(std::ostream& out, const TRect& r) {
    return out << "(" << r.Left << ", " << r.Top << ", " << r.Right << ", " << r.Bottom << ")";
}

namespace {

struct TaskBarCase {
    // Becomes the suffix of the test's name, so it must be unique within the table and hold only
    // letters, digits and underscores.
    const char* name;
    TRect taskBar;
    TRect workArea;
};

class WorkAreaFromTaskBarTest : public ::testing::TestWithParam<TaskBarCase> {};

TEST_P(WorkAreaFromTaskBarTest, TakesTheBarsStripAway) {
    const TaskBarCase& c = GetParam();
    EXPECT_EQ(WorkAreaFromTaskBar(1024, 768, c.taskBar), c.workArea);
}

// Each edge bar overhangs the screen by two pixels on the three sides it touches, so comparing its
// edges with 0, 1024 or 768 for equality would miss it. Only its inner edge enters the result: the
// bottom bar starts at 738, which becomes the bottom of the work area.
INSTANTIATE_TEST_SUITE_P(Screen1024x768, WorkAreaFromTaskBarTest,
                         ::testing::ValuesIn(std::vector<TaskBarCase>{
                             {"Bottom", {-2, 738, 1026, 770}, {0, 0, 1024, 738}},
                             {"Top", {-2, -2, 1026, 30}, {0, 30, 1024, 768}},
                             {"Left", {-2, -2, 60, 770}, {60, 0, 1024, 768}},
                             {"Right", {964, -2, 1026, 770}, {0, 0, 964, 768}},
                             // A bar covering the whole screen satisfies no test: nothing is taken.
                             {"NoEdge", {0, 0, 1024, 768}, {0, 0, 1024, 768}},
                         }),
                         [](const auto& info) { return info.param.name; });

struct PlaceCase {
    const char* name;
    TRect area;
    TRect window;
    TRect clipped;
    TRect moved;
};

class PlaceInAreaTest : public ::testing::TestWithParam<PlaceCase> {};

// Both functions get the same window, which shows the difference: clipping may shrink it, moving
// keeps its size as long as it fits.
TEST_P(PlaceInAreaTest, ClipsAndMoves) {
    const PlaceCase& c = GetParam();
    EXPECT_EQ(ClipRectTo(c.window, c.area), c.clipped);
    EXPECT_EQ(MoveRectInto(c.window, c.area), c.moved);
}

constexpr TRect kBarAtBottom{0, 0, 1024, 738};
constexpr TRect kBarAtLeft{60, 0, 1024, 768};

// OverBottomRight is a 400 x 300 window. Moving shifts it left by 1300 - 1024 = 276 and up by 900
// - 738 = 162, giving 624, 438. UnderTheBar loses 50 pixels of width when clipped but keeps its
// 300 when moved, ending at 360. A window larger than the area becomes the area either way.
INSTANTIATE_TEST_SUITE_P(
    WorkAreas, PlaceInAreaTest,
    ::testing::ValuesIn(std::vector<PlaceCase>{
        {"OverBottomRight",
         kBarAtBottom,
         {900, 600, 1300, 900},
         {900, 600, 1024, 738},
         {624, 438, 1024, 738}},
        {"LargerThanArea",
         kBarAtBottom,
         {-50, -40, 1150, 860},
         {0, 0, 1024, 738},
         {0, 0, 1024, 738}},
        {"InsideStays",
         kBarAtLeft,
         {700, 100, 1000, 400},
         {700, 100, 1000, 400},
         {700, 100, 1000, 400}},
        {"UnderTheBar", kBarAtLeft, {10, 100, 310, 400}, {60, 100, 310, 400}, {60, 100, 360, 400}},
        {"AboveTheTop", kBarAtBottom, {100, -80, 500, 220}, {100, 0, 500, 220}, {100, 0, 500, 300}},
        // Wholly outside: clipping would leave a negative width, so the window
        // is moved in instead.
        {"WhollyOutside",
         kBarAtBottom,
         {1500, 100, 1900, 400},
         {624, 100, 1024, 400},
         {624, 100, 1024, 400}},
    }),
    [](const auto& info) { return info.param.name; });

TEST(BoundsTest, RoundTripsThroughTopLeftWidthHeight) {
    const TRect rect{-5, 7, 395, 307};
    const TBoundsRec bounds = RectToBounds(rect);
    // The record's order is top, left, width, height: 395 - (-5) = 400 and 307 - 7 = 300. The
    // parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(bounds, (TBoundsRec{7, -5, 400, 300}));
    EXPECT_EQ(BoundsToRect(bounds), rect);
}

class WorkAreaTest : public ::testing::Test {
  protected:
    // The provider outlives a test body, while a lambda in it may refer to that body's locals.
    // Clearing it here prevents a later call from reading a destroyed report.
    void TearDown() override { SetDesktopProvider(nullptr); }
};

TEST_F(WorkAreaTest, FollowsTheProviderOnEveryCommand) {
    DesktopReport report;
    report.screen = {0, 0, 1024, 768};
    report.taskBar = TRect{-2, 738, 1026, 770};
    // Captured by reference, so the later edits of report reach the provider without installing it
    // again.
    SetDesktopProvider([&report] { return report; });

    EXPECT_EQ(MoveIntoWorkArea({900, 600, 1300, 900}), (TRect{624, 438, 1024, 738}));
    // The bar comes back as reported, overhang included; it is not cut to the screen.
    EXPECT_EQ(TaskBarRect(), (TRect{-2, 738, 1026, 770}));

    // The bar moved to the left since: the next command sees it.
    report.taskBar = TRect{-2, -2, 60, 770};
    EXPECT_EQ(ClipToWorkArea({10, 100, 310, 400}), (TRect{60, 100, 310, 400}));
    EXPECT_EQ(WorkArea(), (TRect{60, 0, 1024, 768}));

    // A platform that computes the work area itself is taken at its word.
    report.taskBar.reset();
    report.workArea = TRect{0, 27, 1024, 768};
    UpdateWorkArea();
    EXPECT_EQ(WorkArea(), (TRect{0, 27, 1024, 768}));
    EXPECT_EQ(TaskBarRect(), TRect{});
}

// An empty report carries no screen, hence no area to fit into. The same window would be moved on
// a 1024 x 768 screen.
TEST_F(WorkAreaTest, UnknownDesktopLeavesWindowsAlone) {
    SetDesktopProvider([] { return DesktopReport{}; });
    const TRect window{900, 600, 1300, 900};
    EXPECT_EQ(ClipToWorkArea(window), window);
    EXPECT_EQ(MoveIntoWorkArea(window), window);
}

struct FitCase {
    const char* name;
    int width;
    int height;
    TRect box;
    TFitAlign vertical;
    TFitAlign horizontal;
    TRect fitted;
};

class FitPictureTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitPictureTest, PlacesThePicture) {
    const FitCase& c = GetParam();
    EXPECT_EQ(FitPicture(c.width, c.height, c.box, c.vertical, c.horizontal), c.fitted);
}

// Scaled sizes and halved slack are truncated. TwentyFourMegapixels is limited by width: 4000 *
// 959 / 6000 gives 639, the slack of 301 halves to 150, and the bottom is 150 + 639 = 789.
// OddSlackRoundsDown halves 201 and 149 to 100 and 74. A box or picture without a positive width
// and height gives the empty rectangle, so no division by zero may surface.
INSTANTIATE_TEST_SUITE_P(
    Pictures, FitPictureTest,
    ::testing::ValuesIn(std::vector<FitCase>{
        {"ShrunkToFill", 1600, 1200, {0, 0, 800, 600}, fitCenter, fitCenter, {0, 0, 800, 600}},
        {"TruncationLeavesOnePixel",
         1600,
         1200,
         {0, 0, 797, 700},
         fitNear,
         fitNear,
         {0, 0, 796, 597}},
        {"NeverEnlarged", 400, 300, {0, 0, 800, 600}, fitCenter, fitCenter, {200, 150, 600, 450}},
        {"WideAgainstTheRight", 1000, 100, {0, 0, 500, 500}, fitCenter, fitFar, {0, 225, 500, 275}},
        {"TallAgainstTheRight", 300, 500, {0, 0, 600, 400}, fitCenter, fitFar, {360, 0, 600, 400}},
        {"ScaleExactlyOne", 800, 300, {0, 0, 800, 600}, fitCenter, fitCenter, {0, 150, 800, 450}},
        {"SmallAtTheFarCorner", 100, 50, {0, 0, 300, 200}, fitFar, fitFar, {200, 150, 300, 200}},
        {"SmallAgainstTheLeft", 100, 50, {0, 0, 300, 200}, fitCenter, fitNear, {0, 75, 100, 125}},
        {"OddSlackRoundsDown",
         100,
         51,
         {0, 0, 301, 200},
         fitCenter,
         fitCenter,
         {100, 74, 200, 125}},
        // The same as a box 0, 0, 288, 294: the box's own corner is not added.
        {"BoxOffsetIsNotAdded",
         1600,
         1200,
         {344, 25, 632, 319},
         fitCenter,
         fitFar,
         {0, 39, 288, 255}},
        {"ZeroWidthBox", 640, 480, {10, 0, 10, 300}, fitCenter, fitCenter, {}},
        {"ZeroHeightBox", 640, 480, {0, 5, 300, 5}, fitCenter, fitCenter, {}},
        {"InvertedBox", 640, 480, {300, 0, 0, 300}, fitCenter, fitCenter, {}},
        {"ZeroSizePicture", 0, 0, {0, 0, 300, 300}, fitCenter, fitCenter, {}},
        {"ZeroWidthPicture", 0, 480, {0, 0, 300, 300}, fitCenter, fitCenter, {}},
        {"TwentyFourMegapixels",
         6000,
         4000,
         {0, 0, 959, 940},
         fitCenter,
         fitFar,
         {0, 150, 959, 789}},
    }),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velmora
