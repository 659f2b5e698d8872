// Files that vanish or become unreadable after the folder scan listed them,
// before the attribute command or while it runs (its workers read ahead of
// the list). Such an entry is dropped; every other one gets its attribute, in
// list order.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "filelist/FolderScan.h"
#include "filelist/ListEntry.h"
#include "signature/AttributeEngine.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "support/Unprivileged.h"

namespace velmora {
namespace {

struct Fate {
    const char* name;
    void (*befall)(const std::string& path);
};

void PrintTo(const Fate& fate, std::ostream* os) {
    *os << fate.name;
}

const std::vector<Fate>& Fates() {
    static const std::vector<Fate> fates = {
        {"Removed", [](const std::string& path) { std::filesystem::remove(path); }},
        {"NowAFolder",
         [](const std::string& path) {
             std::filesystem::remove(path);
             std::filesystem::create_directory(path);
         }},
        // Opening a FIFO would wait for a writer.
        {"NowAFifo",
         [](const std::string& path) {
             std::filesystem::remove(path);
             ::mkfifo(path.c_str(), 0600);
         }},
        {"NowADanglingLink",
         [](const std::string& path) {
             std::filesystem::remove(path);
             std::filesystem::create_symlink(path + ".gone", path);
         }},
        {"Emptied", [](const std::string& path) { std::filesystem::resize_file(path, 0); }},
        {"CutInTheHeader",
         [](const std::string& path) { std::filesystem::resize_file(path, 100); }},
        {"NoReadPermission", [](const std::string& path) { ::chmod(path.c_str(), 0); }},
    };
    return fates;
}

class AttributeFault : public ::testing::TestWithParam<Fate> {
  protected:
    void SetUp() override {
        for (int i = 0; i < 12; ++i) WritePicture(i);
        entries_ = FindJpegFiles(dir_.Path() + "/").entries;
        ASSERT_EQ(entries_.size(), 12u);
        for (const std::string& path : entries_) {
            const PictureAttribute a = ComputePictureAttribute(path);
            attributed_.push_back(MakeAttributedEntry(a.width, a.height, a.signature, path));
        }
        // The tests run as a user whom permissions bind, in a folder of his own.
        test::HandToUnprivileged(dir_.Path());
    }

    // Picture i, whose entry is entries_[i] in list order.
    void WritePicture(int i) {
        const std::string path = dir_.File("p" + std::to_string(10 + i) + ".jpg");
        std::filesystem::remove_all(path);
        test::JpegOptions options;
        options.width = 24 + i;
        options.height = 16;
        options.progressive = i % 3 == 1;
        options.pixel = test::PhotoPattern(static_cast<std::uint32_t>(i));
        test::WriteJpeg(path, options);
    }

    // The attributed list without entry `dropped`.
    std::vector<std::string> Without(std::size_t dropped) const {
        std::vector<std::string> expected = attributed_;
        expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(dropped));
        return expected;
    }

    test::TempDir dir_;
    std::vector<std::string> entries_;
    std::vector<std::string> attributed_;
};

TEST_P(AttributeFault, BetweenTheScanAndTheCommandTheEntryIsDropped) {
    EXPECT_TRUE(test::RunAsUnprivileged([&] {
        GetParam().befall(entries_[5]);
        for (const unsigned threads : {1u, 4u}) {
            EXPECT_EQ(AttributedEntries(entries_, threads), Without(5)) << threads << " threads";
        }
    }));
}

// With one thread nothing is read ahead, so a file that goes while the
// command works on an earlier entry is always missed; with workers it may
// have been read before it went, and then keeps the attribute it had.
TEST_P(AttributeFault, DuringTheCommandTheEntryIsDroppedUnlessAlreadyRead) {
    EXPECT_TRUE(test::RunAsUnprivileged([&] {
        for (const unsigned threads : {1u, 4u}) {
            bool befallen = false;
            const std::vector<std::string> result =
                AttributedEntries(entries_, threads, [&](std::size_t index) {
                    if (index == 2 && !befallen) {
                        GetParam().befall(entries_[8]);
                        befallen = true;
                    }
                });
            ASSERT_TRUE(befallen);
            if (threads == 1 || result.size() == 11) {
                EXPECT_EQ(result, Without(8)) << threads << " threads";
            } else {
                EXPECT_EQ(result, attributed_) << threads << " threads";
            }
            WritePicture(8);  // as it was, for the next thread count
        }
    }));
}

INSTANTIATE_TEST_SUITE_P(Fates, AttributeFault, ::testing::ValuesIn(Fates()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
