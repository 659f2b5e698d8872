#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Small text functions over byte strings. Lengths and positions count bytes;
// only the single-byte characters blank, tab, "+", "-" and "," are looked at,
// so a multi-byte UTF-8 character is never split.
namespace velmora {

std::string TrimLeftBlanks(std::string_view s);
std::string TrimRightBlanks(std::string_view s);
std::string TrimBlanks(std::string_view s);

// "," between groups of three characters counted from the right; a blank and
// everything left of it take no part.
std::string GroupThousands(std::string_view s);
std::string GroupThousands(std::int64_t n);

// `s` trimmed and filled with "0" after its sign up to `width` characters; never cut.
std::string ZeroPad(std::string_view s, int width);

// The file-name part of `path` without its extension.
std::string NameWithoutExt(std::string_view path);

// "1 file", or the grouped count followed by " files".
std::string FileCountText(std::int64_t n);

}  // namespace velmora
