/*
 * Checks which file of a matching pair a duplicate record names first: a protected file before an
 * unprotected one, then the file the keep rule prefers, with size and at last list order to settle
 * ties. A table drives OrderedPair with given sizes and times, without touching the disk. A
 * fixture then drives DuplicateCollector over real files in a temporary folder, where size, time
 * and protection have to be found from the files.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "compare/DuplicateCollector.h"
#include "compare/PictureCompare.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "util/CommaText.h"

namespace velmora {
namespace {

constexpr KeepRule kLarger = KeepRule::kLarger;
constexpr KeepRule kOlder = KeepRule::kOlder;
constexpr KeepRule kNewer = KeepRule::kNewer;
constexpr KeepRule kShorter = KeepRule::kShorterPath;

// Table rows leave out trailing fields: {kA, 10} has no time and no protection, and an empty {} in
// third place only fills the gap before the protected flag.
struct OrderFile {
    std::string path;
    std::int64_t size = 0;
    std::optional<std::int64_t> time{};
    bool inProtectedFolder = false;
};

struct OrderCase {
    const char* name;
    KeepRule rule;
    OrderFile earlier;
    OrderFile later;
    bool laterFirst;
};

// "A" the earlier entry, "B" the later one; "p" marks a protected file.
const std::string kA = "/p/a.jpg";
// Both short paths have 8 characters, so under the shorter-path rule they tie and size or list
// order decides; the long path has 13.
const std::string kB = "/p/b.jpg";
const std::string kLongA = "/p/long/a.jpg";

class RecordOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(RecordOrderTest, ProtectedFirstThenTheRuleThenTheDesignOrder) {
    const OrderCase& c = GetParam();
    const PairFile earlier{c.earlier.path, c.earlier.size, c.earlier.time,
                           c.earlier.inProtectedFolder};
    const PairFile later{c.later.path, c.later.size, c.later.time, c.later.inProtectedFolder};
    const DuplicatePair expected = c.laterFirst ? DuplicatePair{c.later.path, c.earlier.path}
                                                : DuplicatePair{c.earlier.path, c.later.path};
    const DuplicatePair got = OrderedPair(earlier, later, c.rule);
    EXPECT_EQ(DuplicateRecordText(got), DuplicateRecordText(expected));
    // The size-only overload is given neither times nor protection, so the two are compared only
    // under the larger rule with no protected file. This holds both to one answer, the tie at 10
    // and 10 bytes included.
    if (c.rule == kLarger && !c.earlier.inProtectedFolder && !c.later.inProtectedFolder) {
        // The design's order, as the size-only OrderedPair gives it.
        EXPECT_EQ(DuplicateRecordText(got),
                  DuplicateRecordText(
                      OrderedPair(c.earlier.path, c.earlier.size, c.later.path, c.later.size)));
    }
}

// Several rows set size against the expected winner. LaterPShorter gives the earlier file both the
// shorter path (8 characters against 13) and the larger size (20 against 10), so only protection
// can put the later one first. OlderUnknownTimeKeepsLarger expects the 20-byte file, so a missing
// time must not count as the oldest.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordOrderTest,
    ::testing::ValuesIn(std::vector<OrderCase>{
        // Neither protected: each rule, its two answers and its tie.
        {"LargerKeepsLarger", kLarger, {kA, 10, 1}, {kB, 20, 2}, true},
        {"LargerKeepsEarlierLarger", kLarger, {kA, 20, 2}, {kB, 10, 1}, false},
        {"LargerTieKeepsEarlier", kLarger, {kA, 10, 2}, {kB, 10, 1}, false},
        {"OlderKeepsOlderSmaller", kOlder, {kA, 10, 1}, {kB, 20, 2}, false},
        {"OlderKeepsLaterOlder", kOlder, {kA, 20, 2}, {kB, 10, 1}, true},
        {"OlderTieKeepsLarger", kOlder, {kA, 10, 5}, {kB, 20, 5}, true},
        {"OlderTieKeepsEarlierOnEqualSize", kOlder, {kA, 10, 5}, {kB, 10, 5}, false},
        {"OlderUnknownTimeKeepsLarger", kOlder, {kA, 10, std::nullopt}, {kB, 20, 1}, true},
        {"NewerKeepsNewerSmaller", kNewer, {kA, 20, 1}, {kB, 10, 2}, true},
        {"NewerKeepsEarlierNewer", kNewer, {kA, 10, 2}, {kB, 20, 1}, false},
        {"NewerTieKeepsLarger", kNewer, {kA, 10, 5}, {kB, 20, 5}, true},
        {"ShorterKeepsShorterSmaller", kShorter, {kLongA, 20}, {kB, 10}, true},
        {"ShorterKeepsEarlierShorter", kShorter, {kA, 10}, {kLongA, 20}, false},
        {"ShorterTieKeepsLarger", kShorter, {kA, 10}, {kB, 20}, true},
        {"ShorterTieKeepsEarlierOnEqualSize", kShorter, {kA, 10}, {kB, 10}, false},
        // One protected: kept whatever the rule prefers.
        {"LaterPLarger", kLarger, {kA, 20, 1}, {kB, 10, 2, true}, true},
        {"LaterPOlder", kOlder, {kA, 20, 1}, {kB, 10, 2, true}, true},
        {"LaterPNewer", kNewer, {kA, 20, 2}, {kB, 10, 1, true}, true},
        {"LaterPShorter", kShorter, {kA, 20}, {kLongA, 10, {}, true}, true},
        {"LaterPTie", kLarger, {kA, 10, 1}, {kB, 10, 1, true}, true},
        {"EarlierPLarger", kLarger, {kA, 10, 2, true}, {kB, 20, 1}, false},
        {"EarlierPOlder", kOlder, {kA, 10, 2, true}, {kB, 20, 1}, false},
        {"EarlierPNewer", kNewer, {kA, 10, 1, true}, {kB, 20, 2}, false},
        {"EarlierPShorter", kShorter, {kLongA, 10, {}, true}, {kB, 20}, false},
        // Both protected: as if neither were.
        {"BothPLarger", kLarger, {kA, 10, 1, true}, {kB, 20, 2, true}, true},
        {"BothPOlder", kOlder, {kA, 10, 1, true}, {kB, 20, 2, true}, false},
        {"BothPNewer", kNewer, {kA, 10, 1, true}, {kB, 20, 2, true}, true},
        {"BothPShorter", kShorter, {kLongA, 20, {}, true}, {kB, 10, {}, true}, true},
        {"BothPTie", kOlder, {kA, 10, 1, true}, {kB, 10, 1, true}, false},
    }),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

// Numbers outside 0 to 3, here 4 and -1, fall back to the larger rule. The name table is indexed
// by the rule's enum value, so the two must stay in step.
TEST(KeepRuleTest, SettingValuesAndNames) {
    EXPECT_EQ(KeepRuleOf(0), kLarger);
    EXPECT_EQ(KeepRuleOf(1), kOlder);
    EXPECT_EQ(KeepRuleOf(2), kNewer);
    EXPECT_EQ(KeepRuleOf(3), kShorter);
    EXPECT_EQ(KeepRuleOf(4), kLarger);
    EXPECT_EQ(KeepRuleOf(-1), kLarger);
    EXPECT_EQ(kKeepRuleNames[static_cast<int>(kShorter)], "shorter-path");
}

// Records sorts its result too, so the comparisons ignore the order of the records and look only
// at the order of the paths within each.
std::vector<std::string> Sorted(std::vector<std::string> records) {
    std::sort(records.begin(), records.end());
    return records;
}

// The collector over real files: the protected folder is named through a
// link, the entries spell it another way, and times come from the files.
class CollectorOrderTest : public ::testing::Test {
  protected:
    // The folders must exist before Make writes into them.
    CollectorOrderTest() {
        ::mkdir(dir_.File("keep").c_str(), 0700);
        ::mkdir(dir_.File("other").c_str(), 0700);
        ::symlink(dir_.File("keep").c_str(), dir_.File("link").c_str());
    }
    // The time is set after the write, because writing would move the modification time to now.
    std::string Make(const std::string& name, std::size_t bytes, long seconds) {
        const std::string path = dir_.File(name);
        test::WriteFile(path, std::string(bytes, 'x'));
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        return path;
    }
    // Takes a flat list, two paths to a pair: six paths give (0,1), (2,3) and (4,5), and a last
    // path without a partner is not added.
    std::vector<std::string> Records(const std::vector<std::string>& paths, KeepRule rule,
                                     const std::vector<std::string>& protect) {
        lines_.clear();
        // The text before the path is the same for every entry, so nothing in it can decide the
        // order.
        for (const std::string& path : paths) lines_.push_back("0001x0001:00000?" + path);
        entries_ = ReadPictureEntries(lines_);
        DuplicateCollector collector(entries_, rule, protect);
        for (std::size_t i = 0; i + 1 < paths.size(); i += 2) collector.Add(i, i + 1);
        SortedStringList list;
        collector.MoveInto(list);
        std::vector<std::string> records = list.Lines();
        std::sort(records.begin(), records.end());
        return records;
    }
    test::TempDir dir_;
    // The entries are views of these lines, so Records fills the lines completely before it reads
    // any entry.
    std::vector<std::string> lines_;
    std::vector<PictureEntry> entries_;
};

TEST_F(CollectorOrderTest, ProtectedFileKeptThroughLinkAndSpellingAndRuleOtherwise) {
    const std::string small = Make("other/small.jpg", 10, 1000);  // older
    const std::string big = Make("other/big.jpg", 20, 2000);
    const std::string kept = Make("keep/kept.jpg", 5, 3000);
    // The doubled slash, the detour through other and the dot all lead to keep/kept.jpg, while the
    // record must give the path as the entry spells it.
    const std::string spelled = dir_.Path() + "//other/../keep/./kept.jpg";
    const std::string bothA = Make("keep/both-a.jpg", 10, 1000);
    const std::string bothB = Make("keep/both-b.jpg", 20, 2000);
    const std::vector<std::string> pairs = {small, big, big, spelled, bothA, bothB};

    // No protection and the design's rule: larger first.
    EXPECT_EQ(Records(pairs, kLarger, {}),
              Sorted({big + "," + small, big + "," + spelled, bothB + "," + bothA}));
    // The protected file goes first, though smaller; the both-protected pair by the rule.
    for (const std::string& protect :
         {dir_.File("link"), dir_.File("link/"), dir_.Path() + "/other/../keep"}) {
        // At 5 bytes against 20 the spelled file would lose by size, so only protection puts it
        // ahead of big.
        EXPECT_EQ(Records(pairs, kLarger, {protect}),
                  Sorted({big + "," + small, spelled + "," + big, bothB + "," + bothA}))
            << protect;
    }
    EXPECT_EQ(Records(pairs, kOlder, {dir_.File("link")}),
              Sorted({small + "," + big, spelled + "," + big, bothA + "," + bothB}));
    // Nothing is protected here: the spelled file leads because it is newer, 3000 against 2000.
    EXPECT_EQ(Records(pairs, kNewer, {}),
              Sorted({big + "," + small, spelled + "," + big, bothB + "," + bothA}));
}

}  // namespace
}  // namespace velmora
