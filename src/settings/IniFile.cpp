#include "settings/IniFile.h"

#include <cerrno>

#include "util/AtomicFile.h"
#include "util/Error.h"
#include "util/TextHelpers.h"
#include "util/TextOrder.h"

namespace velmora {
namespace {

using Line = TextLine;

// The section name of a "[name]" line, or false.
bool SectionName(std::string_view line, std::string_view* name) {
    line = BlanksTrimmed(line);
    if (line.size() < 2 || line.front() != '[') return false;
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos) return false;
    *name = BlanksTrimmed(line.substr(1, close - 1));
    return true;
}

// The key and value of a "key=value" line, or false.
bool KeyValue(std::string_view line, std::string_view* key, std::string_view* value) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return false;
    *key = BlanksTrimmed(line.substr(0, equals));
    if (key->empty() || key->front() == ';') return false;
    *value = BlanksTrimmed(line.substr(equals + 1));
    return true;
}

bool SameName(std::string_view a, std::string_view b) {
    return CompareTextIgnoreCase(a, b) == 0;
}

std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') ||
                              (value.front() == '\'' && value.back() == '\''))) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// The value as written: a line break cannot be stored, and a value whose ends
// a reader would trim or unquote is put in double quotes so it reads back as
// it was.
std::string StoredForm(std::string_view text) {
    if (HoldsLineBreak(text)) {
        throw Error("改行を含む値は設定ファイルに保存できません: " + std::string(text));
    }
    const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    const bool needsQuotes =
        !text.empty() && (isSpace(text.front()) || isSpace(text.back()) || Unquote(text) != text);
    return needsQuotes ? std::string("\"").append(text).append("\"") : std::string(text);
}

std::string_view LineEndOf(std::string_view content) {
    const std::size_t stop = content.find_first_of("\r\n");
    if (stop == std::string_view::npos) return "\n";
    if (content[stop] == '\r') {
        return (stop + 1 < content.size() && content[stop + 1] == '\n') ? "\r\n" : "\r";
    }
    return "\n";
}

// The line end of `line`, a line of `content`: empty for a last line without one.
std::string_view LineEndOfLine(std::string_view content, const Line& line) {
    const std::size_t textEnd =
        static_cast<std::size_t>(line.text.data() - content.data()) + line.text.size();
    return content.substr(textEnd, line.end - textEnd);
}

bool ReadSettingsFile(const std::string& path, std::string* content) {
    return ReadRegularFile(path, kMaxIniFileBytes, content);
}

IniReadProblem ProblemOf(int error) {
    switch (error) {
        case EISDIR:
        case EINVAL:
            return {IniReadProblem::Kind::kNotRegularFile, error};
        case EFBIG:
            return {IniReadProblem::Kind::kTooLarge, error};
        default:
            return {IniReadProblem::Kind::kUnreadable, error};
    }
}

// A missing or unreadable file reads as empty.
std::string ReadWholeFileOrEmpty(const std::string& path) {
    std::string content;
    if (!ReadSettingsFile(path, &content)) return std::string();
    return content;
}

// The content a write starts from: empty for a missing file, an error for one
// that exists but was not read, since writing would lose its other lines (or
// put a regular file in the place of a FIFO or device).
std::string ReadContentForWrite(const std::string& path) {
    std::string content;
    if (!ReadSettingsFile(path, &content) && errno != ENOENT) {
        throw Error(IniReadProblemText(ProblemOf(errno), path));
    }
    return content;
}

}  // namespace

std::string IniReadProblemText(const IniReadProblem& problem, const std::string& path) {
    constexpr const char* kWhat = "設定ファイルを読み込めません";
    switch (problem.kind) {
        case IniReadProblem::Kind::kNotRegularFile:
            return std::string(kWhat) + ": " + path + " (通常のファイルではありません)";
        case IniReadProblem::Kind::kTooLarge:
            return std::string(kWhat) + ": " + path + " (1 MiB を超えています)";
        case IniReadProblem::Kind::kUnreadable:
            break;
    }
    return SystemErrorText(kWhat, path, problem.error);
}

std::optional<IniReadProblem> IniFile::ReadProblem() const {
    std::string content;
    if (ReadSettingsFile(path_, &content) || errno == ENOENT) return std::nullopt;
    return ProblemOf(errno);
}

