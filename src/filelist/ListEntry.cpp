/*
 * Builds the text of list entries and takes it apart again. Reading rests on the first ":" and the
 * first "?" of a line, and the texts it returns are views into that line, not copies. Writing pads
 * the numbers with zeros, so that comparing keys as text follows their numeric order within the
 * padded widths. ReadPictureEntry combines the single readers into one record and leaves a bad
 * signature to be refused later by SignatureOf.
 */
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

namespace {

// The text between the first ":" and the first "?", where the signature stands.
std::string_view SignatureText(std::string_view entry) {
    const std::size_t colon = entry.find(':');
    const std::size_t mark = entry.find('?');
    // The ":" has to come before the "?", since a path may hold a colon too. In
    // "0640x0480:07234?/home/u/pics/a.jpg" they stand at 9 and 15, which gives the 5 characters
    // from 10 on, "07234".
    if (colon != std::string_view::npos && mark != std::string_view::npos && colon < mark) {
        return entry.substr(colon + 1, mark - colon - 1);
    }
    return {};
}

[[noreturn]] void ThrowNoSignature(std::string_view entry) {
    throw ConversionError("'" + std::string(SignatureText(entry)) +
                          "' は整数ではありません: " + std::string(entry));
}

// A side of the picture's size: 1 to 0xFFFFFF, written without a sign.
std::uint32_t SideOf(std::string_view text) {
    std::uint32_t value = 0;
    // 0 stands for a refused text, which works because 0 is itself no valid side; ReadPictureEntry
    // tests for it.
    if (text.starts_with('+') || !ParseDecimal(text, &value) || value > 0xFFFFFFu) return 0;
    return value;
}

}  // namespace

std::int32_t EntrySignature(std::string_view entry) {
    std::int32_t value = 0;
    if (!ParseDecimal(SignatureText(entry), &value)) ThrowNoSignature(entry);
    return value;
}

std::string_view EntryPath(std::string_view entry) {
    const std::size_t mark = entry.find('?');
    return mark == std::string_view::npos ? std::string_view() : entry.substr(mark + 1);
}

std::string KeyText(std::string_view size, std::int64_t signature) {
    std::string key;
    AssignKeyText(key, size, signature);
    return key;
}

namespace {

// `signature` zero-padded to 5 after its sign, after `text`.
void AppendSignatureText(std::string& text, std::int64_t signature) {
    // The digits of the magnitude, last first; the sign counts toward the 5.
    char digits[20];
    int count = 0;
    // Negating after the cast to unsigned also holds for the smallest int64, whose magnitude does
    // not fit the signed type. That magnitude has 19 digits, so the buffer of 20 is enough.
    std::uint64_t magnitude = signature < 0 ? 0 - static_cast<std::uint64_t>(signature)
                                            : static_cast<std::uint64_t>(signature);
    // The body runs at least once, so that 0 still yields a digit and becomes "00000".
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    const int sign = signature < 0 ? 1 : 0;
    if (sign != 0) text += '-';
    // -42 has two digits and a sign, so two zeros are added: "-0042". A number of 5 or more
    // characters gets none and is never cut.
    for (int pad = 5 - sign - count; pad > 0; --pad) text += '0';
    while (count > 0) text += digits[--count];
}

// A side's decimal zero-padded to 4 after its sign, after `text`.
void AppendSideText(std::string& text, int side) {
    char digits[16];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, side);
    const std::string_view decimal(digits, static_cast<std::size_t>(end - digits));
    const std::size_t sign = side < 0 ? 1 : 0;
    if (sign != 0) text += '-';
    // The count starts from the decimal with its sign: 640 becomes "0640", -5 becomes "-005", and
    // 10240 stays as it is.
    for (std::size_t length = decimal.size(); length < 4; ++length) text += '0';
    text.append(decimal.substr(sign));
}

}  // namespace

void AssignKeyText(std::string& key, std::string_view size, std::int64_t signature) {
    key.assign(size);
    key += ':';
    AppendSignatureText(key, signature);
}

void AssignAttributedEntry(std::string& entry, int width, int height, int signature,
                           std::string_view plainEntry) {
    // `plainEntry` must not be a view into `entry`, whose text is gone before the plain entry is
    // appended.
    entry.clear();
    // Two sides of up to 11 bytes, "x", ":", a signature of up to 11, "?".
    entry.reserve(36 + plainEntry.size());
    AppendSideText(entry, width);
    entry += 'x';
    AppendSideText(entry, height);
    entry += ':';
    AppendSignatureText(entry, signature);
    entry += '?';
    entry += plainEntry;
}

std::string MakeAttributedEntry(int width, int height, int signature, std::string_view plainEntry) {
    std::string entry;
    AssignAttributedEntry(entry, width, height, signature, plainEntry);
    return entry;
}

PictureEntry ReadPictureEntry(std::string_view line) {
    PictureEntry entry;
    entry.line = line;
    entry.key = EntryKey(line);
    entry.size = EntrySize(line);
    entry.path = EntryPath(line);
    std::int32_t signature = 0;
    // A text that is no integer leaves the optional empty instead of raising, so one bad line does
    // not stop the whole list from being read.
    if (ParseDecimal(SignatureText(line), &signature)) entry.signature = signature;
    const std::size_t cross = entry.size.find('x');
    if (cross != std::string_view::npos) {
        const std::uint32_t width = SideOf(entry.size.substr(0, cross));
        const std::uint32_t height = SideOf(entry.size.substr(cross + 1));
        // Both sides are set or neither: "0640x0480" gives 640 and 480, while "0000x0480" leaves
        // both at 0.
        if (width != 0 && height != 0) {
            entry.width = width;
            entry.height = height;
        }
    }
    return entry;
}

std::vector<PictureEntry> ReadPictureEntries(const std::vector<std::string>& lines) {
    std::vector<PictureEntry> entries;
    entries.reserve(lines.size());
    // Each record points into its string in `lines`, so changing, moving or freeing those strings
    // afterwards leaves the views dangling.
    for (const std::string& line : lines) entries.push_back(ReadPictureEntry(line));
    return entries;
}

std::int32_t SignatureOf(const PictureEntry& entry) {
    if (!entry.signature) ThrowNoSignature(entry.line);
    return *entry.signature;
}

}  // namespace velmora
