#pragma once

#include <cstdint>
#include <string>

// File helpers over byte-string paths.
namespace velmora {

// True when `path` names a regular file (symbolic links followed).
bool FileExists(const std::string& path);

// True when `path` names a directory (symbolic links followed).
bool DirectoryExists(const std::string& path);

// 0 when no file of that name exists; otherwise the file is opened for
// reading, its size taken and the file closed. An error while opening or
// sizing it raises velmora::Error.
std::int64_t FileSizeOf(const std::string& path);

}  // namespace velmora
