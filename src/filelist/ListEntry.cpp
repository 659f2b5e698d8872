#include "filelist/ListEntry.h"

#include <charconv>

#include "util/Error.h"
#include "util/TextHelpers.h"

namespace velmora {

std::string_view EntryKey(std::string_view entry) {
    const std::size_t mark = entry.find('?');
    return mark == std::string_view::npos ? std::string_view() : entry.substr(0, mark);
}

std::string_view EntrySize(std::string_view entry) {
    const std::size_t colon = entry.find(':');
    return colon == std::string_view::npos ? std::string_view() : entry.substr(0, colon);
}

std::int32_t EntrySignature(std::string_view entry) {
    const std::size_t colon = entry.find(':');
    const std::size_t mark = entry.find('?');
    std::string_view text;
    if (colon != std::string_view::npos && mark != std::string_view::npos && colon < mark) {
        text = entry.substr(colon + 1, mark - colon - 1);
    }
    std::int32_t value = 0;
    if (!ParseDecimal(text, &value)) {
        throw ConversionError("'" + std::string(text) +
                              "' は整数ではありません: " + std::string(entry));
    }
    return value;
}

std::string_view EntryPath(std::string_view entry) {
    const std::size_t mark = entry.find('?');
    return mark == std::string_view::npos ? std::string_view() : entry.substr(mark + 1);
}

std::string MakeAttributedEntry(int width, int height, int signature, std::string_view plainEntry) {
    std::string entry = ZeroPad(std::to_string(width), 4);
    entry += 'x';
    entry += ZeroPad(std::to_string(height), 4);
    entry += ':';
    entry += ZeroPad(std::to_string(signature), 5);
    entry += '?';
    entry += plainEntry;
    return entry;
}

}  // namespace velmora
