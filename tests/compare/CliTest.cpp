#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SignatureTestFiles.h"
#include "compare/MixedPictureFolder.h"
#include "filelist/ListFile.h"
#include "support/CliRun.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "support/Unprivileged.h"
#include "util/AtomicFile.h"
#include "util/CommaText.h"
#include "util/TextOrder.h"

namespace velmora {
namespace {

using test::CliPlace;
using test::CliRun;
using test::CliSignal;
using test::RunCli;

std::size_t LineCount(const std::string& text) {
    std::size_t count = 0;
    for (const char c : text) count += c == '\n';
    return count;
}

TEST(CliTest, UsageHelpAndVersion) {
    const CliRun none = RunCli({});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err.rfind("velmora-cli: no folder given\n", 0), 0u) << none.err;

    const CliRun bogus = RunCli({"--frobnicate", "/tmp"});
    EXPECT_EQ(bogus.status, 2);
    EXPECT_NE(bogus.err.find("unknown option '--frobnicate'"), std::string::npos) << bogus.err;

    const CliRun help = RunCli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: velmora-cli [options] FOLDER...\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");

    const CliRun version = RunCli({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("velmora-cli ", 0), 0u);
    EXPECT_EQ(LineCount(version.out), 1u);
}

class CliFolderTest : public ::testing::Test {
  protected:
    void SetUp() override { test::MakeMixedPictureFolder(dir_.Path()); }
    test::TempDir dir_;
};

TEST_F(CliFolderTest, WritesTheDeleteListToStandardOutputOrAFile) {
    const CliRun run = RunCli({dir_.Path()});
    ASSERT_EQ(run.status, 0) << run.err;
    // Not a terminal: no progress; only the closing line on notes.jpg.
    EXPECT_EQ(run.err, "velmora-cli: skipped 1 file(s): 1 not a readable JPEG\n");
    const ListFileContent list = ParseListFile(run.out, "stdout");
    EXPECT_EQ(list.layout, ListLayout::kDeleteList);
    EXPECT_EQ(ListFileBytes(ListLayout::kDeleteList, list.lines), run.out);  // CR LF throughout
    const std::string beach = dir_.File("beach.jpg");
    const std::string forest = dir_.File("forest.jpg");
    // Byte copies are found, the earlier entry first; the subfolder is not searched.
    const std::vector<std::string>& records = list.lines;
    EXPECT_NE(std::find(records.begin(), records.end(),
                        MakeCommaRecord(dir_.File("beach copy.jpg"), beach)),
              records.end());
    EXPECT_NE(std::find(records.begin(), records.end(),
                        MakeCommaRecord(dir_.File("forest (3).JPEG"), dir_.File("forest,2.jpg"))),
              records.end());
    for (const std::string& record : records) {
        EXPECT_EQ(record.find("/sub/"), std::string::npos) << record;
        EXPECT_EQ(record.find("city.jpg"), std::string::npos) << record;
    }

    const std::string output = dir_.File("list.txt");
    const std::string sorted = dir_.File("sorted.txt");
    const CliRun toFile = RunCli({"-o", output, "--sorted-list", sorted, dir_.Path()});
    ASSERT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_EQ(toFile.out, "");
    std::string written;
    ASSERT_TRUE(ReadWholeFile(output, &written));
    EXPECT_EQ(written, run.out);
    const ListFileContent sortedList = ReadListFile(sorted);
    EXPECT_EQ(sortedList.layout, ListLayout::kSorted);
    EXPECT_EQ(sortedList.lines.size(), 8u);  // notes.jpg has no picture; sub/ is not searched
    EXPECT_TRUE(std::is_sorted(sortedList.lines.begin(), sortedList.lines.end(), ListTextLess()));
}

// A JPEG cut short decodes (libjpeg fills the rest) and stays in the list;
// one that lacks only its end is the same picture as its intact copy, which
// is larger and so the file kept. A file cut inside its header is dropped.
TEST(CliTruncatedTest, ACutFileStaysAndPairsWithItsIntactCopy) {
    test::TempDir dir;
    test::JpegOptions options;
    options.width = 320;
    options.height = 240;
    options.pixel = test::PhotoPattern(7);
    const std::vector<std::uint8_t> whole = test::EncodeJpeg(options);
    const auto cut = [&](std::size_t size) {
        return std::vector<std::uint8_t>(whole.begin(),
                                         whole.begin() + static_cast<std::ptrdiff_t>(size));
    };
    test::WriteFile(dir.File("whole.jpg"), whole);
    test::WriteFile(dir.File("no-end.jpg"), cut(whole.size() - 2));
    test::WriteFile(dir.File("three-fifths.jpg"), cut(whole.size() * 3 / 5));
    test::WriteFile(dir.File("header-cut.jpg"), cut(100));

    const std::string sorted = dir.File("sorted.txt");
    const CliRun run = RunCli({"--sorted-list", sorted, dir.Path()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "velmora-cli: skipped 1 file(s): 1 not a readable JPEG\n");
    EXPECT_EQ(
        ParseListFile(run.out, "stdout").lines,
        std::vector<std::string>{MakeCommaRecord(dir.File("whole.jpg"), dir.File("no-end.jpg"))});
    std::string listed;
    for (const std::string& line : ReadListFile(sorted).lines) listed += line + "\n";
    for (const char* kept : {"/whole.jpg", "/no-end.jpg", "/three-fifths.jpg"}) {
        EXPECT_NE(listed.find(kept), std::string::npos) << kept << " in\n" << listed;
    }
    EXPECT_EQ(listed.find("header-cut"), std::string::npos) << listed;
}

TEST_F(CliFolderTest, SameFolderTwiceFindsNoFileAsItsOwnDuplicate) {
    const CliRun once = RunCli({dir_.Path()});
    const CliRun twice = RunCli({dir_.Path(), dir_.Path() + "/./"});
    ASSERT_EQ(twice.status, 0) << twice.err;
    EXPECT_EQ(twice.out, once.out);
    EXPECT_NE(twice.err.find("left out 9 file(s) of " + dir_.Path() +
                             "/ already listed under another name\n"),
              std::string::npos)
        << twice.err;
}

TEST_F(CliFolderTest, ToleranceOptionsChangeTheResult) {
    const CliRun strict = RunCli({"--same-color", "0", "--diff-color-vol", "0", dir_.Path()});
    const CliRun loose = RunCli({"--same-color", "60", "--diff-color-vol", "1000", dir_.Path()});
    ASSERT_EQ(strict.status, 0);
    ASSERT_EQ(loose.status, 0);
    EXPECT_LT(LineCount(strict.out), LineCount(loose.out));
}

// With --scaled a half-size copy and a turned copy are paired with their
// picture, the one with more pixels kept; without it they are not, and the
// run's output is the same with a store as without.
TEST(CliScaledTest, ScaledFindsResizedAndTurnedCopies) {
    const test::TempDir dir;
    // Smooth light and soft discs, by the place relative to the picture's size.
    const auto scene = [](double u, double v) {
        const double disc = std::hypot(u - 0.3, v - 0.4) < 0.2 ? 50 : 0;
        return test::Rgb{static_cast<std::uint8_t>(40 + 150 * u + disc),
                         static_cast<std::uint8_t>(60 + 120 * v),
                         static_cast<std::uint8_t>(200 - 90 * u * v - disc)};
    };
    const auto write = [&](const std::string& name, int width, int height, bool turned) {
        test::JpegOptions options;
        options.width = width;
        options.height = height;
        options.pixel = [&](int x, int y) {
            // A turned copy shows at (x, y) the picture's (y, height - 1 - x).
            const double u = turned ? (y + 0.5) / height : (x + 0.5) / width;
            const double v = turned ? 1.0 - (x + 0.5) / width : (y + 0.5) / height;
            return scene(u, v);
        };
        test::WriteJpeg(dir.File(name), options);
    };
    write("picture.jpg", 320, 240, false);
    write("small.jpg", 160, 120, false);
    write("turned.jpg", 240, 320, true);

    const CliRun plain = RunCli({"--no-cache", dir.Path()});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_TRUE(ParseListFile(plain.out, "stdout").lines.empty()) << plain.out;
    const CliRun off = RunCli({"--no-cache", "--no-scaled", dir.Path()});
    EXPECT_EQ(off.out, plain.out);

    const CliRun scaled = RunCli({"--no-cache", "--scaled", dir.Path()});
    ASSERT_EQ(scaled.status, 0) << scaled.err;
    const std::vector<std::string> records = ParseListFile(scaled.out, "stdout").lines;
    EXPECT_NE(std::find(records.begin(), records.end(),
                        MakeCommaRecord(dir.File("picture.jpg"), dir.File("small.jpg"))),
              records.end())
        << scaled.out;
    EXPECT_NE(std::find(records.begin(), records.end(),
                        MakeCommaRecord(dir.File("turned.jpg"), dir.File("small.jpg"))),
              records.end())
        << scaled.out;
    ASSERT_EQ(records.size(), 3u) << scaled.out;  // picture and turned, same pixels, too

    const std::string store = dir.File("store.sqlite3");
    for (int run = 0; run < 2; ++run) {
        const CliRun stored = RunCli({"--cache", store, "--scaled", dir.Path()});
        EXPECT_EQ(stored.out, scaled.out) << "run " << run;
    }
}

TEST_F(CliFolderTest, ErrorsNameTheFileAndTheCause) {
    const CliRun missing = RunCli({dir_.File("nowhere")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "velmora-cli: no such folder: " + dir_.File("nowhere") + "\n");

    const std::string unwritable = dir_.File("nowhere/list.txt");
    const CliRun cannotWrite = RunCli({"-o", unwritable, dir_.Path()});
    EXPECT_EQ(cannotWrite.status, 1);
    EXPECT_EQ(LineCount(cannotWrite.err), 2u)
        << "the skipped notes.jpg, the error: " << cannotWrite.err;
    EXPECT_NE(cannotWrite.err.find(unwritable), std::string::npos) << cannotWrite.err;
}

TEST_F(CliFolderTest, ShowsProgressOnATerminal) {
    const CliRun run = RunCli({dir_.Path()}, true);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("\rcomparing: 8 / 8 pictures"), std::string::npos) << run.err;
}

// What -o does to what it names.
struct OutputTarget {
    const char* name;
    std::function<std::string(const test::TempDir& dir)> make;  // the -o argument
    int status;
    std::function<::testing::AssertionResult(const test::TempDir& dir, const std::string& path,
                                             const std::string& list)>
        check;
};

void PrintTo(const OutputTarget& target, std::ostream* os) {
    *os << target.name;
}

::testing::AssertionResult KindIs(const std::string& path, mode_t kind) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == kind) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << path << " changed its kind";
}

::testing::AssertionResult Holds(const std::string& path, const std::string& expected) {
    std::string content;
    if (ReadWholeFile(path, &content) && content == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << path << " holds other bytes: " << content;
}

// Bytes a reader thread took from the FIFO of that case; detached, since a
// FIFO replaced by a file would leave it waiting for ever.
std::future<std::string> g_fifoBytes;

const std::vector<OutputTarget>& OutputTargets() {
    static const std::vector<OutputTarget> targets = {
        {"Fifo",
         [](const test::TempDir& dir) {
             const std::string path = dir.File("fifo");
             ::mkfifo(path.c_str(), 0600);
             auto read = std::make_shared<std::promise<std::string>>();
             g_fifoBytes = read->get_future();
             std::thread([path, read] {
                 std::string bytes;
                 ReadWholeFile(path, &bytes);
                 read->set_value(bytes);
             }).detach();
             return path;
         },
         0,
         [](const test::TempDir&, const std::string& path, const std::string& list) {
             if (!KindIs(path, S_IFIFO)) return KindIs(path, S_IFIFO);
             if (g_fifoBytes.wait_for(std::chrono::seconds(20)) != std::future_status::ready ||
                 g_fifoBytes.get() != list) {
                 return ::testing::AssertionFailure() << "the reader got other bytes";
             }
             return ::testing::AssertionSuccess();
         }},
        {"LinkToRegularFile",
         [](const test::TempDir& dir) {
             test::WriteFile(dir.File("target.txt"), std::string("old"));
             std::filesystem::create_symlink("target.txt", dir.File("link.txt"));
             return dir.File("link.txt");
         },
         0,
         [](const test::TempDir& dir, const std::string& path, const std::string& list) {
             if (!KindIs(path, S_IFLNK)) return KindIs(path, S_IFLNK);
             return Holds(dir.File("target.txt"), list);
         }},
        {"Folder",
         [](const test::TempDir& dir) {
             std::filesystem::create_directory(dir.File("folder"));
             return dir.File("folder");
         },
         1,
         [](const test::TempDir&, const std::string& path, const std::string&) {
             return KindIs(path, S_IFDIR);
         }},
    };
    return targets;
}

class CliOutputTarget : public ::testing::TestWithParam<OutputTarget> {};

TEST_P(CliOutputTarget, ReplacesFilesWritesFifosAndRefusesTheRest) {
    test::TempDir pictures;
    test::MakeMixedPictureFolder(pictures.Path());
    const CliRun reference = RunCli({pictures.Path()});
    test::TempDir dir;
    const std::string path = GetParam().make(dir);
    const CliRun run = RunCli({"-o", path, pictures.Path()});
    EXPECT_EQ(run.status, GetParam().status) << run.err;
    if (run.status != 0) {
        EXPECT_NE(run.err.find(path), std::string::npos) << run.err;
    }
    EXPECT_TRUE(GetParam().check(dir, path, reference.out));
    EXPECT_EQ(std::count_if(std::filesystem::directory_iterator(dir.Path()), {},
                            [](const auto& entry) {
                                return entry.path().filename().string().front() == '.';
                            }),
              0)
        << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(Targets, CliOutputTarget, ::testing::ValuesIn(OutputTargets()),
                         [](const auto& info) { return std::string(info.param.name); });

// The folder d holds the byte copies a.jpg and c.jpg and b.jpg, of another size.
// However the one folder is named twice, each file is listed once, so the
// copies make one record and neither file is its own duplicate.
struct FolderNaming {
    const char* name;
    // The arguments, from the parent folder x holding d (and a link to it).
    std::function<std::vector<std::string>(const std::string& x)> arguments;
    bool fromParent;      // run in x
    std::size_t leftOut;  // files reported as already listed
};

void PrintTo(const FolderNaming& naming, std::ostream* os) {
    *os << naming.name;
}

class CliFolderNaming : public ::testing::TestWithParam<FolderNaming> {};

TEST_P(CliFolderNaming, ListsEachFileOnce) {
    test::TempDir x;
    const std::string d = x.File("d");
    std::filesystem::create_directory(d);
    std::filesystem::create_directory(x.File("other"));
    test::JpegOptions options;
    options.width = 64;
    options.height = 48;
    options.pixel = test::PhotoPattern(11);
    test::WriteJpeg(d + "/a.jpg", options);
    test::WriteFile(d + "/c.jpg", test::ReadFileBytes(d + "/a.jpg"));
    options.width = 80;
    options.height = 60;
    test::WriteJpeg(d + "/b.jpg", options);
    std::filesystem::create_directory_symlink("d", x.File("link"));

    CliPlace place;
    if (GetParam().fromParent) place.workingFolder = x.Path();
    const CliRun run = RunCli(GetParam().arguments(x.Path()), false, place);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ParseListFile(run.out, "stdout").lines,
              std::vector<std::string>{MakeCommaRecord(d + "/a.jpg", d + "/c.jpg")});
    const std::string note = "already listed under another name";
    if (GetParam().leftOut == 0) {
        EXPECT_EQ(run.err.find(note), std::string::npos) << run.err;
    } else {
        EXPECT_NE(run.err.find("left out " + std::to_string(GetParam().leftOut) + " file(s) of "),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find(note), std::string::npos) << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Namings, CliFolderNaming,
    ::testing::ValuesIn(std::vector<FolderNaming>{
        {"ThroughTheParent",
         [](const std::string& x) {
             return std::vector<std::string>{
                 "d", "../" + std::filesystem::path(x).filename().string() + "/d"};
         },
         true, 3},
        {"AndALinkToIt",
         [](const std::string& x) {
             return std::vector<std::string>{x + "/d", x + "/link"};
         },
         false, 3},
        // ".." is resolved as the window's folder picker does: the list names d itself.
        {"WithDotDot",
         [](const std::string& x) { return std::vector<std::string>{x + "/other/../d/"}; }, false,
         0},
    }),
    [](const auto& info) { return std::string(info.param.name); });

// A folder that exists but cannot be read is an error, not an empty folder.
// Run as a user whom permissions bind (as root nothing is denied).
class CliUnreadableFolder : public ::testing::TestWithParam<mode_t> {};

TEST_P(CliUnreadableFolder, FailsNamingTheFolderAndTheCause) {
    test::TempDir top;
    const std::string locked = top.File("locked");
    test::MakeMixedPictureFolder(top.Path());
    std::filesystem::create_directory(locked);
    test::WriteFile(locked + "/a.jpg", test::ReadFileBytes(top.File("beach.jpg")));
    ::chmod(locked.c_str(), GetParam());
    test::HandToUnprivileged(top.Path());
    const test::UnprivilegedCli cli;
    EXPECT_TRUE(test::RunAsUnprivileged([&] {
        const CliRun run = RunCli({top.Path(), locked}, false, cli.Place());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(LineCount(run.err), 1u) << run.err;
        EXPECT_NE(run.err.find(locked + " (Permission denied)"), std::string::npos) << run.err;
    }));
}

INSTANTIATE_TEST_SUITE_P(Modes, CliUnreadableFolder, ::testing::Values(0000, 0311),
                         [](const auto& info) {
                             return info.param == 0 ? std::string("NoPermission")
                                                    : std::string("NoReadPermission");
                         });

// velmora-cli copied into a folder of its own, beside a velmora.ini of the test's making.
class CliBesideSettings : public ::testing::Test {
  protected:
    void SetUp() override {
        place_.program = folder_.File("velmora-cli");
        std::filesystem::copy_file(VELMORA_CLI, place_.program);
        test::MakeMixedPictureFolder(pictures_.Path());
    }
    std::string Settings() const { return folder_.File("velmora.ini"); }

    test::TempDir folder_;
    test::TempDir pictures_;
    CliPlace place_;
};

// A settings file that is no small regular file is ignored, with one
// warning, at once: it neither blocks (FIFO) nor fills memory (/dev/zero).
struct IgnoredSettings {
    const char* name;
    std::function<void(const std::string& path)> make;
    const char* cause;
};

void PrintTo(const IgnoredSettings& settings, std::ostream* os) {
    *os << settings.name;
}

class CliIgnoredSettings : public CliBesideSettings,
                           public ::testing::WithParamInterface<IgnoredSettings> {};

TEST_P(CliIgnoredSettings, WarnsOnceAndRunsWithTheDefaults) {
    const CliRun reference = RunCli({pictures_.Path()});
    GetParam().make(Settings());
    const CliRun run = RunCli({pictures_.Path()}, false, place_);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, reference.out);
    EXPECT_EQ(run.err, "velmora-cli: settings file ignored, defaults used: " + Settings() + " (" +
                           GetParam().cause + ")\n" + reference.err);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CliIgnoredSettings,
    ::testing::ValuesIn(std::vector<IgnoredSettings>{
        {"Fifo", [](const std::string& path) { ::mkfifo(path.c_str(), 0600); },
         "not a regular file"},
        {"LinkToDevZero",
         [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); },
         "not a regular file"},
        {"Oversized",
         [](const std::string& path) {
             test::WriteFile(path, "[Setting]\nSameColor=200\n;" + std::string(1 << 20, 'x'));
         },
         "larger than 1 MiB"},
    }),
    [](const auto& info) { return std::string(info.param.name); });

// Each skipped file is counted by its cause on the closing line, and named
// with --verbose; the delete list is the same either way, and so are both
// when the drops come from the result store.
TEST_F(CliBesideSettings, CountsSkippedFilesByCauseAndNamesThemWhenVerbose) {
    test::WriteFile(Settings(), "[Setting]\nMaxPictureMegabytes=1\nCacheFile=" +
                                    folder_.File("store.sqlite3") + "\n");
    const std::string dir = pictures_.Path();
    test::WriteFile(dir + "/cmyk.jpg", test::EncodeCmykJpeg(16, 16));
    test::WriteFile(dir + "/scans.jpg", test::EncodeManyScanJpeg(16, 16, 3));
    test::JpegOptions large;
    large.width = 1200;
    large.height = 1000;
    large.grayscale = true;
    large.progressive = true;  // its whole-image buffer passes the 1 MiB limit
    test::WriteJpeg(dir + "/large.jpg", large);
    test::WriteFile(dir + "/locked.jpg", test::ReadFileBytes(dir + "/beach.jpg"));
    ::chmod((dir + "/locked.jpg").c_str(), 0);
    test::HandToUnprivileged(folder_.Path());
    test::HandToUnprivileged(dir);

    // As a user whom permissions bind, so that locked.jpg cannot be read.
    EXPECT_TRUE(test::RunAsUnprivileged([&] {
        const CliRun quiet = RunCli({dir}, false, place_);
        ASSERT_EQ(quiet.status, 0) << quiet.err;
        EXPECT_EQ(quiet.err,
                  "velmora-cli: skipped 5 file(s): 1 unreadable, 1 not a readable JPEG, 1 CMYK or "
                  "YCCK colours, 1 more than 500 scans, 1 over the memory limit\n");
        const CliRun warm = RunCli({dir}, false, place_);
        EXPECT_EQ(warm.out, quiet.out);
        EXPECT_EQ(warm.err, quiet.err);
        EXPECT_TRUE(std::filesystem::is_regular_file(folder_.File("store.sqlite3")));

        const CliRun verbose = RunCli({"--verbose", dir}, false, place_);
        ASSERT_EQ(verbose.status, 0) << verbose.err;
        EXPECT_EQ(verbose.out, quiet.out);
        const std::string skipped = "velmora-cli: skipped " + dir;
        EXPECT_EQ(verbose.err, skipped + "/cmyk.jpg: CMYK or YCCK colours\n" + skipped +
                                   "/large.jpg: over the memory limit\n" + skipped +
                                   "/locked.jpg: unreadable\n" + skipped +
                                   "/notes.jpg: not a readable JPEG\n" + skipped +
                                   "/scans.jpg: more than 500 scans\n" + quiet.err);
    }));
}

// With -r, or ScanSubfolders=1 in velmora.ini, the subfolders are searched
// too, save what the window's scan skips: hidden folders, the delete folder
// of velmora.ini, folders that cannot be read (counted).
TEST_F(CliBesideSettings, RecursiveSearchFollowsTheSettingAndSkipsWhatTheWindowSkips) {
    const std::string dir = pictures_.Path();
    // The mixed folder's sub/beach.jpg is a copy of beach.jpg.
    for (const std::string folder : {"/.hidden", "/deleted", "/locked"}) {
        std::filesystem::create_directory(dir + folder);
        test::WriteFile(dir + folder + "/city.jpg", test::ReadFileBytes(dir + "/city.jpg"));
    }
    ::chmod((dir + "/locked").c_str(), 0);
    test::HandToUnprivileged(folder_.Path());
    test::HandToUnprivileged(dir);
    const auto settings = [&](const std::string& lines) {
        test::WriteFile(Settings(),
                        "[File]\nDeleteFolder=" + dir + "/deleted/\n[Setting]\n" + lines);
    };
    const std::string flatList = folder_.File("flat.txt");
    const std::string deepList = folder_.File("deep.txt");

    // As a user whom permissions bind, so that locked/ cannot be read.
    EXPECT_TRUE(test::RunAsUnprivileged([&] {
        settings("");
        const CliRun flat = RunCli({"--sorted-list", flatList, dir}, false, place_);
        const CliRun deep = RunCli({"-r", "--sorted-list", deepList, dir}, false, place_);
        ASSERT_EQ(flat.status, 0) << flat.err;
        ASSERT_EQ(deep.status, 0) << deep.err;
        const std::string skippedNotes = "velmora-cli: skipped 1 file(s): 1 not a readable JPEG\n";
        EXPECT_EQ(flat.err, skippedNotes);
        EXPECT_EQ(deep.err, "velmora-cli: left out 1 subfolder(s) of " + dir +
                                "/ that cannot be read\n" + skippedNotes);
        EXPECT_EQ(flat.out.find("/sub/"), std::string::npos) << flat.out;
        EXPECT_NE(deep.out.find(dir + "/sub/beach.jpg"), std::string::npos) << deep.out;

        std::vector<std::string> expected = ReadListFile(flatList).lines;
        const ListFileContent deepSorted = ReadListFile(deepList);
        ASSERT_EQ(deepSorted.lines.size(), expected.size() + 1);
        std::vector<std::string> deepOnly;
        for (const std::string& line : deepSorted.lines) {
            if (std::find(expected.begin(), expected.end(), line) == expected.end())
                deepOnly.push_back(line);
        }
        ASSERT_EQ(deepOnly.size(), 1u);
        EXPECT_EQ(deepOnly[0].substr(deepOnly[0].find('?') + 1), dir + "/sub/beach.jpg");

        settings("ScanSubfolders=1\n");
        const CliRun byDefault = RunCli({dir}, false, place_);
        EXPECT_EQ(byDefault.out, deep.out);
        EXPECT_EQ(byDefault.err, deep.err);
        const CliRun turnedOff = RunCli({"--no-recursive", dir}, false, place_);
        EXPECT_EQ(turnedOff.out, flat.out);
        EXPECT_EQ(turnedOff.err, flat.err);
    }));
    ::chmod((dir + "/locked").c_str(), 0700);
}

// A SIGINT or SIGTERM while the attributes or the comparison are worked out:
// the run stops, the old -o file stays as it was and no temporary file is
// left beside it, one line says so, and the exit code tells the signal. The
// large pictures keep each stage busy long enough; the terminal line shows the
// time left before the stop.
struct StopCase {
    const char* name;
    int signal;
    const char* awaited;
    int status;
    // Enough for the awaited stage to outlast the second after which the
    // time left is shown, on a fast machine too.
    int largePictures;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class CliStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(CliStop, WritesNothingAndExitsWithTheSignalsCode) {
    const StopCase& c = GetParam();
    test::TempDir pictures;
    for (int i = 0; i < 20; ++i) {
        test::JpegOptions options;
        options.width = 40 + i;
        options.height = 30;
        options.pixel = test::PhotoPattern(static_cast<std::uint32_t>(i));
        test::WriteJpeg(pictures.File("small" + std::to_string(i) + ".jpg"), options);
    }
    for (int i = 0; i < c.largePictures; ++i) {
        test::WriteFile(pictures.File("large" + std::to_string(i) + ".jpg"),
                        test::FlatGreyJpeg(32000, 32000));
    }
    test::TempDir lists;
    const std::string output = lists.File("list.txt");
    test::WriteFile(output, std::string("old list\r\n"));

    const CliRun run = RunCli({"--threads", "1", "-o", output, pictures.Path()}, true, {},
                              CliSignal{c.awaited, c.signal});
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(Holds(output, "old list\r\n"));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(lists.Path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"list.txt"});
    const std::string line = std::string("velmora-cli: stopped by ") +
                             (c.signal == SIGINT ? "SIGINT" : "SIGTERM") + "; " + output +
                             " not written\r\n";
    EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("stopped by"), run.err.rfind("stopped by")) << run.err;
}

