/*
 * Converts between list files and lines in memory, with an optional first line that names the
 * layout. Reading goes from the whole file's bytes through the line split to the header check;
 * writing builds all the bytes first and then hands them over in one piece. HeaderValue is the one
 * table of header texts, and both directions use it, so a new layout also has to join the loop in
 * LayoutOfHeaderValue.
 */
#include "filelist/ListFile.h"

#include <sys/stat.h>

#include <cerrno>

#include "util/AtomicFile.h"
#include "util/Error.h"
#include "util/TextHelpers.h"

namespace velmora {
namespace {

constexpr std::string_view kHeaderPrefix = "Setting=";
constexpr std::string_view kLineEnd = "\r\n";

std::string_view HeaderValue(ListLayout layout) {
    switch (layout) {
        case ListLayout::kAttributed:
            return "Attribute";
        case ListLayout::kSorted:
            return "Sort";
        case ListLayout::kDeleteList:
            return "DeleteList";
        case ListLayout::kPlain:
            break;
    }
    return {};
}

ListLayout LayoutOfHeaderValue(std::string_view value) {
    for (const ListLayout layout :
         {ListLayout::kAttributed, ListLayout::kSorted, ListLayout::kDeleteList}) {
        if (value == HeaderValue(layout)) return layout;
    }
    return ListLayout::kPlain;
}

// A NUL counts too, because SplitListLines stops at the first one and would lose the rest of the
// list.
bool HoldsLineBreakOrNul(std::string_view line) {
    return HoldsLineBreak(line) || line.find('\0') != std::string_view::npos;
}

}  // namespace

std::vector<std::string> SplitListLines(std::string_view bytes) {
    // Without a NUL, find returns npos and substr keeps all the bytes.
    const std::vector<TextLine> found = SplitTextLines(bytes.substr(0, bytes.find('\0')));
    std::vector<std::string> lines;
    lines.reserve(found.size());
    for (const TextLine& line : found) lines.emplace_back(line.text);
    return lines;
}

ListFileContent ParseListFile(std::string_view bytes, const std::string& path) {
    ListFileContent content;
    content.lines = SplitListLines(bytes);
    if (content.lines.empty()) {
        throw Error("ファイルリストに行が一つもないため開けません: " + path);
    }
    const std::string& first = content.lines.front();
    // The emptiness check came before this, so a file with just a header line is accepted and
    // yields an empty list.
    if (first.compare(0, kHeaderPrefix.size(), kHeaderPrefix) == 0) {
        content.layout = LayoutOfHeaderValue(std::string_view(first).substr(kHeaderPrefix.size()));
        content.lines.erase(content.lines.begin());
    }
    return content;
}

ListFileContent ReadListFile(const std::string& path) {
    // Only a regular file, examined once it is open: a pipe or device could
    // block or never end.
    std::string bytes;
    if (!ReadRegularFile(path, bytes.max_size(), &bytes)) {
        // errno is still the one ReadRegularFile left; a call placed in between could overwrite it
        // and change which message is raised.
        if (errno == EINVAL || errno == EISDIR) {
            throw Error("通常のファイルではないため読み込めません: " + path);
        }
        throw Error(SystemErrorText("ファイルを読み込めません", path, errno));
    }
    return ParseListFile(bytes, path);
}

std::string ListFileBytes(ListLayout layout, const std::vector<std::string>& lines) {
    std::string bytes;
    // The 16 covers the rest of the header line: the longest value, "DeleteList", takes 10 bytes
    // and its line end 2.
    std::size_t total = kHeaderPrefix.size() + 16;
    for (const std::string& line : lines) total += line.size() + kLineEnd.size();
    bytes.reserve(total);
    if (layout != ListLayout::kPlain) {
        bytes += kHeaderPrefix;
        bytes += HeaderValue(layout);
        bytes += kLineEnd;
    }
    for (const std::string& line : lines) {
        if (HoldsLineBreakOrNul(line)) {
            throw Error("改行を含む行はファイルリストに保存できません: " + line);
        }
        bytes += line;
        bytes += kLineEnd;
    }
    return bytes;
}

void WriteListFile(const std::string& path, ListLayout layout,
                   const std::vector<std::string>& lines) {
    // The bytes are complete before the write starts, so a line that cannot be stored raises while
    // the file at `path` is still untouched.
    WriteFileAtomically(path, ListFileBytes(layout, lines));
}

}  // namespace velmora
