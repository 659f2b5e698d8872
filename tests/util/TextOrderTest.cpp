#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "filelist/ListEntry.h"
#include "util/TextOrder.h"

namespace velmora {
namespace {

TEST(TextOrderTest, IgnoresCaseAndBreaksTiesByBytes) {
    EXPECT_LT(CompareListText("a.JPG", "b.jpeg"), 0);
    EXPECT_LT(CompareListText("b.jpeg", "c.jpg"), 0);
    EXPECT_LT(CompareListText("A.jpg", "a.jpg"), 0);  // tie broken by byte order
    EXPECT_NE(CompareListText("A.jpg", "a.jpg"), 0);
    EXPECT_EQ(CompareTextIgnoreCase("A.jpg", "a.jpg"), 0);
    EXPECT_EQ(CompareListText("same", "same"), 0);
    EXPECT_LT(CompareListText("ab", "abc"), 0);
    EXPECT_LT(CompareListText("z", "\xC3\xA9"), 0);  // non-ASCII bytes compare unsigned
}

TEST(TextOrderTest, SortedListKeepsCaseVariantsAndDropsByteEqualLines) {
    SortedStringList list;
    EXPECT_TRUE(list.Add("/p/b.jpg"));
    EXPECT_TRUE(list.Add("/p/a.jpg"));
    EXPECT_TRUE(list.Add("/p/A.jpg"));
    EXPECT_FALSE(list.Add("/p/a.jpg"));
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"/p/A.jpg", "/p/a.jpg", "/p/b.jpg"}));
    EXPECT_TRUE(list.Contains("/p/A.jpg"));
    EXPECT_FALSE(list.Contains("/p/B.jpg"));
}

TEST(TextOrderTest, AddAllMergesLikeAddingOneByOne) {
    SortedStringList list;
    for (const char* line : {"/p/c.jpg", "/p/A.jpg", "/p/e.jpg"}) list.Add(line);
    list.AddAll({"/p/e.jpg", "/p/b.jpg", "/p/a.jpg", "/p/b.jpg", "/p/f.jpg", "/p/B.jpg"});
    EXPECT_EQ(list.Lines(),
              (std::vector<std::string>{"/p/A.jpg", "/p/a.jpg", "/p/B.jpg", "/p/b.jpg", "/p/c.jpg",
                                        "/p/e.jpg", "/p/f.jpg"}));
    list.AddAll({});
    EXPECT_EQ(list.Count(), 7u);
}

// Lines in order, in runs of order, in reverse and at random, with repeats and
// case variants: the merge of runs must give what adding one by one gives.
TEST(TextOrderTest, AddAllOfRunsInAnyOrderMatchesAddingOneByOne) {
    std::vector<std::string> lines;
    for (int k = 0; k < 300; ++k) {
        lines.push_back("/p/" + std::string(k % 3 == 0 ? "A" : "a") + std::to_string(k % 97));
    }
    std::mt19937 random(11);
    std::vector<std::vector<std::string>> orders;
    std::vector<std::string> sorted = lines;
    std::sort(sorted.begin(), sorted.end(), ListTextLess());
    orders.push_back(sorted);
    orders.push_back({sorted.rbegin(), sorted.rend()});
    std::vector<std::string> runs = sorted;
    for (std::size_t at = 0; at + 40 <= runs.size(); at += 40) {
        std::rotate(runs.begin() + static_cast<std::ptrdiff_t>(at),
                    runs.begin() + static_cast<std::ptrdiff_t>(at + 17),
                    runs.begin() + static_cast<std::ptrdiff_t>(at + 40));
    }
    orders.push_back(runs);
    std::shuffle(lines.begin(), lines.end(), random);
    orders.push_back(lines);
    for (std::size_t k = 0; k < orders.size(); ++k) {
        SortedStringList oneByOne;
        SortedStringList atOnce;
        for (const char* line : {"/p/a5", "/p/B"}) {
            oneByOne.Add(line);
            atOnce.Add(line);
        }
        for (const std::string& line : orders[k]) oneByOne.Add(line);
        atOnce.AddAll(orders[k]);
        EXPECT_EQ(atOnce.Lines(), oneByOne.Lines()) << "order " << k;
    }
}

// The comparison run walks the sorted list comparing keys as bytes; the list
// order must agree with that for attributed entries of 4- and 5-digit widths.
// The parallel sort gives std::sort's order for any thread count, case
// variants and byte-equal lines included, and for lists of every size.
TEST(TextOrderTest, SortInListOrderMatchesStdSort) {
    std::mt19937 random(7);
    const std::string letters = "aAbB.-_/9";
    for (const std::size_t count : {std::size_t{0}, std::size_t{5}, std::size_t{70001}}) {
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < count; ++i) {
            std::string line;
            for (std::size_t k = 1 + random() % 6; k > 0; --k) line += letters[random() % 9];
            lines.push_back(line);
        }
        std::vector<std::string> expected = lines;
        std::sort(expected.begin(), expected.end(), ListTextLess());
        for (const unsigned threads : {1u, 3u, 8u, 0u}) {
            std::vector<std::string> sorted = lines;
            SortInListOrder(sorted, threads);
            EXPECT_EQ(sorted, expected) << count << " lines, " << threads << " threads";
        }
    }
}

TEST(TextOrderTest, ListOrderAgreesWithKeyByteOrder) {
    std::vector<std::string> entries;
    std::mt19937 random(7);
    const int sizes[] = {7, 999, 1000, 1920, 9999, 10000, 12000, 65535};
    for (int i = 0; i < 400; ++i) {
        const int w = sizes[random() % 8];
        const int h = sizes[random() % 8];
        const int signature = static_cast<int>(random() % 12241);
        const std::string path = std::string("/p/") + static_cast<char>('A' + random() % 26) +
                                 static_cast<char>('a' + random() % 26) + ".jpg";
        entries.push_back(MakeAttributedEntry(w, h, signature, path));
    }
    std::sort(entries.begin(), entries.end(), ListTextLess());
    for (std::size_t i = 1; i < entries.size(); ++i) {
        EXPECT_LE(CompareKeyBytes(EntryKey(entries[i - 1]), EntryKey(entries[i])), 0)
            << entries[i - 1] << " before " << entries[i];
    }
    // A 5-digit width w sorts just before the 4-digit width w div 10.
    EXPECT_LT(CompareListText(MakeAttributedEntry(10000, 480, 1, "/a"),
                              MakeAttributedEntry(1000, 480, 1, "/a")),
              0);
    EXPECT_GT(CompareListText(MakeAttributedEntry(10000, 480, 1, "/a"),
                              MakeAttributedEntry(999, 480, 1, "/a")),
              0);
}

}  // namespace
}  // namespace velmora
