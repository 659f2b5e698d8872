// The digest of a run's input tells apart every change the run's records
// may follow from; an outcome's bytes come back as they were stored, and
// bytes that are no outcome of the list are refused.
#include "compare/RunOutcome.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace velmora {
namespace {

struct RunInput {
    std::vector<std::string> lines{"640x480:01000?1000?/p/a.jpg", "640x480:01020?1020?/p/b.jpg",
                                   "640x480:01030?1030?/p/c.jpg"};
    std::vector<std::optional<FileIdentity>> identities;
    int sameWindow = 4;
    VerdictSettings settings{20, 10, 1u << 30, 1u << 30};

    RunInput() {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            FileIdentity file;
            file.path = "/p/" + std::string(1, static_cast<char>('a' + i)) + ".jpg";
            file.device = 1;
            file.inode = 10 + i;
            file.size = 1000;
            file.modifiedNs = 5;
            file.changedNs = 6;
            identities.push_back(file);
        }
    }
    // Entries are read from the lines anew on each call, so a change made to the lines beforehand
    // reaches the digest.
    std::string Digest() const {
        std::vector<PictureEntry> entries;
        for (const std::string& line : lines) entries.push_back(ReadPictureEntry(line));
        return RunInputDigest(entries, identities, sameWindow, settings);
    }
};

struct InputChange {
    const char* name;
    std::function<void(RunInput&)> change;
};

// GoogleTest finds this by the argument's type and prints the case name instead of the object's
// raw bytes.
void PrintTo(const InputChange& c, std::ostream* os) {
    *os << c.name;
}

class RunInputDigestTest : public ::testing::TestWithParam<InputChange> {};

TEST_P(RunInputDigestTest, AnyChangeGivesAnotherDigest) {
    const RunInput before;
    RunInput after;
    GetParam().change(after);
    EXPECT_EQ(before.Digest().size(), 32u);
    // An input built afresh must give the same digest, so the digest follows from the values and
    // not from where they lie in memory.
    EXPECT_EQ(before.Digest(), RunInput().Digest());
    EXPECT_NE(after.Digest(), before.Digest());
}

// LineText turns 01020 into 01320, as position 10 is the third digit after the colon. LineAdded
// and LinesJoined leave three identities beside four and two lines, so the digest is also taken
// over lists of unequal length.
const InputChange kInputChanges[] = {
    {"LineText", [](RunInput& in) { in.lines[1][10] = '3'; }},
    {"LineOrder", [](RunInput& in) { std::swap(in.lines[0], in.lines[2]); }},
    {"LineAdded", [](RunInput& in) { in.lines.push_back("640x480:01040?1040?/p/d.jpg"); }},
    {"LinesJoined",
     [](RunInput& in) {
         // The text stays the same character for character and only the boundary between two lines
         // goes, so the digest has to depend on how the text is divided.
         in.lines[0] += in.lines[1];
         in.lines.erase(in.lines.begin() + 1);
     }},
    {"IdentityGone", [](RunInput& in) { in.identities[1].reset(); }},
    {"Path", [](RunInput& in) { in.identities[0]->path += "x"; }},
    {"Device", [](RunInput& in) { in.identities[0]->device = 2; }},
    {"Inode", [](RunInput& in) { in.identities[2]->inode = 99; }},
    {"Size", [](RunInput& in) { in.identities[1]->size = 1001; }},
    {"ModifiedTime", [](RunInput& in) { in.identities[1]->modifiedNs = 7; }},
    {"ChangeTime", [](RunInput& in) { in.identities[1]->changedNs = 7; }},
    {"SameColor", [](RunInput& in) { in.settings.sameColor = 21; }},
    {"DiffColorVol", [](RunInput& in) { in.settings.diffColorVol = 11; }},
    {"SameWindow", [](RunInput& in) { in.sameWindow = 5; }},
    {"PictureLimit", [](RunInput& in) { in.settings.pictureBytesLimit = 1u << 20; }},
    {"BitmapLimit", [](RunInput& in) { in.settings.bitmapBytesLimit = 1u << 20; }},
};

