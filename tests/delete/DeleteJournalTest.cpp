// The journal of delete runs and their undo: every move is on disk before it
// is made, a run cut short leaves a journal that says what moved, and the
// undo brings back exactly the files that moved, refusing any other.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "delete/DeleteJournal.h"
#include "delete/DeleteRun.h"
#include "delete/DeleteUndo.h"
#include "delete/FileOperation.h"
#include "delete/OtherFileSystem.h"
#include "support/DiskFaults.h"
#include "support/FileSnapshot.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "support/TrashTestSupport.h"
#include "support/Unprivileged.h"
#include "util/CommaText.h"
#include "util/FileDir.h"
#include "util/Paths.h"

namespace velmora {
namespace {

// Checks that escaping can be undone for whatever a path may hold, and that an escaped field has
// no blank or line break that could be taken for the end of the field or of the line.
TEST(JournalFieldTest, EveryByteSurvivesAndNoFieldHoldsASpace) {
    std::string allBytes;
    // Starts at 1 because a zero byte cannot be part of a path.
    for (int byte = 1; byte < 256; ++byte) allBytes.push_back(static_cast<char>(byte));
    // The empty string and "-" are both here because each must come back as itself, so the two
    // need different escaped forms.
    for (const std::string& bytes :
         {std::string(), std::string("-"), std::string("/p/a b\nc.jpg"), std::string("100%"),
          std::string("/p/\xE7\x94\xBB\xFF.jpg"), allBytes}) {
        const std::string field = EscapeJournalField(bytes);
        EXPECT_EQ(field.find_first_of(" \n\r\t"), std::string::npos) << field;
        EXPECT_FALSE(field.empty());
        EXPECT_EQ(UnescapeJournalField(field), bytes) << field;
    }
    // Space is byte 20 in hex and the percent sign 25. The percent sign has to be escaped as well,
    // or a name that holds "%20" would come back with a space.
    EXPECT_EQ(EscapeJournalField("/my pics/100%.jpg"), "/my%20pics/100%25.jpg");
    // A percent sign with no digit, with one digit, with a letter that is not hex, and an empty
    // field: each is refused as a whole and not read in part.
    for (const char* bad : {"%", "%4", "%G0", ""}) {
        EXPECT_FALSE(UnescapeJournalField(bad).has_value()) << bad;
    }
}

// Pairs of files, the one to remove of each with its own bytes and mode.
class JournalRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directory(pictures_);
        std::filesystem::create_directory(deleteFolder_);
    }

    // `count` pairs in `folder`; returns their records.
    std::vector<DuplicatePair> MakePairs(std::size_t count, const std::string& folder,
                                         const std::string& prefix = "") {
        // Numbering starts at 0 in each call, so two calls for one folder need different prefixes,
        // or the second would overwrite the files of the first.
        std::vector<DuplicatePair> pairs;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string kept = folder + "/" + prefix + "k" + std::to_string(i) + ".jpg";
            // The name has a space, a byte that is not valid UTF-8 and a line break, so a journal
            // that wrote paths as they are would be torn apart by it.
            const std::string removed =
                folder + "/" + prefix + "r" + std::to_string(i) + " \xFF\n.jpg";
            test::WriteFile(kept, "kept " + std::to_string(i));
            // Length and bytes depend on i: file 3 is "removed 3" and 111 times x, 120 bytes in
            // all. These are not pictures, and they differ from the kept file; the runs here call
            // DeleteDuplicates directly and expect it to move them.
            test::WriteFile(removed, "removed " + std::to_string(i) + std::string(i * 37, 'x'));
            ::chmod(removed.c_str(), i % 2 == 0 ? 0640 : 0604);
            // Taken after the mode is set, so that an undo which lost the mode would show.
            before_[removed] = Snapshot(removed);
            pairs.push_back({kept, removed, false});
        }
        return pairs;
    }

    static std::string Snapshot(const std::string& path) { return test::FileSnapshot(path); }

    // Every file to remove is at its path again, with its bytes and mode.
    ::testing::AssertionResult AllBack() const { return test::AllAsBefore(before_); }

    // Uses EXPECT because ASSERT can only stand in a function that returns nothing. On failure the
    // message has the reason, and the caller gets null.
    std::unique_ptr<DeleteJournal> Start(const std::string& destination) {
        std::string error;
        std::unique_ptr<DeleteJournal> journal =
            DeleteJournal::Start(journals_, destination, &error);
        EXPECT_NE(journal, nullptr) << error;
        return journal;
    }

    // Reads the journals afresh from disk at each call, so a test sees what was written and not
    // what an object remembers. With no run it fails the test and gives an empty one, so that
    // front() is not called on an empty vector.
    JournalRun OnlyRun() const {
        const std::vector<JournalRun> runs = ReadJournalRuns(journals_);
        EXPECT_EQ(runs.size(), 1u);
        return runs.empty() ? JournalRun{} : runs.front();
    }

    // Declared first, because the paths below are built from it while the fixture is being made.
    test::TempDir dir_;
    std::string pictures_ = dir_.File("pictures");
    std::string deleteFolder_ = dir_.File("deleted");
    // SetUp does not make this folder: starting a journal has to create it, with its parents.
    std::string journals_ = dir_.File("state/velmora/runs");
    std::map<std::string, std::string> before_;
};

