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

// True when anything at all goes by `path`: a file, a folder, a dangling
// symbolic link. A name taken in any of these ways cannot receive a file.
bool PathTaken(const std::string& path);

// A path in `folder` (which ends in "/") that ends in the extension of `path`
// and names nothing at the moment of the check: the file-name part of `path`
// itself when it is free; else the name without its extension followed by
// one of "a" ... "z", "0" ... "9", in this order; else 8 characters drawn at
// random from those 36, followed by the extension, until one is free.
std::string UniqueFileName(const std::string& path, const std::string& folder);

}  // namespace velmora
