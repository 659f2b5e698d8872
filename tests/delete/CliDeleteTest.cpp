// velmora-cli's delete run and its undo, run as a program: round trips into
// the delete folder and the trash, a run killed at many points, and the
// refusals that leave files where they are.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "delete/DeleteJournal.h"
#include "filelist/ListFile.h"
#include "support/CliRun.h"
#include "support/DiskFaults.h"
#include "support/FileSnapshot.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "util/CommaText.h"
#include "util/FileDir.h"

namespace velmora {
namespace {

using test::CliPlace;
using test::CliRun;

// A child velmora-cli whose standard output is a pipe: the test reads the
// point at which the run paused, then kills it there.
struct PausedRun {
    // Stays -1 when the pipe cannot be made, and fork gives -1 when it fails, so one check for a
    // value above 0 covers both.
    pid_t pid = -1;
    // The read end of the pipe. It belongs to the caller, who closes it after waiting for the
    // child.
    int out = -1;
};

// Forks and runs velmora-cli with its standard output on a pipe and returns without waiting. The
// state folder is set in the child only, so the test's own environment stays as it was. The caller
// has to wait for the child and close the descriptor.
PausedRun StartCli(const std::vector<std::string>& arguments, const std::string& stateHome) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        // Standard error is dropped, so the pipe carries nothing but what the program prints on
        // standard output, and the pause line can be compared as a whole.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        ::close(pipeFds[0]);
        ::setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
        // execv wants pointers to non-const characters but does not write through them. The
        // pointers borrow from `arguments`, which outlives the exec.
        std::vector<char*> argv{const_cast<char*>(VELMORA_CLI)};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        ::execv(VELMORA_CLI, argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    // The parent has closed its own write end by now. If it stayed open, a read would never see
    // the end of the output when the child ends without pausing, and the test would hang.
    return {child, pipeFds[0]};
}

// Reads what the child says until it pauses or ends.
std::string ReadUntilPaused(int fd) {
    std::string said;
    char buffer[256];
    // A line can arrive in pieces, such as "paused at do" and then "ne:3", so the text must also
    // end in a line break. back() is reached only once "paused at" was found, so never on an empty
    // string.
    while (said.find("paused at") == std::string::npos || said.back() != '\n') {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // 0 means that the child closed its output, a negative value that the read failed. Either
        // way the text so far is returned, and the caller's comparison with the expected pause
        // line fails instead of blocking.
        if (got <= 0) break;
        said.append(buffer, static_cast<std::size_t>(got));
    }
    return said;
}

// Pairs of duplicate pictures, a delete list over them, a delete folder and a
// state folder of their own.
class CliDeleteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(pictures_);
        std::filesystem::create_directories(deleteFolder_);
    }

