/*
 * Opens regular files for reading and writes whole buffers to a descriptor, with the stream opener
 * built on the descriptor opener so that both refuse the same files.
 */
#include "util/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velmora {

int OpenRegularFileDescriptor(const std::string& path, std::uint64_t* size) {
    // O_NONBLOCK keeps open() itself from waiting on a FIFO; it has no effect
    // on the regular files that pass the check below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    // The type is read from the open descriptor rather than the path, so the file checked is the
    // very file the caller will read.
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    *size = static_cast<std::uint64_t>(info.st_size);
    return fd;
}

std::FILE* OpenRegularFile(const std::string& path) {
    std::uint64_t size = 0;
    const int fd = OpenRegularFileDescriptor(path, &size);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "rb");
    // fdopen() takes over the descriptor only on success, when fclose() closes it too; after a
    // failure it is still open and must be closed here.
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

bool WriteAll(int fd, std::string_view content) {
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace velmora
