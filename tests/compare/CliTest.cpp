#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compare/MixedPictureFolder.h"
#include "filelist/ListFile.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "util/AtomicFile.h"
#include "util/CommaText.h"
#include "util/TextOrder.h"

namespace velmora {
namespace {

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

// Runs velmora-cli with `arguments`; standard error goes to a pseudo-terminal
// when `terminal` is set, to a pipe otherwise.
CliRun RunCli(const std::vector<std::string>& arguments, bool terminal = false) {
    test::TempDir scratch;
    const std::string outPath = scratch.File("out");
    const std::string errPath = scratch.File("err");
    int master = -1;
    int slave = -1;
    if (terminal && ::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err =
            terminal ? slave : ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        std::vector<char*> argv{const_cast<char*>(VELMORA_CLI)};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(VELMORA_CLI, argv.data());
        ::_exit(127);
    }
    CliRun run;
    if (terminal) {
        ::close(slave);
        run.err = ReadAll(master);  // ends with EIO once the child has closed its side
        ::close(master);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ReadWholeFile(outPath, &run.out);
    if (!terminal) ReadWholeFile(errPath, &run.err);
    return run;
}

std::size_t LineCount(const std::string& text) {
    std::size_t count = 0;
    for (const char c : text) count += c == '\n';
    return count;
}

TEST(CliTest, UsageHelpAndVersion) {
    const CliRun none = RunCli({});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err.rfind("velmora-cli: no folder given\n", 0), 0u) << none.err;

    const CliRun bogus = RunCli({"--frobnicate", "/tmp"});
    EXPECT_EQ(bogus.status, 2);
    EXPECT_NE(bogus.err.find("unknown option '--frobnicate'"), std::string::npos) << bogus.err;

    const CliRun help = RunCli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: velmora-cli [options] FOLDER...\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");

    const CliRun version = RunCli({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("velmora-cli ", 0), 0u);
    EXPECT_EQ(LineCount(version.out), 1u);
}

class CliFolderTest : public ::testing::Test {
  protected:
    void SetUp() override { test::MakeMixedPictureFolder(dir_.Path()); }
    test::TempDir dir_;
};

TEST_F(CliFolderTest, WritesTheDeleteListToStandardOutputOrAFile) {
    const CliRun run = RunCli({dir_.Path()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");  // not a terminal: no progress
    const ListFileContent list = ParseListFile(run.out, "stdout");
    EXPECT_EQ(list.layout, ListLayout::kDeleteList);
    EXPECT_EQ(ListFileBytes(ListLayout::kDeleteList, list.lines), run.out);  // CR LF throughout
    const std::string beach = dir_.File("beach.jpg");
    const std::string forest = dir_.File("forest.jpg");
    // Byte copies are found, the earlier entry first; the subfolder is not searched.
    const std::vector<std::string>& records = list.lines;
    EXPECT_NE(std::find(records.begin(), records.end(),
                        MakeCommaRecord(dir_.File("beach copy.jpg"), beach)),
              records.end());
    EXPECT_NE(std::find(records.begin(), records.end(),
                        MakeCommaRecord(dir_.File("forest (3).JPEG"), dir_.File("forest,2.jpg"))),
              records.end());
    for (const std::string& record : records) {
        EXPECT_EQ(record.find("/sub/"), std::string::npos) << record;
        EXPECT_EQ(record.find("city.jpg"), std::string::npos) << record;
    }

    const std::string output = dir_.File("list.txt");
    const std::string sorted = dir_.File("sorted.txt");
    const CliRun toFile = RunCli({"-o", output, "--sorted-list", sorted, dir_.Path()});
    ASSERT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_EQ(toFile.out, "");
    std::string written;
    ASSERT_TRUE(ReadWholeFile(output, &written));
    EXPECT_EQ(written, run.out);
    const ListFileContent sortedList = ReadListFile(sorted);
    EXPECT_EQ(sortedList.layout, ListLayout::kSorted);
    EXPECT_EQ(sortedList.lines.size(), 8u);  // notes.jpg has no picture; sub/ is not searched
    EXPECT_TRUE(std::is_sorted(sortedList.lines.begin(), sortedList.lines.end(), ListTextLess()));
}

TEST_F(CliFolderTest, SameFolderTwiceFindsNoFileAsItsOwnDuplicate) {
    const CliRun once = RunCli({dir_.Path()});
    const CliRun twice = RunCli({dir_.Path(), dir_.Path() + "/./"});
    ASSERT_EQ(twice.status, 0) << twice.err;
    EXPECT_EQ(twice.out, once.out);
}

TEST_F(CliFolderTest, ToleranceOptionsChangeTheResult) {
    const CliRun strict = RunCli({"--same-color", "0", "--diff-color-vol", "0", dir_.Path()});
    const CliRun loose = RunCli({"--same-color", "60", "--diff-color-vol", "1000", dir_.Path()});
    ASSERT_EQ(strict.status, 0);
    ASSERT_EQ(loose.status, 0);
    EXPECT_LT(LineCount(strict.out), LineCount(loose.out));
}

TEST_F(CliFolderTest, ErrorsNameTheFileAndTheCause) {
    const CliRun missing = RunCli({dir_.File("nowhere")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "velmora-cli: no such folder: " + dir_.File("nowhere") + "\n");

    const std::string unwritable = dir_.File("nowhere/list.txt");
    const CliRun cannotWrite = RunCli({"-o", unwritable, dir_.Path()});
    EXPECT_EQ(cannotWrite.status, 1);
    EXPECT_EQ(LineCount(cannotWrite.err), 1u) << cannotWrite.err;
    EXPECT_NE(cannotWrite.err.find(unwritable), std::string::npos) << cannotWrite.err;
}

TEST_F(CliFolderTest, ShowsProgressOnATerminal) {
    const CliRun run = RunCli({dir_.Path()}, true);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("\rcomparing: 8 / 8 pictures"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace velmora