    // Writes the pairs k0/r0, k1/r1 and so on, notes in before_ how each file to remove looks, and
    // replaces the list with one record a pair. `bytes` makes the files to remove larger, for
    // tests that need a long copy or a file too big for its folder.
    void MakePairs(std::size_t count, std::size_t bytes = 0) {
        std::vector<std::string> records;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string kept = pictures_ + "/k" + std::to_string(i) + ".jpg";
            const std::string removed = pictures_ + "/r" + std::to_string(i) + ".jpg";
            // One picture in both, the second with other bytes after its
            // end, which the decoder does not read: a duplicate pair that
            // the delete run's check confirms.
            test::JpegOptions picture;
            // Blue is i cut to one byte, and 256 is a multiple of 16, so in a run of 300 pairs the
            // pictures of pairs 0 and 256 have the same pixels. The number in the tail below still
            // tells their files to remove apart.
            picture.pixel = [i](int x, int y) {
                return test::Rgb{static_cast<std::uint8_t>(16 * x + i % 16),
                                 static_cast<std::uint8_t>(16 * y), static_cast<std::uint8_t>(i)};
            };
            std::vector<std::uint8_t> jpeg = test::EncodeJpeg(picture);
            test::WriteFile(kept, jpeg);
            // The tail gives each file to remove its own bytes, so a file brought back to the
            // wrong path shows. For i = 9 and no extra bytes it is "removed 9xx", as 9 % 7 is 2.
            const std::string tail =
                "removed " + std::to_string(i) + std::string(bytes + i % 7, 'x');
            jpeg.insert(jpeg.end(), tail.begin(), tail.end());
            test::WriteFile(removed, jpeg);
            ::chmod(removed.c_str(), 0600 | (i % 3 == 0 ? 0044 : 0));
            // Taken after the mode is set, so that it describes the file just as the run will find
            // it.
            before_[removed] = Snapshot(removed);
            records.push_back(MakeCommaRecord(kept, removed));
        }
        // Replaces a list from an earlier call, so the list names only the pairs of the latest
        // one.
        WriteListFile(list_, ListLayout::kDeleteList, records);
    }

    static std::string Snapshot(const std::string& path) { return test::FileSnapshot(path); }

    ::testing::AssertionResult AllBack() const { return test::AllAsBefore(before_); }

    // Every file is whole at its path, or whole at a place the journal names;
    // nothing else is in `folder`.
    ::testing::AssertionResult EachFileAccountedFor(const std::string& folder) const {
        // Holds entries in whatever state, as a kill can fall between the move and its done mark.
        // An entry that is only intended may therefore name the place where the file now is.
        std::map<std::string, std::string> journalled;  // moved place to original
        for (const JournalRun& run : ReadJournalRuns(journals_)) {
            for (const JournalEntry& entry : run.entries) journalled[entry.moved] = entry.original;
        }
        std::set<std::string> accounted;
        for (const auto& [path, snapshot] : before_) {
            // A file still whole at its path adds nothing to `accounted`, so a copy of it in
            // `folder`, whole or half, is reported by the last loop.
            if (Snapshot(path) == snapshot) continue;
            if (Snapshot(path) != "<missing>") {
                return ::testing::AssertionFailure() << path << " changed: " << Snapshot(path);
            }
            bool found = false;
            for (const auto& [moved, original] : journalled) {
                // Both must hold: the journal ties this place to this very path, and the file
                // there looks as it did before. Two files that changed places would fail here.
                if (original == path && Snapshot(moved) == snapshot) {
                    found = true;
                    accounted.insert(moved);
                }
            }
            if (!found) return ::testing::AssertionFailure() << path << " is lost";
        }
        for (const std::string& name : test::NamesIn(folder)) {
            // The journal holds full paths and NamesIn bare names. They are joined with one slash,
            // so `folder` must come without a slash at its end.
            if (!accounted.contains(folder + "/" + name)) {
                return ::testing::AssertionFailure() << "unaccounted " << name << " in " << folder;
            }
        }
        return ::testing::AssertionSuccess();
    }

    // Runs the program to its end with the state and data folders inside the test's own folder, so
    // that neither the journals nor the trash of the user who runs the tests is touched.
    CliRun Cli(const std::vector<std::string>& arguments,
               const std::string& workingFolder = {}) const {
        CliPlace place;
        place.workingFolder = workingFolder;
        // Copied into locals so that the lambda holds strings of its own and not a pointer to the
        // fixture.
        const std::string state = state_;
        const std::string data = dir_.File("data");
        place.inChild = [state, data] {
            ::setenv("XDG_STATE_HOME", state.c_str(), 1);
            ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        };
        return test::RunCli(arguments, false, place);
    }

    // Has to be declared before the paths below: members are initialised in the order of
    // declaration, and each path is built from dir_ or, for journals_, from state_.
    test::TempDir dir_;
    std::string pictures_ = dir_.File("pictures");
    std::string deleteFolder_ = dir_.File("deleted");
    std::string list_ = dir_.File("list.txt");
    std::string state_ = dir_.File("state");
    // Where the program puts its journals when XDG_STATE_HOME is state_; the tests read them from
    // here directly.
    std::string journals_ = state_ + "/velmora/runs";
    // Path of each file to remove, to its snapshot before the run.
    std::map<std::string, std::string> before_;
};

