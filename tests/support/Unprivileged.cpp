/*
 * Runs a test body in a forked child that has given up root, and turns the way the child ended
 * into a result for the parent. The child drops its privileges first, then gets a cache folder it
 * can write, runs the body, removes that folder, flushes its output and leaves through _exit. The
 * parent learns the outcome from the wait status alone, so details reach the reader through what
 * the child prints. Handing a folder over is a separate step, which has an effect only while the
 * caller is still root.
 */
#include "support/Unprivileged.h"

#include <grp.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

namespace velmora::test {
namespace {

// Exit statuses that tell the parent why the child failed; 0 means that the body passed.
constexpr int kBodyFailed = 1;
constexpr int kBodyThrew = 2;
constexpr int kCannotDrop = 3;

// A cache home of the child's own while it runs as nobody, for the programs'
// result store: the one the tests set belongs to root. Removed before the
// child exits.
class OwnCacheHome {
  public:
    OwnCacheHome() {
        // Under another user id path_ stays empty, the environment is untouched and Remove does
        // nothing.
        if (::getuid() != kUnprivilegedId) return;
        std::string pattern = "/tmp/velmora-cache-home-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) return;
        path_ = pattern;
        ::setenv("XDG_CACHE_HOME", path_.c_str(), 1);
    }
    void Remove() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }

  private:
    std::string path_;
};

}  // namespace

bool BecomeUnprivileged() {
    if (::geteuid() != 0) return true;
    // The groups go first: once the user id is no longer 0, the process may not change them.
    // Setting real, effective and saved ids together leaves none by which root could be regained.
    return ::setgroups(0, nullptr) == 0 &&
           ::setresgid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) == 0 &&
           ::setresuid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) == 0;
}

bool RunAsUnprivilegedChild(const std::function<bool()>& body) {
    // Text still buffered at the fork would be copied into the child and printed twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        bool passed = false;
        if (BecomeUnprivileged()) {
            OwnCacheHome cacheHome;
            try {
                passed = body();
            } catch (...) {
            }
            cacheHome.Remove();
        }
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(passed ? 0 : 1);
    }
    int status = 0;
    // A signal handled during the wait can break it off with EINTR, which says nothing about the
    // child, so the wait is taken up again.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

::testing::AssertionResult RunAsUnprivileged(const std::function<void()>& body) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child < 0) return ::testing::AssertionFailure() << "fork: " << std::strerror(errno);
    if (child == 0) {
        int status = 0;
        if (!BecomeUnprivileged()) {
            std::fprintf(stderr, "cannot become user %u: %s\n", kUnprivilegedId,
                         std::strerror(errno));
            status = kCannotDrop;
        } else {
            OwnCacheHome cacheHome;
            // Failures before the fork belong to the parent's account already.
            const bool failedBefore = ::testing::Test::HasFailure();
            try {
                body();
                if (::testing::Test::HasFailure() && !failedBefore) status = kBodyFailed;
            } catch (const std::exception& error) {
                std::fprintf(stderr, "unprivileged body threw: %s\n", error.what());
                status = kBodyThrew;
            } catch (...) {
                status = kBodyThrew;
            }
            cacheHome.Remove();
        }
        // _exit does not flush stdio, so messages still buffered would be lost without this.
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(status);  // no atexit handlers, no gtest report of the child's own
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return ::testing::AssertionFailure() << "waitpid failed";
    }
    // WEXITSTATUS has a meaning only for a child that exited, so an end by signal is sorted out
    // first.
    if (WIFSIGNALED(status)) {
        return ::testing::AssertionFailure()
               << "the unprivileged child ended by signal " << WTERMSIG(status);
    }
    switch (WEXITSTATUS(status)) {
        case 0:
            return ::testing::AssertionSuccess();
        case kBodyFailed:
            return ::testing::AssertionFailure() << "the unprivileged body failed (see above)";
        case kBodyThrew:
            return ::testing::AssertionFailure() << "the unprivileged body threw (see above)";
        case kCannotDrop:
            return ::testing::AssertionFailure() << "the child could not become user nobody";
        default:
            return ::testing::AssertionFailure()
                   << "the unprivileged child exited with " << WEXITSTATUS(status);
    }
}

void HandToUnprivileged(const std::string& folder) {
    if (::geteuid() != 0) return;
    const auto give = [](const std::filesystem::path& path) {
        ::lchown(path.c_str(), kUnprivilegedId, kUnprivilegedId);
    };
    // The iterator below yields the contents but not the folder itself. lchown changes a symbolic
    // link, not what it points to, so a target outside the folder keeps its owner.
    give(folder);
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        give(it->path());
    }
}

}  // namespace velmora::test
