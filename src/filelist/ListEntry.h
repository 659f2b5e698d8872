#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// The attributed entry for `plainEntry` with the given size and signature.
std::string MakeAttributedEntry(int width, int height, int signature, std::string_view plainEntry);

}  // namespace velmora