TEST_F(JournalRunTest, RunIntoTheDeleteFolderIsWrittenDownAndUndone) {
    const std::vector<DuplicatePair> pairs = MakePairs(40, pictures_);
    {
        // The block ends the life of the journal before the file is read back, as it would be
        // after the program has ended.
        TFileOperation operation;
        std::unique_ptr<DeleteJournal> journal = Start(deleteFolder_);
        const DeleteRunResult result =
            DeleteDuplicates(pairs, deleteFolder_, operation, {journal.get()});
        EXPECT_TRUE(result.failures.empty());
    }
    struct stat folder {};
    ASSERT_EQ(::stat(journals_.c_str(), &folder), 0);
    // The mask drops the bits for the file type. Only the owner may enter, as the journals name
    // the user's files.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    for (const auto& [path, snapshot] : before_) EXPECT_FALSE(PathTaken(path));

    const JournalRun run = OnlyRun();
    EXPECT_EQ(run.destination, deleteFolder_);
    ASSERT_EQ(run.entries.size(), 40u);
    EXPECT_TRUE(run.Undoable());
    // Entries come in the order of the pairs, and the paths are equal byte for byte, so the odd
    // names have survived the way through the file.
    for (std::size_t i = 0; i < run.entries.size(); ++i) {
        const JournalEntry& entry = run.entries[i];
        EXPECT_EQ(entry.state, JournalEntryState::kDone);
        EXPECT_EQ(entry.original, pairs[i].removed);
        EXPECT_EQ(entry.kept, pairs[i].kept);
        // rfind from position 0 can only match at the start, so this asks whether the path begins
        // with the delete folder.
        EXPECT_EQ(entry.moved.rfind(deleteFolder_ + "/", 0), 0u);
    }

    // The undo gets only what was read from the journal, nothing from the objects of the run, so
    // the file alone has to be enough.
    const UndoResult undo = UndoDeleteRun(run);
    EXPECT_EQ(undo.movedBack, 40u);
    EXPECT_TRUE(undo.left.empty());
    EXPECT_TRUE(AllBack());
    EXPECT_TRUE(test::NamesIn(deleteFolder_).empty());
    // `run` was read before the undo and cannot show this; the journal is read again to see that
    // the mark is on disk.
    EXPECT_FALSE(OnlyRun().Undoable()) << "the run is marked undone";
}

TEST_F(JournalRunTest, RunAcrossFileSystemsIsUndone) {
    test::OtherFileSystemDir other;
    // With both folders on one file system the moves would be plain renames, and the copy with its
    // way back would go untested.
    if (!other.OtherThan(dir_.Path())) GTEST_SKIP() << "no second file system in /dev/shm";
    const std::vector<DuplicatePair> pairs = MakePairs(5, pictures_);
    {
        TFileOperation operation;
        std::unique_ptr<DeleteJournal> journal = Start(other.Path());
        DeleteDuplicates(pairs, other.Path(), operation, {journal.get()});
    }
    EXPECT_EQ(test::NamesIn(other.Path()).size(), 5u);
    const UndoResult undo = UndoDeleteRun(OnlyRun());
    EXPECT_EQ(undo.movedBack, 5u);
    EXPECT_TRUE(AllBack());
}