TEST_F(CliDeleteTest, RoundTripIntoTheDeleteFolderAndTheTrash) {
    MakePairs(300);
    // Both rounds use the same files and the same list: the second can only work because the undo
    // of the first put every file back.
    for (const std::vector<std::string>& where :
         {std::vector<std::string>{"--delete-folder", deleteFolder_},
          std::vector<std::string>{"--trash"}}) {
        SCOPED_TRACE(where[0]);
        std::vector<std::string> arguments{"--delete", list_};
        arguments.insert(arguments.end(), where.begin(), where.end());
        const CliRun run = Cli(arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        for (const auto& [path, snapshot] : before_) ASSERT_FALSE(PathTaken(path)) << path;

        const CliRun listed = Cli({"--list-runs"});
        EXPECT_EQ(listed.status, 0);
        // The tabs on both sides keep a longer number that ends in 300 from matching.
        EXPECT_NE(listed.out.find("\t300 file(s)\t"), std::string::npos) << listed.out;

        const CliRun undo = Cli({"--undo"});
        EXPECT_EQ(undo.status, 0) << undo.err;
        EXPECT_NE(undo.err.find("moved back 300 file(s)"), std::string::npos) << undo.err;
        EXPECT_TRUE(AllBack());
        EXPECT_TRUE(test::NamesIn(deleteFolder_).empty());
        // An undo from the trash has to remove the trash's record of each file as well as move the
        // file itself.
        EXPECT_TRUE(test::NamesIn(dir_.File("data/Trash/info")).empty());
    }
    // Both runs are undone by now, so a third undo finds none. That is status 1, apart from the 3
    // of an undo that had to leave some files.
    EXPECT_EQ(Cli({"--undo"}).status, 1) << "nothing left to undo";
}

TEST_F(CliDeleteTest, DryRunMovesNothingAndSaysWhy) {
    MakePairs(2);
    std::vector<std::string> records = ReadListFile(list_).lines;
    // The kept file of this record does not exist, so k0.jpg might be the last copy and has to
    // stay.
    records.push_back(MakeCommaRecord(pictures_ + "/absent.jpg", pictures_ + "/k0.jpg"));
    // A record that starts with ";" is passed over: it has no line in the output below and is not
    // in the count of records left.
    records.push_back(";" + MakeCommaRecord(pictures_ + "/k1.jpg", pictures_ + "/k0.jpg"));
    WriteListFile(list_, ListLayout::kDeleteList, records);

    const CliRun run = Cli({"--delete", list_, "--delete-folder", deleteFolder_, "--dry-run"});
    // Status 3 tells that a record was left, in a dry run as in a real one.
    EXPECT_EQ(run.status, 3);
    // The whole output is compared, so the order of the list is checked too, and a line too many
    // would fail.
    EXPECT_EQ(run.out, "would move " + pictures_ + "/r0.jpg -> " + deleteFolder_ +
                           "/r0.jpg\nwould move " + pictures_ + "/r1.jpg -> " + deleteFolder_ +
                           "/r1.jpg\nwould leave " + pictures_ +
                           "/k0.jpg: kept file missing (the last copy stays)\n");
    EXPECT_NE(run.err.find("left 1 record(s): 1 kept file missing"), std::string::npos) << run.err;
    EXPECT_TRUE(AllBack());
    EXPECT_FALSE(PathTaken(journals_)) << "a dry run writes no journal";
}

// Each record is checked again just before its move, as in the window: a
// list written by hand that names a non-picture, a relative path or two
// different pictures moves none of them, and says why.
TEST_F(CliDeleteTest, ChecksEachRecordAgainBeforeItsMove) {
    MakePairs(1);
    const std::string text = pictures_ + "/notes.txt";
    test::WriteFile(text, std::string("not a picture"));
    const std::string different = pictures_ + "/other.jpg";
    test::JpegOptions other;
    // Pair 0 has red from x and no blue; this picture has full red and takes blue from x. It
    // decodes well but shows something else, so only the comparison of the pictures can refuse it.
    other.pixel = [](int x, int y) {
        return test::Rgb{255, static_cast<std::uint8_t>(16 * y), static_cast<std::uint8_t>(16 * x)};
    };
    test::WriteJpeg(different, other);
    // The two extra files join before_, so the check after the run has something to compare them
    // with.
    for (const std::string& file : {text, different}) before_[file] = Snapshot(file);
    const std::string kept = pictures_ + "/k0.jpg";
    std::vector<std::string> records = ReadListFile(list_).lines;
    records.push_back(MakeCommaRecord(kept, text));
    records.push_back(MakeCommaRecord(kept, "other.jpg"));  // names a file from pictures_
    records.push_back(MakeCommaRecord(kept, different));
    WriteListFile(list_, ListLayout::kDeleteList, records);

    // The program runs in pictures_, where "other.jpg" does name a real file. The record is thus
    // refused for its relative path and not because the file is missing.
    const CliRun run = Cli({"--delete", list_, "--delete-folder", deleteFolder_}, pictures_);
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(test::NamesIn(deleteFolder_), std::vector<std::string>{"r0.jpg"});
    for (const std::string& file : {text, different}) {
        EXPECT_EQ(Snapshot(file), before_[file]) << file;
    }
    // The two are notes.txt, absolute but with the wrong ending, and the bare "other.jpg". The
    // absolute path of other.jpg passes this check and is the one counted below as not confirmed.
    EXPECT_NE(run.err.find("2 not the absolute path of a *.jpg or *.jpeg file"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("1 not confirmed as duplicates"), std::string::npos) << run.err;
}

// A file to remove inside a protected folder stays, whether the folder is
// named through a link or spelled another way; the other records go.
TEST_F(CliDeleteTest, AProtectedFileStaysWhateverTheFolderIsCalled) {
    MakePairs(3);
    std::filesystem::create_directory_symlink(pictures_, dir_.File("link"));
    // The second spelling has a double slash, a way through "deleted/.." and a "./" at its end.
    // SetUp has made the folder "deleted", so the path leads to pictures_ on disk too.
    for (const std::string& protect :
         {dir_.File("link"), dir_.Path() + "//deleted/../pictures/./"}) {
        const CliRun run = Cli({"--delete", list_, "--delete-folder", deleteFolder_, "--dry-run",
                                "--protect", protect});
        EXPECT_EQ(run.status, 3) << protect;
        // Only "would move" must be absent; lines about files that would be left may be there.
        EXPECT_EQ(run.out.find("would move"), std::string::npos) << protect << "\n" << run.out;
        EXPECT_NE(run.err.find("3 file to remove in a protected folder"), std::string::npos)
            << protect << "\n"
            << run.err;
    }
    // The real run has to refuse as the dry run did. All three files to remove lie in the
    // protected folder, so nothing arrives in the delete folder.
    const CliRun run =
        Cli({"--delete", list_, "--delete-folder", deleteFolder_, "--protect", dir_.File("link")});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_TRUE(test::NamesIn(deleteFolder_).empty());
    EXPECT_TRUE(AllBack());
}

TEST_F(CliDeleteTest, WrongCommandLinesAndAJournalThatCannotBeWritten) {
    MakePairs(1);
    // In turn: two destinations at once, a dry run without --delete, a path that belongs to no
    // option, and --delete without its list. Status 2 is for the command line alone, apart from 1
    // and 3.
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"--delete", list_, "--trash", "--delete-folder", "/tmp"},
          std::vector<std::string>{"--dry-run", "/tmp"},
          std::vector<std::string>{"--delete", list_, "/tmp"},
          std::vector<std::string>{"--delete"}}) {
        EXPECT_EQ(Cli(wrong).status, 2) << wrong[0];
    }
    // A file in the place of a folder stops every user, root included, while permission bits would
    // not stop root.
    test::WriteFile(state_, std::string("a file where the state folder goes"));
    const CliRun run = Cli({"--delete", list_, "--delete-folder", deleteFolder_});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot write the journal"), std::string::npos) << run.err;
    // The journal comes before the first move, so a run that cannot write one ends with every file
    // in its place.
    EXPECT_NE(run.err.find("nothing moved"), std::string::npos) << run.err;
    EXPECT_TRUE(AllBack());
}

