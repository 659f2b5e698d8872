/*
 * Builds a temporary folder whose writes can be made to fail, preferably on a small tmpfs in a
 * private mount namespace, otherwise by permission bits. The constructor decides which, and
 * `mounted_` steers everything after it: Lock() remounts or changes the mode, Fill() needs the
 * tmpfs, and the destructor unmounts or restores the mode. Lock() also settles whether RunLocked()
 * must switch user, so it has to come first.
 */
#include "support/DiskFaults.h"

#include "support/Unprivileged.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace velmora::test {
namespace {

// Moves this process (once) into a mount namespace of its own whose mounts do
// not propagate back, so they vanish when it exits. False when not permitted.
bool PrivateMounts() {
    // The static keeps the first result, failure included, for the life of the process.
    static const bool entered = [] {
        if (::unshare(CLONE_NEWNS) != 0) return false;
        // A new namespace can still share mount events with the old one; making the whole tree
        // private stops that, and must precede any mount.
        return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }();
    return entered;
}

}  // namespace

FaultyFolder::FaultyFolder(std::size_t bytes) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/velmora-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    base_ = pattern;
    path_ = base_ + "/folder";
    if (::mkdir(path_.c_str(), 0700) != 0) throw std::runtime_error("mkdir failed");
    if (PrivateMounts()) {
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        mounted_ = ::mount("velmora-test", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                           options.c_str()) == 0;
    }
}

FaultyFolder::~FaultyFolder() {
    // The mount has to go before the folder under it can be removed. MNT_DETACH works even while
    // files in it are open.
    if (mounted_) {
        ::umount2(path_.c_str(), MNT_DETACH);
    } else if (locked_) {
        ::chmod(path_.c_str(), 0700);
    }
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
}

bool FaultyFolder::Lock() {
    if (mounted_) {
        // A remount replaces the flags, so those of the first mount are repeated to keep them.
        if (::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                    nullptr) == 0) {
            locked_ = true;
            return true;
        }
        why_ = "the tmpfs could not be made read-only: " + std::generic_category().message(errno);
        return false;
    }
    locked_ = ::chmod(path_.c_str(), 0555) == 0;
    if (!locked_) {
        why_ = "chmod failed: " + std::generic_category().message(errno);
        return false;
    }
    // Root writes into folders without write permission.
    if (::geteuid() == 0) {
        // The whole base is handed over, not just the inner folder, because mkdtemp makes it with
        // mode 0700 and another user could not pass through it.
        HandToUnprivileged(base_);
        unprivilegedOnly_ = true;
    }
    // A lock that does not bind would let a test pass or fail for the wrong reason.
    const auto refused = [this] {
        const std::string probe = File(".probe");
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // Only a permission or read-only error proves the lock; a failure such as too many open
        // files does not count.
        if (fd < 0) return errno == EACCES || errno == EROFS;
        ::close(fd);
        ::unlink(probe.c_str());
        return false;
    };
    // The probe must run as the user the lock is meant for: root would get past the mode bits.
    // `locked_` stays true on failure, so the destructor still restores the mode.
    if (unprivilegedOnly_ ? !RunAsUnprivilegedChild(refused) : !refused()) {
        why_ = unprivilegedOnly_ ? "without the right to mount, the folder was made read-only by "
                                   "its mode, but user " +
                                       std::to_string(kUnprivilegedId) +
                                       " could not be made or still writes into it"
                                 : "the folder still takes new files";
        return false;
    }
    return true;
}

::testing::AssertionResult FaultyFolder::RunLocked(const std::function<void()>& body) const {
    if (unprivilegedOnly_) return RunAsUnprivileged(body);
    body();
    return ::testing::AssertionSuccess();
}

bool FaultyFolder::Fill() {
    // Without the tmpfs's size limit the loop below would fill the real disk.
    if (!mounted_) {
        why_ = "no small tmpfs could be mounted (that needs the right to mount)";
        return false;
    }
    const std::string filler = File(".filler");
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        why_ = "the filler file could not be made";
        return false;
    }
    const std::vector<char> block(16 * 1024, 'f');
    int error = 0;
    for (;;) {
        // A write may be cut short when only part of the block fits, so the loop goes on until one
        // fails outright. At the default 256 KiB, sixteen full blocks are the most that fit.
        const ssize_t n = ::write(fd, block.data(), block.size());
        if (n < 0) {
            error = errno;
            break;
        }
        if (n == 0) break;
    }
    ::close(fd);
    // A write of 0 bytes leaves `error` at 0 and is reported here as well.
    if (error != ENOSPC) {
        why_ = "the tmpfs did not fill up: " + std::generic_category().message(error);
        return false;
    }
    return true;
}

}  // namespace velmora::test