// A signal the parent ignores (a background job of a script) stays ignored:
// the run goes on to its end and writes its list.
class CliIgnoredSignal : public ::testing::TestWithParam<int> {};

TEST_P(CliIgnoredSignal, DoesNotStopTheRun) {
    const int signal = GetParam();
    test::TempDir pictures;
    for (int i = 0; i < 4; ++i) {
        test::JpegOptions options;
        options.width = 40 + i;
        options.height = 30;
        options.pixel = test::PhotoPattern(static_cast<std::uint32_t>(i % 2));
        test::WriteJpeg(pictures.File("small" + std::to_string(i) + ".jpg"), options);
    }
    test::WriteFile(pictures.File("large.jpg"), test::FlatGreyJpeg(16000, 16000));
    test::TempDir lists;
    const std::string output = lists.File("list.txt");
    const std::vector<std::string> arguments{"--no-cache", "--threads", "1", pictures.Path()};
    const CliRun plain = RunCli(arguments);
    ASSERT_EQ(plain.status, 0) << plain.err;

    CliPlace place;
    place.inChild = [signal] { std::signal(signal, SIG_IGN); };
    const CliRun run = RunCli(arguments, true, place, CliSignal{"attributes: ", signal});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, plain.out);
    EXPECT_EQ(run.err.find("stopped by"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Signals, CliIgnoredSignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) {
                             return std::string(info.param == SIGINT ? "Interrupt" : "Terminate");
                         });