TEST_F(CliDeleteTest, UndoLeavesWhatChangedAndCountsIt) {
    MakePairs(4);
    ASSERT_EQ(Cli({"--delete", list_, "--delete-folder", deleteFolder_}).status, 0);
    // One change for each cause: r0 has its old path taken, r1 is edited after the move, r2 is
    // gone. Only r3 is as the run left it, which makes one file moved back and three left.
    test::WriteFile(pictures_ + "/r0.jpg", std::string("a new file at the old place"));
    test::WriteFile(deleteFolder_ + "/r1.jpg", std::string("edited in the delete folder"));
    std::filesystem::remove(deleteFolder_ + "/r2.jpg");

    const CliRun undo = Cli({"--undo"});
    EXPECT_EQ(undo.status, 3);
    EXPECT_NE(undo.err.find("moved back 1 file(s)"), std::string::npos) << undo.err;
    EXPECT_NE(undo.err.find("left 3 file(s): 1 not found, 1 changed since it was moved, 1 "
                            "another file at the original path"),
              std::string::npos)
        << undo.err;
    EXPECT_EQ(test::ReadFileText(pictures_ + "/r0.jpg"), "a new file at the old place");
    // The refusal must not cost the moved file either: it is still in the delete folder, just as
    // it was before the run.
    EXPECT_EQ(Snapshot(deleteFolder_ + "/r0.jpg"), before_[pictures_ + "/r0.jpg"])
        << "the moved file stays in the delete folder";
    EXPECT_EQ(Snapshot(pictures_ + "/r3.jpg"), before_[pictures_ + "/r3.jpg"]);
}

