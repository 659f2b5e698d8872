// Saving a list file where the disk refuses it: a read-only folder, a full
// disk, a name that is a folder, a folder that is a file or is missing. The
// save raises an error naming the file, and whatever was there stays as it
// was, with no temporary file left beside it.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "filelist/ListFile.h"
#include "support/DiskFaults.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "util/AtomicFile.h"
#include "util/Error.h"

namespace velmora {
namespace {

const std::string kPrecious = "Setting=Sort\r\n0640x0480:07234?/p/kept.jpg\r\n";

struct SaveFault {
    const char* name;
    // Prepares the fault in `folder`, which holds list.txt with kPrecious, and
    // returns the name to save under; empty when the fault cannot be made
    // here (`why` then says why).
    std::function<std::string(test::FaultyFolder& folder, std::string& why)> make;
};

void PrintTo(const SaveFault& c, std::ostream* os) {
    *os << c.name;
}

class ListFileSaveFault : public ::testing::TestWithParam<SaveFault> {};

TEST_P(ListFileSaveFault, RaisesAndKeepsWhatWasThere) {
    test::FaultyFolder folder(64 * 1024);
    test::WriteFile(folder.File("list.txt"), kPrecious);
    std::string why;
    const std::string target = GetParam().make(folder, why);
    if (target.empty()) GTEST_SKIP() << why;
    const std::vector<std::string> before = test::NamesIn(folder.Path());

    std::vector<std::string> lines;
    for (int i = 0; i < 200; ++i) lines.push_back("0016x0016:00100?/p/" + std::to_string(i));
    EXPECT_TRUE(folder.RunLocked([&] {
        try {
            WriteListFile(target, ListLayout::kSorted, lines);
            ADD_FAILURE() << "the save succeeded";
        } catch (const Error& error) {
            EXPECT_NE(std::string(error.what()).find(target), std::string::npos) << error.what();
        }
    }));
    std::string content;
    ASSERT_TRUE(ReadWholeFile(folder.File("list.txt"), &content));
    EXPECT_EQ(content, kPrecious);
    EXPECT_EQ(test::NamesIn(folder.Path()), before) << "no temporary file is left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ListFileSaveFault,
    ::testing::ValuesIn(std::vector<SaveFault>{
        {"ReadOnlyFolder",
         [](test::FaultyFolder& folder, std::string& why) {
             if (!folder.Lock()) {
                 why = folder.Why();
                 return std::string();
             }
             return folder.File("list.txt");
         }},
        {"FullDisk",
         [](test::FaultyFolder& folder, std::string& why) {
             if (!folder.Fill()) {
                 why = folder.Why();
                 return std::string();
             }
             return folder.File("list.txt");
         }},
        {"NameOfAFolder",
         [](test::FaultyFolder& folder, std::string&) {
             std::filesystem::create_directory(folder.File("list.csv"));
             return folder.File("list.csv");
         }},
        {"UnderAFile",
         [](test::FaultyFolder& folder, std::string&) { return folder.File("list.txt/new.txt"); }},
        {"MissingFolder",
         [](test::FaultyFolder& folder, std::string&) { return folder.File("gone/list.txt"); }},
    }),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
