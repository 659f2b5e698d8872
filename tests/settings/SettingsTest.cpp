/*
 * Checks where the settings file is placed and what reading and storing do to it. The location
 * tests give LocateSettings a program path and a SettingsEnvironment, and expect either a file
 * beside the program or one under a configuration folder, with a matching open folder. The later
 * tests write small files into a temporary folder, read them with ReadSettings, or call
 * StorePosition and StoreDialogSettings and compare the whole text. One test changes this
 * process's environment, through ScopedVariable, which puts the old values back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "compare/ComparisonRun.h"
#include "settings/Settings.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "util/Error.h"
#include "util/FileDir.h"

namespace velmora {
namespace {

// Sets an environment variable, or removes it for nullptr, for the object's lifetime.
class ScopedVariable {
  public:
    // Saves the old value before the change. The optional keeps a variable that was unset apart
    // from one that was set but empty, so that each is restored as it was.
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        Set(value);
    }
    // Runs on an early return from a failed assertion too, so a changed HOME does not leak into
    // later tests.
    ~ScopedVariable() { Set(old_ ? old_->c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    void Set(const char* value) {
        if (value != nullptr) {
            ::setenv(name_.c_str(), value, 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    // A copy, because the destructor needs the name after the caller's pointer may be gone.
    std::string name_;
    std::optional<std::string> old_;
};

// Gives the permission bits with the set-id and sticky bits, or 0 when stat fails. As the tests
// expect 0700 or 0755, a folder that was not created fails the comparison.
unsigned FolderMode(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST(SettingsTest, ProgramElsewhereKeepsTheFileBesideIt) {
    // The cases are plain paths that need not exist. Only the extension of the last part is
    // replaced, so the dot in "/opt/v.1" stays, and "/usr/bin/x" does not count as the installed
    // folder "/usr/bin" although it lies below it.
    const SettingsEnvironment environment{"/usr/bin", "/home/u/.cfg", "/home/u"};
    for (const auto& [program, file] : std::vector<std::pair<std::string, std::string>>{
             {"/opt/velmora/bin/velmora", "/opt/velmora/bin/velmora.ini"},
             {"/opt/v.1/finder.exe", "/opt/v.1/finder.ini"},
             {"/usr/bin/x/velmora", "/usr/bin/x/velmora.ini"}}) {
        const SettingsLocation location = LocateSettings(program, environment);
        EXPECT_EQ(location.file, file) << program;
        EXPECT_EQ(location.openFolder, ProgramFolder(program)) << program;
    }
    EXPECT_EQ(ProgramFolder("/opt/velmora/bin/velmora"), "/opt/velmora/bin");
    // A program directly under the root has "/" as its folder, not an empty string.
    EXPECT_EQ(ProgramFolder("/velmora"), "/");
}

// What lies at the program's path with ".ini" at the end: the folder case has the right name but
// is no file to read.
enum class Beside { kNothing, kFile, kFolder };
// How the installed program folder is spelled in relation to the program's real one. The last
// three name the same folder, plainly, with a slash at the end, or through a symbolic link.
enum class Installed { kElsewhere, kHere, kHereWithSlash, kThroughLink };
enum class Expect { kBeside, kConfigHome, kHomeConfig };

// One row of the table below: the state on disk, the environment, and the place expected for them.
struct LocationCase {
    std::string name;
    Beside beside;
    Installed installed;
    std::string configHome;  // "@" stands for the test's configuration folder
    // When false, the environment's home is left as constructed, as for a process without HOME.
    bool haveHome;
    Expect expected;
};

class SettingsLocationTest : public ::testing::TestWithParam<LocationCase> {};

TEST_P(SettingsLocationTest, PicksTheFileAndTheOpenFolder) {
    const LocationCase& c = GetParam();
    test::TempDir dir;
    std::filesystem::create_directories(dir.File("bin"));
    std::filesystem::create_directories(dir.File("other"));
    // Only the path is used; no program file is created there.
    const std::string program = dir.File("bin/velmora");
    if (c.beside == Beside::kFile) test::WriteFile(program + ".ini", std::string("[Setting]\n"));
    if (c.beside == Beside::kFolder) std::filesystem::create_directory(program + ".ini");

    SettingsEnvironment environment;
    switch (c.installed) {
        case Installed::kElsewhere:
            environment.installedProgramFolder = dir.File("other");
            break;
        case Installed::kHere:
            environment.installedProgramFolder = dir.File("bin");
            break;
        case Installed::kHereWithSlash:
            environment.installedProgramFolder = dir.File("bin/");
            break;
        case Installed::kThroughLink:
            // The link resolves to bin but differs from it as text, so comparing the two strings
            // would not find the program installed.
            std::filesystem::create_directory_symlink(dir.File("bin"), dir.File("link"));
            environment.installedProgramFolder = dir.File("link");
            break;
    }
    // The table is built before any temporary folder exists, hence the "@" that is replaced here.
    // Other values go in unchanged: "" for none, and "config" for a relative path.
    environment.configHome = c.configHome == "@" ? dir.File("config") : c.configHome;
    if (c.haveHome) environment.home = dir.File("home");

    const SettingsLocation location = LocateSettings(program, environment);
    // The open folder follows the file: the program's folder when the file is beside it, and the
    // home folder for both configuration places.
    switch (c.expected) {
        case Expect::kBeside:
            EXPECT_EQ(location.file, program + ".ini");
            EXPECT_EQ(location.openFolder, dir.File("bin"));
            break;
        case Expect::kConfigHome:
            EXPECT_EQ(location.file, dir.File("config/velmora/velmora.ini"));
            EXPECT_EQ(location.openFolder, dir.File("home"));
            break;
        case Expect::kHomeConfig:
            EXPECT_EQ(location.file, dir.File("home/.config/velmora/velmora.ini"));
            EXPECT_EQ(location.openFolder, dir.File("home"));
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SettingsLocationTest,
                         ::testing::ValuesIn(std::vector<LocationCase>{
                             {"FileBesideWinsOverTheInstalledPlace", Beside::kFile,
                              Installed::kHere, "@", true, Expect::kBeside},
                             {"InstalledUsesXdgConfigHome", Beside::kNothing, Installed::kHere, "@",
                              true, Expect::kConfigHome},
                             {"InstalledWithoutXdgConfigHomeUsesDotConfig", Beside::kNothing,
                              Installed::kHere, "", true, Expect::kHomeConfig},
                             {"RelativeXdgConfigHomeIsIgnored", Beside::kNothing, Installed::kHere,
                              "config", true, Expect::kHomeConfig},
                             {"FolderNamedLikeTheFileDoesNotCount", Beside::kFolder,
                              Installed::kHere, "@", true, Expect::kConfigHome},
                             {"InstalledFolderWithTrailingSlash", Beside::kNothing,
                              Installed::kHereWithSlash, "@", true, Expect::kConfigHome},
                             {"InstalledFolderThroughALink", Beside::kNothing,
                              Installed::kThroughLink, "@", true, Expect::kConfigHome},
                             {"PortableProgramKeepsTheFileBesideIt", Beside::kNothing,
                              Installed::kElsewhere, "@", true, Expect::kBeside},
                             {"NoHomeAtAllStaysBesideTheProgram", Beside::kNothing,
                              Installed::kHere, "", false, Expect::kBeside},
                         }),
                         [](const ::testing::TestParamInfo<LocationCase>& info) {
                             // The row's name becomes part of the test's name, so it has to be
                             // unique and without blanks or punctuation.
                             return info.param.name;
                         });

TEST(SettingsTest, FirstWriteCreatesTheConfigurationFoldersWithMode0700) {
    test::TempDir dir;
    // The home folder's mode is set by hand to 0755, so that the later check does not depend on
    // the umask of the process.
    std::filesystem::create_directories(dir.File("home"));
    ::chmod(dir.File("home").c_str(), 0755);
    const IniFile file(dir.File("home/.config/velmora/velmora.ini"));
    // Two levels are absent here, .config and velmora, and one store has to create both.
    StorePosition(file, WindowBounds{1, 2, 542, 361});
    EXPECT_EQ(FolderMode(dir.File("home/.config")), 0700u);
    EXPECT_EQ(FolderMode(dir.File("home/.config/velmora")), 0700u);
    EXPECT_EQ(FolderMode(dir.File("home")), 0755u);  // an existing folder keeps its mode
    EXPECT_EQ(test::ReadFileText(file.Path()),
              "[Position]\nTop=1\nLeft=2\nWidth=542\nHeight=361\n");

    // The second file needs just one new level below existing folders, and goes through the
    // dialog's store function, which has to create folders as well.
    const IniFile other(dir.File("home/.config/velmora/other/velmora.ini"));
    StoreDialogSettings(other, DiffSettingValues{30, 15, "/pics", ""});
    EXPECT_EQ(FolderMode(dir.File("home/.config/velmora/other")), 0700u);
    EXPECT_TRUE(FileExists(other.Path()));
}

TEST(SettingsTest, FolderThatCannotBeMadeRaisesAnErrorNamingIt) {
    test::TempDir dir;
    // A plain file takes the name of the folder that is needed, so creating config/velmora below
    // it has to fail, even for a user whom permissions would not stop.
    test::WriteFile(dir.File("config"), std::string("a file, not a folder"));
    const IniFile file(dir.File("config/velmora/velmora.ini"));
    try {
        StorePosition(file, WindowBounds{});
        // Reached only if nothing was thrown; an exception of another type is not caught here and
        // fails the test as well.
        FAIL() << "no error";
    } catch (const Error& error) {
        // The message has to name the folder that could not be created, not just report a failure.
        EXPECT_NE(std::string(error.what()).find(dir.File("config/velmora")), std::string::npos)
            << error.what();
    }
    // The failed store must leave the file that stood in the way as it was.
    EXPECT_EQ(test::ReadFileText(dir.File("config")), "a file, not a folder");
}

// The rule as both programs apply it: the bin folder the build was configured
// for, and this process's environment.
TEST(SettingsTest, InstalledProgramReadsItsSettingsFromXdgConfigHome) {
    const std::string installed = CurrentSettingsEnvironment().installedProgramFolder;
    // The expected folder comes from the build as a macro, so the test follows whatever bin folder
    // was configured.
    EXPECT_EQ(installed, VELMORA_EXPECTED_BINDIR);
    const std::string program = installed + "/velmora";
    // A file beside the program wins over the configuration folder, so on a machine that has one
    // the result would say nothing about XDG_CONFIG_HOME.
    if (FileExists(program + ".ini")) GTEST_SKIP() << program << ".ini exists on this machine";
    test::TempDir dir;
    // Both variables have to be set before SettingsFilePath runs, since it takes the location from
    // the environment, and they stay set through ReadSettings, which needs HOME for the open
    // folder.
    const ScopedVariable home("HOME", dir.File("home").c_str());
    const ScopedVariable config("XDG_CONFIG_HOME", dir.File("config").c_str());
    const std::string file = SettingsFilePath(program);
    EXPECT_EQ(file, dir.File("config/velmora/velmora.ini"));
    std::filesystem::create_directories(dir.File("config/velmora"));
    test::WriteFile(file, std::string("[Setting]\nSameColor=33\n"));
    WindowBounds bounds;
    RunningSettings settings;
    ReadSettings(IniFile(file), program, &bounds, &settings);
    EXPECT_EQ(settings.sameColor, 33);
    // The file holds no OpenDirectory, so the default applies: for an installed program that is
    // the home folder, not the bin folder.
    EXPECT_EQ(settings.openFolder, dir.File("home"));
}

TEST(SettingsTest, NoFileGivesTheDefaults) {
    test::TempDir dir;
    const std::string program = dir.File("velmora");
    // Bounds unlike those of a fresh object, so the checks below show that a read without a file
    // keeps the caller's numbers.
    WindowBounds bounds{5, 6, 542, 361};
    RunningSettings settings;
    ReadSettings(IniFile(SettingsFilePath(program)), program, &bounds, &settings);
    EXPECT_EQ(bounds.top, 5);
    EXPECT_EQ(bounds.left, 6);
    EXPECT_EQ(bounds.width, 542);
    EXPECT_EQ(bounds.height, 361);
    // The program is not in the installed folder, so its own folder is the default.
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
    // Zero is a valid size and must not be taken for an absent value. "-1" and "lots" give the
    // default 256, and are not cut to 0.
    for (const auto& [value, expected] : std::vector<std::pair<std::string, std::int32_t>>{
             {"0", 0}, {"1024", 1024}, {"-1", 256}, {"lots", 256}}) {
        test::WriteFile(SettingsFilePath(program),
                        "[setting]\npicturecachemegabytes=" + value + "\n");
        WindowBounds bounds;
        RunningSettings settings;
        ReadSettings(IniFile(SettingsFilePath(program)), program, &bounds, &settings);
        EXPECT_EQ(settings.pictureCacheMegabytes, expected) << "PictureCacheMegabytes=" << value;
    }
}

TEST(SettingsTest, ScanSubfoldersIsOnOnlyForOne) {
    test::TempDir dir;
    const std::string program = dir.File("velmora");
    // Numbers other than 1 do not count as true, so "2" and "-1" leave the switch off. Blanks
    // around the 1 are ignored, and an empty value is off like an absent one.
    for (const auto& [value, expected] : std::vector<std::pair<std::string, bool>>{{"1", true},
                                                                                   {" 1 ", true},
                                                                                   {"0", false},
                                                                                   {"2", false},
                                                                                   {"-1", false},
                                                                                   {"yes", false},
                                                                                   {"", false}}) {
        test::WriteFile(SettingsFilePath(program), "[setting]\nscansubfolders=" + value + "\n");
        WindowBounds bounds;
        RunningSettings settings;
        ReadSettings(IniFile(SettingsFilePath(program)), program, &bounds, &settings);
        EXPECT_EQ(settings.scanSubfolders, expected) << "ScanSubfolders=" << value;
    }
}

struct WindowCase {
    std::string value;
    std::int32_t expected;
};

class SameWindowClampTest : public ::testing::TestWithParam<WindowCase> {};

// A refused value falls back to the default 4 and is not moved to the nearest end: 17 gives 4, not
// 16. SameColor=-5 in the same file must still be read, so one refused key does not affect the
// next.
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
    // There is no file yet; the store creates it with the four position keys in this order and no
    // empty sections for other settings.
    StorePosition(file, WindowBounds{10, 20, 542, 361});
    EXPECT_EQ(test::ReadFileText(file.Path()),
              "[Position]\nTop=10\nLeft=20\nWidth=542\nHeight=361\n");
}

TEST(SettingsTest, DialogValuesWriteTheSubfolderSettingLast) {
    test::TempDir dir;
    const IniFile file(dir.File("velmora.ini"));
    test::WriteFile(file.Path(), std::string("[Setting]\nScanSubfolders=0\nSameWindow=7\n"));
    // An existing key is changed where it stands: ScanSubfolders goes from 0 to 1 on its own line,
    // and SameWindow, which the dialog does not hold, keeps 7. New keys join the end of their
    // section, and the new [File] section goes to the end of the file.
    StoreDialogSettings(file, DiffSettingValues{30, 15, "/pics", "/trash/", true});
    EXPECT_EQ(test::ReadFileText(file.Path()),
              "[Setting]\nScanSubfolders=1\nSameWindow=7\nSameColor=30\nDiffColorVol=15\n"
              "[File]\nOpenDirectory=/pics\nDeleteFolder=/trash/\n");
}

TEST(SettingsTest, DialogWriteKeepsSameWindowAndOtherLines) {
    test::TempDir dir;
    const IniFile file(dir.File("velmora.ini"));
    test::WriteFile(file.Path(),
                    std::string("[Setting]\nSameWindow=7\n; keep\n[Position]\nTop=3\n"));
    // The subfolder value is left out here, and no ScanSubfolders line is written. The new keys go
    // right after SameWindow, ahead of the comment line, and the [Position] section stays as it
    // was.
    StoreDialogSettings(file, DiffSettingValues{30, 15, "/pics", "/trash/"});
    EXPECT_EQ(test::ReadFileText(file.Path()),
              "[Setting]\nSameWindow=7\nSameColor=30\nDiffColorVol=15\n; keep\n[Position]\nTop=3\n"
              "[File]\nOpenDirectory=/pics\nDeleteFolder=/trash/\n");
}

}  // namespace
}  // namespace velmora
