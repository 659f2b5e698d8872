/*
 * Checks how a list entry is taken apart into key, size, signature and path, and how entries and
 * keys are built from numbers. Each table entry goes through the single-part functions and then
 * through ReadPictureEntry, and both routes must agree, down to the text of the conversion error.
 * The later tests build texts with functions that return a new string and with ones that assign
 * over an existing string, and expect the same result from both.
 */
#include <gtest/gtest.h>
#include <cstdint>

#include "filelist/ListEntry.h"
#include "util/Error.h"
#include "util/TextHelpers.h"
#include "util/TextOrder.h"

namespace velmora {
namespace {

struct EntryCase {
    std::string entry;
    // The text before the first "?", empty when there is none. It is cut independently of the
    // size, which ends at the first ":"; so "/p/what?x:1" has the key "/p/what" but the size
    // "/p/what?x".
    std::string key;
    std::string size;
    std::string path;
    std::optional<std::int32_t> signature;  // nothing: a conversion error
    // The picture's size as ReadPictureEntry takes it; 0 by 0 for no "WxH".
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EntryCase. A failure then names the entry, quoted and escaped.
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

    // Read once into a picture entry: the same parts, and the same refusal.
    const PictureEntry entry = ReadPictureEntry(c.entry);
    // A bad signature does not stop ReadPictureEntry: the other parts are still filled in and the
    // signature is left empty. The error is raised only when SignatureOf asks for the number.
    EXPECT_EQ(entry.line, c.entry);
    EXPECT_EQ(entry.key, c.key);
    EXPECT_EQ(entry.size, c.size);
    EXPECT_EQ(entry.path, c.path);
    EXPECT_EQ(entry.signature, c.signature);
    EXPECT_EQ(entry.width, c.width);
    EXPECT_EQ(entry.height, c.height);
    if (!c.signature) {
        // Both texts start empty, so if SignatureOf raised nothing, the comparison would fail
        // against the message that EntrySignature gave.
        std::string expected;
        std::string refused;
        try {
            EntrySignature(c.entry);
        } catch (const ConversionError& error) {
            expected = error.what();
        }
        try {
            SignatureOf(entry);
        } catch (const ConversionError& error) {
            refused = error.what();
        }
        EXPECT_EQ(refused, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, EntryExtractorTest,
    ::testing::ValuesIn(std::vector<EntryCase>{
        {"0640x0480:07234?/home/u/pics/a.jpg", "0640x0480:07234", "0640x0480", "/home/u/pics/a.jpg",
         7234, 640, 480},
        // A plain entry: no key, no path, and no size unless the path holds a ":".
        {"/home/u/pics/a.jpg", "", "", "", std::nullopt},
        {"/media/u/cam:1/a.jpg", "", "/media/u/cam", "", std::nullopt},
        // Linux paths may hold ":" and "?"; the attributed fields come first.
        {"0640x0480:00012?/p/a:b?c.jpg", "0640x0480:00012", "0640x0480", "/p/a:b?c.jpg", 12, 640,
         480},
        {"12000x0007:123456?/p/wide.jpg", "12000x0007:123456", "12000x0007", "/p/wide.jpg", 123456,
         12000, 7},
        {"0640x0480:?/p/a.jpg", "0640x0480:", "0640x0480", "/p/a.jpg", std::nullopt, 640, 480},
        {"0640x0480:07a34?/p/a.jpg", "0640x0480:07a34", "0640x0480", "/p/a.jpg", std::nullopt, 640,
         480},
        {"0640x0480:99999999999?/p/a.jpg", "0640x0480:99999999999", "0640x0480", "/p/a.jpg",
         std::nullopt, 640, 480},
        // A size is taken only as two unsigned numbers from 1 to 0xFFFFFF.
        {"+640x0480:00001?/p/a.jpg", "+640x0480:00001", "+640x0480", "/p/a.jpg", 1},
        {"0640x0000:00001?/p/a.jpg", "0640x0000:00001", "0640x0000", "/p/a.jpg", 1},
        {"16777216x0001:+1?/p/a.jpg", "16777216x0001:+1", "16777216x0001", "/p/a.jpg", 1},
        {"16777215x0001:1?/p/a.jpg", "16777215x0001:1", "16777215x0001", "/p/a.jpg", 1, 16777215,
         1},
        {"0640y0480:00001?/p/a.jpg", "0640y0480:00001", "0640y0480", "/p/a.jpg", 1},
        {"/p/what?x:1", "/p/what", "/p/what?x", "x:1", std::nullopt},  // ":" after "?"
        {"", "", "", "", std::nullopt},
    }));

// Text order follows number order only while the padding holds, that is for sides up to 9999 and
// signatures up to 99999. Longer numbers are written in full, never cut.
TEST(ListEntryTest, BuildsAttributedEntriesThatSortByWidthHeightSignature) {
    EXPECT_EQ(MakeAttributedEntry(640, 480, 7234, "/p/a.jpg"), "0640x0480:07234?/p/a.jpg");
    EXPECT_EQ(MakeAttributedEntry(12000, 7, 123456, "/p/b.jpg"), "12000x0007:123456?/p/b.jpg");
    // Sides and signatures of any sign are padded after it; a reused text takes a new entry whole.
    std::string reused = "a much longer text than any entry here";
    // The lowest int is written as a subtraction because 2147483648 does not fit an int; its
    // negation would have a wider type and the braced list would no longer have one element type.
    for (const int side : {0, 7, -5, -1234, 2147483647, -2147483647 - 1}) {
        // The sign counts towards the width: -5 gives "-005", so with the signature -5 / 3 = -1
        // the entry is "-005x0048:-0001?/q".
        const std::string size = ZeroPad(std::to_string(side), 4) + "x" + ZeroPad("48", 4);
        EXPECT_EQ(MakeAttributedEntry(side, 48, side / 3, "/q"), KeyText(size, side / 3) + "?/q");
        AssignAttributedEntry(reused, side, 48, side, "");
        EXPECT_EQ(reused, KeyText(size, side) + "?");
    }
    // A 12000-wide picture takes five digits and sorts as text, before 9999-wide ones.
    EXPECT_LT(CompareListText(MakeAttributedEntry(12000, 480, 1, "/p/a.jpg"),
                              MakeAttributedEntry(9999, 480, 1, "/p/a.jpg")),
              0);
    // The heights 480 and 481 decide here, although the signatures 99 and 0 and the paths would
    // both order the entries the other way.
    EXPECT_LT(CompareListText(MakeAttributedEntry(640, 480, 99, "/p/z.jpg"),
                              MakeAttributedEntry(640, 481, 0, "/p/a.jpg")),
              0);
}

TEST(ListEntryTest, KeysPadTheSignatureToFiveAfterItsSign) {
    // The signatures are 64 bits wide here, while the table above expects a 32-bit result from
    // reading. INT64_MIN is the hard case: its magnitude has no positive int64_t, so code that
    // negates before padding would overflow.
    const struct {
        std::int64_t signature;
        const char* key;
    } cases[] = {
        {0, "0640x0480:00000"},
        {7234, "0640x0480:07234"},
        {99999, "0640x0480:99999"},
        {100015, "0640x0480:100015"},
        {-5, "0640x0480:-0005"},
        {-12345, "0640x0480:-12345"},
        {INT64_MAX, "0640x0480:9223372036854775807"},
        {INT64_MIN, "0640x0480:-9223372036854775808"},
    };
    std::string reused = "a longer text left from before";
    for (const auto& c : cases) {
        EXPECT_EQ(KeyText("0640x0480", c.signature), c.key);
        EXPECT_EQ(std::string("0640x0480:") + ZeroPad(std::to_string(c.signature), 5), c.key);
        AssignKeyText(reused, "0640x0480", c.signature);
        EXPECT_EQ(reused, c.key);
    }
}

}  // namespace
}  // namespace velmora
