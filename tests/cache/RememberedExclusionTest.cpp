// Exclusions that last, through velmora-cli over one store: a pair excluded
// in a review is written excluded by the next run over the same files, which
// says so on standard error; once restored, once either file has changed,
// with RememberExcluded off or without the store, the run writes the list of
// a run that remembers nothing, byte for byte.
#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cache/CacheTestSupport.h"
#include "cache/RandomPictureFolder.h"
#include "compare/RememberedExclusions.h"
#include "filelist/ListFile.h"
#include "support/CliRun.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "util/CommaText.h"
#include "util/TextOrder.h"

namespace velmora {
namespace {

// The records of a delete list as velmora-cli writes it.
std::vector<std::string> RecordsOf(const std::string& list) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = list.find("\r\n", at);
        lines.push_back(list.substr(at, end - at));
        at = end == std::string::npos ? list.size() : end + 2;
    }
    if (!lines.empty() && lines.front() == "Setting=DeleteList") lines.erase(lines.begin());
    return lines;
}

// The list velmora-cli writes for `records`, each marked where `excluded` says.
std::string ListOf(std::vector<std::string> records, const std::vector<bool>& excluded) {
    for (std::size_t n = 0; n < records.size(); ++n) {
        if (excluded[n]) records[n] = ToggledExclusion(records[n]);
    }
    SortedStringList list;
    list.AddAll(std::move(records));
    return ListFileBytes(ListLayout::kDeleteList, list.Lines());
}

// A review window closed with "閉じる" over `shown`, handing back `accepted`.
void Review(const std::string& store, const std::vector<std::string>& shown,
            std::vector<std::string> accepted) {
    Workspace work;
    work.Settings.cacheFile = store;
    work.DuplicateList.AddAll(shown);
    std::string warning;
    TakeReviewedDuplicates(work, std::move(accepted), &warning);
    EXPECT_EQ(warning, "");
}

TEST(RememberedExclusionTest, LastsWhileBothFilesStayTheSame) {
    test::TempDir dir;
    const std::string folder = dir.File("pictures");
    std::filesystem::create_directory(folder);
    for (const std::uint32_t scene : {1u, 2u, 3u}) {
        const std::string path = folder + "/scene" + std::to_string(scene) + ".jpg";
        test::WriteScene(path, scene == 3 ? 96 : 64, scene, 90);
        if (scene != 3) test::WriteFile(path + " copy.jpg", test::ReadFileBytes(path));
    }
    const std::string store = dir.File("cache.sqlite3");
    const test::CliRun plain = test::RunCli({"--no-cache", folder});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::vector<std::string> records = RecordsOf(plain.out);
    ASSERT_EQ(records.size(), 2u) << plain.out;
    const auto run = [&](const std::vector<std::string>& options) {
        std::vector<std::string> arguments = options;
        arguments.push_back(folder);
        return test::RunCli(arguments);
    };
    const std::string restoredNote = "velmora-cli: excluded 1 pair(s) as decided before\n";
    const auto expectPlain = [&](const test::CliRun& got, const char* what) {
        EXPECT_EQ(got.status, 0) << what << ": " << got.err;
        EXPECT_EQ(got.out, plain.out) << what;
        EXPECT_EQ(got.err, plain.err) << what;
    };
    expectPlain(run({"--cache", store}), "first run");

    // The first pair excluded with its files swapped: the pair is the same.
    const DuplicatePair first = *ReadDuplicatePair(records[0]);
    Review(store, records, {DuplicateRecordText({first.removed, first.kept, true}), records[1]});
    const test::CliRun restored = run({"--cache", store});
    EXPECT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(restored.out, ListOf(records, {true, false}));
    EXPECT_EQ(restored.err, plain.err + restoredNote);
    expectPlain(run({"--cache", store, "--no-remember-excluded"}), "RememberExcluded off");
    expectPlain(run({"--no-cache"}), "without the store");

    // Restored in the next review: forgotten.
    Review(store, RecordsOf(restored.out), records);
    expectPlain(run({"--cache", store}), "after the restore");

    // The second pair excluded, then one of its files written anew.
    Review(store, records, {records[0], ToggledExclusion(records[1])});
    const test::CliRun second = run({"--cache", store});
    EXPECT_EQ(second.out, ListOf(records, {false, true}));
    EXPECT_EQ(second.err, plain.err + restoredNote);
    const DuplicatePair changed = *ReadDuplicatePair(records[1]);
    test::WriteFile(changed.removed, test::ReadFileBytes(changed.kept));
    const timespec later[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, changed.removed.c_str(), later, 0), 0);
    expectPlain(run({"--cache", store}), "after a file changed");
    // The old file's row goes with its exclusion once a run looks at the
    // folder's rows (a run after a few changes looks at the changed files'
    // own rows only).
    EXPECT_EQ(run({"--cache", store, "--same-color", "30"}).status, 0);
    EXPECT_EQ(test::QueryInteger(store, "SELECT count(*) FROM excluded_pair"), 0);
}

}  // namespace
}  // namespace velmora
