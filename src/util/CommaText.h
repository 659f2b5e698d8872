#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Comma text: the form of a duplicate record, "first,second", where a field
// holding a blank, a comma, a double quote or a control character is put in
// double quotes with every double quote inside doubled.
namespace velmora {

// The fields of `text` (without an exclusion mark):
// - blanks and control characters (codes 1 to 32) before a field are skipped;
// - a field that begins with a double quote runs to the next double quote
//   that is not doubled, a doubled one standing for one; any other field runs
//   up to the next comma, blank or control character;
// - after a field, blanks, control characters, one comma and the blanks and
//   control characters after it are skipped; a comma right after a skipped
//   comma, or at the very end, gives an empty field;
// - a NUL character ends the text.
std::vector<std::string> ReadCommaText(std::string_view text);

// `field` in comma-text form: quoted when needed, unchanged otherwise.
std::string CommaTextField(std::string_view field);

// The record "first,second", each field in comma-text form.
std::string MakeCommaRecord(std::string_view first, std::string_view second);

// A duplicate record split into its exclusion mark and its fields, as many as
// the record holds.
struct DuplicateRecord {
    bool excluded = false;  // the record began with ";"
    std::vector<std::string> fields;
};

DuplicateRecord ReadDuplicateRecord(std::string_view record);

// What a duplicate record says: the file to keep, the file to remove, and
// whether the user excluded the pair from the delete run.
struct DuplicatePair {
    std::string kept;
    std::string removed;
    bool excluded = false;

    bool operator==(const DuplicatePair&) const = default;
};

// The pair of a record; nothing when it holds fewer than two paths. Fields
// after the second are ignored.
std::optional<DuplicatePair> ReadDuplicatePair(std::string_view record);

// A record's text: the exclusion mark ";" when excluded, then "kept,removed".
std::string DuplicateRecordText(const DuplicatePair& pair);
std::string DuplicateRecordText(bool excluded, std::string_view first, std::string_view second);

// `record` with its exclusion mark taken away, or added when it had none.
std::string ToggledExclusion(std::string_view record);

}  // namespace velmora
