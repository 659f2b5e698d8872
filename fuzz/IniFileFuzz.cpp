// The settings file: read, write one key, read again. The input is
// "section NUL key NUL value NUL content"; with fewer than three NULs the whole
// input is the content and a fixed key gets a fixed value. Section and key
// keep only the characters of names the program writes, so that they are
// valid names; the value and the content are arbitrary bytes.
//
// Properties: the write changes exactly one line or adds the key (and its
// section) and keeps every other line; the key then reads back as written,
// or the write of a value with a line break is refused and the file stays
// byte for byte; every other key reads as before.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "settings/IniFile.h"
#include "util/AtomicFile.h"
#include "util/Error.h"
#include "util/TextOrder.h"

namespace velmora {
namespace {

std::string NameFrom(std::string_view raw, std::string_view fallback) {
    std::string name;
    for (const char c : raw) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        if (letter || digit || c == '_' || c == '.' || c == '-') name.push_back(c);
    }
    return name.empty() ? std::string(fallback) : name.substr(0, 32);
}

// The lines of the text without their line ends (CR LF, CR or LF).
std::vector<std::string_view> LinesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t stop = text.find_first_of("\r\n", start);
        if (stop == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, stop - start));
        start = stop + 1;
        if (text[stop] == '\r' && start < text.size() && text[start] == '\n') ++start;
    }
    return lines;
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Checks that `after` is `before` with one line replaced by the key's line, or
// with the key's line added, after a new section line when the section is
// added at the end.
void RequireOtherLinesKept(std::string_view before, std::string_view after,
                           const std::string& section, const std::string& key) {
    const auto isKeyLine = [&](std::string_view line) {
        return line.substr(0, key.size() + 1) == key + "=";
    };
    const std::vector<std::string_view> a = LinesOf(before);
    const std::vector<std::string_view> b = LinesOf(after);
    std::size_t prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
           a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) {
        ++suffix;
    }
    const std::size_t removed = a.size() - prefix - suffix;
    const std::vector<std::string_view> added(b.begin() + static_cast<std::ptrdiff_t>(prefix),
                                              b.end() - static_cast<std::ptrdiff_t>(suffix));
    const auto detail = [&] {
        return "before: " + fuzz::Escaped(before) + "\n*** after: " + fuzz::Escaped(after);
    };
    fuzz::Require(removed <= 1, "the write changes at most one existing line", detail);
    if (removed == 1) {
        const std::string_view old = a[prefix];
        const std::size_t equals = old.find('=');
        fuzz::Require(equals != std::string_view::npos &&
                          CompareTextIgnoreCase(Trimmed(old.substr(0, equals)), key) == 0,
                      "the line the write replaces is the key's own line", detail);
    }
    const bool oneLine = added.size() == 1 && isKeyLine(added[0]);
    const bool newSection = removed == 0 && suffix == 0 && added.size() == 2 &&
                            added[0] == "[" + section + "]" && isKeyLine(added[1]);
    const bool unchanged = removed == 0 && added.empty();  // the same value again
    fuzz::Require(oneLine || newSection || unchanged,
                  "the write adds only the key's line (and its section)", detail);
}

}  // namespace
}  // namespace velmora

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora;
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    std::string section = "Setting";
    std::string key = "SameColor";
    std::string value = "42";
    std::string_view content = input;
    std::array<std::size_t, 3> nul{};
    std::size_t from = 0;
    bool split = true;
    for (std::size_t& at : nul) {
        at = input.find('\0', from);
        if (at == std::string_view::npos) {
            split = false;
            break;
        }
        from = at + 1;
    }
    if (split) {
        section = NameFrom(input.substr(0, nul[0]), section);
        key = NameFrom(input.substr(nul[0] + 1, nul[1] - nul[0] - 1), key);
        value.assign(input.substr(nul[1] + 1, nul[2] - nul[1] - 1));
        content = input.substr(nul[2] + 1);
    }

    // Every name that might be a section, and every text before an "=" that
    // might be a key: the keys whose values must survive the write.
    std::vector<std::string> sections{section};
    std::vector<std::string> keys;
    for (const std::string_view line : LinesOf(content)) {
        const std::string_view trimmed = Trimmed(line);
        if (!trimmed.empty() && trimmed.front() == '[') {
            const std::size_t close = trimmed.find(']');
            if (close != std::string_view::npos && sections.size() < 8) {
                sections.emplace_back(Trimmed(trimmed.substr(1, close - 1)));
            }
        }
        const std::size_t equals = line.find('=');
        if (equals != std::string_view::npos && keys.size() < 16) {
            keys.emplace_back(Trimmed(line.substr(0, equals)));
        }
    }
    struct Seen {
        std::string section, key, value;
        bool found;
    };
    std::vector<Seen> seen;
    for (const std::string& s : sections) {
        for (const std::string& k : keys) {
            if (CompareTextIgnoreCase(s, section) == 0 && CompareTextIgnoreCase(k, key) == 0) {
                continue;
            }
            bool found = false;
            std::string v = IniLookUp(content, s, k, &found);
            seen.push_back({s, k, std::move(v), found});
        }
    }

    fuzz::WriteScratch(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
    const IniFile file(fuzz::ScratchPath());
    const std::int32_t number = file.ReadInteger(section, key, -1);
    std::int32_t parsed = 0;
    if (ParseInt32(file.ReadString(section, key, ""), &parsed)) {
        fuzz::Require(number == parsed, "ReadInteger gives the parsed value");
    }

    bool refused = false;
    try {
        file.WriteString(section, key, value);
    } catch (const Error&) {
        refused = true;
    }
    std::string after;
    fuzz::Require(ReadWholeFile(fuzz::ScratchPath(), &after), "the file can be read back");
    const auto detail = [&] {
        return "section [" + section + "] key [" + key + "] value [" + fuzz::Escaped(value) +
               "]\n*** content: " + fuzz::Escaped(content) + "\n*** after: " + fuzz::Escaped(after);
    };
    if (refused) {
        fuzz::Require(value.find_first_of("\r\n") != std::string::npos,
                      "only a value with a line break is refused", detail);
        fuzz::Require(after == content, "a refused write leaves the file as it was", detail);
        return 0;
    }
    fuzz::Require(file.ReadString(section, key, "\x01missing") == value,
                  "the key reads back as written", detail);
    RequireOtherLinesKept(content, after, section, key);

    for (const Seen& s : seen) {
        bool stillFound = false;
        const std::string v = IniLookUp(after, s.section, s.key, &stillFound);
        fuzz::Require(
            stillFound == s.found && v == s.value, "every other key reads as before",
            [&] { return detail() + "\n*** key [" + s.section + "] " + fuzz::Escaped(s.key); });
    }
    return 0;
}