// Killed with SIGKILL after the line of move N is on disk, and after its
// done mark: every file is whole somewhere the journal knows, and the undo
// brings all back.
TEST_F(CliDeleteTest, KilledAtAnyMoveLosesNothing) {
    // 50 moves with two events each make 100 runs. The list has 52 pairs, so even after the done
    // mark of move 50 the run still has work ahead when it is killed.
    for (std::size_t n = 1; n <= 50; ++n) {
        for (const char* event : {"intended", "done"}) {
            const std::string point = std::string(event) + ":" + std::to_string(n);
            SCOPED_TRACE(point);
            std::filesystem::remove_all(pictures_);
            // A journal from the round before would be read by EachFileAccountedFor and by the
            // undo. The delete folder needs no clearing, as each round ends only once it is empty.
            std::filesystem::remove_all(state_);
            std::filesystem::create_directories(pictures_);
            before_.clear();
            MakePairs(52);
            const PausedRun child = StartCli(
                {"--delete", list_, "--delete-folder", deleteFolder_, "--test-pause-at", point},
                state_);
            ASSERT_GT(child.pid, 0);
            // Returns once the child has said where it stands, so the kill hits that point and not
            // one that depends on timing.
            const std::string said = ReadUntilPaused(child.out);
            EXPECT_EQ(said, "paused at " + point + "\n");
            ::kill(child.pid, SIGKILL);
            int status = 0;
            ::waitpid(child.pid, &status, 0);
            ::close(child.out);
            // Shows that the signal ended the run. A child that had finished by itself would have
            // tested no kill at all.
            ASSERT_TRUE(WIFSIGNALED(status));

            // Checked before the undo, which would otherwise tidy away what the kill left behind.
            ASSERT_TRUE(EachFileAccountedFor(deleteFolder_));
            // Killed before its first move, the run has nothing to undo.
            const bool nothingMoved = n == 1 && std::string(event) == "intended";
            const CliRun undo = Cli({"--undo"});
            EXPECT_EQ(undo.status, nothingMoved ? 1 : 0) << undo.err;
            ASSERT_TRUE(AllBack());
            ASSERT_TRUE(test::NamesIn(deleteFolder_).empty());
        }
    }
}

