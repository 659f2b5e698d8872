// The comma-text reader of duplicate records. The whole input is read as a
// record; its text up to the first NUL and from there to the next NUL are
// also taken as two paths for a record to be written and read back.
//
// Properties: the fields read hold no NUL and write back to a text that reads
// as the same fields; a leading ";" is the exclusion mark and nothing else;
// any two paths without NUL survive MakeCommaRecord and the reader, marked or
// not; a record gives a duplicate pair exactly when it holds two fields, the
// first two, and the pair's record text reads back as the same pair unless
// its kept path starts with ";".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "util/CommaText.h"

namespace velmora {
namespace {

std::string Joined(const std::vector<std::string>& fields) {
    std::string text;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) text.push_back(',');
        text += CommaTextField(fields[i]);
    }
    return text;
}

std::string Shown(const std::vector<std::string>& fields) {
    std::string text;
    for (const std::string& field : fields) text += "[" + fuzz::Escaped(field) + "]";
    return text;
}

}  // namespace
}  // namespace velmora

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora;
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::vector<std::string> fields = ReadCommaText(input);
    for (const std::string& field : fields) {
        fuzz::Require(field.find('\0') == std::string::npos, "no field holds a NUL",
                      [&] { return fuzz::Escaped(input); });
    }
    const std::string rewritten = Joined(fields);
    const std::vector<std::string> reread = ReadCommaText(rewritten);
    fuzz::Require(reread == fields, "the fields write back to the same fields", [&] {
        return "input: " + fuzz::Escaped(input) + "\n*** fields: " + Shown(fields) +
               "\n*** rewritten: " + fuzz::Escaped(rewritten) + "\n*** reread: " + Shown(reread);
    });

    const DuplicateRecord record = ReadDuplicateRecord(input);
    const bool marked = !input.empty() && input.front() == ';';
    fuzz::Require(record.excluded == marked, "only a leading \";\" marks a record");
    fuzz::Require(record.fields == ReadCommaText(marked ? input.substr(1) : input),
                  "the mark aside, a record reads as comma text");
    const std::optional<DuplicatePair> read = ReadDuplicatePair(input);
    fuzz::Require(read.has_value() == (record.fields.size() >= 2),
                  "a record gives a pair when it holds two paths");
    if (read) {
        fuzz::Require(read->kept == record.fields[0] && read->removed == record.fields[1] &&
                          read->excluded == marked,
                      "a pair is the record's first two fields and its mark");
        // An unquoted kept path that starts with ";" would read as the mark;
        // the program's paths are absolute.
        const std::string text = DuplicateRecordText(*read);
        fuzz::Require(read->kept.starts_with(';') || ReadDuplicatePair(text) == read,
                      "a pair's record reads back as the pair",
                      [&] { return "record: " + fuzz::Escaped(text); });
    }

    const std::size_t firstEnd = input.find('\0');
    const std::string_view first = input.substr(0, firstEnd);
    std::string_view second;
    if (firstEnd != std::string_view::npos) {
        second = input.substr(firstEnd + 1);
        second = second.substr(0, second.find('\0'));
    }
    const std::string made = MakeCommaRecord(first, second);
    const std::vector<std::string> pair{std::string(first), std::string(second)};
    fuzz::Require(
        ReadCommaText(made) == pair, "a record of two paths reads back as those paths", [&] {
            return "record: " + fuzz::Escaped(made) + "\n*** read: " + Shown(ReadCommaText(made));
        });
    const DuplicateRecord excluded = ReadDuplicateRecord(";" + made);
    fuzz::Require(excluded.excluded && excluded.fields == pair,
                  "a marked record reads back as marked, with its paths",
                  [&] { return fuzz::Escaped(made); });
    const DuplicatePair written{std::string(first), std::string(second), marked};
    fuzz::Require(
        first.starts_with(';') || ReadDuplicatePair(DuplicateRecordText(written)) == written,
        "a pair of two paths survives its record", [&] { return fuzz::Escaped(made); });
    return 0;
}