INSTANTIATE_TEST_SUITE_P(
    Signals, CliStop,
    ::testing::Values(StopCase{"InterruptWithTimeLeftShown", SIGINT, " left", 130, 8},
                      StopCase{"TerminateWhileComparing", SIGTERM, "comparing: ", 143, 3}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Two byte copies, the one in "main" listed second; protecting "main" in any
// spelling, through a link, or by the settings file puts it first.
class CliProtectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* folder : {"main", "backup", "bin"}) {
            std::filesystem::create_directory(x_.File(folder));
        }
        test::JpegOptions options;
        options.width = 64;
        options.height = 48;
        options.pixel = test::PhotoPattern(5);
        test::WriteJpeg(backup_, options);
        test::WriteFile(main_, test::ReadFileBytes(backup_));
        std::filesystem::create_directory_symlink(x_.File("main"), x_.File("link"));
        place_.program = x_.File("bin/velmora-cli");
        std::filesystem::copy_file(VELMORA_CLI, place_.program);
    }
    std::vector<std::string> Records(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "--no-cache");
        arguments.push_back(x_.File("backup"));
        arguments.push_back(x_.File("main"));
        const CliRun run = RunCli(arguments, false, place_);
        EXPECT_EQ(run.status, 0) << run.err;
        return ParseListFile(run.out, "stdout").lines;
    }
    test::TempDir x_;
    const std::string backup_ = x_.File("backup/a.jpg");
    const std::string main_ = x_.File("main/a.jpg");
    CliPlace place_;
};