TEST_F(JournalRunTest, TrashRunIsUndoneAndItsRecordsGo) {
    // Puts the trash in the test's own folder for as long as this object lives.
    test::ScopedDataHome dataHome(dir_.File("data"));
    const std::vector<DuplicatePair> pairs = MakePairs(6, pictures_);
    {
        TFileOperation operation;
        // Without this option the operation could stop to ask for confirmation.
        operation.Options.Include(fofNoConfirmation);
        std::unique_ptr<DeleteJournal> journal = Start("trash");
        // The empty delete folder sends the files to the trash, while the journal is told so by
        // the word "trash" as its destination.
        const DeleteRunResult result = DeleteDuplicates(pairs, "", operation, {journal.get()});
        EXPECT_TRUE(result.failures.empty());
    }
    const std::string trash = dir_.File("data/Trash");
    EXPECT_EQ(test::NamesIn(trash + "/files").size(), 6u);
    const JournalRun run = OnlyRun();
    ASSERT_EQ(run.entries.size(), 6u);
    EXPECT_TRUE(run.ToTrash());
    EXPECT_EQ(run.entries[0].kept, pairs[0].kept);
    // The entry also holds the path of the trash's record, which the undo needs to remove that
    // record along with the file.
    EXPECT_EQ(run.entries[0].trashInfo.rfind(trash + "/info/", 0), 0u);

    const UndoResult undo = UndoDeleteRun(run);
    EXPECT_EQ(undo.movedBack, 6u);
    EXPECT_TRUE(AllBack());
    EXPECT_TRUE(test::NamesIn(trash + "/files").empty());
    EXPECT_TRUE(test::NamesIn(trash + "/info").empty());
}

TEST_F(JournalRunTest, TrashRunCutShortLeavesNoRecordOfTheFileThatStayed) {
    test::ScopedDataHome dataHome(dir_.File("data"));
    const std::vector<DuplicatePair> pairs = MakePairs(3, pictures_);
    {
        TFileOperation operation;
        operation.Options.Include(fofNoConfirmation);
        std::unique_ptr<DeleteJournal> journal = Start("trash");
        struct Stop {};
        // The exception leaves DeleteDuplicates after the line of move 2 is written and before its
        // file moves. Numbers start at 1, so one move is done by then.
        journal->onEvent = [](JournalEvent event, std::size_t number) {
            if (event == JournalEvent::kIntended && number == 2) throw Stop{};
        };
        EXPECT_THROW(DeleteDuplicates(pairs, "", operation, {journal.get()}), Stop);
    }
    const std::string trash = dir_.File("data/Trash");
    EXPECT_EQ(test::NamesIn(trash + "/info").size(), 2u) << "the record of move 2 is made first";
    const UndoResult undo = UndoDeleteRun(OnlyRun());
    // Only the first file had moved. The second never left its path, so it counts neither as moved
    // back nor as left.
    EXPECT_EQ(undo.movedBack, 1u);
    EXPECT_TRUE(undo.left.empty());
    EXPECT_TRUE(AllBack());
    EXPECT_TRUE(test::NamesIn(trash + "/files").empty());
    // Both records must go: that of the file brought back, and that of the file which never
    // arrived in the trash.
    EXPECT_TRUE(test::NamesIn(trash + "/info").empty());
}

// A way the world changed between the run and its undo.
struct UndoRefusal {
    const char* name;
    // The one reason the undo must give for the changed file; it is also the index into the counts
    // by cause.
    UndoCause cause;
    // Changes the world for a moved file; returns what must then be found
    // at `original` (its bytes, or "<missing>").
    std::string (*change)(const std::string& original, const std::string& moved);
};

// GoogleTest finds this by its name and prints the case's name in a failure, not the raw bytes of
// the struct.
void PrintTo(const UndoRefusal& c, std::ostream* os) {
    *os << c.name;
}

// JournalRunTest is already a ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class UndoRefusalTest : public JournalRunTest, public ::testing::WithParamInterface<UndoRefusal> {};

TEST_P(UndoRefusalTest, FileIsLeftAndCountedAndNothingIsOverwritten) {
    // The changed file in a folder of its own.
    const std::string sub = pictures_ + "/sub";
    // One case renames this folder, which must not touch the files of the other two pairs.
    std::filesystem::create_directory(sub);
    // The changed pair stands in the middle, so the undo has to carry on past a file it refuses,
    // whichever end it starts from.
    const std::vector<DuplicatePair> pairs = {MakePairs(1, pictures_, "a")[0],
                                              MakePairs(1, sub, "b")[0],
                                              MakePairs(1, pictures_, "c")[0]};
    {
        TFileOperation operation;
        std::unique_ptr<DeleteJournal> journal = Start(deleteFolder_);
        DeleteDuplicates(pairs, deleteFolder_, operation, {journal.get()});
    }
    const JournalRun run = OnlyRun();
    const JournalEntry& changed = run.entries[1];
    const std::string expected = GetParam().change(changed.original, changed.moved);
    // Taken after the change, since the undo must leave the file as it finds it, edited or gone,
    // and not as the run had left it.
    const std::string movedBefore = Snapshot(changed.moved);

    const UndoResult undo = UndoDeleteRun(run);
    EXPECT_EQ(undo.movedBack, 2u);
    ASSERT_EQ(undo.left.size(), 1u);
    EXPECT_EQ(undo.left[0].original, changed.original);
    EXPECT_EQ(undo.left[0].cause, GetParam().cause);
    EXPECT_EQ(undo.counts[static_cast<std::size_t>(GetParam().cause)], 1u);
    // The case returns either the text that must be at the old path or "<missing>", so a path with
    // no file is turned into that word before the comparison.
    EXPECT_EQ(Snapshot(changed.original) == "<missing>" ? "<missing>"
                                                        : test::ReadFileText(changed.original),
              expected);
    EXPECT_EQ(Snapshot(changed.moved), movedBefore) << "the moved file stays as it is";
    for (const JournalEntry& entry : {run.entries[0], run.entries[2]}) {
        EXPECT_EQ(Snapshot(entry.original), before_[entry.original]);
    }
}

