/*
 * Splits and writes records of comma-separated fields, with an optional leading ";" that marks a
 * record as excluded. Reading takes the mark off first, then cuts the rest into fields; a pair is
 * made from the first two. Writing runs the other way, quoting a field where its bytes call for
 * it. No state is kept between calls.
 */
#include "util/CommaText.h"

namespace velmora {
namespace {

bool IsBlankOrControl(unsigned char c) {
    return c >= 1 && c <= 32;
}

}  // namespace

std::vector<std::string> ReadCommaText(std::string_view text) {
    const std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);

    std::vector<std::string> fields;
    std::size_t p = 0;
    // Bytes are read as unsigned, so those of UTF-8 text (128 and up) count as above 32 and do not
    // end an unquoted field where char is signed.
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    while (p < text.size() && IsBlankOrControl(at(p))) ++p;
    while (p < text.size()) {
        std::string field;
        if (text[p] == '"') {
            ++p;
            while (p < text.size()) {
                if (text[p] == '"') {
                    // A doubled quote yields one and the field goes on: "a""b" gives a"b. Without
                    // a closing quote the field runs to the end of the text.
                    if (p + 1 < text.size() && text[p + 1] == '"') {
                        field.push_back('"');
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                field.push_back(text[p++]);
            }
        } else {
            const std::size_t start = p;
            while (p < text.size() && at(p) > 32 && text[p] != ',') ++p;
            field.assign(text.substr(start, p - start));
        }
        fields.push_back(std::move(field));
        while (p < text.size() && IsBlankOrControl(at(p))) ++p;
        if (p < text.size() && text[p] == ',') {
            // In "a," the comma is the last byte, so the empty second field is added here; the
            // outer loop ends before it could.
            if (p + 1 == text.size()) fields.emplace_back();
            do {
                ++p;
            } while (p < text.size() && IsBlankOrControl(at(p)));
        }
    }
    return fields;
}

std::string CommaTextField(std::string_view field) {
    // An empty field is written as a pair of quotes, which ReadCommaText turns back into an empty
    // field.
    bool needsQuotes = field.empty();
    for (const char c : field) {
        if (static_cast<unsigned char>(c) <= 32 || c == ',' || c == '"') {
            needsQuotes = true;
            break;
        }
    }
    if (!needsQuotes) return std::string(field);
    std::string quoted = "\"";
    for (const char c : field) {
        if (c == '"') quoted.push_back('"');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

std::string MakeCommaRecord(std::string_view first, std::string_view second) {
    return CommaTextField(first) + "," + CommaTextField(second);
}

DuplicateRecord ReadDuplicateRecord(std::string_view record) {
    DuplicateRecord result;
    if (!record.empty() && record.front() == ';') {
        result.excluded = true;
        record.remove_prefix(1);
    }
    result.fields = ReadCommaText(record);
    return result;
}

std::optional<DuplicatePair> ReadDuplicatePair(std::string_view record) {
    DuplicateRecord read = ReadDuplicateRecord(record);
    if (read.fields.size() < 2) return std::nullopt;
    return DuplicatePair{std::move(read.fields[0]), std::move(read.fields[1]), read.excluded};
}

std::string DuplicateRecordText(const DuplicatePair& pair) {
    return DuplicateRecordText(pair.excluded, pair.kept, pair.removed);
}

std::string DuplicateRecordText(bool excluded, std::string_view first, std::string_view second) {
    return std::string(excluded ? ";" : "").append(MakeCommaRecord(first, second));
}

std::string ToggledExclusion(std::string_view record) {
    // Only the mark changes; the fields are not parsed, so their quoting stays byte for byte.
    if (record.starts_with(';')) return std::string(record.substr(1));
    return std::string(";").append(record);
}

}  // namespace velmora
