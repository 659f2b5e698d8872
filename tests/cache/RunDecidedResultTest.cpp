// Results that one read of a file decides, not its bytes: a read that fails,
// memory that runs short, a picture decoded with libjpeg's warnings. The run
// uses what it found, as without the store; the store remembers nothing of
// it, so that the next run reads the file again.
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <jpeglib.h>

#include "cache/CacheTestSupport.h"
#include "cache/ResultCache.h"
#include "compare/DuplicateSearch.h"
#include "filelist/ListFile.h"
#include "signature/ListAttributes.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "util/TextOrder.h"

namespace velmora {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Outcome {
    std::vector<std::string> attributed;
    std::vector<DropCause> causes;
    std::string deleteList;
    std::string warning;
};

// The attribute step, the sort and the comparison, with `cache`.
Outcome RunWorkflow(ResultCache& cache, std::vector<std::string> entries) {
    Outcome outcome;
    AttributeEntriesWith(cache, entries, 1, {}, [&outcome](const std::string&, DropCause cause) {
        outcome.causes.push_back(cause);
    });
    outcome.attributed = entries;
    std::sort(entries.begin(), entries.end(), ListTextLess());
    DecodeOptions options;
    options.threads = 1;
    SortedStringList duplicates;
    SearchDuplicatesWith(cache, entries, ComparisonSettings{20, 4, 10}, options, {}, duplicates);
    outcome.deleteList = ListFileBytes(ListLayout::kDeleteList, duplicates.Lines());
    outcome.warning = cache.Warning();
    return outcome;
}

std::size_t ScanStart(const Bytes& bytes) {
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) return i;
    }
    return bytes.size();
}

Bytes Picture() {
    test::JpegOptions options;
    options.width = 64;
    options.height = 48;
    options.pixel = test::PhotoPattern(5);
    return test::EncodeJpeg(options);
}

// A byte copy of a damaged picture beside it, so that the comparison judges a
// pair of pictures decoded with warnings.
std::vector<std::string> DamagedPair(const std::string& dir, const Bytes& bytes) {
    const std::vector<std::string> paths{dir + "/a.jpg", dir + "/b.jpg"};
    for (const std::string& path : paths) test::WriteFile(path, bytes);
    return paths;
}

// A progressive picture whose whole-image buffer (24 MB) the memory limit of
// the run leaves no room for.
std::vector<std::string> LargeProgressive(const std::string& dir) {
    const std::string path = dir + "/large.jpg";
    test::WriteFile(path, test::CompressJpeg(
                              4000, 3000, 1, JCS_GRAYSCALE,
                              [](jpeg_compress_struct& cinfo) { jpeg_simple_progression(&cinfo); },
                              [](int y, unsigned char* row) {
                                  for (int x = 0; x < 4000; ++x) {
                                      row[x] = static_cast<unsigned char>((x + y) & 0xFF);
                                  }
                              }));
    return {path};
}

// Whether the heap holds so little free memory that the whole-image buffer
// must come from new address space: earlier tests of this process may have
// left it more.
[[maybe_unused]] bool HeapNearlyFull() {
    ::malloc_trim(0);
    return ::mallinfo2().fordblks < (8u << 20);
}

// Leaves this process 8 MB of data memory beyond what it holds. The data
// limit, unlike the address space limit, also binds an arena that grows
// within the space it has reserved.
[[maybe_unused]] bool LimitDataMemory() {
    std::ifstream status("/proc/self/status");
    std::string line;
    unsigned long kilobytes = 0;
    while (std::getline(status, line)) {
        if (line.rfind("VmData:", 0) == 0) kilobytes = std::stoul(line.substr(7));
    }
    if (kilobytes == 0) return false;
    const rlim_t bytes = static_cast<rlim_t>(kilobytes) * 1024 + (8u << 20);
    const rlimit limit{bytes, bytes};
    return ::setrlimit(RLIMIT_DATA, &limit) == 0;
}

struct RunDecided {
    const char* name;
    // Makes the files in `dir`; returns the entries to list.
    std::function<std::vector<std::string>(const std::string& dir)> make;
    DropCause cause;  // of each entry; kNone: kept
    bool underMemoryLimit = false;
};

