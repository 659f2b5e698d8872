#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/Unprivileged.h"
#include "util/AtomicFile.h"

// velmora-cli run as a program by tests; the including target defines
// VELMORA_CLI, the program's path.
namespace velmora::test {

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

struct CliPlace {
    std::string program = VELMORA_CLI;
    std::string workingFolder;  // empty: this process's
    // Runs in the child just before the program starts (limits, signals).
    std::function<void()> inChild;
};

// velmora-cli as the unprivileged user runs it (see Unprivileged.h): a copy in
// a folder of its own that this user may enter, since the build's may lie
// where only its owner can (a clone in /root). The child drops to that user,
// when this process is root, just before the program starts.
class UnprivilegedCli {
  public:
    UnprivilegedCli() {
        std::filesystem::copy_file(VELMORA_CLI, Program());
        HandToUnprivileged(folder_.Path());
    }
    std::string Program() const { return folder_.File("velmora-cli"); }
    CliPlace Place(const std::function<void()>& inChild = {}) const {
        CliPlace place;
        place.program = Program();
        place.inChild = [inChild] {
            if (!BecomeUnprivileged()) ::_exit(125);
            if (inChild) inChild();
        };
        return place;
    }

  private:
    TempDir folder_;
};

// A signal sent to the program once its terminal shows `awaited`.
struct CliSignal {
    std::string awaited;
    int signal = 0;
};

// Runs velmora-cli with `arguments`; standard error goes to a pseudo-terminal
// when `terminal` is set, to a file otherwise.
inline CliRun RunCli(const std::vector<std::string>& arguments, bool terminal = false,
                     const CliPlace& place = {}, const CliSignal& signal = {}) {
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
        if (!place.workingFolder.empty() && ::chdir(place.workingFolder.c_str()) != 0) ::_exit(126);
        if (place.inChild) place.inChild();
        std::vector<char*> argv{const_cast<char*>(place.program.c_str())};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(place.program.c_str(), argv.data());
        ::_exit(127);
    }
    CliRun run;
    if (terminal) {
        ::close(slave);
        // Read until EIO, once the child has closed its side.
        char buffer[4096];
        bool signalled = signal.signal == 0;
        for (;;) {
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got <= 0) break;
            run.err.append(buffer, static_cast<std::size_t>(got));
            if (!signalled && run.err.find(signal.awaited) != std::string::npos) {
                ::kill(child, signal.signal);
                signalled = true;
            }
        }
        ::close(master);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ReadWholeFile(outPath, &run.out);
    if (!terminal) ReadWholeFile(errPath, &run.err);
    return run;
}

}  // namespace velmora::test
