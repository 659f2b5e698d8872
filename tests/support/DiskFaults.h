#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>

// Folders on which writes fail as they do on a user's disk: read-only, or
// full. A small tmpfs is mounted over a fresh folder in a mount namespace of
// this process alone, so nothing is left mounted when the test ends; that
// needs the right to mount. Without it, a read-only folder falls back to
// taking away the write permission, which stops everyone but root: the code
// that must be refused then runs as an unprivileged user (RunLocked). A test
// skips, saying why, when Lock() or Fill() returns false.
namespace velmora::test {

class FaultyFolder {
  public:
    // An empty, writable folder; a tmpfs of `bytes` when this process may mount.
    explicit FaultyFolder(std::size_t bytes = 256 * 1024);
    ~FaultyFolder();
    FaultyFolder(const FaultyFolder&) = delete;
    FaultyFolder& operator=(const FaultyFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

    // Makes the folder refuse every new file and change (EROFS, or EACCES
    // for a user other than root); what is in it stays readable. False, with
    // the reason, when a probe shows that the lock does not bind whoever
    // RunLocked runs.
    bool Lock();
    // Runs `body`, which expects the lock to hold, so that it does: as this
    // process when the lock binds it, else (root without a read-only mount)
    // as the unprivileged user, to whom Lock() has given the folder.
    ::testing::AssertionResult RunLocked(const std::function<void()>& body) const;
    // The lock binds only users other than root: code under test that runs
    // in a program of its own must run as the unprivileged user too.
    bool BindsOnlyUnprivileged() const { return unprivilegedOnly_; }
    // Takes up all the free space of the folder's tmpfs with one filler file.
    bool Fill();
    // Why the last Lock() or Fill() could not be done.
    const std::string& Why() const { return why_; }

  private:
    std::string base_;  // the temporary folder holding the mount point
    std::string path_;
    bool mounted_ = false;
    bool locked_ = false;
    bool unprivilegedOnly_ = false;  // the lock binds only users other than root
    std::string why_;
};

}  // namespace velmora::test
