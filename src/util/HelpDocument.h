#pragma once

#include <optional>
#include <string>

namespace velmora {

// The first of the program file's path with ".hlp", ".html", ".doc" or ".txt"
// that names an existing file (a folder of that name does not count).
std::optional<std::string> FindHelpDocument(const std::string& programPath);

}  // namespace velmora