void PrintTo(const RunDecided& c, std::ostream* os) {
    *os << c.name;
}

class RunDecidedResult : public ::testing::TestWithParam<RunDecided> {};

::testing::AssertionResult UsedButNotRemembered(const std::vector<std::string>& entries,
                                                const std::string& store, DropCause cause) {
    ResultCache off;
    const Outcome plain = RunWorkflow(off, entries);
    Outcome run;
    {
        ResultCache cache(store);
        run = RunWorkflow(cache, entries);
    }
    const std::vector<DropCause> causes(cause == DropCause::kNone ? 0 : entries.size(), cause);
    if (plain.causes != causes || run.causes != causes) {
        ::testing::AssertionResult failure = ::testing::AssertionFailure();
        failure << "not the cause expected of each entry:";
        for (const DropCause found : run.causes) failure << " " << static_cast<int>(found);
        return failure << " (run), " << plain.causes.size() << " drop(s) without the store";
    }
    if (run.attributed != plain.attributed || run.deleteList != plain.deleteList) {
        return ::testing::AssertionFailure() << "the store changed the run's result";
    }
    if (cause == DropCause::kNone && plain.deleteList.find(',') == std::string::npos) {
        return ::testing::AssertionFailure() << "the pair was not judged a match";
    }
    if (!run.warning.empty()) return ::testing::AssertionFailure() << run.warning;
    const long long attributes =
        test::QueryInteger(store, "SELECT count(*) FROM file WHERE width IS NOT NULL");
    const long long verdicts = test::QueryInteger(store, "SELECT count(*) FROM verdict_run");
    if (attributes != 0 || verdicts != 0) {
        return ::testing::AssertionFailure()
               << "stored: " << attributes << " attribute(s), " << verdicts << " verdict row(s)";
    }
    return ::testing::AssertionSuccess();
}

TEST_P(RunDecidedResult, IsUsedButNotRemembered) {
    test::TempDir dir;
    const std::vector<std::string> entries = GetParam().make(dir.Path());
    const std::string store = dir.File("cache.sqlite3");
    if (!GetParam().underMemoryLimit) {
        EXPECT_TRUE(UsedButNotRemembered(entries, store, GetParam().cause));
        return;
    }
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator does not fail as malloc does under the limit";
#else
    constexpr int kHeapNotFull = 11;
    const int status = test::RunInChild([&] {
        if (!HeapNearlyFull()) return kHeapNotFull;
        if (!LimitDataMemory()) return 10;
        const ::testing::AssertionResult result =
            UsedButNotRemembered(entries, store, GetParam().cause);
        if (!result) std::fprintf(stderr, "%s\n", result.message());
        return result ? 0 : 1;
    });
    if (status == kHeapNotFull) GTEST_SKIP() << "earlier tests left free memory in the heap";
    EXPECT_EQ(status, 0);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Reads, RunDecidedResult,
    ::testing::ValuesIn(std::vector<RunDecided>{
        // Reading it fails with EIO (no page at address 0).
        {"ReadFails", [](const std::string&) { return std::vector<std::string>{"/proc/self/mem"}; },
         DropCause::kUnreadable},
        // libjpeg's JERR_OUT_OF_MEMORY: the file may fit another time.
        {"OutOfMemory", LargeProgressive, DropCause::kTooLarge, true},
        {"CutInTheScan",
         [](const std::string& dir) {
             const Bytes clean = Picture();
             return DamagedPair(
                 dir, Bytes(clean.begin(),
                            clean.begin() + static_cast<std::ptrdiff_t>(ScanStart(clean) + 60)));
         },
         DropCause::kNone},
        {"CorruptScanData",
         [](const std::string& dir) {
             Bytes bytes = Picture();
             const std::size_t scan = ScanStart(bytes);
             for (std::size_t i = scan + 40; i < scan + 80 && i + 2 < bytes.size(); ++i) {
                 bytes[i] = 0xFF;
                 bytes[++i] = 0xD3;  // a restart marker where none belongs
             }
             return DamagedPair(dir, bytes);
         },
         DropCause::kNone},
    }),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
