/*
 * Writes small files into a temporary folder and checks two things over them: the list of
 * duplicate records, where a pair names one file to keep and one to remove, and the queue that
 * decodes thumbnails on worker threads. The record tests build record texts, hand them to
 * SetRecords, run a command or a sort, then compare the rows, the returned record numbers and the
 * texts read back. Rows are positions on show and records are positions in the list given, so the
 * two differ once a sort is set. The queue tests follow a fixed order: SetFiles, Want,
 * WaitUntilIdle, and then Get.
 */
#include "viewer/PairOverview.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "util/CommaText.h"
#include "viewer/ThumbnailQueue.h"

namespace velmora {
namespace {

// Files in two folders, "one" and "two"; pictures are named by a letter and
// each is as many bytes as its size says, modified at its second.
class PairOverviewTest : public ::testing::Test {
  protected:
    // Make does not create folders, so the ones it writes into must exist first. The space in the
    // third name takes such a path through the record text and back.
    void SetUp() override {
        std::filesystem::create_directory(dir_.File("one"));
        std::filesystem::create_directory(dir_.File("two"));
        std::filesystem::create_directory(dir_.File("my pics"));
    }

    // The name is relative to the temporary folder. Both the access and the modification time are
    // set, in whole seconds, so that date checks and date sorts do not depend on when the test
    // runs.
    std::string Make(const std::string& name, std::size_t bytes, long second) {
        const std::string path = dir_.File(name);
        test::WriteFile(path, std::string(bytes, 'x'));
        const timespec times[2] = {{second, 0}, {second, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        return path;
    }

    // Neither file has to exist: the tests also use this to build records that name a missing
    // file.
    std::string Record(const std::string& kept, const std::string& removed, bool excluded = false) {
        return DuplicateRecordText(excluded, dir_.File(kept), dir_.File(removed));
    }

    // The records as "kept>removed" with the file names, ";" in front when excluded.
    std::vector<std::string> Shown(const PairOverview& overview) const {
        // Walks rows, not records, so the result follows the current sort. The file name alone
        // tells files apart here, which requires distinct names across the folders of one test.
        std::vector<std::string> rows;
        for (std::size_t row = 0; row < overview.RowCount(); ++row) {
            rows.push_back((overview.Excluded(row) ? ";" : "") +
                           overview.FileInfo(overview.Kept(row)).name + ">" +
                           overview.FileInfo(overview.Removed(row)).name);
        }
        return rows;
    }

    // Googletest builds a new fixture for each test, so every test starts with an empty folder and
    // can reuse the same names.
    test::TempDir dir_;
};

TEST_F(PairOverviewTest, ReadsEachFileOnceAndShowsTheRecordsInTheirOrder) {
    Make("one/a.jpg", 300, 1000);
    Make("two/b.jpg", 200, 2000);
    Make("my pics/c.jpg", 100, 3000);
    PairOverview overview;
    overview.SetRecords({Record("one/a.jpg", "two/b.jpg"),
                         Record("one/a.jpg", "my pics/c.jpg", true),
                         Record("two/b.jpg", "one/gone.jpg")});
    ASSERT_EQ(overview.RowCount(), 3u);
    // Three records make six mentions but only four files: a.jpg and b.jpg are each named twice,
    // and the missing gone.jpg still gets an entry.
    EXPECT_EQ(overview.FileCount(), 4u);
    EXPECT_EQ(Shown(overview),
              (std::vector<std::string>{"a.jpg>b.jpg", ";a.jpg>c.jpg", "b.jpg>gone.jpg"}));
    const OverviewFile& a = overview.FileInfo(overview.Kept(0));
    EXPECT_EQ(a.folder, dir_.File("one"));
    EXPECT_EQ(a.bytes, 300);
    // The product is 1,000,000,000,000 and does not fit in 32 bits, hence the 64-bit first
    // operand.
    EXPECT_EQ(a.modifiedNs, std::int64_t{1000} * 1000000000);
    EXPECT_EQ(overview.Kept(0), overview.Kept(1));
    EXPECT_EQ(overview.RecordsOfFile(overview.Kept(0)), (std::vector<std::size_t>{0, 1}));
    EXPECT_FALSE(overview.FileInfo(overview.Removed(2)).exists);
    EXPECT_EQ(overview.State(0), PairState::kToRemove);
    EXPECT_EQ(overview.State(1), PairState::kExcluded);
    // Untouched records go back byte for byte, quotes and all.
    EXPECT_EQ(overview.Records()[1], Record("one/a.jpg", "my pics/c.jpg", true));
}

// Every case starts from the records a>c, ;b>d and c>b, unsorted, so row and record numbers agree.
// The last field is what the command returns: the records really changed, ascending and without
// repeats.
struct CommandCase {
    const char* name;
    std::vector<std::size_t> rows;
    char command;  // 's' swap, 'x' exclude or restore
    std::vector<std::string> shown;
    std::vector<std::size_t> changed;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the fixture's own.
class PairOverviewCommandTest : public PairOverviewTest,
                                public ::testing::WithParamInterface<CommandCase> {};

TEST_P(PairOverviewCommandTest, ChangesExactlyTheRowsGiven) {
    const CommandCase& c = GetParam();
    for (const char* name : {"one/a.jpg", "one/b.jpg", "two/c.jpg", "two/d.jpg"}) Make(name, 10, 1);
    PairOverview overview;
    const std::vector<std::string> records{Record("one/a.jpg", "two/c.jpg"),
                                           Record("one/b.jpg", "two/d.jpg", true),
                                           Record("two/c.jpg", "one/b.jpg")};
    overview.SetRecords(records);
    const std::vector<std::size_t> changed =
        c.command == 's' ? overview.Swap(c.rows) : overview.ToggleExclusion(c.rows);
    EXPECT_EQ(changed, c.changed) << c.name;
    EXPECT_EQ(Shown(overview), c.shown) << c.name;
    // Checks both directions: a record reported as changed must have a new text, and one not
    // reported must keep its text exactly.
    for (std::size_t record = 0; record < records.size(); ++record) {
        const bool touched = std::find(changed.begin(), changed.end(), record) != changed.end();
        EXPECT_EQ(overview.Records()[record] != records[record], touched)
            << c.name << " " << record;
    }
    // The texts say what the rows show.
    PairOverview reread;
    reread.SetRecords(overview.Records());
    EXPECT_EQ(Shown(reread), c.shown) << c.name;
}

// Repeated rows count once: {2, 0, 2} turns c>b into b>c, where a second swap would undo it.
// Exclusion is decided for the selection as a whole: with row 0 active and row 1 excluded, the
// command excludes, so only record 0 changes. Row 7 is past the three rows and has no effect.
INSTANTIATE_TEST_SUITE_P(
    Table, PairOverviewCommandTest,
    ::testing::ValuesIn(std::vector<CommandCase>{
        {"swap one row", {2}, 's', {"a.jpg>c.jpg", ";b.jpg>d.jpg", "b.jpg>c.jpg"}, {2}},
        {"swap keeps the mark", {1}, 's', {"a.jpg>c.jpg", ";d.jpg>b.jpg", "c.jpg>b.jpg"}, {1}},
        {"swap several, a row twice",
         {2, 0, 2},
         's',
         {"c.jpg>a.jpg", ";b.jpg>d.jpg", "b.jpg>c.jpg"},
         {0, 2}},
        {"exclude one", {0}, 'x', {";a.jpg>c.jpg", ";b.jpg>d.jpg", "c.jpg>b.jpg"}, {0}},
        {"restore one", {1}, 'x', {"a.jpg>c.jpg", "b.jpg>d.jpg", "c.jpg>b.jpg"}, {1}},
        {"a mixed selection is excluded",
         {0, 1},
         'x',
         {";a.jpg>c.jpg", ";b.jpg>d.jpg", "c.jpg>b.jpg"},
         {0}},
        {"no rows change nothing", {}, 'x', {"a.jpg>c.jpg", ";b.jpg>d.jpg", "c.jpg>b.jpg"}, {}},
        {"rows past the end are ignored",
         {7},
         's',
         {"a.jpg>c.jpg", ";b.jpg>d.jpg", "c.jpg>b.jpg"},
         {}},
    }));

// The other half of the toggle rule: with no active row among those given, the command restores
// them all, and the text equals one built without the mark.
TEST_F(PairOverviewTest, RestoresWhenEveryRowGivenIsExcluded) {
    for (const char* name : {"one/a.jpg", "two/b.jpg", "two/c.jpg"}) Make(name, 10, 1);
    PairOverview overview;
    overview.SetRecords(
        {Record("one/a.jpg", "two/b.jpg", true), Record("one/a.jpg", "two/c.jpg", true)});
    EXPECT_EQ(overview.ToggleExclusion({0, 1}), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(Shown(overview), (std::vector<std::string>{"a.jpg>b.jpg", "a.jpg>c.jpg"}));
    EXPECT_EQ(overview.Records()[0], Record("one/a.jpg", "two/b.jpg"));
}

// The folder is relative to the temporary one, and the side says where its files should end up.
// The last field again holds record numbers.
struct FolderCase {
    const char* name;
    const char* folder;
    OverviewSide side;
    std::vector<std::string> shown;
    std::vector<std::size_t> changed;
};

class PairOverviewFolderTest : public PairOverviewTest,
                               public ::testing::WithParamInterface<FolderCase> {};

TEST_P(PairOverviewFolderTest, PutsTheFolderFilesOnOneSide) {
    const FolderCase& c = GetParam();
    for (const char* name : {"one/a.jpg", "one/b.jpg", "two/c.jpg", "two/d.jpg"}) Make(name, 10, 1);
    PairOverview overview;
    overview.SetRecords({Record("one/a.jpg", "two/c.jpg"), Record("two/d.jpg", "one/b.jpg", true),
                         Record("one/a.jpg", "one/b.jpg")});
    // Sorting by the folder of the file to remove shows records 1, 2, 0. Record 1 is then at row
    // 0, so the expected {1} in the first case tells a record number from a row number.
    overview.Sort(OverviewSort::kFolder);  // the rows' order takes no part
    EXPECT_EQ(overview.PutFolder(dir_.File(c.folder), c.side), c.changed) << c.name;
    // Shown goes by row, so the record order has to be back before the comparison.
    overview.Sort(OverviewSort::kRecords);
    EXPECT_EQ(Shown(overview), c.shown) << c.name;
}

// The records start as a>c, ;d>b and a>b, with a and b in "one", c and d in "two". Keeping "one"
// swaps only record 1, which stays excluded. Record 2 has both files in the same folder, so no
// swap could satisfy the request and it is left as it is.
INSTANTIATE_TEST_SUITE_P(Table, PairOverviewFolderTest,
                         ::testing::ValuesIn(std::vector<FolderCase>{
                             {"keep one",
                              "one",
                              OverviewSide::kKept,
                              {"a.jpg>c.jpg", ";b.jpg>d.jpg", "a.jpg>b.jpg"},
                              {1}},
                             {"remove from one",
                              "one",
                              OverviewSide::kRemoved,
                              {"c.jpg>a.jpg", ";d.jpg>b.jpg", "a.jpg>b.jpg"},
                              {0}},
                             {"keep two",
                              "two",
                              OverviewSide::kKept,
                              {"c.jpg>a.jpg", ";d.jpg>b.jpg", "a.jpg>b.jpg"},
                              {0}},
                             {"a folder with no file",
                              "my pics",
                              OverviewSide::kKept,
                              {"a.jpg>c.jpg", ";d.jpg>b.jpg", "a.jpg>b.jpg"},
                              {}},
                         }));

TEST_F(PairOverviewTest, SortsByTheFileToRemoveAndKeepsTiesInRecordOrder) {
    Make("one/a.jpg", 50, 10);
    Make("two/b.jpg", 300, 20);
    Make("one/c.jpg", 100, 30);
    Make("two/d.jpg", 100, 5);
    PairOverview overview;
    overview.SetRecords({Record("one/a.jpg", "two/b.jpg"), Record("two/b.jpg", "one/c.jpg"),
                         Record("one/a.jpg", "two/d.jpg"), Record("two/b.jpg", "one/a.jpg")});
    // Lists the record number at each row, and on the way checks that RowOf undoes RecordOf under
    // the sort in force.
    const auto order = [&overview] {
        std::vector<std::size_t> records;
        for (std::size_t row = 0; row < overview.RowCount(); ++row)
            records.push_back(overview.RecordOf(row));
        for (std::size_t record = 0; record < records.size(); ++record) {
            EXPECT_EQ(overview.RecordOf(overview.RowOf(record)), record);
        }
        return records;
    };
    // The files to remove are, by record, two/b, one/c, two/d and one/a. Only the folder counts:
    // c.jpg stays ahead of a.jpg because its record comes first.
    overview.Sort(OverviewSort::kFolder);
    EXPECT_EQ(order(), (std::vector<std::size_t>{1, 3, 0, 2}));
    // Newest first: seconds 30, 20, 10 and 5 belong to records 1, 0, 3 and 2.
    overview.Sort(OverviewSort::kDate);
    EXPECT_EQ(order(), (std::vector<std::size_t>{1, 0, 3, 2}));
    // Largest first: 300, 100, 100 and 50 bytes. Records 1 and 2 tie at 100 and stay in record
    // order.
    overview.Sort(OverviewSort::kSize);
    EXPECT_EQ(order(), (std::vector<std::size_t>{0, 1, 2, 3}));
    overview.Sort(OverviewSort::kRecords);
    EXPECT_EQ(order(), (std::vector<std::size_t>{0, 1, 2, 3}));
    // A sort is kept across new records.
    overview.Sort(OverviewSort::kDate);
    overview.SetRecords(overview.Records());
    EXPECT_EQ(order(), (std::vector<std::size_t>{1, 0, 3, 2}));
}

TEST_F(PairOverviewTest, SummaryCountsEachFileTheDeleteRunRemovesOnce) {
    Make("one/a.jpg", 1000, 1);
    Make("two/b.jpg", 200, 1);
    Make("two/c.jpg", 30, 1);
    Make("my pics/d.jpg", 4, 1);
    PairOverview overview;
    overview.SetRecords({Record("one/a.jpg", "two/b.jpg"), Record("one/a.jpg", "two/b.jpg"),
                         Record("one/a.jpg", "two/c.jpg", true),
                         Record("one/a.jpg", "my pics/d.jpg"),
                         Record("one/a.jpg", "two/gone.jpg")});
    // b.jpg counts once for its two records, 200 bytes, and d.jpg adds 4. The excluded c.jpg and
    // the missing gone.jpg add nothing.
    EXPECT_EQ(overview.Summary().files, 2u);
    EXPECT_EQ(overview.Summary().bytes, 204);
    EXPECT_EQ(SummaryText(overview.Summary()), "削除 2 ファイル / 204 byte");
    // Restoring record 2 brings in the 30 bytes of c.jpg: 204 + 30 = 234.
    overview.ToggleExclusion({2});
    EXPECT_EQ(overview.Summary().bytes, 234);

    // A protected folder's files are left alone whatever the mark says.
    const std::string mine = dir_.File("my pics");
    // Matches paths that begin with the folder. That takes out the 4 bytes of d.jpg, leaving b.jpg
    // and c.jpg with 230.
    overview.SetProtection([mine](const std::string& path) { return path.rfind(mine, 0) == 0; });
    EXPECT_EQ(overview.State(3), PairState::kProtected);
    EXPECT_EQ(overview.State(0), PairState::kToRemove);
    EXPECT_EQ(overview.Summary().files, 2u);
    EXPECT_EQ(overview.Summary().bytes, 230);
    EXPECT_EQ(SummaryText({1234, 5678901}), "削除 1,234 ファイル / 5,678,901 byte");
}

class ThumbnailQueueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::JpegOptions options;
        options.width = 320;
        options.height = 240;
        test::WriteJpeg(dir_.File("a.jpg"), options);
        const std::vector<std::uint8_t> whole = test::EncodeJpeg(options);
        // The scan cut in half: libjpeg warns and fills the rest with grey.
        test::WriteFile(dir_.File("cut.jpg"),
                        std::vector<std::uint8_t>(whole.begin(), whole.begin() + whole.size() / 2));
        test::WriteFile(dir_.File("text.jpg"), std::string("not a picture"));
        // The tests use these positions as file numbers: 0 decodes whole, 1 decodes with damage, 2
        // is no picture and 3 does not exist.
        paths_ = {dir_.File("a.jpg"), dir_.File("cut.jpg"), dir_.File("text.jpg"),
                  dir_.File("gone.jpg")};
    }

    static ThumbnailQueueOptions Options(std::size_t keep) {
        ThumbnailQueueOptions options;
        options.workers = 2;
        options.keep = keep;
        // Stores a plain copy of the reduced bitmap as the image. The cast back to Bitmap in the
        // decoding test is valid only because of this.
        options.prepare = [](const Bitmap& reduced, PictureSize) {
            return std::make_shared<const Bitmap>(reduced);
        };
        return options;
    }

    test::TempDir dir_;
    std::vector<std::string> paths_;
};

TEST_F(ThumbnailQueueTest, DecodesWhatIsWantedAndKeepsWhatItLearnt) {
    // Atomic because the callback may run on either worker, and declared before the queue so that
    // it is destroyed after it.
    std::atomic<int> calls{0};
    ThumbnailQueue queue(Options(10), [&calls](std::size_t) { ++calls; });
    queue.SetFiles(paths_);
    queue.Want({0, 1, 2, 3});
    queue.WaitUntilIdle();
    EXPECT_EQ(calls.load(), 4);
    const ThumbnailState good = queue.Get(0);
    ASSERT_TRUE(good.known);
    ASSERT_NE(good.image, nullptr);
    // The image is an eighth of the original, 320 / 8 = 40, while the full size is reported as it
    // was.
    EXPECT_EQ(static_cast<const Bitmap*>(good.image.get())->Width(), 40);
    EXPECT_EQ(good.full.width, 320);
    EXPECT_FALSE(good.damaged);
    // Damage is not an error: the cut file still yields an image. The two files after it yield an
    // error and no image, yet count as known.
    const ThumbnailState cut = queue.Get(1);
    EXPECT_TRUE(cut.damaged);
    EXPECT_NE(cut.image, nullptr);
    EXPECT_TRUE(cut.error.empty());
    for (const std::size_t bad : {2u, 3u}) {
        EXPECT_TRUE(queue.Get(bad).known);
        EXPECT_FALSE(queue.Get(bad).error.empty()) << bad;
        EXPECT_EQ(queue.Get(bad).image, nullptr);
    }
    // Wanted again: nothing is decoded twice.
    queue.Want({0, 1, 2, 3});
    queue.WaitUntilIdle();
    // Still four, so the two failures are remembered as well and not tried again.
    EXPECT_EQ(queue.Decodes(), 4u);
}

TEST_F(ThumbnailQueueTest, LetsTheLeastRecentlyWantedGoAndDecodesItAgainWhenWanted) {
    ThumbnailQueue queue(Options(1));
    queue.SetFiles(paths_);
    queue.Want({0});
    queue.WaitUntilIdle();
    queue.Want({1});
    queue.WaitUntilIdle();
    // With room for one image, wanting file 1 pushes out that of file 0. Wanting 0 again costs the
    // third decode.
    EXPECT_EQ(queue.Get(0).image, nullptr);
    EXPECT_TRUE(queue.Get(0).known);  // what it learnt stays
    EXPECT_NE(queue.Get(1).image, nullptr);
    queue.Want({0});
    queue.WaitUntilIdle();
    EXPECT_NE(queue.Get(0).image, nullptr);
    EXPECT_EQ(queue.Decodes(), 3u);
    // New files forget everything.
    queue.SetFiles({paths_[0]});
    // Index 1 is now past the end of the one-file list, and Get answers it with an unknown state.
    EXPECT_FALSE(queue.Get(0).known);
    EXPECT_FALSE(queue.Get(1).known);
}

}  // namespace
}  // namespace velmora
