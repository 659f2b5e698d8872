// A whole velmora-cli run kept by its input: a second run over the very same
// files takes its lists from the store without a look at any file's row,
// and writes what a run without the store writes, byte for byte, under the
// keep rule and protected folders it is given; a file changed since, or
// other verdict settings, make it a run like any other.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cache/CacheTestSupport.h"
#include "cache/RandomPictureFolder.h"
#include "support/CliRun.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"

namespace velmora {
namespace {

TEST(RunMemoTest, ASecondRunTakesTheListsWholeAndWritesThoseOfARunWithoutTheStore) {
    test::TempDir dir;
    const std::string folder = dir.File("pictures");
    std::filesystem::create_directories(folder + "/keep");
    test::MakeRandomPictureFolder(folder, 11);  // copies, re-encodes, files no decoder takes
    test::WriteScene(folder + "/keep/scene.jpg", 64, 4, 90);
    test::WriteFile(folder + "/scene copy.jpg", test::ReadFileBytes(folder + "/keep/scene.jpg"));
    const std::string store = dir.File("cache.sqlite3");
    const std::string sorted = dir.File("sorted.txt");
    const auto run = [&](std::vector<std::string> options) {
        options.insert(options.end(), {"-r", "--sorted-list", sorted, folder});
        test::CliRun got = test::RunCli(options);
        EXPECT_EQ(got.status, 0) << got.err;
        got.out += "\n--- sorted list ---\n" + test::ReadFileText(sorted);
        return got;
    };
    const auto expectSame = [](const test::CliRun& got, const test::CliRun& want,
                               const char* what) {
        EXPECT_EQ(got.out, want.out) << what;
        EXPECT_EQ(got.err, want.err) << what;
    };
    const test::CliRun plain = run({"--no-cache"});
    ASSERT_NE(plain.err, "");  // the files left out are told
    expectSame(run({"--cache", store}), plain, "first run");
    const long long rows = test::QueryInteger(store, "SELECT count(*) FROM file");
    ASSERT_GT(rows, 0);

    // From the memo: no file row is read or written, so rows taken away
    // stay away.
    test::ExecuteSql(store, "DELETE FROM verdict_run; DELETE FROM pixel_summary; DELETE FROM file");
    expectSame(run({"--cache", store}), plain, "second run");
    EXPECT_EQ(test::QueryInteger(store, "SELECT count(*) FROM file"), 0);
    // The keep rule and the protected folders order the records afresh.
    expectSame(run({"--cache", store, "--keep", "shorter-path", "--protect", folder + "/keep"}),
               run({"--no-cache", "--keep", "shorter-path", "--protect", folder + "/keep"}),
               "another keep rule");
    EXPECT_EQ(test::QueryInteger(store, "SELECT count(*) FROM file"), 0);

    // Other verdict settings, or one file touched: a run over the rows again.
    expectSame(run({"--cache", store, "--same-color", "30"}),
               run({"--no-cache", "--same-color", "30"}), "other settings");
    EXPECT_EQ(test::QueryInteger(store, "SELECT count(*) FROM file"), rows);
    test::ExecuteSql(store, "DELETE FROM verdict_run; DELETE FROM pixel_summary; DELETE FROM file");
    const std::string touched = folder + "/p3.jpg";
    const timespec later[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, touched.c_str(), later, 0), 0);
    const test::CliRun afterTouch = run({"--no-cache"});
    expectSame(run({"--cache", store}), afterTouch, "after a file was touched");
    EXPECT_EQ(test::QueryInteger(store, "SELECT count(*) FROM file"), rows);
}

}  // namespace
}  // namespace velmora
