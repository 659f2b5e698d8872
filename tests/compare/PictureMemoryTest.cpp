// The comparison's decoded pictures within one bound, measured: files whose
// frame headers claim large pictures (a few hundred bytes each) are compared
// in a child process, which reports its peak memory. The run's pair, the cache
// and the pictures decoded ahead stay within the limit together; a pair that
// does not fit ends the run there with a clear error, keeping earlier records.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "compare/ComparisonRun.h"
#include "compare/FakePictures.h"
#include "filelist/ListEntry.h"
#include "signature/JpegDecoder.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "util/CommaText.h"

// In the sanitizer build: freed memory goes back at once rather than into
// quarantine, so that peak memory measures what is held at one time.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=0";
}

namespace velmora {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Pair = std::pair<std::size_t, std::size_t>;

constexpr std::uint64_t kMegabyte = std::uint64_t{1} << 20;
constexpr std::uint64_t kLimit = 16 * kMegabyte;
// Threads, libjpeg's buffers and the allocator's own memory, beside the pictures.
constexpr long kOverheadKiB = 6 * 1024;

// A small grey baseline file whose frame header claims `side` by `side` pixels:
// libjpeg decodes it in full size, with warnings, from a few hundred bytes.
Bytes HugeClaim(int side) {
    test::JpegOptions options;
    options.grayscale = true;
    options.pixel = [](int, int) { return test::Rgb{128, 128, 128}; };
    Bytes bytes = test::EncodeJpeg(options);
    // Marker segments from SOI on, up to the baseline frame header.
    std::size_t at = 2;
    while (at + 9 <= bytes.size() && bytes[at] == 0xFF && bytes[at + 1] != 0xC0) {
        at += 2 + ((static_cast<std::size_t>(bytes[at + 2]) << 8) | bytes[at + 3]);
    }
    EXPECT_TRUE(at + 9 <= bytes.size() && bytes[at + 1] == 0xC0) << "no frame header";
    if (at + 9 > bytes.size()) return bytes;
    for (const std::size_t field : {at + 5, at + 7}) {
        bytes[field] = static_cast<std::uint8_t>(side >> 8);
        bytes[field + 1] = static_cast<std::uint8_t>(side);
    }
    return bytes;
}

long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    }
    return -1;
}

// What the child saw: the run's trace and the memory it took at its peak.
struct MeasuredRun {
    test::RunTrace trace;
    long peakKiB = -1;
};

std::string Serialise(const MeasuredRun& run) {
    std::ostringstream out;
    out << run.peakKiB << '\n' << run.trace.error << '\n' << run.trace.pairs.size() << '\n';
    for (const auto& [i, j] : run.trace.pairs) out << i << ' ' << j << '\n';
    for (const std::string& record : run.trace.records) out << record << '\n';
    return out.str();
}

MeasuredRun Parse(const std::string& text) {
    std::istringstream in(text);
    MeasuredRun run;
    std::size_t pairs = 0;
    std::string line;
    in >> run.peakKiB;
    std::getline(in, line);
    std::getline(in, run.trace.error);
    in >> pairs;
    for (std::size_t k = 0; k < pairs; ++k) {
        Pair pair;
        in >> pair.first >> pair.second;
        run.trace.pairs.push_back(pair);
    }
    std::getline(in, line);
    while (std::getline(in, line)) run.trace.records.push_back(line);
    return run;
}

// Runs the comparison in a child process, so that its peak memory is its own:
// the peak is reset to the child's resident size before the run starts.
MeasuredRun RunInChild(const std::vector<std::string>& entries, std::uint64_t maxBitmapBytes,
                       const DecodeOptions& base, std::uint64_t optionLimit) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        // Large blocks come from mmap and go back at once when freed, and one
        // arena serves all threads, so that no worker's arena keeps freed
        // pictures counted in the peak.
        ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        ::mallopt(M_ARENA_MAX, 1);
        DecodeOptions options = base;
        options.maxBitmapBytes = maxBitmapBytes;
        options.pictureBytesLimit = optionLimit != 0 ? optionLimit : maxBitmapBytes;
        std::ofstream("/proc/self/clear_refs") << "5";
        MeasuredRun run;
        const long before = StatusKiB("VmRSS");
        run.trace = test::TraceRun(
            entries, ComparisonSettings{},
            [maxBitmapBytes](const std::string& path, Bitmap& bitmap) {
                LoadReducedPicture(path, bitmap, maxBitmapBytes);
            },
            options);
        run.peakKiB = StatusKiB("VmHWM") - before;
        const std::string text = Serialise(run);
        std::size_t written = 0;
        while (written < text.size()) {
            const ssize_t n = ::write(pipeEnds[1], text.data() + written, text.size() - written);
            if (n <= 0) ::_exit(1);
            written += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return Parse(text);
}

