/*
 * Checks what WriteFileAtomically leaves on disk when it succeeds, when it fails and when a signal
 * stops it halfway. A table drives the central test: an entry makes one kind of thing in a fresh
 * folder, the test writes the same content to the name it returns, and the entry then inspects the
 * outcome. Small helpers return assertion results, so that an entry can chain them and report the
 * first that fails. Counting the folder's entries afterwards is how the tests notice a temporary
 * file left behind. FileSizeOf has a short test of its own at the end.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "support/DiskFaults.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "util/AtomicFile.h"
#include "util/Error.h"
#include "util/FileDir.h"

namespace velmora {
namespace {

TEST(AtomicFileTest, ReplacesContentAndKeepsPermissions) {
    test::TempDir dir;
    const std::string path = dir.File("list.txt");
    // The file must exist with a mode of its own before the write: 0640 can then be told from the
    // mode a newly created file would usually get.
    test::WriteFile(path, std::string("old"));
    ::chmod(path.c_str(), 0640);
    WriteFileAtomically(path, "new content");
    std::string content;
    ASSERT_TRUE(ReadWholeFile(path, &content));
    EXPECT_EQ(content, "new content");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // The iterator leaves out "." and "..", so list.txt alone gives 1.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1)
        << "no temporary file is left behind";
}

TEST(AtomicFileTest, FailedWriteKeepsTheOldFile) {
    test::FaultyFolder folder;
    const std::string path = folder.File("list.txt");
    test::WriteFile(path, std::string("precious"));
    // The old content has to be written before the lock. Where the folder cannot be locked, the
    // test is skipped with the reason, since a write that succeeds there would prove nothing.
    if (!folder.Lock()) GTEST_SKIP() << folder.Why();
    EXPECT_TRUE(folder.RunLocked([&] { EXPECT_THROW(WriteFileAtomically(path, "lost?"), Error); }));
    std::string content;
    ASSERT_TRUE(ReadWholeFile(path, &content));
    EXPECT_EQ(content, "precious");
}

TEST(AtomicFileTest, WritesThroughASymbolicLink) {
    test::TempDir dir;
    test::WriteFile(dir.File("target.ini"), std::string("a"));
    ASSERT_EQ(::symlink("target.ini", dir.File("link.ini").c_str()), 0);
    // Renaming a new file onto the link's own name would turn the link into a regular file and
    // leave target.ini at "a"; the checks below catch both.
    WriteFileAtomically(dir.File("link.ini"), "b");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.ini")));
    std::string content;
    ASSERT_TRUE(ReadWholeFile(dir.File("target.ini"), &content));
    EXPECT_EQ(content, "b");
}

// What a write leaves at the name it was given, by the kind of thing there.
struct WriteTarget {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // characters that GoogleTest accepts there.
    const char* name;
    // Makes the thing in `dir` and returns the name to write to.
    std::function<std::string(const test::TempDir& dir)> make;
    bool refused;  // the write raises and changes nothing
    // Checks the state after a write of kContent (or its refusal).
    std::function<::testing::AssertionResult(const test::TempDir& dir, const std::string& path)>
        check;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; otherwise it
// would dump the struct's raw bytes.
void PrintTo(const WriteTarget& target, std::ostream* os) {
    *os << target.name;
}

constexpr std::string_view kContent = "Setting=DeleteList\r\n";

::testing::AssertionResult HoldsContent(const std::string& path, std::string_view expected) {
    std::string content;
    if (!ReadWholeFile(path, &content))
        return ::testing::AssertionFailure() << path << " unreadable";
    if (content != expected) return ::testing::AssertionFailure() << path << " holds " << content;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult IsKind(const std::string& path, mode_t kind) {
    struct stat info {};
    // lstat does not follow links, so a symbolic link is reported as S_IFLNK and not as the kind
    // of its target. The octal format set in the message below holds for both numbers.
    if (::lstat(path.c_str(), &info) != 0) return ::testing::AssertionFailure() << path << " gone";
    if ((info.st_mode & S_IFMT) != kind) {
        return ::testing::AssertionFailure()
               << path << " is of kind " << std::oct << (info.st_mode & S_IFMT) << ", not " << kind;
    }
    return ::testing::AssertionSuccess();
}

// Only the named entries are in the folder: no temporary file is left.
::testing::AssertionResult OnlyEntries(const test::TempDir& dir, std::size_t count) {
    // Only the number is compared; which entries they are follows from the other checks of the
    // same table entry.
    const auto entries = std::distance(std::filesystem::directory_iterator(dir.Path()), {});
    if (static_cast<std::size_t>(entries) == count) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << entries << " entries in the folder, not " << count;
}

// A character device like /dev/null inside the folder, where root may make
// one; else /dev/null itself.
std::string NullDevice(const test::TempDir& dir) {
    const std::string path = dir.File("null");
    // Device 1, 3 is the null device on Linux. Making a node takes privilege, and on a file system
    // mounted nodev it can be made but not opened, hence the trial open before the path is used.
    if (::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) {
        const int fd = ::open(path.c_str(), O_WRONLY);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        ::unlink(path.c_str());  // a file system mounted nodev
    }
    return "/dev/null";
}

// The link named by the write is still a link, and its target holds the content.
::testing::AssertionResult LinkKeptAndTargetWritten(const test::TempDir& dir,
                                                    const std::string& path) {
    auto result = IsKind(path, S_IFLNK);
    if (result) result = HoldsContent(dir.File("target.txt"), kContent);
    // Two entries are expected: the link and target.txt.
    return result ? OnlyEntries(dir, 2) : result;
}

// What the reader of the FIFO case got. The reader thread is detached: if a
// write replaced the FIFO, it would wait for a writer forever.
std::future<std::string> g_fifoRead;

const std::vector<WriteTarget>& WriteTargets() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<WriteTarget> targets = {
        {"RegularFile",
         [](const test::TempDir& dir) {
             test::WriteFile(dir.File("list.txt"), std::string("old"));
             return dir.File("list.txt");
         },
         false,
         [](const test::TempDir& dir, const std::string& path) {
             auto result = HoldsContent(path, kContent);
             return result ? OnlyEntries(dir, 1) : result;
         }},
        {"LinkToRegularFile",
         [](const test::TempDir& dir) {
             test::WriteFile(dir.File("target.txt"), std::string("old"));
             std::filesystem::create_symlink("target.txt", dir.File("link.txt"));
             return dir.File("link.txt");
         },
         false,
         LinkKeptAndTargetWritten},
        // The link is kept and its target made, as a shell's ">" does.
        {"DanglingLink",
         [](const test::TempDir& dir) {
             // target.txt does not exist yet, so the later count of two entries and the content
             // check show that the write created it.
             std::filesystem::create_symlink("target.txt", dir.File("link.txt"));
             return dir.File("link.txt");
         },
         false,
         LinkKeptAndTargetWritten},
        {"Fifo",
         [](const test::TempDir& dir) {
             const std::string path = dir.File("fifo");
             ::mkfifo(path.c_str(), 0600);
             // The detached thread may outlive this function, so it shares ownership of the
             // promise. The reader has to be started before the write, because opening a FIFO for
             // writing normally blocks until someone opens it for reading.
             auto read = std::make_shared<std::promise<std::string>>();
             g_fifoRead = read->get_future();
             std::thread([path, read] {
                 std::string content;
                 ReadWholeFile(path, &content);
                 read->set_value(content);
             }).detach();
             return path;
         },
         false,
         [](const test::TempDir& dir, const std::string& path) {
             auto result = IsKind(path, S_IFIFO);
             // The wait is bounded, so a reader that never gets its data fails the test after 10
             // seconds instead of hanging it. get() is reached only once the future is ready, and
             // may be called only once.
             if (result &&
                 (g_fifoRead.wait_for(std::chrono::seconds(10)) != std::future_status::ready ||
                  g_fifoRead.get() != kContent)) {
                 result = ::testing::AssertionFailure() << "the reader got other bytes";
             }
             return result ? OnlyEntries(dir, 1) : result;
         }},
        {"CharacterDevice", NullDevice, false,
         [](const test::TempDir& dir, const std::string& path) {
             auto result = IsKind(path, S_IFCHR);
             // The bytes cannot be read back from a null device, so its kind and the count are
             // what is left to check. The folder holds one entry if the node was made there and
             // none if /dev/null itself was used.
             return result ? OnlyEntries(dir, path == "/dev/null" ? 0 : 1) : result;
         }},
        // The descriptor's own file position, as the shell opened it.
        {"OpenDescriptor",
         [](const test::TempDir& dir) {
             // The descriptor stays open through the write, because the returned name is valid
             // only as long as it is. The check recovers the number from that name,
             // "/proc/self/fd/7" giving 7, and closes it.
             const int fd =
                 ::open(dir.File("out.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
             EXPECT_EQ(::write(fd, "head\n", 5), 5);
             return "/proc/self/fd/" + std::to_string(fd);
         },
         false,
         [](const test::TempDir& dir, const std::string& path) {
             const std::string fd = path.substr(path.rfind('/') + 1);
             // The earlier "head" line must still be there: replacing the file or truncating it
             // would lose that line.
             auto result = HoldsContent(dir.File("out.txt"), "head\n" + std::string(kContent));
             ::close(std::stoi(fd));
             return result ? OnlyEntries(dir, 1) : result;
         }},
        {"Folder",
         [](const test::TempDir& dir) {
             std::filesystem::create_directory(dir.File("folder"));
             return dir.File("folder");
         },
         true,
         [](const test::TempDir& dir, const std::string& path) {
             auto result = IsKind(path, S_IFDIR);
             return result ? OnlyEntries(dir, 1) : result;
         }},
        {"Socket",
         [](const test::TempDir& dir) {
             const std::string path = dir.File("socket");
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             // The address starts zeroed and at most its size less one is copied, so the path
             // stays null-terminated. bind creates the socket's entry in the folder, and closing
             // the descriptor does not remove it.
             path.copy(address.sun_path, sizeof address.sun_path - 1);
             EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
             return path;
         },
         true,
         [](const test::TempDir& dir, const std::string& path) {
             auto result = IsKind(path, S_IFSOCK);
             return result ? OnlyEntries(dir, 1) : result;
         }},
    };
    return targets;
}

class AtomicFileTarget : public ::testing::TestWithParam<WriteTarget> {};

TEST_P(AtomicFileTarget, ReplacesFilesWritesStreamsAndRefusesTheRest) {
    test::TempDir dir;
    // The order is fixed: make sets up the state, including the FIFO's reader and the open
    // descriptor, that the write and then check rely on.
    const std::string path = GetParam().make(dir);
    if (GetParam().refused) {
        EXPECT_THROW(WriteFileAtomically(path, kContent), Error);
    } else {
        EXPECT_NO_THROW(WriteFileAtomically(path, kContent));
    }
    EXPECT_TRUE(GetParam().check(dir, path));
}

INSTANTIATE_TEST_SUITE_P(Targets, AtomicFileTarget, ::testing::ValuesIn(WriteTargets()),
                         [](const auto& info) { return std::string(info.param.name); });

// A program stopped by SIGINT or SIGTERM while it writes a large file leaves
// neither the temporary file nor a changed target behind, and still ends by
// that signal.
class AtomicFileStopSignal : public ::testing::TestWithParam<int> {};

TEST_P(AtomicFileStopSignal, RemovesTheTemporaryFile) {
    test::TempDir dir;
    const std::string path = dir.File("list.txt");
    test::WriteFile(path, std::string("old"));
    const pid_t child = ::fork();
    if (child == 0) {
        // 256u << 20 is 268,435,456 bytes, enough to keep the write going while the parent looks
        // for the temporary file and sends the signal. If the write still finishes first, the
        // child exits with 0 and the WIFSIGNALED check below fails.
        const std::string large(256u << 20, 'x');
        try {
            WriteFileAtomically(path, large);
        } catch (...) {
        }
        ::_exit(0);
    }
    // Waits for the temporary file to appear, then stops the writer.
    bool seen = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
            // rfind with position 0 tests for a prefix. Once true, seen stays true, even if later
            // entries in the same pass do not match.
            seen = seen || entry.path().filename().string().rfind(".list.txt.velmora-", 0) == 0;
        }
        if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::kill(child, GetParam());
    // The child is signalled and reaped before anything is asserted about seen, so a missed
    // temporary file does not leave a writer running in a folder about to go away.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(seen);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the write ended before the signal came";
    EXPECT_EQ(WTERMSIG(status), GetParam());
    // The signal came before the new content was in place, so the old bytes must be whole and
    // list.txt the only entry.
    EXPECT_TRUE(HoldsContent(path, "old"));
    EXPECT_TRUE(OnlyEntries(dir, 1));
}

INSTANTIATE_TEST_SUITE_P(Signals, AtomicFileStopSignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) {
                             // These names stand in for the signal numbers, which can differ
                             // between platforms.
                             return std::string(info.param == SIGINT ? "Interrupt" : "Terminate");
                         });

TEST(FileSizeOfTest, ZeroForMissingFilesAndSizeOtherwise) {
    test::TempDir dir;
    // A missing file gives 0 and no exception, so a caller cannot tell it from an empty file by
    // the size.
    EXPECT_EQ(FileSizeOf(dir.File("missing.jpg")), 0);
    test::WriteFile(dir.File("five.jpg"), std::string("12345"));
    EXPECT_EQ(FileSizeOf(dir.File("five.jpg")), 5);
}

}  // namespace
}  // namespace velmora
