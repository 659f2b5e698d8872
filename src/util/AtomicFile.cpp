#include "util/AtomicFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "util/Error.h"
#include "util/FileIo.h"
#include "util/Paths.h"

namespace velmora {
namespace {

constexpr const char* kCannotWrite = "ファイルを書き込めません";

[[noreturn]] void RefuseKind(const std::string& path) {
    throw Error(std::string(kCannotWrite) + ": " + path +
                " (通常のファイル、FIFO、文字デバイスのいずれでもありません)");
}

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

// Appends what `fd` holds from its position to its end; at most `maxBytes`
// (false with EFBIG when there is more).
bool AppendUntilEnd(int fd, std::size_t maxBytes, std::string* content) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        if (static_cast<std::size_t>(n) > maxBytes - content->size()) {
            errno = EFBIG;
            return false;
        }
        content->append(buffer, static_cast<std::size_t>(n));
    }
}

// Temporary files being written, so that a SIGINT or SIGTERM that ends the
// program can remove them. The handler reads only these lock-free atomics and
// fixed buffers.
constexpr int kSlotFree = 0;
constexpr int kSlotFilling = 1;
constexpr int kSlotReady = 2;

struct TemporarySlot {
    std::atomic<int> state{kSlotFree};
    char path[PATH_MAX];
};

TemporarySlot g_temporaries[8];
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void RemoveTemporariesAndStop(int signal) {
    const int savedErrno = errno;
    for (TemporarySlot& slot : g_temporaries) {
        if (slot.state.load() == kSlotReady) ::unlink(slot.path);
    }
    errno = savedErrno;
    // SA_RESETHAND has put back the default action; the signal, blocked while
    // the handler runs, ends the program as soon as it returns.
    ::raise(signal);
}

// Installs the handler once, for each of the two signals still at its
// default action: a program that handles them itself keeps its handler.
void CatchStopSignals() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        for (const int signal : {SIGINT, SIGTERM}) {
            struct sigaction current {};
            if (::sigaction(signal, nullptr, &current) != 0) continue;
            if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
            struct sigaction action {};
            action.sa_handler = RemoveTemporariesAndStop;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESETHAND;
            ::sigaction(signal, &action, nullptr);
        }
    });
}

// A new file made from the mkostemp pattern `path`, registered for removal on
// SIGINT and SIGTERM from the moment it exists until the object goes away.
// The two signals wait while the file is made and registered, so that none
// comes between. With every slot taken (more writes at once than slots) the
// file is not registered.
class RegisteredTemporary {
  public:
    explicit RegisteredTemporary(std::string& path) {
        CatchStopSignals();
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGINT);
        sigaddset(&stops, SIGTERM);
        sigset_t previous;
        ::pthread_sigmask(SIG_BLOCK, &stops, &previous);
        fd_ = ::mkostemp(path.data(), O_CLOEXEC);
        const int error = errno;
        if (fd_ >= 0 && path.size() < PATH_MAX) Register(path);
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        errno = error;
    }
    ~RegisteredTemporary() {
        if (slot_ != nullptr) slot_->state.store(kSlotFree);
    }
    RegisteredTemporary(const RegisteredTemporary&) = delete;
    RegisteredTemporary& operator=(const RegisteredTemporary&) = delete;

    // The open file, or -1 with errno set by mkostemp.
    int fd() const { return fd_; }

  private:
    void Register(const std::string& path) {
        for (TemporarySlot& slot : g_temporaries) {
            int expected = kSlotFree;
            if (slot.state.compare_exchange_strong(expected, kSlotFilling)) {
                std::memcpy(slot.path, path.c_str(), path.size() + 1);
                slot.state.store(kSlotReady);
                slot_ = &slot;
                return;
            }
        }
    }

    int fd_ = -1;
    TemporarySlot* slot_ = nullptr;
};

