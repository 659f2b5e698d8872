#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace velmora {

// Opens `path` for reading. Anything but a regular file is refused with
// EINVAL (EISDIR for a folder): a FIFO or a device could block the reader or
// never end. Returns the descriptor, and the file's size in `size`, or -1
// with errno set.
int OpenRegularFileDescriptor(const std::string& path, std::uint64_t* size);

// The same as a stdio stream for binary reading, or nullptr with errno set.
std::FILE* OpenRegularFile(const std::string& path);

}  // namespace velmora
