// A run made from the last one over the same library, after files changed,
// came or went, records exactly what a whole run over the new list records,
// in its order, with its last head and pair; it asks for no verdict the last
// run gave between files still as they were. The last run's bytes come back
// as they were, and a scan is lined up with the last one's files by path.
#include "compare/RunUpdate.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "util/TextOrder.h"

namespace velmora {
namespace {

// A file of the test's library: its path, its key, and the class of its
// picture (pictures of one class match, others never do).
struct File {
    std::string path;
    int width = 64;
    int height = 48;
    int signature = 0;
    int picture = 0;
};

struct SortedList {
    std::vector<std::string> lines;
    std::vector<std::size_t> fileOf;  // by entry: the file's number
    std::vector<PictureEntry> entries;
};

SortedList SortedOf(const std::map<std::size_t, File>& files) {
    std::vector<std::pair<std::string, std::size_t>> lines;
    for (const auto& [number, file] : files) {
        lines.emplace_back(MakeAttributedEntry(file.width, file.height, file.signature, file.path),
                           number);
    }
    const ListTextLess less;
    std::sort(lines.begin(), lines.end(),
              [&](const auto& x, const auto& y) { return less(x.first, y.first); });
    SortedList sorted;
    for (auto& [line, number] : lines) {
        sorted.lines.push_back(std::move(line));
        sorted.fileOf.push_back(number);
    }
    sorted.entries = ReadPictureEntries(sorted.lines);
    return sorted;
}

// What a whole run records: its windows walked as the run walks them, each
// pair whose pictures match recorded as it is met.
RunOutcome WholeRun(const SortedList& list, const std::map<std::size_t, File>& files,
                    const ComparisonSettings& settings) {
    RunOutcome outcome;
    WindowWalk walk(list.entries, settings);
    std::size_t head = 0;
    while (walk.NextHead(&head)) {
        outcome.lastHead = head;
        ComparisonWindow window;
        if (!walk.FormWindow(&window)) continue;
        PictureRequestWalk pictures(window);
        PictureRequest request;
        while (pictures.Next(&request)) {
            if (request.slot == PictureSlot::kA) continue;
            outcome.lastPair = RunOutcome::Pair{request.row, request.index};
            if (files.at(list.fileOf[request.row]).picture ==
                files.at(list.fileOf[request.index]).picture) {
                outcome.recorded.push_back(*outcome.lastPair);
            }
        }
    }
    return outcome;
}

TEST(RunUpdateTest, RecordsWhatAWholeRunRecordsAfterFilesChangeComeAndGo) {
    const ComparisonSettings settings{5, 4, 10};  // windows 20 signature steps wide
    struct Case {
        unsigned seed;
        std::size_t files;
        int changed;     // per thousand, of each kind of change
        int lowest = 0;  // signature; near 99999 the bound keys grow a digit
        int pictures = 12;
        // Of the files added later, when other: heads below 99980 whose windows
        // take in entries no head's window took in before.
        int addedLowest = -1;
    };
    const Case cases[] = {{1, 60, 100},
                          {2, 200, 20},
                          {3, 200, 200},
                          {4, 30, 500},
                          {5, 400, 5},
                          {6, 200, 100, 99'800, 3},
                          {7, 100, 300, 99'850, 2},
                          {8, 300, 50, 0, 2},
                          // Long enough for the walks to be split among threads.
                          {9, 3000, 10, 0, 40},
                          {10, 300, 100, 99'985, 2, 99'960}};
    for (const Case& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        std::mt19937 random(c.seed);
        const auto chance = [&](int perThousand) {
            return static_cast<int>(random() % 1000) < perThousand;
        };
        std::size_t next = 0;
        const auto newFile = [&](int lowest) {
            File file;
            file.path =
                "/lib/" + std::to_string(random() % 100) + "/f" + std::to_string(next) + ".jpg";
            file.width = random() % 4 == 0 ? 48 : 64;
            file.signature = lowest + static_cast<int>(random() % 300);
            file.picture = static_cast<int>(random() % c.pictures);
            return file;
        };
        std::map<std::size_t, File> files;
        for (; next < c.files; ++next) files[next] = newFile(c.lowest);
        SortedList before = SortedOf(files);
        RunOutcome earlier = WholeRun(before, files, settings);
        std::vector<std::uint32_t> earlierLowest = LowestCompared(before.entries, settings);

        // Several updates in a row, each from the last.
        for (int round = 0; round < 3; ++round) {
            std::map<std::size_t, File> now;
            std::set<std::size_t> changed;
            for (const auto& [number, file] : files) {
                if (chance(c.changed)) continue;  // gone
                File kept = file;
                if (chance(c.changed)) {
                    // Re-encoded or edited: another key, maybe another picture.
                    kept.signature =
                        std::clamp(kept.signature + static_cast<int>(random() % 21) - 10, c.lowest,
                                   c.lowest + 299);
                    if (chance(500)) kept.picture = static_cast<int>(random() % c.pictures);
                    changed.insert(number);
                }
                now[number] = kept;
            }
            for (std::size_t k = 0; k < c.files * c.changed / 1000 + 1; ++k, ++next) {
                now[next] = newFile(c.addedLowest >= 0 ? c.addedLowest : c.lowest);
                changed.insert(next);
            }
            const SortedList after = SortedOf(now);
            std::map<std::size_t, std::size_t> placeBefore;
            for (std::size_t k = 0; k < before.fileOf.size(); ++k)
                placeBefore[before.fileOf[k]] = k;
            std::vector<std::size_t> earlierPlaces;
            for (const std::size_t number : after.fileOf) {
                earlierPlaces.push_back(changed.contains(number) || !placeBefore.contains(number)
                                            ? kNewEntry
                                            : placeBefore[number]);
            }
            std::set<RunOutcome::Pair> comparedBefore;
            for (const ComparisonWindow& window : PlanWindows(before.entries, settings)) {
                PictureRequestWalk walk(window);
                PictureRequest request;
                while (walk.Next(&request)) {
                    if (request.slot == PictureSlot::kB) {
                        comparedBefore.insert({request.row, request.index});
                    }
                }
            }
            std::set<RunOutcome::Pair> askedOnce;
            std::vector<std::uint32_t> lowestNow;
            const std::optional<RunOutcome> updated = UpdatedOutcome(
                after.entries, earlierPlaces, earlierLowest, earlier, settings,
                [&](std::span<const RunOutcome::Pair> pairs) {
                    // By their later entry, then the earlier.
                    EXPECT_TRUE(std::is_sorted(pairs.begin(), pairs.end(), [](auto x, auto y) {
                        return std::pair(x.second, x.first) < std::pair(y.second, y.first);
                    }));
                    std::vector<bool> verdicts;
                    for (const auto& [i, j] : pairs) {
                        EXPECT_TRUE(askedOnce.insert({i, j}).second);
                        // Not asked again: a pair of unchanged files both runs compared.
                        const bool unchangedPair =
                            earlierPlaces[i] != kNewEntry && earlierPlaces[j] != kNewEntry;
                        if (unchangedPair) {
                            EXPECT_FALSE(
                                comparedBefore.contains({earlierPlaces[i], earlierPlaces[j]}));
                        }
                        verdicts.push_back(now.at(after.fileOf[i]).picture ==
                                           now.at(after.fileOf[j]).picture);
                    }
                    return verdicts;
                },
                4, &lowestNow);
            ASSERT_TRUE(updated);
            const RunOutcome whole = WholeRun(after, now, settings);
            EXPECT_EQ(*updated, whole) << "round " << round;
            // What the next update starts from.
            EXPECT_EQ(lowestNow, LowestCompared(after.entries, settings, 3)) << "round " << round;
            earlierLowest = lowestNow;
            files = now;
            before = after;
            before.entries = ReadPictureEntries(before.lines);  // views into its own lines
            earlier = whole;
        }
    }
}

TEST(RunUpdateTest, GivesWayWhenAPairCannotBeJudged) {
    std::map<std::size_t, File> files;
    files[0] = File{"/a.jpg", 64, 48, 10, 1};
    files[1] = File{"/b.jpg", 64, 48, 12, 1};
    const SortedList list = SortedOf(files);
    const ComparisonSettings settings{5, 4, 10};
    const std::vector<std::size_t> places{kNewEntry, kNewEntry};
    EXPECT_FALSE(UpdatedOutcome(list.entries, places, {}, {}, settings,
                                [](auto) { return std::optional<std::vector<bool>>(); }));
    // Places that do not ascend, or name no earlier entry, are no update.
    const std::vector<std::size_t> crossed{1, 0};
    const auto judge = [](auto pairs) {
        return std::optional<std::vector<bool>>(std::vector<bool>(pairs.size(), true));
    };
    const std::vector<std::uint32_t> lowest = LowestCompared(list.entries, settings);
    EXPECT_FALSE(UpdatedOutcome(list.entries, crossed, lowest, {}, settings, judge));
    const std::vector<std::size_t> outside{0, 5};
    EXPECT_FALSE(UpdatedOutcome(list.entries, outside, lowest, {}, settings, judge));
    // So in a list long enough to be split among threads: crossed within a
    // part or where two parts meet.
    std::map<std::size_t, File> many;
    for (std::size_t k = 0; k < 2048; ++k) {
        many[k] = File{"/m/" + std::to_string(k) + ".jpg", 64, 48, static_cast<int>(k), 1};
    }
    const SortedList longList = SortedOf(many);
    const std::vector<std::uint32_t> longLowest = LowestCompared(longList.entries, settings);
    for (const std::size_t at : {100u, 1023u}) {
        std::vector<std::size_t> places(longList.entries.size());
        for (std::size_t k = 0; k < places.size(); ++k) places[k] = k;
        std::swap(places[at], places[at + 1]);
        EXPECT_FALSE(UpdatedOutcome(longList.entries, places, longLowest, {}, settings, judge, 4))
            << at;
    }
}

TEST(RunUpdateTest, ALastRunOfAnotherDayIsNoBase) {
    LastRun last;
    last.memo.usedDay = 19'999;
    bool asked = false;
    const std::vector<std::string> paths;
    EXPECT_FALSE(UpdateLastRun(
        last, {}, paths, ComparisonSettings{}, 20'000,
        [&](auto) {
            asked = true;
            return std::optional<std::vector<CachedAttribute>>();
        },
        [](const auto&, auto, auto) { return std::optional<std::vector<bool>>(); }));
    EXPECT_FALSE(asked);
}

// The changed and new files' lines are merged into the unchanged ones'
// (split among threads) as a sort of the whole list would place them; a
// file dropped now leaves the list, and the memo's order follows the lines.
TEST(RunUpdateTest, ChangedLinesGoWhereASortOfAllPutsThem) {
    std::mt19937 random(11);
    std::vector<std::string> paths;
    LastRun last;
    last.memo.usedDay = 20'000;
    for (std::size_t k = 0; k < 5000; ++k) {
        paths.push_back("/lib/" + std::to_string(random() % 50) + "/f" + std::to_string(k) +
                        ".jpg");
        last.memo.attributes.push_back({64, 48, static_cast<int>(random() % 400), 0});
    }
    const auto lineOf = [&](const CachedAttribute& attribute, const std::string& path) {
        return MakeAttributedEntry(attribute.width, attribute.height, attribute.signature, path);
    };
    const ListTextLess less;
    const auto sortedOrder = [&](const std::vector<CachedAttribute>& attributes) {
        std::vector<std::uint32_t> order;
        for (std::uint32_t k = 0; k < attributes.size(); ++k) {
            if (attributes[k].dropCause == 0) order.push_back(k);
        }
        std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
            return less(lineOf(attributes[x], paths[x]), lineOf(attributes[y], paths[y]));
        });
        return order;
    };
    last.memo.order = sortedOrder(last.memo.attributes);
    const ComparisonSettings settings{5, 4, 10};
    std::vector<std::string> lastLines;
    for (const std::uint32_t k : last.memo.order) {
        lastLines.push_back(lineOf(last.memo.attributes[k], paths[k]));
    }
    last.lowest = LowestCompared(ReadPictureEntries(lastLines), settings);
    // Every 50th file changed (every 200th of them now dropped), 40 new ones.
    std::vector<std::uint32_t> unchangedFrom(paths.size());
    std::vector<CachedAttribute> now = last.memo.attributes;
    for (std::uint32_t k = 0; k < paths.size(); ++k) {
        unchangedFrom[k] = k % 50 == 7 ? kChangedFile : k;
        if (k % 50 == 7) now[k] = {64, 48, static_cast<int>(random() % 400), k % 200 == 7 ? 3 : 0};
        if (now[k].dropCause != 0) now[k].width = now[k].height = 0;
    }
    for (std::size_t k = 0; k < 40; ++k) {
        paths.push_back("/lib/new/n" + std::to_string(k) + ".jpg");
        now.push_back({64, 48, static_cast<int>(random() % 400), 0});
        unchangedFrom.push_back(kChangedFile);
    }
    const std::optional<UpdatedRun> run = UpdateLastRun(
        last, unchangedFrom, paths, settings, 20'000,
        [&](std::span<const std::size_t> indices) {
            std::vector<CachedAttribute> found;
            for (const std::size_t index : indices) found.push_back(now[index]);
            return std::optional<std::vector<CachedAttribute>>(found);
        },
        [](const auto&, auto, std::span<const RunOutcome::Pair> pairs) {
            return std::optional<std::vector<bool>>(std::vector<bool>(pairs.size(), false));
        },
        4);
    ASSERT_TRUE(run);
    const std::vector<std::uint32_t> expected = sortedOrder(now);
    EXPECT_EQ(run->memo.order, expected);
    ASSERT_EQ(run->sorted.size(), expected.size());
    ASSERT_EQ(run->entries.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        ASSERT_EQ(run->sorted[k], lineOf(now[expected[k]], paths[expected[k]])) << k;
        ASSERT_EQ(run->entries[k].line, run->sorted[k]) << k;
    }
    EXPECT_EQ(run->lowest, LowestCompared(run->entries, settings));
}

FileIdentity IdentityAt(const std::string& path, std::uint64_t inode, std::int64_t changed) {
    FileIdentity file;
    file.path = path;
    file.device = 3;
    file.inode = inode;
    file.size = 1000 + static_cast<std::int64_t>(inode);
    file.modifiedNs = 1'700'000'000'000'000'000;
    file.changedNs = changed;
    return file;
}

TEST(RunUpdateTest, LastRunBytesComeBackAndBrokenOnesAreRefused) {
    RunMemo memo;
    memo.usedDay = 20'000;
    memo.attributes = {{640, 480, 1234, 0}, {0, 0, 0, 2}, {320, 200, -5, 0}};
    memo.order = {2, 0};
    memo.outcome.recorded = {{0, 1}};
    memo.outcome.lastHead = 0;
    memo.outcome.lastPair = RunOutcome::Pair{0, 1};
    const std::vector<std::optional<FileIdentity>> identities{
        IdentityAt("/p/a.jpg", 1, 5), std::nullopt, IdentityAt("/p/c.jpg", 3, 7)};
    LastRun last = LastRunOf(memo, identities, {11, 0, 9'000'000'000});
    last.coarse[2].present = true;
    last.coarse[2].means = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 255};
    last.lowest = {0, 0};
    const std::string bytes = EncodeLastRun(last);
    ASSERT_EQ(DecodeLastRun(bytes), last);
    // Every sorted place has its lowest, at or before it.
    for (const std::vector<std::uint32_t>& lowest :
         {std::vector<std::uint32_t>{0}, std::vector<std::uint32_t>{0, 0, 0}}) {
        LastRun other = last;
        other.lowest = lowest;
        EXPECT_FALSE(DecodeLastRun(EncodeLastRun(other))) << lowest.size();
    }
    EXPECT_EQ(last.rowIds, (std::vector<std::int64_t>{11, 0, 9'000'000'000}));
    EXPECT_FALSE(last.states[1].present);
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        EXPECT_FALSE(DecodeLastRun(bytes.substr(0, cut))) << cut;
    }
    EXPECT_FALSE(DecodeLastRun(bytes + '\0'));
}

TEST(RunUpdateTest, ScannedFilesLineUpWithTheLastRunsByPath) {
    const std::vector<std::optional<FileIdentity>> before{
        IdentityAt("/p/a.jpg", 1, 5), IdentityAt("/p/b.jpg", 2, 5), IdentityAt("/p/c.jpg", 3, 5)};
    const LastRun last = LastRunOf(RunMemo{}, before, {});
    const auto pathsOf = [](const std::vector<std::optional<FileIdentity>>& files) {
        std::vector<std::string> paths;
        for (const auto& file : files) paths.push_back(file ? file->path : "/p/none.jpg");
        return paths;
    };
    const auto from = [&](const std::vector<std::optional<FileIdentity>>& now) {
        return UnchangedFiles(last, pathsOf(now), now, 2);
    };
    constexpr std::uint32_t kChanged = kChangedFile;
    EXPECT_EQ(from(before), (std::vector<std::uint32_t>{0, 1, 2}));
    // b rewritten (its change time moved), d new, c gone, a now second.
    const std::vector<std::optional<FileIdentity>> now{
        IdentityAt("/p/b.jpg", 2, 6), IdentityAt("/p/a.jpg", 1, 5), IdentityAt("/p/d.jpg", 4, 5)};
    EXPECT_EQ(from(now), (std::vector<std::uint32_t>{kChanged, 0, kChanged}));
    // A file without an identity, or another file under an old path, is changed.
    const std::vector<std::optional<FileIdentity>> odd{std::nullopt, IdentityAt("/p/b.jpg", 9, 5),
                                                       IdentityAt("/p/c.jpg", 3, 5)};
    EXPECT_EQ(from(odd), (std::vector<std::uint32_t>{kChanged, kChanged, 2}));
}

}  // namespace
}  // namespace velmora
