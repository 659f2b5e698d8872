/*
 * Trims, splits, groups and pads byte strings for lists and messages. Functions returning views,
 * the split lines included, point into the caller's text, which must outlive them; the others
 * return strings of their own. Blank and tab are the only characters trimmed, so line breaks at
 * the ends stay.
 */
#include "util/TextHelpers.h"

#include "util/Paths.h"

namespace velmora {
namespace {

bool IsBlankOrTab(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

std::string_view BlanksTrimmed(std::string_view s) {
    while (!s.empty() && IsBlankOrTab(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlankOrTab(s.back())) s.remove_suffix(1);
    return s;
}

std::vector<TextLine> SplitTextLines(std::string_view text) {
    std::vector<TextLine> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        // A plain loop: find_first_of would call memchr once for every byte.
        std::size_t stop = start;
        while (stop < text.size() && text[stop] != '\r' && text[stop] != '\n') ++stop;
        if (stop == text.size()) {
            // The text ended without a line break, so the offset of the next line is the end of
            // the text.
            lines.push_back({text.substr(start), text.size()});
            break;
        }
        std::size_t next = stop + 1;
        // CR LF counts as one break, otherwise an empty line would appear between the two.
        // "a\r\nb" gives "a" with end 3 and "b" with end 4.
        if (text[stop] == '\r' && next < text.size() && text[next] == '\n') ++next;
        lines.push_back({text.substr(start, stop - start), next});
        start = next;
    }
    return lines;
}

bool HoldsLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

std::string TrimLeftBlanks(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size() && IsBlankOrTab(s[start])) ++start;
    return std::string(s.substr(start));
}

std::string TrimRightBlanks(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0 && IsBlankOrTab(s[end - 1])) --end;
    return std::string(s.substr(0, end));
}

std::string TrimBlanks(std::string_view s) {
    return TrimRightBlanks(TrimLeftBlanks(s));
}

std::string GroupThousands(std::string_view s) {
    std::string reversed;
    int walked = 0;
    for (std::size_t i = s.size(); i > 0; --i) {
        const char c = s[i - 1];
        // What stands left of the blank is dropped from the result: "ab 1234" gives "1,234".
        if (c == ' ') break;
        reversed.push_back(c);
        if (++walked % 3 == 0) reversed.push_back(',');
    }
    std::string result(reversed.rbegin(), reversed.rend());
    // A comma follows every third character even when no digit comes after it. "123456" arrives
    // here as ",123,456" and "-123" as "-,123", so the stray comma is taken out at the front or
    // behind the minus.
    if (!result.empty() && result[0] == ',') {
        result.erase(0, 1);
    } else if (result.size() >= 2 && result[0] == '-' && result[1] == ',') {
        result.erase(1, 1);
    }
    return result;
}

std::string GroupThousands(std::int64_t n) {
    return GroupThousands(std::to_string(n));
}

std::string ZeroPad(std::string_view s, int width) {
    std::string t = TrimBlanks(s);
    std::string sign;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        sign = t.substr(0, 1);
        t.erase(0, 1);
    }
    // Signed arithmetic, because text longer than `width` makes this negative and must then stay
    // as it is. "-42" at width 5 lacks 2 and becomes "-0042".
    const std::ptrdiff_t missing =
        static_cast<std::ptrdiff_t>(width) - static_cast<std::ptrdiff_t>(sign.size() + t.size());
    if (missing > 0) t.insert(0, static_cast<std::size_t>(missing), '0');
    return sign + t;
}

std::string NameWithoutExt(std::string_view path) {
    const std::string_view name = FileNamePart(path);
    // The extension is always the tail of the name part, so its length can be cut from the name
    // directly.
    return std::string(name.substr(0, name.size() - ExtensionPart(path).size()));
}

std::string FileCountText(std::int64_t n) {
    if (n == 1) return "1 file";
    return GroupThousands(n) + " files";
}

}  // namespace velmora