TEST_F(CliProtectTest, ProtectedCopyIsWrittenFirst) {
    const std::vector<std::string> plain{MakeCommaRecord(backup_, main_)};
    const std::vector<std::string> kept{MakeCommaRecord(main_, backup_)};
    EXPECT_EQ(Records({}), plain);
    EXPECT_EQ(Records({"--protect", x_.File("link")}), kept);
    EXPECT_EQ(Records({"--protect=" + x_.Path() + "//backup/../main/./"}), kept);
    EXPECT_EQ(Records({"--protect", x_.File("nowhere"), "--protect", x_.File("main")}), kept);
    // Both protected: the rule decides, by default the earlier of equal sizes.
    EXPECT_EQ(Records({"--protect", x_.File("main"), "--protect", x_.File("backup")}), plain);
    EXPECT_EQ(Records({"--keep", "shorter-path", "--protect", x_.File("backup")}), plain);

    // The settings file's folders are the default; --no-protect or another
    // --protect stands in their place.
    test::WriteFile(
        x_.File("bin/velmora.ini"),
        "[Setting]\nProtectedFolders=" + x_.File("nowhere") + "|" + x_.File("link") + "\n");
    EXPECT_EQ(Records({}), kept);
    EXPECT_EQ(Records({"--no-protect"}), plain);
    EXPECT_EQ(Records({"--protect", x_.File("backup")}), plain);
}

TEST_F(CliProtectTest, KeepRuleOrdersTheRecordOnly) {
    // main is older: --keep older keeps it; newer keeps backup.
    const timespec old[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, main_.c_str(), old, 0), 0);
    EXPECT_EQ(Records({"--keep", "older"}),
              std::vector<std::string>{MakeCommaRecord(main_, backup_)});
    EXPECT_EQ(Records({"--keep=newer"}), std::vector<std::string>{MakeCommaRecord(backup_, main_)});
    EXPECT_EQ(Records({"--keep", "larger"}),
              std::vector<std::string>{MakeCommaRecord(backup_, main_)});
    const CliRun bad = RunCli({"--keep", "biggest", x_.Path()});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("'--keep' takes larger, older, newer or shorter-path, not 'biggest'"),
              std::string::npos)
        << bad.err;
}

}  // namespace
}  // namespace velmora
