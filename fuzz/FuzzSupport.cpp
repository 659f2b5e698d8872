/*
 * Gives a fuzz target one scratch file per process and ends the process when a property is broken.
 * The folder is made on the first use of the path, and later writes replace the content under the
 * same name. Trouble with writing the file goes through the same check as a broken property, so it
 * aborts too.
 */
#include "FuzzSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace velmora::fuzz {
namespace {

std::string MakeScratchFolder() {
    std::string base = "/tmp";
    if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') base = tmp;
    if (std::filesystem::is_directory("/dev/shm")) base = "/dev/shm";
    // mkdtemp writes the chosen name over the six X in place, hence the modifiable string.
    std::string folder = base + "/velmora-fuzz-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    return folder;
}

// Never destroyed, so the removal at exit still has the name.
const std::string& ScratchFolder() {
    static const std::string* folder = [] {
        const auto* made = new std::string(MakeScratchFolder());
        std::atexit([] {
            // Handlers registered with atexit do not run on abort, so the folder stays after a
            // Fail.
            std::error_code ignored;
            std::filesystem::remove_all(ScratchFolder(), ignored);
        });
        return made;
    }();
    return *folder;
}

}  // namespace

void Fail(std::string_view property, std::string_view detail) {
    std::fprintf(stderr, "\n*** property broken: %.*s\n", static_cast<int>(property.size()),
                 property.data());
    if (!detail.empty()) {
        std::fprintf(stderr, "*** %.*s\n", static_cast<int>(detail.size()), detail.data());
    }
    std::abort();
}

const std::string& ScratchPath() {
    static const std::string path = ScratchFolder() + "/input";
    return path;
}

void WriteScratch(const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(ScratchPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Require(fd >= 0, "the scratch file can be written");
    std::size_t done = 0;
    // One write may take only part of the bytes. Empty input skips the loop and leaves an empty
    // file.
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        Require(n > 0, "the scratch file can be written");
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

std::string Escaped(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\') {
            text += "\\\\";
        } else if (u >= 32 && u < 127) {
            text.push_back(c);
        } else {
            // A line feed becomes \x0A, four characters and the closing NUL.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", u);
            text += escape;
        }
    }
    return text;
}

}  // namespace velmora::fuzz