bool ParseInt32(std::string_view text, std::int32_t* value) {
    return ParseDecimal(BlanksTrimmed(text), value);
}

std::string IniLookUp(std::string_view content, std::string_view section, std::string_view key,
                      bool* found) {
    *found = false;
    bool inSection = false;
    for (const Line& line : SplitTextLines(content)) {
        std::string_view name;
        if (SectionName(line.text, &name)) {
            if (inSection) break;  // the first section of that name counts
            inSection = SameName(name, section);
            continue;
        }
        std::string_view lineKey;
        std::string_view value;
        if (inSection && KeyValue(line.text, &lineKey, &value) && SameName(lineKey, key)) {
            *found = true;
            return std::string(Unquote(value));
        }
    }
    return std::string();
}

std::string IniWithValue(std::string_view content, std::string_view section, std::string_view key,
                         std::string_view text) {
    const std::string_view lineEnd = LineEndOf(content);
    const std::vector<Line> lines = SplitTextLines(content);
    std::string newLine = std::string(key) + "=" + StoredForm(text);

    bool inSection = false;
    bool sectionSeen = false;
    std::size_t insertAt = std::string_view::npos;  // just past the section's last key
    std::string_view insertLineEnd;                 // the line end of the line before it
    for (const Line& line : lines) {
        std::string_view name;
        if (SectionName(line.text, &name)) {
            if (inSection) break;
            inSection = SameName(name, section);
            if (inSection) {
                sectionSeen = true;
                insertAt = line.end;
                insertLineEnd = LineEndOfLine(content, line);
            }
            continue;
        }
        if (!inSection) continue;
        std::string_view lineKey;
        std::string_view value;
        if (KeyValue(line.text, &lineKey, &value) && SameName(lineKey, key)) {
            const std::size_t begin = static_cast<std::size_t>(line.text.data() - content.data());
            std::string result(content.substr(0, begin));
            result += newLine;
            result += content.substr(begin + line.text.size());
            return result;
        }
        if (KeyValue(line.text, &lineKey, &value)) {
            insertAt = line.end;
            insertLineEnd = LineEndOfLine(content, line);
        }
    }

    std::string result(content);
    if (sectionSeen) {
        // The new line ends as the line before it: a lone CR put in front of
        // a following LF would join them into one line end and lose a line.
        std::string insertion = newLine + std::string(insertLineEnd);
        // A last line without a line end needs one before the new key.
        if (insertAt == content.size() && !content.empty() && content.back() != '\n' &&
            content.back() != '\r') {
            insertion = std::string(lineEnd) + newLine;
        }
        result.insert(insertAt, insertion);
        return result;
    }
    if (!result.empty() && result.back() != '\n' && result.back() != '\r') result += lineEnd;
    result.append("[").append(section).append("]").append(lineEnd);
    result += newLine + std::string(lineEnd);
    return result;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
    bool found = false;
    std::string value = IniLookUp(ReadWholeFileOrEmpty(path_), section, key, &found);
    return found ? value : std::string(fallback);
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                                  std::int32_t fallback) const {
    bool found = false;
    const std::string text = IniLookUp(ReadWholeFileOrEmpty(path_), section, key, &found);
    std::int32_t value = 0;
    return (found && ParseInt32(text, &value)) ? value : fallback;
}

void IniFile::WriteValues(const std::vector<Value>& values) const {
    std::string content = ReadContentForWrite(path_);
    for (const Value& value : values) {
        content = IniWithValue(content, value.section, value.key, value.text);
    }
    // A larger file would read as empty from then on.
    if (content.size() > kMaxIniFileBytes) {
        throw Error("設定ファイルを書き込めません: " + path_ + " (1 MiB を超えます)");
    }
    WriteFileAtomically(path_, content);
}

void IniFile::WriteString(std::string_view section, std::string_view key,
                          std::string_view text) const {
    WriteValues({{std::string(section), std::string(key), std::string(text)}});
}

void IniFile::WriteInteger(std::string_view section, std::string_view key,
                           std::int32_t value) const {
    WriteString(section, key, std::to_string(value));
}

}  // namespace velmora
