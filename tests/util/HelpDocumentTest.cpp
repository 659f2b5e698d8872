#include <gtest/gtest.h>

#include <filesystem>

#include "util/HelpDocument.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"

namespace velmora {
namespace {

struct HelpCase {
    std::vector<std::string> files;    // beside the program
    std::vector<std::string> folders;  // beside the program
    std::string expected;              // empty: none found
};

class FindHelpDocumentTest : public ::testing::TestWithParam<HelpCase> {};

TEST_P(FindHelpDocumentTest, TriesTheFourCandidatesInOrder) {
    test::TempDir dir;
    for (const std::string& name : GetParam().files)
        test::WriteFile(dir.File(name), std::string("x"));
    for (const std::string& name : GetParam().folders)
        std::filesystem::create_directory(dir.File(name));
    const std::optional<std::string> found = FindHelpDocument(dir.File("prog"));
    if (GetParam().expected.empty()) {
        EXPECT_FALSE(found.has_value()) << *found;
    } else {
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(*found, dir.File(GetParam().expected));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FindHelpDocumentTest,
                         ::testing::ValuesIn(std::vector<HelpCase>{
                             {{"prog.hlp", "prog.txt"}, {}, "prog.hlp"},
                             {{"prog.txt"}, {}, "prog.txt"},
                             {{"prog.doc", "prog.txt"}, {"prog.html"}, "prog.doc"},
                             {{"prog.html", "prog.txt"}, {}, "prog.html"},
                             {{"prog.pdf", "other.html"}, {"prog.hlp"}, ""},
                         }));

}  // namespace
}  // namespace velmora
