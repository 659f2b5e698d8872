#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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
//
// Only a regular file of at most kMaxIniFileBytes is read. Anything else that
// goes by the name (a FIFO, a device, a folder, a larger file) or a file that
// cannot be read reads as empty, so every key gives its default, and is never
// written over: ReadProblem() tells why.
namespace velmora {

inline constexpr std::size_t kMaxIniFileBytes = std::size_t{1} << 20;

// Why a settings file that exists was not read.
struct IniReadProblem {
    enum class Kind {
        kNotRegularFile,  // a FIFO, a device, a socket or a folder
        kTooLarge,        // more than kMaxIniFileBytes
        kUnreadable,      // the system refused: `error` says why
    };
    Kind kind = Kind::kUnreadable;
    int error = 0;  // errno of the failed call, for kUnreadable
};

class IniFile {
  public:
    explicit IniFile(std::string path) : path_(std::move(path)) {}

    const std::string& Path() const { return path_; }

    // Nothing when the file is missing or was read; otherwise why its keys
    // all read as their defaults. Examines the file anew at each call.
    std::optional<IniReadProblem> ReadProblem() const;

    // The whole file in one read, for a caller that looks up many keys:
    // empty for a missing file, and empty with the problem for one that exists
    // but was not read.
    struct Content {
        std::string text;
        std::optional<IniReadProblem> problem;
    };
    Content Read() const;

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

// The problem as the window shows it: "設定ファイルを読み込めません: <path> (<cause>)".
std::string IniReadProblemText(const IniReadProblem& problem, const std::string& path);

// A decimal integer with an optional sign that fits in 32 bits, or false.
bool ParseInt32(std::string_view text, std::int32_t* value);

}  // namespace velmora
