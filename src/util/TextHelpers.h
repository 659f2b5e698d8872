#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Small text functions over byte strings. Lengths and positions count bytes;
// only the single-byte characters blank, tab, "+", "-" and "," are looked at,
// so a multi-byte UTF-8 character is never split.
namespace velmora {

std::string TrimLeftBlanks(std::string_view s);
std::string TrimRightBlanks(std::string_view s);
std::string TrimBlanks(std::string_view s);
// The same without a copy: `s` without the blanks and tabs at its ends.
std::string_view BlanksTrimmed(std::string_view s);

// A decimal number with an optional "+" (or "-" for a signed type) and
// nothing else, that fits in T; false otherwise, `*value` then unspecified.
template <typename T>
bool ParseDecimal(std::string_view text, T* value) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') ++first;
    if (first == last) return false;
    const auto [end, error] = std::from_chars(first, last, *value);
    return error == std::errc() && end == last;
}

// A line of a text and where the next one starts.
struct TextLine {
    std::string_view text;  // without its line end
    std::size_t end;        // offset just past its line end
};

// The lines of `text`, split at CR LF, at CR alone or at LF alone. A last line
// without a line end still counts; a line end at the very end adds no empty line.
std::vector<TextLine> SplitTextLines(std::string_view text);

// Whether `text` holds a CR or LF, which would split its line in a list or
// settings file.
bool HoldsLineBreak(std::string_view text);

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
