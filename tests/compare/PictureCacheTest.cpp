#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "compare/ComparisonRun.h"
#include "compare/FakePictures.h"
#include "filelist/ListEntry.h"
#include "util/TextOrder.h"

namespace velmora {
namespace {

using test::CachedDecoding;
using test::PlainDecoding;
using test::RunTrace;
using test::TraceRun;

// A sorted list with a few sizes and close signatures, so that windows are
// large and overlap; pictures drawn from a few looks, so that many pairs match.
// Some pictures cannot be decoded, some decode to another size than their
// entry says, some paths are listed twice and some entries lack a signature.
struct RandomList {
    std::vector<std::string> entries;
    test::FakePictures pictures;
    ComparisonSettings settings;
};

void MakeRandomList(std::uint32_t seed, RandomList* list) {
    std::mt19937 random(seed);
    const auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    const int count = static_cast<int>(random() % 70);
    const char* sizes[] = {"0016x0016", "0024x0016"};
    const int sizeWidths[] = {2, 3};
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        const int size = static_cast<int>(random() % 2);
        std::string path;
        if (!paths.empty() && chance(5)) {
            path = paths[random() % paths.size()];
        } else {
            path = "/r/" + std::to_string(i) + ".jpg";
            const int look = static_cast<int>(random() % 3);
            int width = sizeWidths[size];
            if (chance(5)) width += 2;  // the file changed since its entry was made
            Bitmap picture = test::UniformPicture(
                width, 2, MakeColor(static_cast<std::uint8_t>(60 * look), 50, 50));
            if (chance(30))
                picture.SetPixel(0, 0, MakeColor(static_cast<std::uint8_t>(60 * look + 9), 50, 50));
            list->pictures.Add(path, std::move(picture));
            if (chance(3)) list->pictures.Fail(path);
        }
        paths.push_back(path);
        const int signature = 100 + static_cast<int>(random() % 160);
        std::string entry = MakeAttributedEntry(16 + 8 * size, 16, signature, path);
        if (chance(2)) entry = std::string(sizes[size]) + ":1o1?" + path;
        list->entries.push_back(entry);
    }
    std::sort(list->entries.begin(), list->entries.end(), ListTextLess());
    const std::int32_t sameColors[] = {20, 0, 5};
    const std::int32_t sameWindows[] = {4, 1, 2};
    const std::int32_t diffColorVols[] = {10, 1300, 5000};
    list->settings = {sameColors[random() % 3], sameWindows[random() % 3],
                      diffColorVols[random() % 3]};
}

// Pictures take 16 or 24 bytes as their entries promise, 32 or 40 when their
// file changed. Under 44 bytes some pairs do not fit by their promises, under
// 60 some only once decoded; 120 leaves room to decode ahead beside the
// largest pair.
constexpr std::uint64_t kLowLimits[] = {44, 60, 120};
const std::uint64_t kNoLimit = DecodeOptions{}.pictureBytesLimit;
// The random lists, the lower limits on fewer of them to keep the run quick.
constexpr std::uint32_t kSeeds = 250;
constexpr std::uint32_t kLowLimitSeeds = 100;
constexpr std::uint32_t kDecidedSeeds = 150;
constexpr std::uint32_t kSeedsPerCase = 25;

// A share of the random lists, under one picture memory limit; the shares are
// cases of their own so that CTest runs them side by side.
struct RandomShare {
    std::uint64_t limit;
    std::uint32_t firstSeed;
    std::uint32_t lastSeed;
};

void PrintTo(const RandomShare& share, std::ostream* os) {
    *os << "limit " << share.limit << ", seeds " << share.firstSeed << " to " << share.lastSeed;
}

std::string ShareName(const ::testing::TestParamInfo<RandomShare>& info) {
    const RandomShare& share = info.param;
    return (share.limit == kNoLimit ? std::string("NoLimit")
                                    : "Limit" + std::to_string(share.limit)) +
           "Seeds" + std::to_string(share.firstSeed) + "To" + std::to_string(share.lastSeed);
}

void AddShares(std::uint64_t limit, std::uint32_t seeds, std::vector<RandomShare>* shares) {
    for (std::uint32_t first = 1; first <= seeds; first += kSeedsPerCase) {
        shares->push_back({limit, first, std::min(seeds, first + kSeedsPerCase - 1)});
    }
}

std::vector<RandomShare> CachedRunShares() {
    std::vector<RandomShare> shares;
    AddShares(kNoLimit, kSeeds, &shares);
    for (const std::uint64_t limit : kLowLimits) AddShares(limit, kLowLimitSeeds, &shares);
    return shares;
}

std::vector<RandomShare> DecidedPairShares() {
    std::vector<RandomShare> shares;
    AddShares(kNoLimit, kDecidedSeeds, &shares);
    return shares;
}

DecodeOptions WithLimit(DecodeOptions options, std::uint64_t limit) {
    options.pictureBytesLimit = limit;
    return options;
}

// The random lists must exercise every way a run ends, and leave many runs
// that complete with pairs to judge, for the cases below to mean something.
TEST(PictureCacheTest, RandomListsReachEveryEndOfARun) {
    int errors = 0;
    int records = 0;
    int tooLarge = 0;
    int completedWithPairs = 0;
    for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
        RandomList list;
        MakeRandomList(seed, &list);
        const RunTrace plain =
            TraceRun(list.entries, list.settings, list.pictures.Source(), PlainDecoding());
        errors += !plain.error.empty();
        records += static_cast<int>(plain.records.size());
        if (seed <= kDecidedSeeds)
            completedWithPairs += plain.error.empty() && !plain.pairs.empty();
        if (seed > kLowLimitSeeds) continue;
        for (const std::uint64_t limit : kLowLimits) {
            const RunTrace limited = TraceRun(list.entries, list.settings, list.pictures.Source(),
                                              WithLimit(PlainDecoding(), limit));
            tooLarge += limited.error.find("大きすぎ") != std::string::npos;
        }
    }
    EXPECT_GT(errors, 20);
    EXPECT_GT(records, 500);
    EXPECT_GT(tooLarge, 40);
    EXPECT_GT(completedWithPairs, 12);
}