INSTANTIATE_TEST_SUITE_P(Causes, UndoRefusalTest,
                         ::testing::ValuesIn(std::vector<UndoRefusal>{
                             {"OriginalTaken", UndoCause::kOriginalTaken,
                              [](const std::string& original, const std::string&) {
                                  test::WriteFile(original, std::string("a new file"));
                                  return std::string("a new file");
                              }},
                             {"ChangedInTheDeleteFolder", UndoCause::kChanged,
                              [](const std::string&, const std::string& moved) {
                                  test::WriteFile(moved, std::string("edited"));
                                  return std::string("<missing>");
                              }},
                             {"ReplacedInTheDeleteFolder", UndoCause::kChanged,
                              [](const std::string&, const std::string& moved) {
                                  // Read before the unlink, as the bytes are gone after it.
                                  // Written back, they make a file that a comparison of contents
                                  // alone would take for the moved one.
                                  const std::string bytes = test::ReadFileText(moved);
                                  ::unlink(moved.c_str());
                                  test::WriteFile(moved, bytes);  // same bytes, another file
                                  return std::string("<missing>");
                              }},
                             {"Gone", UndoCause::kMissing,
                              [](const std::string&, const std::string& moved) {
                                  ::unlink(moved.c_str());
                                  return std::string("<missing>");
                              }},
                             {"FolderGone", UndoCause::kFolderMissing,
                              [](const std::string& original, const std::string&) {
                                  // The slash at the end has to go before the suffix is added, or
                                  // the new name would be "sub/-elsewhere", inside the very folder
                                  // that is being renamed.
                                  const std::string folder =
                                      WithoutTrailingSeparator(FolderPart(original));
                                  std::filesystem::rename(folder, folder + "-elsewhere");
                                  return std::string("<missing>");
                              }},
                         }));

// What a run killed at any point leaves: each line of the journal is on disk
// before its move, so every file is at its path or at a journalled place.
TEST_F(JournalRunTest, RunCutShortLeavesAJournalThatUndoesIt) {
    // A stop before any move, after the first, and part way through the six.
    for (std::size_t stopAfter : {std::size_t{0}, std::size_t{1}, std::size_t{4}}) {
        SCOPED_TRACE(stopAfter);
        before_.clear();
        const std::string folder = pictures_ + "/" + std::to_string(stopAfter);
        std::filesystem::create_directory(folder);
        const std::vector<DuplicatePair> pairs = MakePairs(6, folder);
        {
            TFileOperation operation;
            std::unique_ptr<DeleteJournal> journal = Start(deleteFolder_);
            struct Stop {};
            // The line of the move after `stopAfter` done moves is written;
            // the run ends there, as a kill would end it.
            journal->onEvent = [stopAfter](JournalEvent event, std::size_t number) {
                // With stopAfter 4 this throws at the line of move 5: four entries are done, the
                // fifth is only intended, and its file is still at its path.
                if (event == JournalEvent::kIntended && number == stopAfter + 1) throw Stop{};
            };
            EXPECT_THROW(DeleteDuplicates(pairs, deleteFolder_, operation, {journal.get()}), Stop);
        }
        const JournalRun run = OnlyRun();
        ASSERT_EQ(run.entries.size(), stopAfter + 1);
        EXPECT_EQ(run.entries.back().state, JournalEntryState::kIntended);
        const UndoResult undo = UndoDeleteRun(run);
        EXPECT_EQ(undo.movedBack, stopAfter);
        // The intended entry whose file never moved is no refusal, so it must not be reported as a
        // file left behind.
        EXPECT_TRUE(undo.left.empty());
        EXPECT_TRUE(AllBack());
        // OnlyRun expects a single journal, so this one is removed before the next round starts
        // its own.
        std::filesystem::remove(run.file);
    }
}

