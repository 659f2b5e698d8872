// The delete run into a delete folder that refuses the file: read-only, full
// (the move is then a copy to another file system that fails part way), or a
// file rather than a folder. The file to remove stays where it was, whole,
// it is reported by name, and nothing of it is left in the delete folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "delete/DeleteRun.h"
#include "delete/FileOperation.h"
#include "support/DiskFaults.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "support/Unprivileged.h"
#include "util/AtomicFile.h"
#include "util/CommaText.h"

namespace velmora {
namespace {

struct FolderFault {
    const char* name;
    // Makes the fault and returns the delete folder (ending in "/"); empty
    // when the fault cannot be made here (`why` then says why).
    std::function<std::string(test::FaultyFolder& folder, std::string& why)> make;
};

void PrintTo(const FolderFault& c, std::ostream* os) {
    *os << c.name;
}

class DeleteFolderFault : public ::testing::TestWithParam<FolderFault> {};

TEST_P(DeleteFolderFault, FileStaysAndIsReported) {
    test::TempDir dir;
    test::FaultyFolder folder(64 * 1024);
    test::WriteFile(folder.File("old.jpg"), std::string("already there"));
    std::string why;
    const std::string deleteFolder = GetParam().make(folder, why);
    if (deleteFolder.empty()) GTEST_SKIP() << why;
    const std::vector<std::string> before = test::NamesIn(folder.Path());

    test::JpegOptions options;
    options.width = 64;
    options.height = 64;
    const std::vector<std::uint8_t> picture = test::EncodeJpeg(options);
    test::WriteFile(dir.File("a.jpg"), picture);
    test::WriteFile(dir.File("b.jpg"), picture);
    test::HandToUnprivileged(dir.Path());  // for a lock that binds only other users
    EXPECT_TRUE(folder.RunLocked([&] {
        TFileOperation operation;
        const DeleteRunResult result = DeleteDuplicates(
            {MakeCommaRecord(dir.File("a.jpg"), dir.File("b.jpg"))}, deleteFolder, operation);

        ASSERT_EQ(result.failures.size(), 1u);
        EXPECT_EQ(result.failures[0].path, dir.File("b.jpg"));
        EXPECT_FALSE(result.failures[0].reason.empty());
        EXPECT_EQ(test::ReadFileBytes(dir.File("b.jpg")), picture) << "the file stays whole";
        EXPECT_EQ(test::ReadFileBytes(dir.File("a.jpg")), picture);
        EXPECT_EQ(test::NamesIn(folder.Path()), before) << "nothing is left in the delete folder";
    }));
}

INSTANTIATE_TEST_SUITE_P(Faults, DeleteFolderFault,
                         ::testing::ValuesIn(std::vector<FolderFault>{
                             {"ReadOnly",
                              [](test::FaultyFolder& folder, std::string& why) {
                                  if (!folder.Lock()) {
                                      why = folder.Why();
                                      return std::string();
                                  }
                                  return folder.Path() + "/";
                              }},
                             {"Full",
                              [](test::FaultyFolder& folder, std::string& why) {
                                  if (!folder.Fill()) {
                                      why = folder.Why();
                                      return std::string();
                                  }
                                  return folder.Path() + "/";
                              }},
                             {"AFileNotAFolder",
                              [](test::FaultyFolder& folder, std::string&) {
                                  return folder.File("old.jpg") + "/";
                              }},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
