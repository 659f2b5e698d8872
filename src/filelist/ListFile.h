#pragma once

#include <string>
#include <string_view>
#include <vector>

// List files: text files of CR LF lines holding the file list, led by a
// header line naming how far the list had got, or the duplicate list.
namespace velmora {

enum class ListLayout {
    kPlain,       // no header: plain entries
    kAttributed,  // "Setting=Attribute": attributes computed, not yet sorted
    kSorted,      // "Setting=Sort": sorted, ready for the comparison run
    kDeleteList,  // "Setting=DeleteList": duplicate records
};

// The file's lines, split at CR LF, CR alone or LF alone. Reading stops at
// the first NUL byte; a line end at the very end adds no empty line.
std::vector<std::string> SplitListLines(std::string_view bytes);

struct ListFileContent {
    ListLayout layout = ListLayout::kPlain;
    std::vector<std::string> lines;  // without the header line
};

// Takes the header off: a first line starting with exactly "Setting=" is the
// header, whatever its value; "Attribute", "Sort" and "DeleteList" name their
// layouts and any other value counts as a plain list. Raises velmora::Error
// naming `path` when the bytes hold no line at all.
ListFileContent ParseListFile(std::string_view bytes, const std::string& path);

// Reads and parses the whole file; raises velmora::Error when it cannot be
// read or holds no line.
ListFileContent ReadListFile(const std::string& path);

// The file's bytes: the layout's header line, if any, then `lines`, each
// line ended by CR LF. Raises velmora::Error for a line holding a line break
// or NUL, which would not read back as the same line.
std::string ListFileBytes(ListLayout layout, const std::vector<std::string>& lines);

// Writes the list through a temporary file renamed over `path`, so a failed
// write leaves an existing file as it was. Raises velmora::Error.
void WriteListFile(const std::string& path, ListLayout layout,
                   const std::vector<std::string>& lines);

}  // namespace velmora