class CachedRunTest : public ::testing::TestWithParam<RandomShare> {};

TEST_P(CachedRunTest, EqualsPlainRun) {
    const RandomShare& share = GetParam();
    for (std::uint32_t seed = share.firstSeed; seed <= share.lastSeed; ++seed) {
        RandomList list;
        MakeRandomList(seed, &list);
        const RunTrace plain = TraceRun(list.entries, list.settings, list.pictures.Source(),
                                        WithLimit(PlainDecoding(), share.limit));
        for (const std::uint64_t cacheBytes : {0, 40, 200, 1 << 20}) {
            for (const unsigned threads : {1u, 4u}) {
                const RunTrace cached =
                    TraceRun(list.entries, list.settings, list.pictures.Source(),
                             WithLimit(CachedDecoding(cacheBytes, threads), share.limit));
                ASSERT_EQ(cached, plain) << "seed " << seed << ", cache " << cacheBytes
                                         << " bytes, " << threads << " threads";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(RandomLists, CachedRunTest, ::testing::ValuesIn(CachedRunShares()),
                         ShareName);

// A run given the verdicts of some pairs (none, a random half, all that an
// earlier run judged) behaves as the run without them in every decoding mode,
// and decodes no picture that only decided pairs need.
class DecidedPairsRunTest : public ::testing::TestWithParam<RandomShare> {};

TEST_P(DecidedPairsRunTest, EqualsPlainRun) {
    const RandomShare& share = GetParam();
    for (std::uint32_t seed = share.firstSeed; seed <= share.lastSeed; ++seed) {
        RandomList list;
        MakeRandomList(seed, &list);
        std::vector<std::tuple<std::size_t, std::size_t, bool>> judged;
        PairVerdicts first;
        first.judged = [&](std::size_t i, std::size_t j, bool match) {
            judged.emplace_back(i, j, match);
        };
        const RunTrace plain =
            TraceRun(list.entries, list.settings, list.pictures.Source(), PlainDecoding(), &first);
        ASSERT_EQ(judged.size(), plain.pairs.size()) << "seed " << seed;
        std::mt19937 random(seed);
        for (const int percent : {0, 50, 100}) {
            PairVerdicts verdicts;
            std::vector<DecidedPair> decided;
            for (const auto& [i, j, match] : judged) {
                if (static_cast<int>(random() % 100) < percent) decided.push_back({i, j, match});
            }
            verdicts.decided = DecidedPairs(std::move(decided));
            // Windows of decided non-matches only are stepped without a walk.
            verdicts.decided.MarkReaches(list.entries.size(), 2);
            std::size_t judgedAgain = 0;
            verdicts.judged = [&](std::size_t i, std::size_t j, bool) {
                ++judgedAgain;
                EXPECT_FALSE(verdicts.decided.Find(i, j)) << i << ", " << j;
            };
            for (const DecodeOptions& options :
                 {PlainDecoding(), CachedDecoding(0, 1), CachedDecoding(40, 4),
                  CachedDecoding(1 << 20, 4)}) {
                for (const bool stretches : {true, false}) {
                    list.pictures.ResetCounts();
                    judgedAgain = 0;
                    const RunTrace run =
                        TraceRun(list.entries, list.settings, list.pictures.Source(), options,
                                 &verdicts, stretches);
                    ASSERT_EQ(run, plain) << "seed " << seed << ", " << percent << "% decided"
                                          << (stretches ? ", in stretches" : "");
                    EXPECT_EQ(judgedAgain, plain.pairs.size() - verdicts.decided.Size());
                }
                if (plain.error.empty()) {
                    // Nothing decoded, ahead or on request, beyond what pairs left need.
                    std::set<std::string> asked;
                    for (const ComparisonWindow& window :
                         PlanWindows(list.entries, list.settings)) {
                        PictureRequestWalk walk(window, &verdicts.decided);
                        PictureRequest request;
                        while (walk.Next(&request)) {
                            asked.insert(std::string(EntryPath(list.entries[request.index])));
                        }
                    }
                    for (const std::string& entry : list.entries) {
                        const std::string path(EntryPath(entry));
                        EXPECT_EQ(list.pictures.Decodes(path) > 0, asked.contains(path))
                            << "seed " << seed << ", " << percent << "% decided, " << path;
                    }
                }
                if (percent == 100 && plain.error.empty()) {
                    EXPECT_EQ(list.pictures.TotalDecodes(), 0) << "seed " << seed;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(RandomLists, DecidedPairsRunTest, ::testing::ValuesIn(DecidedPairShares()),
                         ShareName);

// Five entries compared among themselves, two entries compared with nothing,
// and a second window of three.
std::vector<std::string> TwoWindows() {
    std::vector<std::string> entries;
    for (int i = 0; i < 5; ++i)
        entries.push_back(MakeAttributedEntry(640, 480, 100, "/a/" + std::to_string(i)));
    entries.push_back(MakeAttributedEntry(640, 480, 500, "/lone/1"));
    entries.push_back(MakeAttributedEntry(700, 480, 100, "/lone/2"));
    for (int i = 0; i < 3; ++i)
        entries.push_back(MakeAttributedEntry(800, 600, 100 + 10 * i, "/b/" + std::to_string(i)));
    return entries;
}

TEST(PictureCacheTest, DecodesEachComparedPictureOnce) {
    const std::vector<std::string> entries = TwoWindows();
    test::FakePictures pictures;
    const RunTrace plain =
        TraceRun(entries, ComparisonSettings{}, pictures.Source(), PlainDecoding());
    // Pairs decode B (10 + 3), rows decode A (4 + 2), and so do the two rows of
    // the window of head 8, which holds nothing new.
    EXPECT_EQ(pictures.TotalDecodes(), 13 + 6 + 2);
    pictures.ResetCounts();

    const RunTrace cached =
        TraceRun(entries, ComparisonSettings{}, pictures.Source(), CachedDecoding(1 << 20, 4));
    EXPECT_EQ(cached, plain);
    for (const std::string& entry : entries) {
        const std::string path(EntryPath(entry));
        EXPECT_EQ(pictures.Decodes(path), path.rfind("/lone/", 0) == 0 ? 0 : 1) << path;
    }
}

TEST(PictureCacheTest, WindowLargerThanTheCacheKeepsItsLastPictures) {
    std::vector<std::string> entries;
    for (int i = 0; i < 10; ++i) {
        entries.push_back(MakeAttributedEntry(640, 480, 100, "/a/" + std::to_string(i)));
    }
    test::FakePictures pictures;
    for (int i = 0; i < 10; ++i) {
        pictures.Add("/a/" + std::to_string(i), test::UniformPicture(80, 60, 0));
    }
    const RunTrace plain =
        TraceRun(entries, ComparisonSettings{}, pictures.Source(), PlainDecoding());
    EXPECT_EQ(pictures.TotalDecodes(), 9 + 45);
    pictures.ResetCounts();

    const std::uint64_t fourPictures = 4 * 80 * 60 * 4;
    const RunTrace cached =
        TraceRun(entries, ComparisonSettings{}, pictures.Source(), CachedDecoding(fourPictures, 3));
    EXPECT_EQ(cached, plain);
    // Entries 6 to 9 stay cached; entry k below them is B of k pairs and A of one row.
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(pictures.Decodes("/a/" + std::to_string(k)), k < 6 ? k + 1 : 1) << k;
    }
}

TEST(PictureCacheTest, PictureLargerThanItsEntryIsDecodedOnEachRequest) {
    std::vector<std::string> entries;
    for (int i = 0; i < 4; ++i)
        entries.push_back(MakeAttributedEntry(16, 16, 100, "/a/" + std::to_string(i)));
    test::FakePictures pictures;
    for (int i = 0; i < 4; ++i)
        pictures.Add("/a/" + std::to_string(i), test::UniformPicture(2, 2, 0));
    pictures.Add("/a/1", test::UniformPicture(200, 200, 0));  // the entry promises 2 by 2
    const RunTrace plain =
        TraceRun(entries, ComparisonSettings{}, pictures.Source(), PlainDecoding());
    pictures.ResetCounts();
    const RunTrace cached =
        TraceRun(entries, ComparisonSettings{}, pictures.Source(), CachedDecoding(1 << 20, 2));
    EXPECT_EQ(cached, plain);
    EXPECT_EQ(pictures.Decodes("/a/0"), 1);
    // Once by the cache, which drops it, then for A of its row and B of pair (0, 1).
    EXPECT_EQ(pictures.Decodes("/a/1"), 3);
}

// An entry whose size text is no "WxH" may hold a picture as large as the
// limit, so the run's pair may need all of it: nothing is decoded ahead, in
// any window, and every request decodes as in the plain run.
TEST(PictureCacheTest, EntryOfUnknownSizeLeavesNoRoomToDecodeAhead) {
    std::vector<std::string> entries;
    for (int i = 0; i < 3; ++i) entries.push_back("0016x0016:00100?/k/" + std::to_string(i));
    for (int i = 0; i < 3; ++i) entries.push_back("huge:00100?/u/" + std::to_string(i));
    test::FakePictures pictures;
    const RunTrace plain =
        TraceRun(entries, ComparisonSettings{}, pictures.Source(), PlainDecoding());
    const int plainDecodes = pictures.TotalDecodes();
    pictures.ResetCounts();
    const RunTrace cached =
        TraceRun(entries, ComparisonSettings{}, pictures.Source(), CachedDecoding(1 << 20, 2));
    EXPECT_EQ(cached, plain);
    EXPECT_EQ(plain.records.size(), 6u);
    EXPECT_EQ(pictures.TotalDecodes(), plainDecodes);
}

TEST(PictureCacheTest, RunHandsTheWaitToItsCallerWhileWorkersDecode) {
    const std::vector<std::string> entries = {MakeAttributedEntry(16, 16, 100, "/a/0"),
                                              MakeAttributedEntry(16, 16, 100, "/a/1")};
    std::mutex mutex;
    std::condition_variable waited;
    bool calledBack = false;
    bool decodedAfterCallback = true;
    const PictureSource source = [&](const std::string& path, Bitmap& bitmap) {
        if (path == "/a/0") {
            // A slow picture: done only once the run has called back.
            std::unique_lock lock(mutex);
            decodedAfterCallback =
                waited.wait_for(lock, std::chrono::seconds(20), [&] { return calledBack; });
        }
        bitmap = test::UniformPicture(2, 2, 0);
    };
    ComparisonProgress progress;
    std::thread::id callbackThread;
    progress.waiting = [&] {
        callbackThread = std::this_thread::get_id();
        std::lock_guard lock(mutex);
        calledBack = true;
        waited.notify_all();
    };
    SortedStringList duplicates;
    RunComparison(entries, ComparisonSettings{}, source, CachedDecoding(1 << 20, 1), progress,
                  duplicates);
    EXPECT_TRUE(decodedAfterCallback);
    EXPECT_EQ(callbackThread, std::this_thread::get_id());
    EXPECT_EQ(duplicates.Lines(), (std::vector<std::string>{"/a/0,/a/1"}));
}

}  // namespace
}  // namespace velmora
