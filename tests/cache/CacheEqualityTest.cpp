// Runs over a folder with the result store, cold, warm, after changes and
// switched off, give the same attributed list and delete list as runs
// without it; warm runs read and decode nothing, and a run over the very
// input of an earlier one takes its records from the store without
// stepping through its pairs.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cache/FileIdentity.h"
#include "cache/CacheTestSupport.h"
#include "cache/RandomPictureFolder.h"
#include "cache/ResultCache.h"
#include "compare/DuplicateSearch.h"
#include "filelist/FolderScan.h"
#include "filelist/ListFile.h"
#include "signature/JpegDecoder.h"
#include "signature/ListAttributes.h"
#include "support/TempDir.h"
#include "util/RunStop.h"
#include "util/TextOrder.h"

namespace velmora {
namespace {

struct Outcome {
    // The attribute step's progress indices (a wait repeats one; counted once),
    // the comparison's heads and pair steps.
    std::vector<std::size_t> progress;
    std::vector<std::size_t> heads;
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    std::vector<std::string> attributed;
    std::string deleteList;
    std::size_t filesRead = 0;
    int decodes = 0;
    std::string warning;
    std::string error;  // the comparison's, if it raised
};

// The workflow as velmora-cli runs it: scan, attributes, sort, comparison,
// with the store at `store` (empty: none); with `reversed`, the comparison
// goes over the sorted list turned end to end. `betweenStages` (optional)
// runs after the attributes, before the comparison.
Outcome RunWorkflow(const std::string& folder, const std::string& store,
                    const ComparisonSettings& settings, bool reversed = false,
                    const std::function<void()>& betweenStages = {}) {
    Outcome outcome;
    std::vector<std::string> entries = FindJpegFiles(folder + "/").entries;
    ResultCache cache(store);
    outcome.filesRead = AttributeEntriesWith(cache, entries, 4, [&outcome](std::size_t index) {
        if (outcome.progress.empty() || outcome.progress.back() != index) {
            outcome.progress.push_back(index);
        }
    });
    outcome.attributed = entries;
    std::sort(entries.begin(), entries.end(), ListTextLess());
    if (betweenStages) betweenStages();
    if (reversed) std::reverse(entries.begin(), entries.end());
    std::atomic<int> decodes{0};
    DecodeOptions options;
    options.threads = 4;
    SortedStringList duplicates;
    ComparisonProgress progress;
    progress.headSelected = [&outcome](std::size_t head) { outcome.heads.push_back(head); };
    progress.pairStep = [&outcome](std::size_t i, std::size_t j) {
        outcome.pairs.emplace_back(i, j);
    };
    try {
        SearchDuplicatesWith(cache, entries, settings, options, progress, duplicates,
                             [&decodes](const std::string& path, Bitmap& bitmap) {
                                 ++decodes;
                                 LoadReducedPicture(path, bitmap);
                             });
    } catch (const std::exception& error) {
        outcome.error = error.what();
    }
    outcome.decodes = decodes;
    outcome.deleteList = ListFileBytes(ListLayout::kDeleteList, duplicates.Lines());
    outcome.warning = cache.Warning();
    return outcome;
}

struct EqualityCase {
    const char* name;
    bool earlierRun;            // a run with the store before the change
    test::FolderChange change;  // between the runs; none when empty
    bool cacheInFinalRun;
    ComparisonSettings earlier{20, 4, 10};
    ComparisonSettings final{20, 4, 10};
    bool readsAgain = true;      // the change leaves files to read again
    bool nearCopies = false;     // the folder holds AddNearCopies' series too
    bool reversedFinal = false;  // the final run's list in the other order
};

void PrintTo(const EqualityCase& c, std::ostream* os) {
    *os << c.name;
}

class CacheEqualityTest : public ::testing::TestWithParam<EqualityCase> {};

TEST_P(CacheEqualityTest, SameListsAsWithoutTheStore) {
    const EqualityCase& c = GetParam();
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        test::TempDir dir;
        const std::string folder = dir.File("pictures");
        std::filesystem::create_directory(folder);
        test::MakeRandomPictureFolder(folder, seed);
        if (c.nearCopies) test::AddNearCopies(folder, seed);
        const std::string store = dir.File("cache.sqlite3");
        if (c.earlierRun) {
            const Outcome earlier = RunWorkflow(folder, store, c.earlier);
            ASSERT_EQ(earlier.warning, "");
        }
        if (c.change) c.change(folder, seed);
        const auto storeBefore = std::filesystem::exists(store) ? test::ReadFileBytes(store)
                                                                : std::vector<std::uint8_t>();

        const Outcome run =
            RunWorkflow(folder, c.cacheInFinalRun ? store : "", c.final, c.reversedFinal);
        const Outcome plain = RunWorkflow(folder, "", c.final, c.reversedFinal);
        EXPECT_EQ(run.progress, plain.progress);
        const bool unchanged = c.earlierRun && !c.change && c.cacheInFinalRun;
        const bool sameInput = unchanged && !c.reversedFinal &&
                               c.earlier.sameColor == c.final.sameColor &&
                               c.earlier.sameWindow == c.final.sameWindow &&
                               c.earlier.diffColorVol == c.final.diffColorVol;
        ASSERT_FALSE(plain.pairs.empty());
        if (sameInput) {
            // The stored outcome: only where the run's progress ended.
            EXPECT_EQ(run.heads, std::vector<std::size_t>{plain.heads.back()});
            EXPECT_EQ(run.pairs, decltype(run.pairs){plain.pairs.back()});
        } else {
            EXPECT_EQ(run.heads, plain.heads);
            EXPECT_EQ(run.pairs, plain.pairs);
        }
        EXPECT_EQ(run.attributed, plain.attributed);
        EXPECT_EQ(run.deleteList, plain.deleteList);
        EXPECT_EQ(run.warning, "");
        ASSERT_GT(plain.decodes, 0);

        if (c.reversedFinal) {
            // Each pair's pictures the other way round: its verdict is made again.
            EXPECT_EQ(run.filesRead, 0u);
        } else if (unchanged && c.earlier.sameColor == c.final.sameColor &&
                   c.earlier.diffColorVol == c.final.diffColorVol) {
            EXPECT_EQ(run.filesRead, 0u);
            EXPECT_EQ(run.decodes, 0);
        } else if (unchanged) {
            // Other tolerances: no verdict of the earlier run is used, so
            // it decodes what a fresh store's run does (whose pixel
            // summaries, which depend on no tolerance, spare decodes alike).
            EXPECT_EQ(run.filesRead, 0u);
            const Outcome fresh = RunWorkflow(folder, dir.File("fresh.sqlite3"), c.final);
            EXPECT_EQ(run.decodes, fresh.decodes);
        } else if (c.earlierRun && c.cacheInFinalRun) {
            // Only changed and new files are read again; removals read nothing.
            EXPECT_EQ(run.filesRead > 0, c.readsAgain);
            EXPECT_LT(run.filesRead, plain.filesRead);
        }
        if (!c.cacheInFinalRun) {
            EXPECT_EQ(test::ReadFileBytes(store), storeBefore);
        }
    }
}

const EqualityCase kEqualityCases[] = {
    {"Cold", false, {}, true},
    {"Warm", true, {}, true},
    {"Touched", true, test::TouchSome, true},
    {"Replaced", true, test::ReplaceSome, true},
    {"Renamed", true, test::RenameSome, true},
    {"Removed", true, test::RemoveSome, true, {20, 4, 10}, {20, 4, 10}, false},
    {"Added", true, test::AddSome, true},
    {"AllOfThem", true, test::ChangeEverything, true},
    {"SwitchedOff", true, test::ChangeEverything, false},
    {"SameColorChanged", true, {}, true, {20, 4, 10}, {60, 4, 10}},
    {"DiffColorVolChanged", true, {}, true, {20, 4, 10}, {20, 4, 1000}},
    // Near copies on either side of the allowance, under tolerances that the
    // pixel summaries' bound meets at its edges.
    {"NearCopiesCold", false, {}, true, {}, {20, 4, 10}, true, true},
    {"NearCopiesWarm", true, {}, true, {20, 4, 10}, {20, 4, 10}, true, true},
    {"NearCopiesReplaced", true, test::ReplaceSome, true, {20, 4, 10}, {20, 4, 10}, true, true},
    {"NearCopiesWideAllowance", true, {}, true, {20, 4, 400}, {20, 4, 400}, true, true},
    {"NearCopiesNegativeDiffColorVol", true, {}, true, {20, 4, -5}, {20, 4, -5}, true, true},
    {"NearCopiesSameColorZero", true, {}, true, {0, 4, 300}, {0, 4, 300}, true, true},
    {"NearCopiesLargeSameColor", true, {}, true, {200, 4, 10}, {200, 4, 10}, true, true},
    {"NearCopiesToleranceChanged", true, {}, true, {0, 4, 300}, {60, 4, 50}, true, true},
    {"SameWindowChanged", true, {}, true, {20, 4, 10}, {20, 2, 10}},
    {"KeepRuleChanged", true, {}, true, {20, 4, 10}, {20, 4, 10, KeepRule::kShorterPath}},
    {"ListReversed", true, {}, true, {20, 4, 10}, {20, 4, 10}, true, false, true},
};

INSTANTIATE_TEST_SUITE_P(Table, CacheEqualityTest, ::testing::ValuesIn(kEqualityCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Pictures of one size and signature that differ everywhere, and a byte copy
// of one ("copy.jpg" of "flat 2.jpg"): all in one window.
void MakeFlatFolder(const std::string& folder) {
    std::filesystem::create_directory(folder);
    // Each colour's channels add up to 240: one signature for all.
    const test::Rgb colors[] = {{240, 0, 0}, {0, 240, 0}, {0, 0, 240}, {80, 80, 80}, {120, 0, 120}};
    for (std::size_t n = 0; n < std::size(colors); ++n) {
        test::JpegOptions options;
        options.width = 64;
        options.height = 48;
        options.sampling = test::Sampling::k444;
        options.pixel = [color = colors[n]](int, int) { return color; };
        test::WriteJpeg(folder + "/flat " + std::to_string(n) + ".jpg", options);
    }
    test::WriteFile(folder + "/copy.jpg", test::ReadFileBytes(folder + "/flat 2.jpg"));
}

// A run with the store decodes only the copy's pair and stores only its
// verdict, since the pixel summaries prove every other pair different.
TEST(ProvenPairsTest, PairsTheSummariesProveDifferentAreNeitherDecodedNorStored) {
    test::TempDir dir;
    const std::string folder = dir.File("pictures");
    MakeFlatFolder(folder);
    const std::string store = dir.File("cache.sqlite3");

    const Outcome plain = RunWorkflow(folder, "", {});
    const Outcome cold = RunWorkflow(folder, store, {});
    EXPECT_EQ(cold.deleteList, plain.deleteList);
    EXPECT_EQ(cold.pairs, plain.pairs);
    EXPECT_EQ(plain.pairs.size(), 15u);
    EXPECT_EQ(plain.decodes, 6);
    EXPECT_EQ(cold.decodes, 2);
    std::vector<std::optional<FileIdentity>> files;
    for (const std::string& path : test::FolderPictures(folder)) files.push_back(IdentityOf(path));
    ResultCache cache(store);
    EXPECT_EQ(cache.LookUpVerdicts(files, VerdictSettingsOf({}, DecodeOptions{})).size(), 1u);
}

// A file that no longer decodes when the comparison comes to it raises its
// error with the store as without it: the summary the store keeps of what
// the file was proves nothing of the file it is now.
TEST(ProvenPairsTest, AFileBrokenAfterItsAttributeRaisesAsWithoutTheStore) {
    for (const bool warm : {false, true}) {
        SCOPED_TRACE(warm ? "warm" : "cold");
        test::TempDir dir;
        const std::string folder = dir.File("pictures");
        MakeFlatFolder(folder);
        const std::string victim = folder + "/flat 0.jpg";  // every pair of it provable
        const std::vector<std::uint8_t> original = test::ReadFileBytes(victim);
        const auto breakVictim = [&] {
            test::WriteFile(victim + ".tmp", std::string(20, '\xFF'));
            std::rename((victim + ".tmp").c_str(), victim.c_str());
        };
        const std::string store = dir.File("cache.sqlite3");
        if (warm) RunWorkflow(folder, store, {});
        const Outcome run = RunWorkflow(folder, store, {}, false, breakVictim);
        test::WriteFile(victim, original);
        const Outcome plain = RunWorkflow(folder, "", {}, false, breakVictim);
        EXPECT_NE(plain.error, "");
        EXPECT_EQ(run.error, plain.error);
        EXPECT_EQ(run.pairs, plain.pairs);
        EXPECT_EQ(run.deleteList, plain.deleteList);
    }
}

// A run that takes its outcome from the store uses its settings' verdicts as
// a walk would: they are not pruned as unused while only such runs come.
TEST(CacheOutcomeTest, ARunFromTheStoredOutcomeKeepsItsVerdictsInUse) {
    test::TempDir dir;
    const std::string folder = dir.File("pictures");
    std::filesystem::create_directory(folder);
    test::MakeRandomPictureFolder(folder, 5);
    const std::string store = dir.File("cache.sqlite3");
    std::vector<std::string> entries = FindJpegFiles(folder + "/").entries;
    AttributeEntries(entries, 1);
    std::sort(entries.begin(), entries.end(), ListTextLess());
    const auto runOn = [&](std::int64_t day) {
        ResultCache::Options options;
        options.today = day;
        ResultCache cache(store, options);
        SortedStringList duplicates;
        SearchDuplicatesWith(cache, entries, ComparisonSettings{20, 4, 10}, DecodeOptions{},
                             ComparisonProgress{}, duplicates);
        EXPECT_EQ(cache.Warning(), "");
    };
    runOn(1000);
    runOn(1050);  // from the stored outcome
    EXPECT_EQ(test::QueryInteger(store, "SELECT min(used_day) FROM comparison"), 1050);
    runOn(1100);
    EXPECT_GT(test::QueryInteger(store, "SELECT count(*) FROM verdict_run"), 0);
}

// A stopped attribute run keeps what it computed, so running it again reads
// only the files it did not reach, and gives the list of an unstopped run.
TEST(CacheAfterStopTest, AStoppedRunResumesWhereItEnded) {
    test::TempDir dir;
    const std::string folder = dir.File("pictures");
    std::filesystem::create_directory(folder);
    test::MakeRandomPictureFolder(folder, 7);
    const std::string store = dir.File("store.sqlite3");
    std::vector<std::string> plain = FindJpegFiles(folder + "/").entries;
    AttributeEntries(plain, 1);

    std::vector<std::string> entries = FindJpegFiles(folder + "/").entries;
    const std::size_t files = entries.size();
    ASSERT_GT(files, 4u);
    RunStop stop;
    {
        ResultCache cache(store);
        std::vector<std::string> stopped = entries;
        EXPECT_THROW(AttributeEntriesWith(
                         cache, stopped, 1,
                         [&](std::size_t index) {
                             if (index >= files / 4) stop.Request();
                         },
                         {}, &stop),
                     RunStopped);
    }
    ResultCache cache(store);
    const std::size_t read = AttributeEntriesWith(cache, entries, 1);
    EXPECT_GT(read, 0u);
    EXPECT_LT(read, files);
    EXPECT_EQ(entries, plain);
}

}  // namespace
}  // namespace velmora
