// The digest of a run's input tells apart every change the run's records
// may follow from; an outcome's bytes come back as they were stored, and
// bytes that are no outcome of the list are refused.
#include "compare/RunOutcome.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

void PrintTo(const InputChange& c, std::ostream* os) {
    *os << c.name;
}

class RunInputDigestTest : public ::testing::TestWithParam<InputChange> {};

TEST_P(RunInputDigestTest, AnyChangeGivesAnotherDigest) {
    const RunInput before;
    RunInput after;
    GetParam().change(after);
    EXPECT_EQ(before.Digest().size(), 32u);
    EXPECT_EQ(before.Digest(), RunInput().Digest());
    EXPECT_NE(after.Digest(), before.Digest());
}

const InputChange kInputChanges[] = {
    {"LineText", [](RunInput& in) { in.lines[1][10] = '3'; }},
    {"LineOrder", [](RunInput& in) { std::swap(in.lines[0], in.lines[2]); }},
    {"LineAdded", [](RunInput& in) { in.lines.push_back("640x480:01040?1040?/p/d.jpg"); }},
    {"LinesJoined",
     [](RunInput& in) {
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
    for (const std::size_t changed : {0u, 4095u, 4096u, 8999u}) {
        std::vector<std::optional<FileIdentity>> other = identities;
        other[changed]->size = 1;
        EXPECT_NE(RunInputDigest(entries, other, 4, settings, 3), one) << changed;
    }
    // Entries moved from one block to the next are another input.
    std::vector<PictureEntry> shifted = entries;
    std::rotate(shifted.begin(), shifted.begin() + 1, shifted.end());
    std::vector<std::optional<FileIdentity>> shiftedIds = identities;
    std::rotate(shiftedIds.begin(), shiftedIds.begin() + 1, shiftedIds.end());
    EXPECT_NE(RunInputDigest(shifted, shiftedIds, 4, settings, 3), one);
}

TEST(RunOutcomeTest, BytesComeBackAndBrokenOnesAreRefused) {
    RunOutcome outcome;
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
    EXPECT_FALSE(DecodeRunOutcome(bytes + '\0', 301));
    std::string otherForm = bytes;
    otherForm[0] = 2;
    EXPECT_FALSE(DecodeRunOutcome(otherForm, 301));
}

}  // namespace
}  // namespace velmora