TEST_F(JournalRunTest, CopyCutShortIsRecognisedAndRemoved) {
    const std::vector<DuplicatePair> pairs = MakePairs(2, pictures_);
    const std::string original = pairs[1].removed;
    const std::string copy = deleteFolder_ + "/half.jpg";
    {
        std::unique_ptr<DeleteJournal> journal = Start(deleteFolder_);
        // Intend is called directly, so the line is in the journal with no move behind it. It
        // returns 0 on success and sets the number of the entry.
        std::size_t number = 0;
        ASSERT_EQ(journal->Intend(original, copy, pairs[1].kept, "", *JournalIdentityOf(original),
                                  &number),
                  0);
        // A copy through a named file (no unnamed files here) was cut short.
        test::WriteFile(copy, test::ReadFileText(original).substr(0, 5));
    }
    // The original is "removed 1" and 37 times x, 46 bytes, and the copy holds the first 5 of
    // them. The journal names the place and what the whole file was, so the rest can be recognised
    // and removed while the original stays.
    EXPECT_EQ(RemoveUnfinishedCopies(journals_), 1u);
    EXPECT_FALSE(PathTaken(copy));
    EXPECT_TRUE(AllBack());
    const JournalRun run = OnlyRun();
    // The entry is now settled on disk as failed, so a later undo does not look for a file at that
    // place.
    EXPECT_EQ(run.entries[0].state, JournalEntryState::kFailed);
    EXPECT_FALSE(run.Undoable());
}

TEST_F(JournalRunTest, TornLastLineIsIgnored) {
    const std::vector<DuplicatePair> pairs = MakePairs(2, pictures_);
    std::string file;
    {
        TFileOperation operation;
        std::unique_ptr<DeleteJournal> journal = Start(deleteFolder_);
        // Kept here because the journal object is gone by the time the file is opened again.
        file = journal->Path();
        DeleteDuplicates(pairs, deleteFolder_, operation, {journal.get()});
    }
    std::FILE* out = std::fopen(file.c_str(), "a");
    // The torn line names move 1, which is entries[0]. That entry must still read as done, or its
    // file would no longer be brought back by an undo.
    std::fputs("back 1", out);  // no line break: cut by a crash
    std::fclose(out);
    const JournalRun run = OnlyRun();
    ASSERT_EQ(run.entries.size(), 2u);
    EXPECT_EQ(run.entries[0].state, JournalEntryState::kDone);
}

TEST_F(JournalRunTest, NoJournalIsLeftOfARunThatMovedNothing) {
    { std::unique_ptr<DeleteJournal> journal = Start(deleteFolder_); }
    // A journal in which no move was ever intended takes its file away when it is destroyed, so
    // empty runs do not pile up in the list.
    EXPECT_TRUE(ReadJournalRuns(journals_).empty());
    EXPECT_TRUE(test::NamesIn(journals_).empty());
}

TEST_F(JournalRunTest, JournalFolderThatCannotBeWrittenIsRefused) {
    // The journal folder would lie below this file, so it cannot be made, whatever rights the user
    // has.
    test::WriteFile(dir_.File("state"), std::string("a file, not a folder"));
    std::string error;
    EXPECT_EQ(DeleteJournal::Start(journals_, deleteFolder_, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST_F(JournalRunTest, FullDeleteFolderFailsTheMoveAndTheJournalSaysSo) {
    test::FaultyFolder full(64 * 1024);
    if (!full.Fill()) GTEST_SKIP() << full.Why();
    std::vector<DuplicatePair> pairs = MakePairs(1, pictures_);
    // The file from MakePairs has 9 bytes and might still find room. This one has 256 KiB, four
    // times the size of the folder, so the copy has to fail.
    test::WriteFile(pairs[0].removed, std::string(256 * 1024, 'p'));
    // The bytes were replaced after MakePairs took its snapshot, so it is taken again; AllBack
    // would otherwise compare with the old file.
    before_[pairs[0].removed] = Snapshot(pairs[0].removed);
    {
        TFileOperation operation;
        std::unique_ptr<DeleteJournal> journal = Start(full.Path());
        const DeleteRunResult result =
            DeleteDuplicates(pairs, full.Path(), operation, {journal.get()});
        EXPECT_EQ(result.failures.size(), 1u);
    }
    EXPECT_TRUE(AllBack());
    const JournalRun run = OnlyRun();
    ASSERT_EQ(run.entries.size(), 1u);
    // The failure is written down and the entry not left as intended, so a reader can tell a move
    // that was refused from one that was cut short.
    EXPECT_EQ(run.entries[0].state, JournalEntryState::kFailed);
    EXPECT_FALSE(run.Undoable());
}

}  // namespace
}  // namespace velmora
