/*
 * Checks how a sorted entry list is cut into windows, which pairs each window compares, and which
 * records are left when the run finishes, fails or is stopped. Entries are "key?path" strings
 * built here, and pictures mostly come from memory, so the keys alone decide the windows. The
 * table tests trace whole runs and expect the same heads, pairs and records in each decoding mode.
 * Other tests drive the parts directly, often holding one calculation against another that must
 * agree: planned against metered work, threaded against single-thread windows, requested pictures
 * against the walk that predicts them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "cache/ResultCache.h"
#include "compare/ComparisonRun.h"
#include "compare/DuplicateSearch.h"
#include "compare/FakePictures.h"
#include "compare/PictureCompare.h"
#include "filelist/ListEntry.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "util/CommaText.h"
#include "util/RunStop.h"
#include "util/TextOrder.h"

namespace velmora {

// Windows shown as {first, split, last} in a failure.
inline void PrintTo(const ComparisonWindow& window, std::ostream* out) {
    *out << "{" << window.first << ", " << window.split << ", " << window.last << "}";
}

namespace {

using Pair = std::pair<std::size_t, std::size_t>;
using test::CachedDecoding;
using test::PlainDecoding;
using test::RunTrace;
using test::TraceRun;

// The index makes each path unique, so an expected pair of indices can be turned into its expected
// record without looking at the entries.
std::string PathOf(std::size_t index) {
    return "/w/" + std::to_string(index) + ".jpg";
}

// Entries "<key>?/w/<index>.jpg" for keys in list order.
std::vector<std::string> EntriesOf(const std::vector<std::string>& keys) {
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < keys.size(); ++i) entries.push_back(keys[i] + "?" + PathOf(i));
    return entries;
}

// Every picture is the same, so every compared pair is recorded.
std::vector<std::string> RecordsOf(const std::vector<Pair>& pairs) {
    // The list sorts what is added, so the pairs may be given in run order although the run's
    // records come out in text order.
    SortedStringList records;
    for (const auto& [i, j] : pairs) records.Add(MakeCommaRecord(PathOf(i), PathOf(j)));
    return records.Lines();
}

// One row of the windowing table. The keys must already be in list order, because the run takes
// the list as sorted and does not sort it again.
struct WindowCase {
    const char* name;
    std::vector<std::string> keys;
    // The product sameColor × sameWindow is the window's width in signature units: 20 × 4 lets a
    // head at 00100 reach 00180, 20 × 16 lets it reach 00420.
    std::int32_t sameColor;
    std::int32_t sameWindow;
    // Heads in the order the run selects them. A head is listed even when its window compares
    // nothing, and the next head is the next entry with a different key, as long as entries follow
    // it.
    std::vector<std::size_t> heads;
    // Index pairs in the order they are compared: entries kept from earlier windows against the
    // new ones, row by row, then the new ones among themselves.
    std::vector<Pair> pairs;
};

// Example for the overlapping windows: head 0 reaches 00180 and takes entries 0 and 1. Head 1
// reaches 00230, so 2 and 3 are new: 1 meets 2 and 3, then 2 meets 3. Head 2 reaches 00280 but
// finds no entry that an earlier window has not covered, so it adds no pair. A pair is thus
// compared once although the windows overlap.
const std::vector<WindowCase> kWindowCases = {
    {"empty list", {}, 20, 4, {}, {}},
    {"one entry", {"0640x0480:00100"}, 20, 4, {}, {}},
    {"width 80: 100-150 and 150-200, not 100-200",
     {"0640x0480:00100", "0640x0480:00150", "0640x0480:00200"},
     20,
     4,
     {0, 1},
     {{0, 1}, {1, 2}}},
    {"the bound itself is inside the window",
     {"0640x0480:00100", "0640x0480:00180"},
     20,
     4,
     {0},
     {{0, 1}}},
    {"one above the bound is outside", {"0640x0480:00100", "0640x0480:00181"}, 20, 4, {0}, {}},
    {"equal signatures of different sizes", {"0480x0640:00100", "0640x0480:00100"}, 20, 4, {0}, {}},
    {"SameColor 0 compares identical keys only",
     {"0640x0480:00100", "0640x0480:00100", "0640x0480:00101", "0640x0480:00102",
      "0640x0480:00102"},
     0,
     4,
     {0, 2, 3},
     {{0, 1}, {3, 4}}},
    {"negative SameColor compares nothing",
     {"0640x0480:00100", "0640x0480:00100", "0640x0480:00100"},
     -20,
     4,
     {0},
     {}},
    {"five identical keys, then another size",
     {"0640x0480:00100", "0640x0480:00100", "0640x0480:00100", "0640x0480:00100", "0640x0480:00100",
      "0800x0600:00100", "0800x0600:00100"},
     20,
     4,
     {0, 5},
     {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}, {5, 6}}},
    {"overlapping windows compare old against new, then new among themselves",
     {"0640x0480:00100", "0640x0480:00150", "0640x0480:00200", "0640x0480:00210"},
     20,
     4,
     {0, 1, 2},
     {{0, 1}, {1, 2}, {1, 3}, {2, 3}}},
    {"a window with nothing new compares nothing",
     {"0640x0480:00100", "0640x0480:00150", "0640x0480:00160", "0640x0480:00250"},
     20,
     4,
     {0, 1, 2},
     {{0, 1}, {0, 2}, {1, 2}}},
    {"SameWindow scales the width",
     {"0640x0480:00100", "0640x0480:00420", "0640x0480:00421"},
     20,
     16,
     {0, 1},
     {{0, 1}, {1, 2}}},
    {"the head's run of equal keys is skipped",
     {"0640x0480:00100", "0640x0480:00100", "0640x0480:00100", "0640x0480:00300",
      "0640x0480:00300"},
     20,
     4,
     {0, 3},
     {{0, 1}, {0, 2}, {1, 2}, {3, 4}}},
    {"five-digit widths sort and window by their text",
     {"10000x0480:00100", "10000x0480:00100", "1000x0480:00100"},
     20,
     4,
     {0},
     {{0, 1}}},
};

using ModeCase = test::DecodingCase;

// GoogleTest finds this overload through the argument's namespace and prints the name in a failure
// instead of the raw bytes of the struct.
void PrintTo(const WindowCase& c, std::ostream* out) {
    *out << c.name;
}

// The suites built over this list hold the same expected values for each mode, so decoding ahead
// on other threads must not change what is compared, recorded or reported, nor its order.
const std::vector<ModeCase> kModes = {
    {"plain", PlainDecoding()},
    {"cached", CachedDecoding(1 << 20, 3)},
    {"cached, no room", CachedDecoding(0, 2)},
};

// Crosses each window case with each decoding mode, so a new table row is tried in all of them
// without further code.
class WindowingTest : public ::testing::TestWithParam<std::tuple<WindowCase, ModeCase>> {};

TEST_P(WindowingTest, ComparesEachClosepairOnceInRunOrder) {
    const auto& [c, mode] = GetParam();
    test::FakePictures pictures;
    const ComparisonSettings settings{c.sameColor, c.sameWindow, 10};
    const RunTrace trace = TraceRun(EntriesOf(c.keys), settings, pictures.Source(), mode.options);
    EXPECT_EQ(trace.error, "") << c.name;
    // Heads and pairs are compared as sequences, so a run that finds the right pairs in another
    // order fails here too.
    EXPECT_EQ(trace.heads, c.heads) << c.name;
    EXPECT_EQ(trace.pairs, c.pairs) << c.name;
    EXPECT_EQ(trace.records, RecordsOf(c.pairs)) << c.name;
    // The progress measure counts the same pairs before the run.
    EXPECT_EQ(PlannedPairCount(EntriesOf(c.keys), settings), c.pairs.size()) << c.name;
}

// The time left follows the run's work, metered as it is done: each picture's
// decode by its pixels, each pair by the pixels compared at 1/8. A picture
// of 4000 × 3000 counts for very many small ones.
TEST(ComparisonWorkTest, PlannedWorkIsTheWorkTheRunMeters) {
    // The pixel count comes from the size text in front of the signature, whose width may have
    // five digits. An entry without a size, or with a size of zero, counts as 1, so no entry
    // weighs nothing.
    EXPECT_EQ(EntryPixels("0640x0480:00100?/a.jpg"), 640u * 480u);
    EXPECT_EQ(EntryPixels("12000x0480:00100?/a.jpg"), 12000u * 480u);
    EXPECT_EQ(EntryPixels("/plain/a.jpg"), 1u);
    EXPECT_EQ(EntryPixels("0000x0000:00000?/a.jpg"), 1u);
    const std::vector<std::string> entries = {"0016x0016:00100?/a.jpg", "0016x0016:00110?/b.jpg",
                                              "0016x0016:00120?/c.jpg", "0032x0016:00100?/d.jpg",
                                              "0032x0016:00110?/e.jpg", "0032x0016:09000?/f.jpg"};
    // The width is 80, so a, b and c (100, 110, 120) are all within reach of each other, and so
    // are d and e. The signature 09000 of f lies far outside, and the two picture sizes never
    // share a window.
    const ComparisonSettings settings{20, 4, 10};
    // a, b, c and d, e decoded (f has no partner); 3 pairs of 16 × 16, 1 of 32 × 16.
    const std::uint64_t planned = 3 * 256 + 2 * 512 + 3 * (256 / 64) + 1 * (512 / 64);
    // In numbers: 768 + 1024 for the five decodes and 12 + 8 for the four pairs, 1812 in all. A
    // pair costs 1/64 of the full pixels because both sides are reduced to 1/8.
    EXPECT_EQ(PlannedComparisonWork(entries, settings), planned);

    // The fake pictures have the reduced sizes that the keys imply: 16 × 16 becomes 2 × 2 and 32 ×
    // 16 becomes 4 × 2. With other sizes the metered pair work could not be expected to equal the
    // plan.
    test::FakePictures pictures;
    for (const char* name : {"/a.jpg", "/b.jpg", "/c.jpg"}) {
        pictures.Add(name, test::UniformPicture(2, 2, MakeColor(90, 90, 90)));
    }
    for (const char* name : {"/d.jpg", "/e.jpg", "/f.jpg"}) {
        pictures.Add(name, test::UniformPicture(4, 2, MakeColor(90, 90, 90)));
    }
    ComparisonProgress progress;
    // The caller supplies the meter. It is shared, so its two counters can still be read here
    // after the search has returned.
    progress.work = std::make_shared<RunWork>();
    ResultCache none("");
    SortedStringList duplicates;
    SearchDuplicatesWith(none, entries, settings, CachedDecoding(1 << 20, 3), progress, duplicates,
                         pictures.Source());
    // Five decodes for six entries: f has no partner, so it is not decoded, and no picture is
    // decoded a second time for another pair.
    EXPECT_EQ(pictures.TotalDecodes(), 5);
    EXPECT_EQ(progress.work->total.load(), planned);
    EXPECT_EQ(progress.work->done.load(), planned);
}

// No name generator is given, so GoogleTest numbers the cases. The names of the table contain
// spaces and commas, which are not valid in test names; they appear only in failure messages.
INSTANTIATE_TEST_SUITE_P(Table, WindowingTest,
                         ::testing::Combine(::testing::ValuesIn(kWindowCases),
                                            ::testing::ValuesIn(kModes)));

// Builds the table from unsorted verdicts and checks the rules on the way in: rows are sorted by
// column, the last verdict given for a pair wins, and a pair whose column is not above its row is
// dropped.
TEST(DecidedPairsTest, FindsEachRowsVerdictsGivenInAnyOrder) {
    const DecidedPairs decided(std::vector<DecidedPair>{{4, 9, true},
                                                        {1, 3, false},
                                                        {4, 5, false},
                                                        {1, 2, true},
                                                        {4, 7, true},
                                                        {1, 3, true},    // the later verdict stands
                                                        {6, 6, true},    // no pair: left out
                                                        {8, 2, true}});  // not above its row
    // An empty optional means that no verdict is known, which differs from a known non-match
    // (false). Rows 0 and 20 hold nothing, and a row past the end of the table may be asked for as
    // well.
    const std::vector<std::tuple<std::size_t, std::size_t, std::optional<bool>>> expected = {
        {1, 2, true},         {1, 3, true},         {1, 4, std::nullopt}, {4, 5, false},
        {4, 6, std::nullopt}, {4, 7, true},         {4, 9, true},         {4, 10, std::nullopt},
        {0, 1, std::nullopt}, {6, 6, std::nullopt}, {8, 2, std::nullopt}, {20, 21, std::nullopt}};
    for (const auto& [i, j, verdict] : expected)
        EXPECT_EQ(decided.Find(i, j), verdict) << i << ", " << j;
    // Eight verdicts go in and five remain: two are no valid pairs, and the two for (1, 3) count
    // once.
    EXPECT_EQ(decided.Size(), 5u);
    const std::span<const std::uint32_t> row = decided.Row(4);
    // A word holds the column shifted left by one with the verdict in the lowest bit, so row 4
    // reads 10, 15, 19. Ascending words are therefore in column order whatever the verdicts are.
    EXPECT_EQ(std::vector<std::uint32_t>(row.begin(), row.end()),
              (std::vector<std::uint32_t>{5 << 1, 7 << 1 | 1, 9 << 1 | 1}));
    EXPECT_TRUE(decided.Row(3).empty());
    EXPECT_TRUE(decided.Row(30).empty());
    std::vector<std::size_t> decodes;
    for (std::size_t index = 0; index < 12; ++index) {
        if (decided.KnownToDecode(index)) decodes.push_back(index);
    }
    // A verdict for a pair shows that both of its pictures could be decoded, so rows and columns
    // both count. 6 and 8 are absent because their only pairs were dropped.
    EXPECT_EQ(decodes, (std::vector<std::size_t>{1, 2, 3, 4, 5, 7, 9}));
}

// Blocks of rows, as worker threads make them, land in their rows whatever
// the order of the blocks and the number of threads; an empty row stays empty.
TEST(DecidedPairsTest, RowBlocksLandInTheirRows) {
    for (const unsigned threads : {1u, 3u, 8u}) {
        // Each block lists the number of words of its consecutive rows, then the words of all
        // these rows end to end. In the first block counts 1, 0, 2 give row 4 the word for 9, row
        // 5 none, and row 6 those for 7 and 11.
        std::vector<DecidedRowBlock> blocks = {
            {.first = 4, .counts = {1, 0, 2}, .words = {9 << 1 | 1, 7 << 1, 11 << 1}},
            {.first = 0, .counts = {2, 0, 1}, .words = {1 << 1, 3 << 1 | 1, 4 << 1}},
            {.first = 7, .counts = {0}, .words = {}}};
        DecidedPairs decided;
        decided.AddRowBlocks(std::move(blocks), threads);
        // Row 3 belongs to no block, row 7 has a block with a count of zero and row 8 lies past
        // the last block. All three must read as empty.
        const std::vector<std::vector<std::uint32_t>> rows = {
            {1 << 1, 3 << 1 | 1}, {}, {4 << 1}, {}, {9 << 1 | 1}, {}, {7 << 1, 11 << 1}, {}, {}};
        for (std::size_t row = 0; row < rows.size(); ++row) {
            const std::span<const std::uint32_t> words = decided.Row(row);
            EXPECT_EQ(std::vector<std::uint32_t>(words.begin(), words.end()), rows[row])
                << row << " on " << threads;
        }
        EXPECT_EQ(decided.Find(0, 3), true);
        EXPECT_EQ(decided.Find(6, 11), false);
        EXPECT_EQ(decided.Find(6, 8), std::nullopt);
        std::vector<std::size_t> decodes;
        for (std::size_t index = 0; index < 14; ++index) {
            if (decided.KnownToDecode(index)) decodes.push_back(index);
        }
        EXPECT_EQ(decodes, (std::vector<std::size_t>{0, 1, 2, 3, 4, 6, 7, 9, 11})) << threads;
    }
}

// A row reaches as far as its decided non-matches go without a gap from the
// column after it: a match, a pair without a verdict, or the row's end stop it.
TEST(DecidedPairsTest, EachRowReachesThroughItsDecidedNonMatches) {
    DecidedPairs decided(std::vector<DecidedPair>{{0, 1, false},
                                                  {0, 2, false},
                                                  {0, 3, false},
                                                  {0, 5, false},  // after a gap
                                                  {1, 2, false},
                                                  {1, 3, true},  // a match stops it
                                                  {1, 4, false},
                                                  {2, 4, false},  // not from the next column
                                                  {5, 6, false}});
    EXPECT_EQ(decided.Reach(0), 0u);  // not marked yet
    decided.MarkReaches(8, 3);
    // Row 0 has 1, 2 and 3 but not 4, so it reaches 3. Row 1 stops at 2 because 3 is a match. Row
    // 2 lacks column 3 and reaches only itself, as do rows 3, 4, 6 and 7, which hold nothing. Row
    // 5 reaches 6.
    const std::vector<std::size_t> expected = {3, 2, 2, 3, 4, 6, 6, 7};
    for (std::size_t row = 0; row < expected.size(); ++row) {
        EXPECT_EQ(decided.Reach(row), expected[row]) << row;
    }

    // A window holds only decided non-matches when each of its rows reaches its last entry.
    std::vector<DecidedPair> upToFour;
    for (std::size_t row = 0; row < 4; ++row) {
        for (std::size_t column = row + 1; column <= 4; ++column)
            upToFour.push_back({row, column, false});
    }
    DecidedPairs all(std::move(upToFour));
    EXPECT_FALSE(all.AllDecidedNonMatches({0, 0, 4}));  // not marked yet
    all.MarkReaches(6, 2);
    // Rows 0 to 3 all reach 4, so windows that end at 4 qualify and those that end at 5 do not.
    // The last two windows contain no pair at all, one with its split past its last entry and one
    // with a single entry, and are answered false rather than true.
    const std::vector<std::pair<ComparisonWindow, bool>> windows = {
        {{0, 0, 4}, true},  {{1, 3, 4}, true},  {{2, 2, 4}, true}, {{0, 0, 5}, false},
        {{3, 3, 5}, false}, {{0, 5, 4}, false}, {{4, 4, 4}, false}};
    for (const auto& [window, expected] : windows) {
        EXPECT_EQ(all.AllDecidedNonMatches(window), expected)
            << window.first << " " << window.split << " " << window.last;
    }
}

// Look-ups in the order a walk over windows makes them, and out of it: each
// answers the row's words in the columns asked, as a search from scratch does.
TEST(DecidedCursorsTest, AnswersEachStretchInAnyOrder) {
    // Gaps, a dense run and far outliers in a single row give the cursor short steps, long jumps
    // and stretches that hit nothing. Every third column is a match, so both values of the verdict
    // bit occur.
    std::vector<DecidedPair> pairs;
    for (const std::size_t column : {3, 4, 5, 9, 10, 11, 12, 13, 20, 40}) {
        pairs.push_back({2, column, column % 3 == 0});
    }
    const DecidedPairs decided(std::move(pairs));
    const std::span<const std::uint32_t> row = decided.Row(2);
    DecidedCursors cursors(decided);
    const std::vector<std::pair<std::size_t, std::size_t>> stretches = {
        {3, 5}, {6, 11}, {12, 12}, {13, 41}, {4, 10}, {3, 3}, {21, 39}, {0, 60}, {41, 60}, {9, 13}};
    for (const auto& [from, to] : stretches) {
        // The word of a column with the verdict bit clear is the lowest that the column can have.
        // Used as the start it takes in both verdicts, and for column to + 1 it serves as the
        // excluded end. Columns 6 to 11 become words 12 up to but not including 24, which finds
        // 19, 20 and 22.
        const auto wordOf = [](std::size_t column) {
            return static_cast<std::uint32_t>(column << 1);
        };
        const std::span<const std::uint32_t> found =
            cursors.Between(2, wordOf(from), wordOf(to + 1));
        // The reference answer is two fresh binary searches over the whole row, so it does not
        // depend on where earlier look-ups left the cursor.
        const auto first = std::lower_bound(row.begin(), row.end(), wordOf(from));
        const auto last = std::lower_bound(first, row.end(), wordOf(to + 1));
        EXPECT_EQ(std::vector<std::uint32_t>(found.begin(), found.end()),
                  std::vector<std::uint32_t>(first, last))
            << from << " to " << to;
    }
    EXPECT_TRUE(cursors.Between(5, 0, 100).empty());
}

// The bound key is the entry's size text followed by its signature plus sameColor × sameWindow,
// padded to five characters. A minus sign takes one of the five: 35 − 80 gives -0045. A longer sum
// is written in full.
TEST(BoundKeyTest, PadsTheSumAfterItsSign) {
    const ComparisonSettings settings{20, 4, 10};
    EXPECT_EQ(BoundKey("0640x0480:00100?/a.jpg", settings), "0640x0480:00180");
    EXPECT_EQ(BoundKey("0640x0480:12240?/a.jpg", settings), "0640x0480:12320");
    EXPECT_EQ(BoundKey("12000x0480:00001?/a.jpg", settings), "12000x0480:00081");
    EXPECT_EQ(BoundKey("0640x0480:00035?/a.jpg", ComparisonSettings{-20, 4, 10}),
              "0640x0480:-0045");
    // 2147483647 × 16 is 34359738352, more than 32 bits can hold, so the product has to be formed
    // in a wider type.
    EXPECT_EQ(BoundKey("0640x0480:00000?/a.jpg", ComparisonSettings{2147483647, 16, 10}),
              "0640x0480:34359738352");
    // A plain path has no signature to add to. That is reported as a conversion error, the kind
    // that ends a run at such a head.
    EXPECT_THROW(BoundKey("/pics/a.jpg", settings), ConversionError);
}

// The walk split among threads finds the windows and last head of the walk
// on one thread: windows wider than a thread's share, bound keys that grow a
// digit past 99999, runs of equal keys, and lists it must leave to one
// thread (keys out of order, a head without a signature).
TEST(PlanWindowsTest, OnThreadsFindsTheWalksWindows) {
    struct Case {
        const char* name;
        unsigned seed;
        std::size_t count;
        int lowest;  // signatures lowest to lowest + spread
        int spread;
        ComparisonSettings settings;
        int disorder;  // 1: two keys swapped; 2: a head without a signature
    };
    const Case cases[] = {
        {"narrow windows", 1, 6000, 0, 3000, {20, 4, 10}, 0},
        {"windows wider than a share", 2, 6000, 0, 200, {20, 16, 10}, 0},
        {"bound keys of six digits", 3, 6000, 99'900, 99, {20, 4, 10}, 0},
        {"equal keys in long runs", 4, 6000, 500, 6, {1, 1, 10}, 0},
        {"a reach below nothing", 5, 3000, 0, 300, {-20, 4, 10}, 0},
        {"keys out of order", 6, 6000, 0, 3000, {20, 4, 10}, 1},
        {"a head without a signature", 7, 6000, 0, 3000, {20, 4, 10}, 2},
        {"two entries", 8, 2, 0, 10, {20, 4, 10}, 0},
        {"one entry", 9, 1, 0, 10, {20, 4, 10}, 0},
        {"no entry", 10, 0, 0, 10, {20, 4, 10}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fixed seed for each case gives the same list every time, so a failure can be repeated.
        std::mt19937 random(c.seed);
        std::vector<std::string> lines;
        for (std::size_t k = 0; k < c.count; ++k) {
            const int width = random() % 3 == 0 ? 48 : 64;
            // The + 1 makes the upper end inclusive. In the six-digit case signatures run from
            // 99900 to 99999, and from 99920 on adding 80 gives a sum of six digits.
            const int signature = c.lowest + static_cast<int>(random() % (c.spread + 1));
            lines.push_back(MakeAttributedEntry(width, 48, signature, PathOf(k)));
        }
        if (c.disorder == 2) lines.push_back("0064x0048:?/w/unsigned.jpg");
        const ListTextLess less;
        std::sort(lines.begin(), lines.end(), less);
        // Swapping after the sort puts two entries 40 places away from where they belong, so a
        // split that relies on sorted keys must notice this and still give the answer of one
        // thread.
        if (c.disorder == 1) std::swap(lines[c.count / 2], lines[c.count / 2 + 40]);
        const std::vector<PictureEntry> entries = ReadPictureEntries(lines);

        // Stays empty when the walk selects no head, as for a list of one entry or none. LastHead
        // must then report the same.
        std::optional<std::size_t> walkedLastHead;
        WindowWalk walk(entries, c.settings);
        std::size_t head = 0;
        // The window has to be formed for each head before the next is asked for, since the walk
        // goes on from the state that this leaves. Only the list with the unsigned entry may throw
        // here.
        try {
            while (walk.NextHead(&head)) {
                walkedLastHead = head;
                ComparisonWindow window;
                walk.FormWindow(&window);
            }
        } catch (const ConversionError&) {
            ASSERT_EQ(c.disorder, 2);
        }
        const std::vector<ComparisonWindow> oneThread = PlanWindows(entries, c.settings);
        for (const unsigned threads : {2u, 5u, 8u}) {
            EXPECT_EQ(PlanWindows(entries, c.settings, threads), oneThread) << threads;
        }
        // LastHead is given no settings: where the heads fall depends on the keys alone, not on
        // how far their windows reach. The list with the unsigned entry is left out because its
        // walk may be cut short.
        if (c.disorder != 2) {
            EXPECT_EQ(LastHead(entries), walkedLastHead);
        }
    }
}

constexpr PictureSupply::Slot kA = PictureSupply::Slot::kA;
constexpr PictureSupply::Slot kB = PictureSupply::Slot::kB;

// Records the pictures a window asks for.
class RecordingSupply : public PictureSupply {
  public:
    // Returns the same one-pixel picture whatever is asked for. The contents play no part in these
    // tests, only the order of the slot and index requests.
    const Bitmap& Picture(Slot slot, std::size_t index) override {
        requests.emplace_back(slot, index);
        return bitmap_;
    }
    std::vector<std::pair<Slot, std::size_t>> requests;

  private:
    Bitmap bitmap_ = test::UniformPicture(1, 1, 0);
};

// One window and what CompareRange must do with it. Rows first to split − 1 are compared with the
// entries split to last, then the entries from split on among themselves: {5, 8, 9} gives 5, 6 and
// 7 against 8 and 9, then 8 against 9.
struct RangeCase {
    ComparisonWindow window;
    std::vector<Pair> pairs;
    // Pairs whose verdict is known, and the requests the run then makes.
    std::vector<Pair> decided = {};
    // An entry decided for other pairs is known to decode, so a row without pairs need not be
    // loaded just to find out: with (6, 11) and (8, 11) decided, rows 6 and 8 are skipped and 5, 7
    // and 9 are still requested.
    std::vector<std::pair<PictureSupply::Slot, std::size_t>> decidedRequests = {};
};

class CompareRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(CompareRangeTest, PairOrderAndPictureRequests) {
    const RangeCase& c = GetParam();
    std::vector<std::string> lines;
    // Twelve entries, so that every index named in the table exists, including 11, which occurs
    // only in decided pairs outside the window.
    for (std::size_t i = 0; i < 12; ++i) lines.push_back("0001x0001:00000?" + PathOf(i));
    const std::vector<PictureEntry> entries = ReadPictureEntries(lines);
    RecordingSupply supply;
    std::vector<Pair> pairs;
    ComparisonProgress progress;
    progress.pairStep = [&](std::size_t i, std::size_t j) { pairs.emplace_back(i, j); };
    DuplicateCollector duplicates(entries);
    CompareRange(ComparisonContext{entries, ComparisonSettings{}, supply, progress, duplicates},
                 c.window);
    EXPECT_EQ(pairs, c.pairs);

    // A once per row, B once per pair, in the order the cache walks ahead.
    std::vector<std::pair<PictureSupply::Slot, std::size_t>> walked;
    // The cache decodes ahead along this walk, so it must predict the requests of the comparison
    // exactly. A difference would have the cache prepare pictures in an order the run does not
    // follow.
    PictureRequestWalk walk(c.window);
    PictureRequest request;
    while (walk.Next(&request)) walked.emplace_back(request.slot, request.index);
    EXPECT_EQ(supply.requests, walked);
    std::size_t bRequests = 0;
    for (const auto& request : supply.requests)
        bRequests += request.first == PictureSupply::Slot::kB;
    EXPECT_EQ(bRequests, c.pairs.size());

    // With decided pairs: the same pair steps, the pictures of the others only,
    // as the filtered walk asks for them.
    if (c.decided.empty()) return;
    PairVerdicts verdicts;
    std::vector<DecidedPair> decided;
    // The verdicts are all non-matches, which the run can settle without loading either picture.
    // The pair step is still reported for them, so progress counts stay the same.
    for (const auto& [i, j] : c.decided) decided.push_back({i, j, false});
    verdicts.decided = DecidedPairs(std::move(decided));
    RecordingSupply filtered;
    pairs.clear();
    CompareRange(
        ComparisonContext{entries, ComparisonSettings{}, filtered, progress, duplicates, &verdicts},
        c.window);
    EXPECT_EQ(pairs, c.pairs);
    EXPECT_EQ(filtered.requests, c.decidedRequests);
    walked.clear();
    // The walk is given the same table of verdicts as the comparison. Both have to leave out the
    // same requests, or the prediction would drift from what the run asks for.
    PictureRequestWalk filteredWalk(c.window, &verdicts.decided);
    while (filteredWalk.Next(&request)) walked.emplace_back(request.slot, request.index);
    EXPECT_EQ(filtered.requests, walked);
}

INSTANTIATE_TEST_SUITE_P(Table, CompareRangeTest,
                         ::testing::ValuesIn(std::vector<RangeCase>{
                             {{5, 8, 9}, {{5, 8}, {5, 9}, {6, 8}, {6, 9}, {7, 8}, {7, 9}, {8, 9}}},
                             // Row 5 decided in full, row 6 in part: A just before
                             // the first pair left.
                             {{5, 8, 9},
                              {{5, 8}, {5, 9}, {6, 8}, {6, 9}, {7, 8}, {7, 9}, {8, 9}},
                              {{5, 8}, {5, 9}, {6, 8}, {8, 9}},
                              {{kA, 6}, {kB, 9}, {kA, 7}, {kB, 8}, {kB, 9}}},
                             {{5, 10, 9},
                              {}},  // Split = Last + 1: rows decode A and compare nothing
                             // Rows without pairs: A only of entries not known to decode.
                             {{5, 10, 9}, {}, {{6, 11}, {8, 11}}, {{kA, 5}, {kA, 7}, {kA, 9}}},
                             {{0, 0, 3},
                              {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}},
                              {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}},
                              {}},
                             {{0, 0, 3}, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}},
                             {{2, 4, 4}, {{2, 4}, {3, 4}}},
                             {{3, 3, 4}, {{3, 4}}},
                         }));

// Entries whose pictures are all the same, at the given paths.
std::vector<std::string> SameKeyEntries(const std::vector<std::string>& paths) {
    std::vector<std::string> entries;
    for (const std::string& path : paths) entries.push_back("0640x0480:00100?" + path);
    return entries;
}

// Ways in which a run ends early or leaves a pair unrecorded, each tried in all decoding modes
// with the same expected trace.
class ComparisonErrorTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ComparisonErrorTest, UndecodablePictureEndsTheRunKeepingEarlierRecords) {
    test::FakePictures pictures;
    pictures.Fail(PathOf(3));
    // Six equal keys form a single window under head 0. Row 0 comes first, so only (0, 1) and (0,
    // 2) are finished when picture 3 is needed, even if a worker tried to decode it earlier.
    const std::vector<std::string> entries =
        EntriesOf(std::vector<std::string>(6, "0640x0480:00100"));
    const RunTrace trace =
        TraceRun(entries, ComparisonSettings{}, pictures.Source(), GetParam().options);
    EXPECT_EQ(trace.error, "decode: 壊れた画像です: " + PathOf(3));
    EXPECT_EQ(trace.heads, (std::vector<std::size_t>{0}));
    // Pair (0, 3) fails while its B is decoded, before its status text.
    EXPECT_EQ(trace.pairs, (std::vector<Pair>{{0, 1}, {0, 2}}));
    EXPECT_EQ(trace.records, RecordsOf({{0, 1}, {0, 2}}));
}

// The head is reported before its bound key is calculated, so the failing entry still appears as
// the last head of the trace.
TEST_P(ComparisonErrorTest, EntryWithoutSignatureEndsTheRunAtItsHead) {
    test::FakePictures pictures;
    const RunTrace plainOnly = TraceRun({"/pics/a.jpg", "/pics/b.jpg"}, ComparisonSettings{},
                                        pictures.Source(), GetParam().options);
    EXPECT_EQ(plainOnly.error.rfind("conversion: ", 0), 0u) << plainOnly.error;
    EXPECT_EQ(plainOnly.heads, (std::vector<std::size_t>{0}));
    EXPECT_TRUE(plainOnly.records.empty());

    // The first two entries form a complete window whose record must survive. The signature 0x1 is
    // no decimal number, so the conversion fails once head 2 has been selected.
    const RunTrace later = TraceRun(
        EntriesOf({"0640x0480:00100", "0640x0480:00100", "0800x0600:0x1", "0800x0600:0x1"}),
        ComparisonSettings{}, pictures.Source(), GetParam().options);
    EXPECT_EQ(later.error.rfind("conversion: ", 0), 0u) << later.error;
    EXPECT_EQ(later.heads, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(later.records, RecordsOf({{0, 1}}));
}

TEST_P(ComparisonErrorTest, SizeErrorWhileRecordingEndsTheRun) {
    test::FakePictures pictures;
    test::TempDir dir;
    // A name of 304 characters is longer than common Linux file systems accept (255 bytes), so
    // asking for the file's size fails with an error other than a missing file. The paths under /w
    // do not exist either, yet the pair (0, 1) is recorded.
    const std::string tooLong = dir.File(std::string(300, 'n') + ".jpg");
    const std::vector<std::string> entries =
        SameKeyEntries({"/w/a.jpg", "/w/b.jpg", tooLong, "/w/c.jpg"});
    const RunTrace trace =
        TraceRun(entries, ComparisonSettings{}, pictures.Source(), GetParam().options);
    EXPECT_EQ(trace.error.rfind("error: ", 0), 0u) << trace.error;
    // The step of (0, 2) is reported and its pictures match. The error comes only afterwards,
    // while the record is made, so the pair is in the trace but not in the records.
    EXPECT_EQ(trace.pairs, (std::vector<Pair>{{0, 1}, {0, 2}}));
    EXPECT_EQ(trace.records, (std::vector<std::string>{"/w/a.jpg,/w/b.jpg"}));
}

TEST_P(ComparisonErrorTest, FileIsNeverItsOwnDuplicate) {
    test::TempDir dir;
    // Both files hold the same byte, so neither size nor content tells them apart. What rules a
    // pair out is that both paths lead to the same file.
    for (const char* name : {"a.jpg", "b.jpg"}) test::WriteFile(dir.File(name), std::string("x"));
    ASSERT_EQ(::link(dir.File("a.jpg").c_str(), dir.File("hard.jpg").c_str()), 0);
    ASSERT_EQ(::symlink(dir.File("a.jpg").c_str(), dir.File("soft.jpg").c_str()), 0);
    // The folder scanned twice, plus two more names of a.jpg.
    const std::vector<std::string> entries =
        SameKeyEntries({dir.File("a.jpg"), dir.File("a.jpg"), dir.File("b.jpg"), dir.File("b.jpg"),
                        dir.File("hard.jpg"), dir.File("soft.jpg")});
    test::FakePictures pictures;
    const RunTrace trace =
        TraceRun(entries, ComparisonSettings{}, pictures.Source(), GetParam().options);
    EXPECT_EQ(trace.error, "");
    // Six entries make 6 × 5 / 2 = 15 pairs, all of them compared. Seven join a file with itself,
    // by the same path or through a link. The other eight repeat three distinct records, each kept
    // once.
    EXPECT_EQ(trace.pairs.size(), 15u);
    const std::string a = dir.File("a.jpg");
    const std::string b = dir.File("b.jpg");
    SortedStringList expected;
    expected.Add(MakeCommaRecord(a, b));
    expected.Add(MakeCommaRecord(b, dir.File("hard.jpg")));
    expected.Add(MakeCommaRecord(b, dir.File("soft.jpg")));
    EXPECT_EQ(trace.records, expected.Lines());
}

INSTANTIATE_TEST_SUITE_P(Modes, ComparisonErrorTest, ::testing::ValuesIn(kModes));

class ComparisonStopTest : public ::testing::TestWithParam<ModeCase> {};

// A stop during a pair step ends the run before that pair is judged: the
// records are exactly those of the pairs before it. A stop at a head ends it
// before the head's window.
TEST_P(ComparisonStopTest, KeepsTheRecordsOfThePairsJudgedBeforeIt) {
    test::FakePictures pictures;
    const std::vector<std::string> entries =
        EntriesOf({"0640x0480:00100", "0640x0480:00100", "0640x0480:00100", "0640x0480:00900",
                   "0640x0480:00900", "0640x0480:00900"});
    // One point at which to stop, and the pair steps and records expected by then. The stopped
    // pair is in the list of steps but not in the records.
    struct Case {
        std::size_t stopHead;
        Pair stopPair;
        std::vector<Pair> pairs;
        std::vector<std::string> records;
    };
    // One past the last index, so it never equals a head or a member of a pair. It switches off
    // whichever of the two triggers a case does not use.
    const std::size_t none = entries.size();
    for (const Case& c : std::vector<Case>{
             {none, {0, 2}, {{0, 1}, {0, 2}}, RecordsOf({{0, 1}})},
             {none, {3, 4}, {{0, 1}, {0, 2}, {1, 2}, {3, 4}}, RecordsOf({{0, 1}, {0, 2}, {1, 2}})},
             {3, {none, none}, {{0, 1}, {0, 2}, {1, 2}}, RecordsOf({{0, 1}, {0, 2}, {1, 2}})},
         }) {
        RunStop stop;
        std::vector<Pair> pairs;
        ComparisonProgress progress;
        progress.stop = &stop;
        progress.headSelected = [&](std::size_t head) {
            if (head == c.stopHead) stop.Request();
        };
        progress.pairStep = [&](std::size_t i, std::size_t j) {
            pairs.emplace_back(i, j);
            if (Pair(i, j) == c.stopPair) stop.Request();
        };
        SortedStringList duplicates;
        // The duplicates go into a list owned by the caller, so they can be read after the
        // exception has left the run.
        EXPECT_THROW(RunComparison(entries, ComparisonSettings{}, pictures.Source(),
                                   GetParam().options, progress, duplicates),
                     RunStopped);
        EXPECT_EQ(pairs, c.pairs);
        EXPECT_EQ(duplicates.Lines(), c.records);
    }
    // A stopped run does not wait for decodes that are still going. They are waited for here,
    // before the objects of this test are destroyed.
    WaitForBackgroundWork();
}

INSTANTIATE_TEST_SUITE_P(Modes, ComparisonStopTest, ::testing::ValuesIn(kModes));

// The run waits for a worker that decodes a large picture; the stop ends the
// run while that decode is provably still running, held at a gate the test
// opens only afterwards. The decode then finishes in the background.
TEST(ComparisonStopInFlight, DoesNotWaitForTheDecode) {
    test::TempDir dir;
    const std::string large = dir.File("large.jpg");
    test::WriteFile(large, test::FlatGreyJpeg(32000, 32000));
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool gateOpen = false;
    bool finished = false;
    // Runs on a decoding thread and captures the locals of this test by reference, so none of them
    // may go out of scope while a decode is still going.
    const PictureSource source = [&](const std::string& path, Bitmap& bitmap) {
        if (path != large) {
            bitmap = test::UniformPicture(2, 2, MakeColor(128, 128, 128));
            return;
        }
        std::unique_lock lock(mutex);
        started = true;
        // Bounded, so that a run that waits for the decode fails rather than hangs.
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return gateOpen; });
        // The real decode runs without the mutex. Holding it would block the waiting callback and
        // the checks below for as long as the decode takes.
        lock.unlock();
        LoadReducedPicture(path, bitmap);
        lock.lock();
        finished = true;
    };
    RunStop stop;
    ComparisonProgress progress;
    progress.stop = &stop;
    // Called while the run waits for a picture. The stop is requested only once the decode has
    // begun; a stop before that would end the run without showing that a decode in progress is
    // left behind.
    progress.waiting = [&] {
        std::lock_guard lock(mutex);
        if (started) stop.Request();
    };
    std::vector<Pair> pairs;
    progress.pairStep = [&](std::size_t i, std::size_t j) { pairs.emplace_back(i, j); };
    SortedStringList duplicates;
    EXPECT_THROW(RunComparison({"32000x32000:06144?" + large, "32000x32000:06144?/w/b.jpg"},
                               ComparisonSettings{}, source, CachedDecoding(256 << 20, 2), progress,
                               duplicates),
                 RunStopped);
    {
        // With the mutex held and the gate still closed, finished can be true only if the bounded
        // wait ran out. The gate is opened under the same mutex, so the waiting thread cannot miss
        // the change.
        std::lock_guard lock(mutex);
        EXPECT_TRUE(started);
        EXPECT_FALSE(finished);
        gateOpen = true;
    }
    changed.notify_all();
    // Must come before the test returns, because the decode still uses the mutex, the condition
    // variable and the flags on this stack. After it, finished can be read without the lock.
    WaitForBackgroundWork();
    EXPECT_TRUE(finished);
    // The first pair needs the large picture, so the run was stopped before it reported any pair
    // step or record.
    EXPECT_TRUE(pairs.empty());
    EXPECT_TRUE(duplicates.Empty());
}

}  // namespace
}  // namespace velmora
