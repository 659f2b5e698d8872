#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A list entry is one line of the file list: a plain entry (the file's full
// path) or an attributed entry "WWWWxHHHH:SSSSS?path", for example
// "0640x0480:07234?/home/u/pics/a.jpg".
namespace velmora {

// The text before the first "?"; empty when there is none.
std::string_view EntryKey(std::string_view entry);

// The text before the first ":"; empty when there is none.
std::string_view EntrySize(std::string_view entry);

// The decimal integer between the first ":" and the first "?". Raises
// ConversionError when that text is empty or not a valid integer.
std::int32_t EntrySignature(std::string_view entry);

// The text after the first "?"; empty when there is none.
std::string_view EntryPath(std::string_view entry);

// A key in the entries' own form: `size`, ":", and `signature` zero-padded to
// 5 after its sign. The comparison builds its bound keys so, too.
std::string KeyText(std::string_view size, std::int64_t signature);
// The same into `key`, whose room is reused.
void AssignKeyText(std::string& key, std::string_view size, std::int64_t signature);

// The attributed entry for `plainEntry` with the given size and signature:
// each side zero-padded to 4 after its sign, "x" between, then ":", the
// signature as in KeyText, "?" and the plain entry.
std::string MakeAttributedEntry(int width, int height, int signature, std::string_view plainEntry);
// The same into `entry`, whose room is reused.
void AssignAttributedEntry(std::string& entry, int width, int height, int signature,
                           std::string_view plainEntry);

// An entry of the sorted list as the comparison works with it, taken apart
// once where the comparison reads the list. Its texts are views into the
// entry's line, which must outlive it. Keys are ordered as their texts are
// (CompareKeyBytes), which for keys of the attributed layout is the order of
// width, height and signature.
struct PictureEntry {
    std::string_view line;
    std::string_view key;   // EntryKey
    std::string_view size;  // EntrySize
    std::string_view path;  // EntryPath
    // EntrySignature; nothing when the entry holds none. Refused where the
    // comparison needs it, by SignatureOf.
    std::optional<std::int32_t> signature;
    // The picture's size when the size text is "WxH" with both numbers from 1
    // to 0xFFFFFF; 0 and 0 otherwise.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

PictureEntry ReadPictureEntry(std::string_view line);
std::vector<PictureEntry> ReadPictureEntries(const std::vector<std::string>& lines);

// The entry's signature; raises the ConversionError of EntrySignature when it
// holds none.
std::int32_t SignatureOf(const PictureEntry& entry);

}  // namespace velmora
