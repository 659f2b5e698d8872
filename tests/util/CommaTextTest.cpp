/*
 * Pins down the comma-separated text format by examples, in both directions. A table covers
 * reading, including blank, unterminated and non-ASCII input; the other tests cover when a field
 * gets quotes, and the records of duplicates, where a leading semicolon is a mark kept apart from
 * the fields. Round trips tie the writers to the readers, so a change to the quoting on one side
 * alone would show up.
 */
#include <gtest/gtest.h>

#include "util/CommaText.h"

namespace velmora {
namespace {

struct ReadCase {
    std::string text;
    std::vector<std::string> fields;
};

class ReadCommaTextTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadCommaTextTest, SplitsFields) {
    EXPECT_EQ(ReadCommaText(GetParam().text), GetParam().fields)
        << "text [" << GetParam().text << "]";
}

// A comma at the end opens one more, empty field, so "a," gives two fields, while empty or blank
// text gives none. Inside quotes a doubled quote stands for one. The explicit length 5 keeps the
// null byte and the "c" in the string; reading stops at that null, which leaves "a" and "b".
INSTANTIATE_TEST_SUITE_P(Table, ReadCommaTextTest,
                         ::testing::ValuesIn(std::vector<ReadCase>{
                             {"/p/b.jpg,/p/a.jpg", {"/p/b.jpg", "/p/a.jpg"}},
                             {"\"/my pics/b.jpg\",/p/a.jpg", {"/my pics/b.jpg", "/p/a.jpg"}},
                             {"\"/p/say \"\"hi\"\".jpg\",/p/a.jpg",
                              {"/p/say \"hi\".jpg", "/p/a.jpg"}},
                             {"  /p/a.jpg , /p/b.jpg", {"/p/a.jpg", "/p/b.jpg"}},
                             {"a,,b", {"a", "", "b"}},
                             {"a,", {"a", ""}},
                             {"a b", {"a", "b"}},  // an unquoted blank ends a field
                             {"", {}},
                             {"   ", {}},
                             {"\"unterminated", {"unterminated"}},
                             {std::string("a,b\0c", 5), {"a", "b"}},
                             {"/p/\xE7\x94\xBB.jpg,/p/b.jpg", {"/p/\xE7\x94\xBB.jpg", "/p/b.jpg"}},
                         }));

TEST(CommaTextTest, QuotesOnlyWhereNeededAndRoundTrips) {
    // Only the second path holds a blank, so only it is quoted. A quote, a comma or a tab in the
    // path calls for quotes as well.
    EXPECT_EQ(MakeCommaRecord("/pics/a.jpg", "/my pics/b.jpg"), "/pics/a.jpg,\"/my pics/b.jpg\"");
    EXPECT_EQ(CommaTextField("/p/a\"b.jpg"), "\"/p/a\"\"b.jpg\"");
    EXPECT_EQ(CommaTextField("/p/a,b.jpg"), "\"/p/a,b.jpg\"");
    EXPECT_EQ(CommaTextField("/p/a\tb.jpg"), "\"/p/a\tb.jpg\"");
    for (const std::string path : {"/p/plain.jpg", "/my pics/x.jpg", "/q/\"x\",y.jpg", "/t/a\tb"}) {
        EXPECT_EQ(ReadCommaText(MakeCommaRecord(path, "/o.jpg")),
                  (std::vector<std::string>{path, "/o.jpg"}))
            << path;
    }
}

TEST(CommaTextTest, DuplicateRecordTakesOffTheMark) {
    const DuplicateRecord marked = ReadDuplicateRecord(";/p/a.jpg,/p/b.jpg");
    EXPECT_TRUE(marked.excluded);
    EXPECT_EQ(marked.fields, (std::vector<std::string>{"/p/a.jpg", "/p/b.jpg"}));
    const DuplicateRecord empty = ReadDuplicateRecord("");
    EXPECT_FALSE(empty.excluded);
    EXPECT_TRUE(empty.fields.empty());
}

TEST(CommaTextTest, DuplicatePairNeedsTwoPathsAndRoundTrips) {
    // The mark becomes the flag true, and the third path is dropped.
    EXPECT_EQ(ReadDuplicatePair(";/p/a.jpg,\"/my p/b.jpg\",/p/c.jpg"),
              (DuplicatePair{"/p/a.jpg", "/my p/b.jpg", true}));
    EXPECT_EQ(ReadDuplicatePair("/p/a.jpg"), std::nullopt);
    EXPECT_EQ(ReadDuplicatePair(";"), std::nullopt);
    // The comma makes a second, empty field, which is enough for a pair; the same path without it
    // has one field and gives nullopt.
    EXPECT_EQ(ReadDuplicatePair("/p/a.jpg,"), (DuplicatePair{"/p/a.jpg", "", false}));
    for (const DuplicatePair& pair : {DuplicatePair{"/p/a.jpg", "/q/\"x\",y.jpg", false},
                                      DuplicatePair{"/my pics/a.jpg", "/p/b.jpg", true}}) {
        EXPECT_EQ(ReadDuplicatePair(DuplicateRecordText(pair)), pair) << pair.kept;
    }
    EXPECT_EQ(DuplicateRecordText(DuplicatePair{"/p/a.jpg", "/p/b c.jpg", true}),
              ";/p/a.jpg,\"/p/b c.jpg\"");
}

}  // namespace
}  // namespace velmora
