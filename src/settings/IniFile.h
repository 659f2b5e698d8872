#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A settings file in the profile-file (INI) format with the semantics of the
// Windows profile functions: section and key names match without regard to
// case, a missing key or a malformed integer gives the default, and a write
// replaces or adds one key while keeping every other line of the file as it
// was (comments and unknown keys included).
//
// Each operation reads the file afresh and nothing holds it open. A write puts
// the new content into a temporary file beside the old one and renames it
// over, so a failed write never leaves a truncated file behind.
namespace velmora {

class IniFile {
  public:
    explicit IniFile(std::string path) : path_(std::move(path)) {}

    const std::string& Path() const { return path_; }

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view fallback) const;
    std::int32_t ReadInteger(std::string_view section, std::string_view key,
                             std::int32_t fallback) const;

    struct Value {
        std::string section;
        std::string key;
        std::string text;
    };

    // Writes the values in order, in one replacement of the file. Raises
    // velmora::Error when the file cannot be written; the old file then stays.
    void WriteValues(const std::vector<Value>& values) const;
    void WriteString(std::string_view section, std::string_view key, std::string_view text) const;
    void WriteInteger(std::string_view section, std::string_view key, std::int32_t value) const;

  private:
    std::string path_;
};

// The pure text transformations behind IniFile, for callers that hold the
// content themselves.
std::string IniLookUp(std::string_view content, std::string_view section, std::string_view key,
                      bool* found);
std::string IniWithValue(std::string_view content, std::string_view section, std::string_view key,
                         std::string_view text);

// A decimal integer with an optional sign that fits in 32 bits, or false.
bool ParseInt32(std::string_view text, std::int32_t* value);

}  // namespace velmora
