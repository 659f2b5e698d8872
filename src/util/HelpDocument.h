#pragma once

#include <optional>
#include <string>

namespace velmora {

// The first of the program file's path with ".hlp", ".html", ".doc" or ".txt"
// that names an existing file (a folder of that name does not count); when
// none does, the first of the same four names in `documentFolder`, the
// installed program's documentation folder.
std::optional<std::string> FindHelpDocument(const std::string& programPath,
                                            const std::string& documentFolder);

// FindHelpDocument in the documentation folder the build was configured for
// (share/doc/velmora under the install prefix).
std::optional<std::string> FindHelpDocument(const std::string& programPath);

}  // namespace velmora