// The descriptor that a path such as /dev/stdout or /proc/self/fd/3 stands
// for, or -1. Opening such a path anew would start a second file position
// (and truncate a file the shell opened for appending).
int DescriptorNamedBy(const std::string& path) {
    const std::string normal = NormalFolderPath(path);
    if (normal == "/dev/stdin") return STDIN_FILENO;
    if (normal == "/dev/stdout") return STDOUT_FILENO;
    if (normal == "/dev/stderr") return STDERR_FILENO;
    std::string_view number;
    for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (normal.rfind(prefix, 0) == 0) number = std::string_view(normal).substr(prefix.size());
    }
    if (number.empty() || number.size() > 9) return -1;
    int fd = 0;
    for (const char c : number) {
        if (c < '0' || c > '9') return -1;
        fd = fd * 10 + (c - '0');
    }
    return fd;
}

// The path a write to `path` lands on: symbolic links followed to their last
// target, which need not exist yet (a dangling link gets its target made).
std::string FinalTarget(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(current.c_str(), link.data(), link.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= link.size()) return current;
        link.resize(static_cast<std::size_t>(length));
        current = link.front() == kPathSeparator ? link : std::string(FolderPart(current)) + link;
    }
    return current;  // a loop: creating the temporary file or renaming then fails
}

// A FIFO or a character device: written through one open, no temporary file.
void WriteDirectly(const std::string& path, std::string_view content) {
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) throw Error(SystemErrorText(kCannotWrite, path, errno));
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) throw Error(SystemErrorText(kCannotWrite, path, errno));
    // Replaced by a regular file since it was examined: writing would leave
    // the old file's tail behind the new content.
    if (!S_ISFIFO(opened.st_mode) && !S_ISCHR(opened.st_mode)) RefuseKind(path);
    if (!WriteAll(fd.get(), content)) throw Error(SystemErrorText(kCannotWrite, path, errno));
    if (::close(fd.release()) != 0) throw Error(SystemErrorText(kCannotWrite, path, errno));
}

void ReplaceRegularFile(const std::string& path, std::string_view content) {
    const std::string target = FinalTarget(path);
    std::string folder(FolderPart(target));
    std::string temporary = folder + "." + std::string(FileNamePart(target)) + ".velmora-XXXXXX";
    const RegisteredTemporary registered(temporary);
    FileDescriptor fd(registered.fd());
    if (fd.get() < 0) throw Error(SystemErrorText(kCannotWrite, path, errno));

    const auto fail = [&](int error) {
        ::unlink(temporary.c_str());
        throw Error(SystemErrorText(kCannotWrite, path, error));
    };

    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0) {
        ::fchmod(fd.get(), existing.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd.get(), 0666 & ~mask);
    }

    if (!WriteAll(fd.get(), content)) fail(errno);
    if (::fsync(fd.get()) != 0) fail(errno);
    if (::close(fd.release()) != 0) fail(errno);
    if (::rename(temporary.c_str(), target.c_str()) != 0) fail(errno);
}

}  // namespace

bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string* content) {
    content->clear();
    std::uint64_t size = 0;
    FileDescriptor fd(OpenRegularFileDescriptor(path, &size));
    if (fd.get() < 0) return false;
    if (size > maxBytes) {
        errno = EFBIG;
        return false;
    }
    content->reserve(static_cast<std::size_t>(size));
    // The cap holds also for a file that grows while it is read.
    const bool read = AppendUntilEnd(fd.get(), maxBytes, content);
    if (!read) content->clear();
    return read;
}

bool ReadWholeFile(const std::string& path, std::string* content) {
    content->clear();
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return false;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return false;
    if (S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (info.st_size > 0) content->reserve(static_cast<std::size_t>(info.st_size));
    return AppendUntilEnd(fd.get(), content->max_size(), content);
}

void WriteFileAtomically(const std::string& path, std::string_view content) {
    const int descriptor = DescriptorNamedBy(path);
    if (descriptor >= 0) {
        if (!WriteAll(descriptor, content)) throw Error(SystemErrorText(kCannotWrite, path, errno));
        return;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) throw Error(SystemErrorText(kCannotWrite, path, errno));
        ReplaceRegularFile(path, content);  // a new file, perhaps a dangling link's target
    } else if (S_ISREG(info.st_mode)) {
        ReplaceRegularFile(path, content);
    } else if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) {
        WriteDirectly(path, content);
    } else if (S_ISDIR(info.st_mode)) {
        throw Error(SystemErrorText(kCannotWrite, path, EISDIR));
    } else {
        RefuseKind(path);
    }
}

}  // namespace velmora
