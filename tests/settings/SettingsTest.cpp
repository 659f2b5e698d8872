#include <gtest/gtest.h>

#include "settings/Settings.h"
#include "compare/ComparisonRun.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"

namespace velmora {
namespace {

TEST(SettingsTest, FileLiesBesideTheProgram) {
    EXPECT_EQ(SettingsFilePath("/opt/velmora/bin/velmora"), "/opt/velmora/bin/velmora.ini");
    EXPECT_EQ(SettingsFilePath("/opt/v.1/finder.exe"), "/opt/v.1/finder.ini");
    EXPECT_EQ(ProgramFolder("/opt/velmora/bin/velmora"), "/opt/velmora/bin");
    EXPECT_EQ(ProgramFolder("/velmora"), "/");
}

TEST(SettingsTest, NoFileGivesTheDefaults) {
    test::TempDir dir;
    const std::string program = dir.File("velmora");
    WindowBounds bounds{5, 6, 542, 361};
    RunningSettings settings;
    ReadSettings(IniFile(SettingsFilePath(program)), program, &bounds, &settings);
    EXPECT_EQ(bounds.top, 5);
    EXPECT_EQ(bounds.left, 6);
    EXPECT_EQ(bounds.width, 542);
    EXPECT_EQ(bounds.height, 361);
    EXPECT_EQ(settings.openFolder, dir.Path());
    EXPECT_EQ(settings.deleteFolder, "");
    EXPECT_EQ(settings.sameColor, 20);
    EXPECT_EQ(settings.sameWindow, 4);
    EXPECT_EQ(settings.diffColorVol, 10);
    EXPECT_EQ(settings.pictureCacheMegabytes, 256);
    // The setting's default is the comparison run's own. (Checked here: clang
    // cannot build a RunningSettings, which holds strings, in a static_assert.)
    EXPECT_EQ(RunningSettings{}.pictureCacheMegabytes, kDefaultPictureCacheMegabytes);
}

TEST(SettingsTest, PictureCacheSizeTakesZeroAndRefusesNegatives) {
    test::TempDir dir;
    const std::string program = dir.File("velmora");
    for (const auto& [value, expected] : std::vector<std::pair<std::string, std::int32_t>>{
             {"0", 0}, {"1024", 1024}, {"-1", 256}, {"lots", 256}}) {
        test::WriteFile(SettingsFilePath(program), "[setting]\npicturecachemegabytes=" + value + "\n");
        WindowBounds bounds;
        RunningSettings settings;
        ReadSettings(IniFile(SettingsFilePath(program)), program, &bounds, &settings);
        EXPECT_EQ(settings.pictureCacheMegabytes, expected) << "PictureCacheMegabytes=" << value;
    }
}

struct WindowCase {
    std::string value;
    std::int32_t expected;
};

class SameWindowClampTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(SameWindowClampTest, OutsideOneToSixteenGivesFour) {
    test::TempDir dir;
    const std::string program = dir.File("velmora");
    test::WriteFile(SettingsFilePath(program),
                    "[Setting]\nSameWindow=" + GetParam().value + "\nSameColor=-5\n");
    WindowBounds bounds;
    RunningSettings settings;
    ReadSettings(IniFile(SettingsFilePath(program)), program, &bounds, &settings);
    EXPECT_EQ(settings.sameWindow, GetParam().expected) << "SameWindow=" << GetParam().value;
    EXPECT_EQ(settings.sameColor, -5);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SameWindowClampTest,
    ::testing::ValuesIn(std::vector<WindowCase>{
        {"0", 4}, {"17", 4}, {"x", 4}, {"-1", 4}, {"1", 1}, {"16", 16}, {"9", 9}}));

TEST(SettingsTest, StorePositionCreatesOnlyThePositionSection) {
    test::TempDir dir;
    const IniFile file(dir.File("velmora.ini"));
    StorePosition(file, WindowBounds{10, 20, 542, 361});
    EXPECT_EQ(test::ReadFileText(file.Path()), "[Position]\nTop=10\nLeft=20\nWidth=542\nHeight=361\n");
}

TEST(SettingsTest, DialogWriteKeepsSameWindowAndOtherLines) {
    test::TempDir dir;
    const IniFile file(dir.File("velmora.ini"));
    test::WriteFile(file.Path(),
                    std::string("[Setting]\nSameWindow=7\n; keep\n[Position]\nTop=3\n"));
    StoreDialogSettings(file, 30, 15, "/pics", "/trash/");
    EXPECT_EQ(test::ReadFileText(file.Path()),
              "[Setting]\nSameWindow=7\nSameColor=30\nDiffColorVol=15\n; keep\n[Position]\nTop=3\n"
              "[File]\nOpenDirectory=/pics\nDeleteFolder=/trash/\n");
}

}  // namespace
}  // namespace velmora
