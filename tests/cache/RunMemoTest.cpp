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

    // Other verdict settings: a run over the rows again.
    expectSame(run({"--cache", store, "--same-color", "30"}),
               run({"--no-cache", "--same-color", "30"}), "other settings");
    EXPECT_EQ(test::QueryInteger(store, "SELECT count(*) FROM file"), rows);
}

// After files of the folder changed, came or went, a run takes the rest from
// the last run over it: it reads the changed files and the pairs it must
// judge again, and writes what a run without the store writes; so does the
// run after it, from that one.
TEST(RunMemoTest, ARunAfterAFewChangesUpdatesTheLastOne) {
    test::TempDir dir;
    const std::string folder = dir.File("pictures");
    std::filesystem::create_directories(folder + "/day");
    test::MakeRandomPictureFolder(folder, 5);
    test::MakeRandomPictureFolder(folder + "/day", 6);
    const std::string store = dir.File("cache.sqlite3");
    const std::string sorted = dir.File("sorted.txt");
    const auto run = [&](bool withStore) {
        std::vector<std::string> options{"--no-cache"};
        if (withStore) options = {"--cache", store};
        options.insert(options.end(), {"-r", "--sorted-list", sorted, folder});
        test::CliRun got = test::RunCli(options);
        EXPECT_EQ(got.status, 0) << got.err;
        got.out += "\n--- sorted list ---\n" + test::ReadFileText(sorted);
        return got;
    };
    const auto expectSame = [&](const char* what) {
        const test::CliRun want = run(false);
        const test::CliRun got = run(true);
        EXPECT_EQ(got.out, want.out) << what;
        EXPECT_EQ(got.err, want.err) << what;
    };
    // The files whose attributes were read (rows made for verdicts hold none).
    const auto rows = [&] {
        return test::QueryInteger(store, "SELECT count(*) FROM file WHERE width IS NOT NULL");
    };
    expectSame("first run");
    const long long all = rows();

    // Taken away, the rows of the unchanged files stay away: they are not read.
    test::ExecuteSql(store, "DELETE FROM verdict_run; DELETE FROM pixel_summary; DELETE FROM file");
    test::WriteScene(folder + "/p3.jpg", 64, 2, 70);  // re-encoded as another scene
    test::WriteFile(folder + "/day/new copy.jpg", test::ReadFileBytes(folder + "/p5.jpg"));
    std::filesystem::remove(folder + "/p7.jpg");
    std::filesystem::rename(folder + "/day/p2.jpg", folder + "/day/p2 renamed.jpg");
    test::WriteFile(folder + "/day/p9.jpg", std::string("no picture any more"));
    expectSame("after a few changes");
    EXPECT_GT(all, 30);
    EXPECT_EQ(rows(), 4);  // the re-encoded, new, renamed and broken files

    const timespec later[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder + "/copy 1.jpg").c_str(), later, 0), 0);
    std::filesystem::remove(folder + "/day/new copy.jpg");
    test::WriteFile(folder + "/p7.jpg", test::ReadFileBytes(folder + "/day/p4.jpg"));
    expectSame("after more changes");
    // Nothing changed since: the very same files, from the memo.
    expectSame("unchanged");

    // The row of a file before its change stays until a run looks at its
    // folder's rows again.
    const auto rowsAt = [&](const std::string& path) {
        return test::QueryInteger(
            store, "SELECT count(*) FROM file WHERE path = CAST('" + path + "' AS BLOB)");
    };
    test::WriteScene(folder + "/p3.jpg", 64, 3, 75);
    expectSame("after p3 changed again");
    EXPECT_EQ(rowsAt(folder + "/p3.jpg"), 2);
    EXPECT_EQ(test::RunCli({"--cache", store, "--same-color", "30", "-r", folder}).status, 0);
    EXPECT_EQ(rowsAt(folder + "/p3.jpg"), 1);
}

}  // namespace
}  // namespace velmora