INSTANTIATE_TEST_SUITE_P(Table, RunInputDigestTest, ::testing::ValuesIn(kInputChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// A library's list is digested in blocks on several threads: the digest is
// the list's, whatever the threads, and a change in any block shows.
TEST(RunInputDigestTest, ManyBlocksGiveOneDigestOnAnyThreads) {
    std::vector<std::string> lines;  // the entries are views of them
    std::vector<PictureEntry> entries;
    std::vector<std::optional<FileIdentity>> identities;
    for (int i = 0; i < 9000; ++i)
        lines.push_back("640x480:01000?1000?/p/" + std::to_string(i) + ".jpg");
    // A second loop, because the views need lines that no longer move: a growing vector relocates
    // its strings, and short ones carry their characters along.
    for (int i = 0; i < 9000; ++i) {
        const std::string path = "/p/" + std::to_string(i) + ".jpg";
        entries.push_back(ReadPictureEntry(lines[static_cast<std::size_t>(i)]));
        FileIdentity file;
        file.path = path;
        file.inode = static_cast<std::uint64_t>(i);
        identities.push_back(file);
    }
    const VerdictSettings settings{20, 10, 1u << 30, 1u << 30};
    const std::string one = RunInputDigest(entries, identities, 4, settings, 1);
    EXPECT_EQ(RunInputDigest(entries, identities, 4, settings, 3), one);
    EXPECT_EQ(RunInputDigest(entries, identities, 4, settings, 16), one);
    // The first and last entries and the neighbours 4095 and 4096: one changed size among 9000
    // files has to show at each place.
    for (const std::size_t changed : {0u, 4095u, 4096u, 8999u}) {
        std::vector<std::optional<FileIdentity>> other = identities;
        other[changed]->size = 1;
        EXPECT_NE(RunInputDigest(entries, other, 4, settings, 3), one) << changed;
    }
    // Entries moved from one block to the next are another input.
    std::vector<PictureEntry> shifted = entries;
    // Each entry moves down one place and the first goes to the end, so 4096 lands at 4095. The
    // identities are rotated in step, so every file keeps its own and only the positions differ.
    std::rotate(shifted.begin(), shifted.begin() + 1, shifted.end());
    std::vector<std::optional<FileIdentity>> shiftedIds = identities;
    std::rotate(shiftedIds.begin(), shiftedIds.begin() + 1, shiftedIds.end());
    EXPECT_NE(RunInputDigest(shifted, shiftedIds, 4, settings, 3), one);
}

TEST(RunOutcomeTest, BytesComeBackAndBrokenOnesAreRefused) {
    RunOutcome outcome;
    // The last pair sorts before the one ahead of it, so equality also shows that the recording
    // order survives. The highest index is 300, so 301 entries make the shortest list that fits.
    outcome.recorded = {{0, 1}, {2, 300}, {1, 2}};
    outcome.lastHead = 299;
    outcome.lastPair = RunOutcome::Pair{298, 300};
    const std::string bytes = EncodeRunOutcome(outcome);
    EXPECT_EQ(DecodeRunOutcome(bytes, 301), outcome);
    EXPECT_EQ(DecodeRunOutcome(EncodeRunOutcome(RunOutcome{}), 0), RunOutcome{});

    // A list too short for its pairs, cut bytes, a byte more, another form.
    EXPECT_FALSE(DecodeRunOutcome(bytes, 300));
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        EXPECT_FALSE(DecodeRunOutcome(bytes.substr(0, size), 301)) << size;
    }
    // Decoding must account for all the bytes: a single zero byte after a complete outcome is
    // enough to refuse it.
    EXPECT_FALSE(DecodeRunOutcome(bytes + '\0', 301));
    std::string otherForm = bytes;
    otherForm[0] = 2;
    EXPECT_FALSE(DecodeRunOutcome(otherForm, 301));
}

RunMemo SomeMemo() {
    RunMemo memo;
    memo.usedDay = 20000;
    // Three kept pictures, one file left out, one with a negative signature.
    memo.attributes = {{640, 480, 1000, 0}, {0, 0, 0, 2}, {640, 480, -12, 0}, {64, 48, 300, 0}};
    // File numbers in sorted order; file 1 is absent because it has a drop cause. The outcome
    // counts places in this list instead, so its pair (0, 1) means files 2 and 0, and the last
    // head 2 is the highest place.
    memo.order = {2, 0, 3};
    memo.outcome.recorded = {{0, 1}};
    memo.outcome.lastHead = 2;
    memo.outcome.lastPair = RunOutcome::Pair{0, 1};
    return memo;
}

TEST(RunMemoTest, BytesComeBackAndBrokenOnesAreRefused) {
    const RunMemo memo = SomeMemo();
    const std::string bytes = EncodeRunMemo(memo);
    // The count is of files scanned, dropped ones included: four, although only three are kept.
    EXPECT_EQ(DecodeRunMemo(bytes, 4), memo);
    EXPECT_FALSE(DecodeRunMemo(bytes, 5));  // another scan
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        EXPECT_FALSE(DecodeRunMemo(bytes.substr(0, size), 4)) << size;
    }
    EXPECT_FALSE(DecodeRunMemo(bytes + '\0', 4));
    // The sorted list may hold each picture once, and no file left out.
    for (const std::vector<std::uint32_t>& order :
         {std::vector<std::uint32_t>{2, 0, 0}, {2, 1, 3}, {2, 0, 4}}) {
        // The refusal falls to decoding: the first order names file 0 twice, the second names the
        // dropped file 1, and the third names file 4, one past the last.
        RunMemo broken = memo;
        broken.order = order;
        EXPECT_FALSE(DecodeRunMemo(EncodeRunMemo(broken), 4)) << order[1] << order[2];
    }
    // Records over a longer list than the memo keeps.
    RunMemo longer = memo;
    // Place 3 is refused although there are four files, since the order keeps three and its places
    // end at 2.
    longer.outcome.recorded = {{0, 3}};
    EXPECT_FALSE(DecodeRunMemo(EncodeRunMemo(longer), 4));
}