TEST_F(CliDeleteTest, KilledInTheMiddleOfACopyToAnotherFileSystem) {
    // Room for 4 MiB. Each file to remove has a tail of 1.5 MiB, so the first one and the
    // half-made second fit, and the pause comes before the folder is full.
    test::FaultyFolder small(4 * 1024 * 1024);
    struct stat mine {};
    struct stat theirs {};
    ::stat(small.Path().c_str(), &mine);
    ::stat(pictures_.c_str(), &theirs);
    // On one file system a move is a rename without any copying, so the run would never reach the
    // pause point "copying:2".
    if (mine.st_dev == theirs.st_dev) GTEST_SKIP() << "no small file system of its own here";
    MakePairs(3, 3 * 1024 * 1024 / 2);
    const PausedRun child = StartCli(
        {"--delete", list_, "--delete-folder", small.Path(), "--test-pause-at", "copying:2"},
        state_);
    const std::string said = ReadUntilPaused(child.out);
    EXPECT_EQ(said, "paused at copying:2\n");
    ::kill(child.pid, SIGKILL);
    ::waitpid(child.pid, nullptr, 0);
    ::close(child.out);

    EXPECT_TRUE(EachFileAccountedFor(small.Path()));
    // A half copy of the second file under a name of its own would make this 2.
    EXPECT_EQ(test::NamesIn(small.Path()).size(), 1u) << "only the first file arrived";
    const CliRun undo = Cli({"--undo"});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_TRUE(AllBack());
    EXPECT_TRUE(test::NamesIn(small.Path()).empty());
}

TEST_F(CliDeleteTest, FullDeleteFolderLeavesTheFilesAndCountsThem) {
    // The folder holds 64 KiB and is filled up first, while each file to remove is over 128 KiB,
    // so none could fit even if some room were left.
    test::FaultyFolder full(64 * 1024);
    if (!full.Fill()) GTEST_SKIP() << full.Why();
    MakePairs(2, 128 * 1024);
    const CliRun run = Cli({"--delete", list_, "--delete-folder", full.Path()});
    EXPECT_EQ(run.status, 3);
    // The text in brackets is the system's message for ENOSPC, so the user learns the reason and
    // not only the count.
    EXPECT_NE(run.err.find("left 2 record(s): 2 could not be moved (No space left on device)"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(AllBack());
}

TEST_F(CliDeleteTest, SigintStopsAfterTheMoveUnderWay) {
    MakePairs(10);
    const PausedRun child = StartCli(
        {"--delete", list_, "--delete-folder", deleteFolder_, "--test-pause-at", "done:3"}, state_);
    EXPECT_EQ(ReadUntilPaused(child.out), "paused at done:3\n");
    ::kill(child.pid, SIGINT);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    ::close(child.out);
    // 130 is 128 plus 2, the number of SIGINT. The program has to exit with it by itself, after
    // closing its run in order, and not be ended by the signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
    EXPECT_EQ(test::NamesIn(deleteFolder_).size(), 3u);
    const std::vector<JournalRun> runs = ReadJournalRuns(journals_);
    ASSERT_EQ(runs.size(), 1u);
    // Three entries and no fourth: the run stopped before it wrote the line for another move, so
    // nothing is left as only intended.
    ASSERT_EQ(runs[0].entries.size(), 3u);
    for (const JournalEntry& entry : runs[0].entries) {
        EXPECT_EQ(entry.state, JournalEntryState::kDone);
    }
    EXPECT_EQ(Cli({"--undo"}).status, 0);
    EXPECT_TRUE(AllBack());
}

}  // namespace
}  // namespace velmora
