/*
 * Checks which help file FindHelpDocument picks when several candidates exist, using real files in
 * a temporary folder. Table entries list what to create and the name expected, both relative to
 * that folder, so one comparison covers finds beside the program and in the documentation folder.
 * A separate test covers a program without a documentation folder.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "util/HelpDocument.h"

namespace velmora {
namespace {

// Names under "doc/" lie in the installed documentation folder, the others
// beside the program.
struct HelpCase {
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::string expected;  // empty: none found
};

class FindHelpDocumentTest : public ::testing::TestWithParam<HelpCase> {};

TEST_P(FindHelpDocumentTest, TriesBesideTheProgramThenTheDocumentationFolder) {
    test::TempDir dir;
    std::filesystem::create_directory(dir.File("doc"));
    for (const std::string& name : GetParam().files)
        test::WriteFile(dir.File(name), std::string("x"));
    for (const std::string& name : GetParam().folders)
        std::filesystem::create_directory(dir.File(name));
    // The first argument is the program's path without an extension; the search supplies endings
    // such as .hlp or .txt.
    const std::optional<std::string> found = FindHelpDocument(dir.File("prog"), dir.File("doc"));
    if (GetParam().expected.empty()) {
        EXPECT_FALSE(found.has_value()) << *found;
    } else {
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(*found, dir.File(GetParam().expected));
    }
}

// The place counts before the type: prog.txt beside the program wins over doc/prog.html. Within
// one place .hlp, .doc and .html each win over .txt. A folder with a fitting name is passed over,
// as where prog.html is a folder and prog.doc is found.
INSTANTIATE_TEST_SUITE_P(Table, FindHelpDocumentTest,
                         ::testing::ValuesIn(std::vector<HelpCase>{
                             {{"prog.hlp", "prog.txt"}, {}, "prog.hlp"},
                             {{"prog.txt"}, {}, "prog.txt"},
                             {{"prog.doc", "prog.txt"}, {"prog.html"}, "prog.doc"},
                             {{"prog.html", "prog.txt"}, {}, "prog.html"},
                             {{"prog.pdf", "other.html"}, {"prog.hlp"}, ""},
                             {{"doc/prog.html"}, {}, "doc/prog.html"},
                             {{"prog.txt", "doc/prog.html"}, {}, "prog.txt"},
                             {{"doc/prog.txt"}, {"doc/prog.html"}, "doc/prog.txt"},
                             {{"doc/other.html", "doc/velmora.html"}, {}, ""},
                         }));

TEST(FindHelpDocumentTest, NoDocumentationFolderLooksOnlyBesideTheProgram) {
    test::TempDir dir;
    // The same call is made before and after prog.html appears, so the empty folder name is shown
    // to give no result by itself and not to hinder the search beside the program.
    EXPECT_FALSE(FindHelpDocument(dir.File("prog"), "").has_value());
    test::WriteFile(dir.File("prog.html"), std::string("x"));
    EXPECT_EQ(FindHelpDocument(dir.File("prog"), ""), dir.File("prog.html"));
}

}  // namespace
}  // namespace velmora
