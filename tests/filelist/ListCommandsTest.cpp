// The commands' work on the working data: how far the file list has got after
// each command, and what a save of it records.
#include "filelist/ListCommands.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "signature/ListAttributes.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "util/Error.h"

namespace velmora {

// Stands outside the unnamed namespace because GoogleTest looks for it in the namespace of
// ListStage. The names are indexed by the stage's value, so they must keep the enum's order, and
// they end up in test names.
void PrintTo(ListStage stage, std::ostream* out) {
    static const char* const kNames[] = {"Plain", "Attributed", "Sorted"};
    *out << kNames[static_cast<int>(stage)];
}

namespace {

using Lines = std::vector<std::string>;

const ListStage kStages[] = {ListStage::kPlain, ListStage::kAttributed, ListStage::kSorted};

// The working data as the commands leave it at `stage`: a picture in the
// list, sorted when the list is a sorted one.
void GoTo(Workspace& work, ListStage stage, const std::string& picture) {
    // Setting the lines directly leaves the stage of the new workspace at plain; the real commands
    // then raise it step by step, attributes before sorting.
    work.FileList.SetLines({picture});
    if (stage != ListStage::kPlain) ComputeListAttributes(work);
    if (stage == ListStage::kSorted) SortByAttribute(work);
    // Stops a case from starting at the wrong stage. The assertion leaves only this helper, but
    // the failure still counts against the test.
    ASSERT_EQ(work.Stage, stage);
    ASSERT_EQ(work.FileList.Count(), 1u);
}

// One command and what it should do to the stage and to the list's sorted mode. An empty optional
// means that the value from before must remain.
struct Command {
    const char* name;
    std::function<void(Workspace&)> run;
    std::optional<ListStage> stage;  // nothing: the stage stays
    std::optional<bool> sorted;      // nothing: the list's mode stays
};

// New entries carry no attributes, so a scan that adds something drops any stage back to plain,
// while a scan that adds nothing keeps it. Opening a file takes the stage from the file's layout
// but leaves the sorted mode alone. Clear switches that mode off and Sort switches it on.
const Command kCommands[] = {
    {"Scan", [](Workspace& w) { AddScannedEntries(w, {"/p/new.jpg"}); }, ListStage::kPlain, {}},
    {"ScanOfNothing", [](Workspace& w) { AddScannedEntries(w, {}); }, {}, {}},
    {"OpenPlain",
     [](Workspace& w) {
         TakeListFile(w, "/l/a.txt", {ListLayout::kPlain, {"/p/x.jpg"}});
     },
     ListStage::kPlain,
     {}},
    {"OpenAttributed",
     [](Workspace& w) {
         TakeListFile(w, "/l/a.txt", {ListLayout::kAttributed, {"0016x0016:00100?/p/x.jpg"}});
     },
     ListStage::kAttributed,
     {}},
    {"OpenSorted",
     [](Workspace& w) {
         TakeListFile(w, "/l/a.txt", {ListLayout::kSorted, {"0016x0016:00100?/p/x.jpg"}});
     },
     ListStage::kSorted,
     {}},
    {"OpenDeleteList",
     [](Workspace& w) {
         TakeListFile(w, "/l/a.txt", {ListLayout::kDeleteList, {"/p/a,/p/b"}});
     },
     ListStage::kPlain,
     {}},
    {"Clear", [](Workspace& w) { ClearLists(w); }, ListStage::kPlain, false},
    {"Attribute", [](Workspace& w) { ComputeListAttributes(w); }, ListStage::kAttributed, {}},
    {"Sort", [](Workspace& w) { SortByAttribute(w); }, ListStage::kSorted, true},
};

// Pairs a starting stage with a pointer to a table row. The table is global, so the pointers stay
// valid while the tests run.
class StageTransition : public ::testing::TestWithParam<std::tuple<ListStage, const Command*>> {};

TEST_P(StageTransition, EachCommandLeavesTheStageOfWhatTheListHolds) {
    const auto [from, command] = GetParam();
    test::TempDir dir;
    const std::string picture = dir.File("a.jpg");
    test::WriteJpeg(picture, {});
    Workspace work;
    GoTo(work, from, picture);
    // Read after GoTo, because reaching the sorted stage switches the list's mode on. OpenPlain
    // from there must give the plain stage and still a sorted list.
    const bool sortedBefore = work.FileList.Sorted();

    command->run(work);
    EXPECT_EQ(work.Stage, command->stage.value_or(from));
    EXPECT_EQ(work.FileList.Sorted(), command->sorted.value_or(sortedBefore));
}

INSTANTIATE_TEST_SUITE_P(Table, StageTransition,
                         ::testing::Combine(::testing::ValuesIn(kStages), ::testing::ValuesIn([] {
                                                std::vector<const Command*> commands;
                                                for (const Command& command : kCommands)
                                                    commands.push_back(&command);
                                                return commands;
                                            }())),
                         [](const auto& info) {
                             // Gives names such as "ScanOntoPlain"; the stage part comes from
                             // PrintTo above. Nine commands on three stages make 27 tests.
                             return std::string(std::get<1>(info.param)->name) + "Onto" +
                                    ::testing::PrintToString(std::get<0>(info.param));
                         });

// A stage and the layout a file saved at that stage should have.
struct SaveCase {
    ListStage stage;
    ListLayout layout;
};

// The stage alone is enough, since each stage occurs once in the table, and the text also serves
// as the test's name.
void PrintTo(const SaveCase& c, std::ostream* out) {
    PrintTo(c.stage, out);
}

class SaveOfStage : public ::testing::TestWithParam<SaveCase> {};

// A save records the stage in the file's header; opening the file brings the
// stage and the lines back.
TEST_P(SaveOfStage, WritesTheLayoutThatOpensAtTheSameStage) {
    test::TempDir dir;
    const std::string picture = dir.File("a.jpg");
    test::WriteJpeg(picture, {});
    Workspace work;
    GoTo(work, GetParam().stage, picture);
    // Gives the file a second line. The new line begins with the whole first one, prefix included,
    // so it also comes second in a sorted list.
    work.FileList.Add(work.FileList.Line(0) + " again");
    const std::string name = dir.File("list.txt");

    SaveFileList(work, name);
    // A successful save makes the new file the workspace's list file.
    EXPECT_EQ(work.ListFileName, name);
    ListFileContent saved = ReadListFile(name);
    EXPECT_EQ(saved.layout, GetParam().layout);
    EXPECT_EQ(saved.lines, work.FileList.Lines());

    Workspace opened;
    // The content is moved from here on, so the checks on the saved layout and lines have to come
    // first.
    TakeListFile(opened, name, std::move(saved));
    EXPECT_EQ(opened.Stage, GetParam().stage);
    EXPECT_EQ(opened.FileList.Lines(), work.FileList.Lines());
    EXPECT_EQ(opened.ListFileName, name);
}

INSTANTIATE_TEST_SUITE_P(Table, SaveOfStage,
                         ::testing::Values(SaveCase{ListStage::kPlain, ListLayout::kPlain},
                                           SaveCase{ListStage::kAttributed,
                                                    ListLayout::kAttributed},
                                           SaveCase{ListStage::kSorted, ListLayout::kSorted}),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

TEST(ListCommands, DeleteListFillsTheDuplicateListAndEmptiesTheFileList) {
    Workspace work;
    work.FileList.SetLines({"/p/kept.jpg"});
    work.DuplicateList.Add("/p/old,/p/older");
    // Set by hand so that the fall back to plain is visible after opening.
    work.Stage = ListStage::kSorted;

    // Four records with two repeats become two in sorted order. The earlier record is replaced,
    // not joined, and the file list ends up empty because the records belong to the duplicate
    // list.
    TakeListFile(work, "/l/d.txt",
                 {ListLayout::kDeleteList, {"/p/c,/p/d", "/p/a,/p/b", "/p/c,/p/d", "/p/a,/p/b"}});
    EXPECT_EQ(work.FileList.Count(), 0u);
    EXPECT_EQ(work.Stage, ListStage::kPlain);
    EXPECT_EQ(work.DuplicateList.Lines(), (Lines{"/p/a,/p/b", "/p/c,/p/d"}));
    EXPECT_EQ(work.ListFileName, "/l/d.txt");

    // Saved, the records read back as a delete list, as they are.
    test::TempDir dir;
    // Saving the duplicates also changes the remembered list file, just as saving the file list
    // does.
    SaveDuplicates(work, dir.File("d.txt"));
    const ListFileContent saved = ReadListFile(dir.File("d.txt"));
    EXPECT_EQ(saved.layout, ListLayout::kDeleteList);
    EXPECT_EQ(saved.lines, work.DuplicateList.Lines());
    EXPECT_EQ(work.ListFileName, dir.File("d.txt"));
}

// Any other list replaces both lists; a sorted file list takes the lines into
// their sorted places.
TEST(ListCommands, OpenedEntriesReplaceBothListsInTheListsMode) {
    // The same two lines are opened in both modes: kept in file order when the list is unsorted,
    // put in order when it is sorted. The old duplicate record has to go in both.
    for (const bool sorted : {false, true}) {
        Workspace work;
        work.FileList.SetSorted(sorted);
        work.FileList.SetLines({"/p/old.jpg"});
        work.DuplicateList.Add("/p/old,/p/older");
        TakeListFile(work, "/l/a.txt", {ListLayout::kPlain, {"/p/b.jpg", "/p/a.jpg"}});
        EXPECT_TRUE(work.DuplicateList.Empty());
        EXPECT_EQ(work.FileList.Sorted(), sorted);
        EXPECT_EQ(work.FileList.Lines(),
                  sorted ? Lines({"/p/a.jpg", "/p/b.jpg"}) : Lines({"/p/b.jpg", "/p/a.jpg"}));
    }
}

TEST(ListCommands, ScannedEntriesJoinTheListAtTheirPlaces) {
    Workspace work;
    work.FileList.SetSorted(true);
    work.FileList.SetLines({"/p/b.jpg"});
    // The new entries arrive out of order and must land on either side of the line already there.
    AddScannedEntries(work, {"/p/c.jpg", "/p/a.jpg"});
    EXPECT_EQ(work.FileList.Lines(), (Lines{"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"}));
}

// The list file's name is cleared together with the lists; the stage and the sorted mode after
// Clear are covered by the transition table.
TEST(ListCommands, ClearEmptiesBothListsAndForgetsTheListFile) {
    Workspace work;
    work.FileList.SetSorted(true);
    work.FileList.SetLines({"/p/a.jpg"});
    work.DuplicateList.Add("/p/a,/p/b");
    work.ListFileName = "/l/a.txt";
    ClearLists(work);
    EXPECT_EQ(work.FileList.Count(), 0u);
    EXPECT_TRUE(work.DuplicateList.Empty());
    EXPECT_TRUE(work.ListFileName.empty());
}

// A save that fails leaves the working data as it was, the list file's name too.
TEST(ListCommands, FailedSaveKeepsTheListFile) {
    test::TempDir dir;
    Workspace work;
    work.FileList.SetLines({"/p/a.jpg"});
    work.DuplicateList.Add("/p/a,/p/b");
    work.ListFileName = dir.File("before.txt");
    // The folder "missing" is never created, so writing fails whatever rights the test runs with,
    // which a permission bit could not ensure for root.
    const std::string unwritable = dir.File("missing/list.txt");
    EXPECT_THROW(SaveFileList(work, unwritable), Error);
    EXPECT_THROW(SaveDuplicates(work, unwritable), Error);
    EXPECT_EQ(work.ListFileName, dir.File("before.txt"));
    EXPECT_EQ(work.FileList.Lines(), Lines{"/p/a.jpg"});
    EXPECT_EQ(work.DuplicateList.Lines(), Lines{"/p/a,/p/b"});
}

// The comparison window's records come back in the list's order, once each.
TEST(ListCommands, ReplacedDuplicatesAreSortedWithoutRepeats) {
    Workspace work;
    work.DuplicateList.Add("/p/x,/p/y");
    // The given records replace the earlier "/p/x,/p/y" instead of joining it, and the repeated
    // pair is kept once.
    ReplaceDuplicates(work, {"/p/c,/p/d", "/p/a,/p/b", "/p/c,/p/d"});
    EXPECT_EQ(work.DuplicateList.Lines(), (Lines{"/p/a,/p/b", "/p/c,/p/d"}));
}

}  // namespace
}  // namespace velmora
