#pragma once

#include <string>
#include <string_view>

namespace velmora {

// Reads the whole file into `content`. Returns false with errno set when the
// file cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string* content);

// Replaces the file's content: the bytes go to a new file in the same folder,
// which is flushed and then renamed over `path`, so a failure at any point
// leaves the old file as it was. An existing file keeps its permissions; a
// symbolic link keeps pointing where it did and its target is replaced.
// Raises velmora::Error naming the file and the cause.
void WriteFileAtomically(const std::string& path, std::string_view content);

}  // namespace velmora