// The memo's input tells apart every change of the files found and of the
// settings the lists follow from, and is the same on any threads.
TEST(RunMemoTest, AnyChangeOfTheScanOrSettingsGivesAnotherInput) {
    std::vector<std::string> paths;
    std::vector<std::optional<FileIdentity>> identities;
    for (int i = 0; i < 5000; ++i) {
        paths.push_back("/p/" + std::to_string(i) + ".jpg");
        FileIdentity file;
        file.path = paths.back();
        file.inode = static_cast<std::uint64_t>(i);
        file.size = 100;
        identities.push_back(file);
    }
    const VerdictSettings settings{20, 10, 1u << 30, 1u << 30};
    const std::string input = RunMemoInput(paths, identities, 1u << 30, 4, settings, 1);
    EXPECT_EQ(input.size(), 32u);
    EXPECT_EQ(RunMemoInput(paths, identities, 1u << 30, 4, settings, 7), input);
    // Each call works on fresh copies of the whole input, so one change cannot carry over into the
    // next.
    const auto differs = [&](auto change, const char* what) {
        std::vector<std::string> p = paths;
        std::vector<std::optional<FileIdentity>> ids = identities;
        std::uint64_t limit = 1u << 30;
        int window = 4;
        VerdictSettings s = settings;
        change(p, ids, limit, window, s);
        EXPECT_NE(RunMemoInput(p, ids, limit, window, s, 3), input) << what;
    };
    using Paths = std::vector<std::string>;
    using Ids = std::vector<std::optional<FileIdentity>>;
    // Only the path list changes, not the path inside the identity, so the list itself must enter
    // the input.
    differs([](Paths& p, Ids&, auto&, int&, VerdictSettings&) { p[4500] += "x"; }, "path");
    differs(
        [](Paths& p, Ids& ids, auto&, int&, VerdictSettings&) {
            // Both lists swap in step, so each path keeps its identity and only the order differs.
            std::swap(p[0], p[1]);
            std::swap(ids[0], ids[1]);
        },
        "order");
    differs(
        [](Paths& p, Ids& ids, auto&, int&, VerdictSettings&) {
            p.pop_back();
            ids.pop_back();
        },
        "file gone");
    differs([](Paths&, Ids& ids, auto&, int&, VerdictSettings&) { ids[10].reset(); },
            "no identity");
    differs([](Paths&, Ids& ids, auto&, int&, VerdictSettings&) { ids[10]->changedNs = 1; },
            "change time");
    differs([](Paths&, Ids&, std::uint64_t& limit, int&, VerdictSettings&) { limit /= 2; },
            "decoder limit");
    differs([](Paths&, Ids&, auto&, int& window, VerdictSettings&) { window = 5; }, "window");
    differs([](Paths&, Ids&, auto&, int&, VerdictSettings& s) { s.sameColor = 21; }, "same color");
    differs([](Paths&, Ids&, auto&, int&, VerdictSettings& s) { s.diffColorVol = 11; },
            "allowance");
}

// A memo is taken on the day it was made only: a later day's run goes over
// the rows, which marks them in use.
TEST(RunMemoTest, IsTakenOnTheDayItWasMadeOnly) {
    test::TempDir dir;
    const std::string store = dir.File("cache.sqlite3");
    const std::string input(32, 'i');
    RunMemo memo = SomeMemo();
    {
        // The inner scope closes this cache before the same store is opened again with another
        // day.
        ResultCache::Options options;
        options.today = memo.usedDay;
        ResultCache cache(store, options);
        cache.StoreOutcome(input, EncodeRunMemo(memo));
        EXPECT_EQ(TakeRunMemo(cache, input, 4), memo);
        // The right key is not enough: the memo covers four files, so a caller with three gets
        // nothing.
        EXPECT_FALSE(TakeRunMemo(cache, input, 3));
        EXPECT_FALSE(TakeRunMemo(cache, std::string(32, 'j'), 4));
        cache.StoreOutcome(input, "not a memo");
        EXPECT_FALSE(TakeRunMemo(cache, input, 4));
        // Puts the good memo back over the broken bytes, so that the refusal below comes from the
        // day and not from bytes that fail to decode.
        cache.StoreOutcome(input, EncodeRunMemo(memo));
    }
    ResultCache::Options nextDay;
    nextDay.today = memo.usedDay + 1;
    ResultCache cache(store, nextDay);
    EXPECT_FALSE(TakeRunMemo(cache, input, 4));
    // A memo of another day is no trouble with the store, so it raises no warning.
    EXPECT_EQ(cache.Warning(), "");
}

}  // namespace
}  // namespace velmora
