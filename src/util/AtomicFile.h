#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// Reads the whole file, whatever its type (a FIFO is read until its writer
// closes), into `content`. Returns false with errno set when it cannot be
// opened or read, or is a folder. Readers of outside files use
// ReadRegularFile instead.
bool ReadWholeFile(const std::string& path, std::string* content);

// Reads a regular file of at most `maxBytes` bytes into `content`. The file is
// opened without waiting (a FIFO would block the open) and examined through
// the opened descriptor, so nothing but a regular file is ever read from.
// Returns false with errno set: EISDIR for a folder, EINVAL for anything else
// that is not a regular file (FIFO, device, socket), EFBIG for a file larger
// than `maxBytes`, or the error of the failed call.
bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string* content);

// Puts `content` into what `path` names, by its kind:
// - a regular file, a name not taken yet, or a symbolic link to either (the
//   link stays and its target is written): the bytes go to a new file in the
//   target's folder, which is flushed and then renamed over the target, so a
//   failure at any point leaves the old file as it was. An existing file
//   keeps its permissions. A SIGINT or SIGTERM that ends the program meanwhile
//   removes the new file first.
// - a FIFO or a character device: written directly, never renamed over;
//   opening a FIFO waits for its reader.
// - /dev/stdout, /dev/stderr, /dev/fd/N or /proc/self/fd/N: the program's
//   open descriptor itself is written, at its position, whatever it refers to.
// - anything else (a folder, a socket, a block device): refused.
// Raises velmora::Error naming the file and the cause.
void WriteFileAtomically(const std::string& path, std::string_view content);

}  // namespace velmora
