#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// Opening and writing files with the care every reader and writer of outside
// files here needs.

namespace velmora {

// Opens `path` for reading. Anything but a regular file is refused with
// EINVAL (EISDIR for a folder): a FIFO or a device could block the reader or
// never end. Returns the descriptor, and the file's size in `size`, or -1
// with errno set.
int OpenRegularFileDescriptor(const std::string& path, std::uint64_t* size);

// The same as a stdio stream for binary reading, or nullptr with errno set.
std::FILE* OpenRegularFile(const std::string& path);

// Writes all of `content` to `fd`, going on after interruptions and short
// writes; false with errno set.
bool WriteAll(int fd, std::string_view content);

}  // namespace velmora
