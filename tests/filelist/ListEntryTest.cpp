#include <gtest/gtest.h>

#include "filelist/ListEntry.h"
#include "util/Error.h"
#include "util/TextOrder.h"

namespace velmora {
namespace {

struct EntryCase {
    std::string entry;
    std::string key;
    std::string size;
    std::string path;
    std::optional<std::int32_t> signature;  // nothing: a conversion error
};

void PrintTo(const EntryCase& c, std::ostream* out) {
    *out << ::testing::PrintToString(c.entry);
}

class EntryExtractorTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryExtractorTest, TakesTheEntryApart) {
    const EntryCase& c = GetParam();
    EXPECT_EQ(EntryKey(c.entry), c.key);
    EXPECT_EQ(EntrySize(c.entry), c.size);
    EXPECT_EQ(EntryPath(c.entry), c.path);
    if (c.signature) {
        EXPECT_EQ(EntrySignature(c.entry), *c.signature);
    } else {
        EXPECT_THROW(EntrySignature(c.entry), ConversionError);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, EntryExtractorTest,
    ::testing::ValuesIn(std::vector<EntryCase>{
        {"0640x0480:07234?/home/u/pics/a.jpg", "0640x0480:07234", "0640x0480", "/home/u/pics/a.jpg",
         7234},
        // A plain entry: no key, no path, and no size unless the path holds a ":".
        {"/home/u/pics/a.jpg", "", "", "", std::nullopt},
        {"/media/u/cam:1/a.jpg", "", "/media/u/cam", "", std::nullopt},
        // Linux paths may hold ":" and "?"; the attributed fields come first.
        {"0640x0480:00012?/p/a:b?c.jpg", "0640x0480:00012", "0640x0480", "/p/a:b?c.jpg", 12},
        {"12000x0007:123456?/p/wide.jpg", "12000x0007:123456", "12000x0007", "/p/wide.jpg", 123456},
        {"0640x0480:?/p/a.jpg", "0640x0480:", "0640x0480", "/p/a.jpg", std::nullopt},
        {"0640x0480:07a34?/p/a.jpg", "0640x0480:07a34", "0640x0480", "/p/a.jpg", std::nullopt},
        {"0640x0480:99999999999?/p/a.jpg", "0640x0480:99999999999", "0640x0480", "/p/a.jpg",
         std::nullopt},
        {"/p/what?x:1", "/p/what", "/p/what?x", "x:1", std::nullopt},  // ":" after "?"
        {"", "", "", "", std::nullopt},
    }));

TEST(ListEntryTest, BuildsAttributedEntriesThatSortByWidthHeightSignature) {
    EXPECT_EQ(MakeAttributedEntry(640, 480, 7234, "/p/a.jpg"), "0640x0480:07234?/p/a.jpg");
    EXPECT_EQ(MakeAttributedEntry(12000, 7, 123456, "/p/b.jpg"), "12000x0007:123456?/p/b.jpg");
    // A 12000-wide picture takes five digits and sorts as text, before 9999-wide ones.
    EXPECT_LT(CompareListText(MakeAttributedEntry(12000, 480, 1, "/p/a.jpg"),
                              MakeAttributedEntry(9999, 480, 1, "/p/a.jpg")),
              0);
    EXPECT_LT(CompareListText(MakeAttributedEntry(640, 480, 99, "/p/z.jpg"),
                              MakeAttributedEntry(640, 481, 0, "/p/a.jpg")),
              0);
}

}  // namespace
}  // namespace velmora
