// velmora-cli over a store that cannot be used: the run completes with the
// delete list of a run without the store and one warning on standard error.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cache/CacheTestSupport.h"
#include "cache/RandomPictureFolder.h"
#include "cache/ResultCache.h"
#include "support/CliRun.h"
#include "support/DiskFaults.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"

namespace velmora {
namespace {

using test::CliPlace;
using test::CliRun;

// Runs velmora-cli; `inChild` runs in the child just before the program starts.
CliRun RunCli(const std::vector<std::string>& arguments,
              const std::function<void()>& inChild = {}) {
    CliPlace place;
    place.inChild = inChild;
    return test::RunCli(arguments, false, place);
}

// The one line that `err` holds beyond what the run without the store wrote
// (the skipped files), empty when there is not exactly one.
std::string WarningAfter(const std::string& err, const std::string& plainErr) {
    if (err.rfind(plainErr, 0) != 0) return "";
    const std::string rest = err.substr(plainErr.size());
    if (std::count(rest.begin(), rest.end(), '\n') != 1 || rest.rfind("velmora-cli: ", 0) != 0) {
        return "";
    }
    return rest;
}

// What a case sets up beside the store: a folder it keeps alive, a hook that
// runs in velmora-cli's process, why it cannot be set up.
struct FaultSetting {
    std::string store;
    std::unique_ptr<test::FaultyFolder> folder;
    std::function<void()> inChild;
    std::string why;
};

struct CliFault {
    const char* name;
    // Prepares the fault once a run has filled the store; false skips the case.
    std::function<bool(FaultSetting& setting)> prepare;
    const char* warningPart;
};

void PrintTo(const CliFault& fault, std::ostream* os) {
    *os << fault.name;
}

class CacheFaultTest : public ::testing::TestWithParam<CliFault> {};

TEST_P(CacheFaultTest, RunCompletesWithTheRightListAndOneWarning) {
    test::TempDir dir;
    const std::string folder = dir.File("pictures");
    std::filesystem::create_directory(folder);
    test::MakeRandomPictureFolder(folder, 5);
    const CliRun reference = RunCli({"--no-cache", folder});
    ASSERT_EQ(reference.status, 0) << reference.err;

    FaultSetting setting;
    setting.store = dir.File("cache.sqlite3");
    ASSERT_EQ(RunCli({"--cache", setting.store, folder}).err, reference.err);  // a filled store
    if (!GetParam().prepare(setting)) GTEST_SKIP() << setting.why;
    const std::string& store = setting.store;
    const auto bytes = [&store] {
        return std::filesystem::is_regular_file(store) ? test::ReadFileBytes(store)
                                                       : std::vector<std::uint8_t>();
    };
    const std::vector<std::uint8_t> before = bytes();

    CliPlace place;
    place.inChild = setting.inChild;
    std::unique_ptr<test::UnprivilegedCli> unprivileged;
    if (setting.folder != nullptr && setting.folder->BindsOnlyUnprivileged()) {
        // Root writes into the locked folder anyway: the run is another user's.
        unprivileged = std::make_unique<test::UnprivilegedCli>();
        place = unprivileged->Place(setting.inChild);
        test::HandToUnprivileged(dir.Path());
    }
    const CliRun run = test::RunCli({"--cache", store, folder}, false, place);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, reference.out);
    const std::string warning = WarningAfter(run.err, reference.err);
    EXPECT_NE(warning.find(GetParam().warningPart), std::string::npos) << warning;
    EXPECT_NE(warning.find(store), std::string::npos) << warning;
    EXPECT_EQ(bytes(), before);  // a store in trouble is left as it was
}

const CliFault kCliFaults[] = {
    {"RandomBytes",
     [](FaultSetting& setting) {
         test::WriteRandomStore(setting.store, 16384, 3);
         return true;
     },
     "壊れています"},
    {"FutureSchema",
     [](FaultSetting& setting) {
         test::ExecuteSql(setting.store, "PRAGMA user_version = " +
                                             std::to_string(ResultCache::kSchemaVersion + 1));
         return true;
     },
     "新しい版"},
    {"ReadOnlyFolder",
     [](FaultSetting& setting) {
         setting.folder = std::make_unique<test::FaultyFolder>();
         setting.store = setting.folder->File("cache.sqlite3");
         if (setting.folder->Lock()) return true;
         setting.why = setting.folder->Why();
         return false;
     },
     "キャッシュを使わずに続けます"},
    {"TableMissing",
     [](FaultSetting& setting) {
         // A store of this version with one of its tables gone, as a damaged
         // or hand-edited one may be.
         test::ExecuteSql(setting.store,
                          "DROP TABLE pixel_summary; PRAGMA wal_checkpoint(TRUNCATE)");
         return true;
     },
     "キャッシュを使わずに続けます"},
    {"FileSizeLimit",
     [](FaultSetting& setting) {
         setting.inChild = [] {
             // As on a full disk, a write that passes the limit fails (EFBIG).
             std::signal(SIGXFSZ, SIG_IGN);
             const rlimit limit{8192, 8192};
             ::setrlimit(RLIMIT_FSIZE, &limit);
         };
         return true;
     },
     "キャッシュファイルを読み書きできません"},
};

INSTANTIATE_TEST_SUITE_P(Faults, CacheFaultTest, ::testing::ValuesIn(kCliFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// Another program holds the write lock past the wait: the run reads the
// stored results beside it, cannot add its own, and says so once.
TEST(CacheFaultTest, SecondProcessHoldsTheWriteLock) {
    test::TempDir dir;
    const std::string folder = dir.File("pictures");
    std::filesystem::create_directory(folder);
    test::MakeRandomPictureFolder(folder, 6);
    const std::string store = dir.File("cache.sqlite3");
    RunCli({"--cache", store, folder});
    test::AddSome(folder, 6);  // new results to write
    const CliRun plain = RunCli({"--no-cache", folder});

    test::WriteLockHolder holder(store);
    ASSERT_TRUE(holder.Held());
    // A short wait: the lock is held past any.
    const CliRun run =
        RunCli({"--cache", store, folder}, [] { ::setenv("VELMORA_CACHE_WAIT_MS", "100", 1); });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, plain.out);
    EXPECT_NE(WarningAfter(run.err, plain.err).find("別のプログラム"), std::string::npos)
        << run.err;
}

}  // namespace
}  // namespace velmora