using Mode = test::DecodingCase;

const std::vector<Mode> kModes = {
    {"Plain", test::PlainDecoding()},
    // A cache as large as the limit, and none at all, so that everything is
    // decoded a few requests ahead.
    {"CachedLarge", test::CachedDecoding(1024 * kMegabyte, 4)},
    {"CachedNoRoom", test::CachedDecoding(0, 4)},
};

struct MemoryCase {
    const char* name;
    int side;                  // the frame headers claim side by side pixels
    std::uint64_t maxBitmap;   // the decoder's limit (the MaxPictureMegabytes setting)
    std::uint64_t option;      // DecodeOptions::pictureBytesLimit; 0: its default
    std::size_t failingEntry;  // the entry whose picture ends the run; 0: none does
};

void PrintTo(const MemoryCase& c, std::ostream* os) {
    *os << c.name;
}

// 1/8 of 10000 is 1250: 6.25 MB each, two fit the 16 MB limit, three do not.
// 1/8 of 6000 is 750: 2.25 MB each, so that the room beside the run's pair
// holds five, cached or decoded ahead, but not all six.
// 1/8 of 13000 is 1625: 10.6 MB each, alone within the limit, not as a pair.
// 1/8 of 17000 is 2125: 18 MB, over the limit set by the option, under the
// bitmap limit.
const std::vector<MemoryCase> kMemoryCases = {
    {"PairsFitTheSetting", 10000, kLimit, 0, 0},
    {"AheadWithinTheSetting", 6000, kLimit, 0, 0},
    {"PairOverTheSetting", 13000, kLimit, 0, 3},
    {"PictureOverTheOption", 17000, kDefaultMaxBitmapBytes, kLimit, 2},
};

class PictureMemoryBound : public ::testing::TestWithParam<std::tuple<MemoryCase, Mode>> {};

// A small pair first, whose record must survive, then six copies of the
// claim, each pair of which matches.
TEST_P(PictureMemoryBound, HoldsThePicturesWithinTheLimit) {
    const auto& [c, mode] = GetParam();
    test::TempDir dir;
    std::vector<std::string> entries;
    test::JpegOptions small;
    small.width = 40;
    small.height = 30;
    small.pixel = test::PhotoPattern(40);
    for (const char* name : {"small-a.jpg", "small-b.jpg"}) {
        test::WriteJpeg(dir.File(name), small);
        entries.push_back(MakeAttributedEntry(40, 30, 100, dir.File(name)));
    }
    const Bytes claim = HugeClaim(c.side);
    for (int k = 0; k < 6; ++k) {
        const std::string path = dir.File("claim" + std::to_string(k) + ".jpg");
        test::WriteFile(path, claim);
        entries.push_back(MakeAttributedEntry(c.side, c.side, 100, path));
    }

    const MeasuredRun run = RunInChild(entries, c.maxBitmap, mode.options, c.option);
    const std::uint64_t limit = c.option != 0 ? c.option : c.maxBitmap;
    EXPECT_LE(run.peakKiB, static_cast<long>(limit / 1024) + kOverheadKiB) << "KiB at the peak";
    EXPECT_GT(run.peakKiB, 0);

    std::vector<Pair> pairs = {{0, 1}};
    const std::vector<std::string> records = {
        MakeCommaRecord(std::string(EntryPath(entries[0])), std::string(EntryPath(entries[1])))};
    if (c.failingEntry == 0) {
        EXPECT_EQ(run.trace.error, "");
        for (std::size_t i = 2; i < entries.size(); ++i) {
            for (std::size_t j = i + 1; j < entries.size(); ++j) pairs.emplace_back(i, j);
        }
        EXPECT_EQ(run.trace.records.size(), 1u + 15u);
    } else {
        const std::string path(EntryPath(entries[c.failingEntry]));
        EXPECT_EQ(run.trace.error.rfind("decode: 画像が大きすぎて比較できません: " + path, 0), 0u)
            << run.trace.error;
        EXPECT_EQ(run.trace.records, records);
    }
    EXPECT_EQ(run.trace.pairs, pairs);
}

INSTANTIATE_TEST_SUITE_P(Claims, PictureMemoryBound,
                         ::testing::Combine(::testing::ValuesIn(kMemoryCases),
                                            ::testing::ValuesIn(kModes)),
                         test::BothNames());

}  // namespace
}  // namespace velmora
