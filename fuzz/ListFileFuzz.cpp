// The list-file reader with its header rules, over the input as a file's
// bytes and as a file on disk.
//
// Properties: a file with no line at all is refused and any other is read;
// no line holds a line break or NUL; a file read from disk gives what its
// bytes give; the layout and lines read write back to bytes that read as the
// same layout and lines — except for a plain list that is empty or whose
// first line starts with "Setting=", which a plain list cannot hold (it has
// no header line to protect such a line).

#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "filelist/ListFile.h"
#include "util/AtomicFile.h"
#include "util/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const bool hasLine = !SplitListLines(bytes).empty();
    ListFileContent content;
    try {
        content = ParseListFile(bytes, "fuzz.txt");
        fuzz::Require(hasLine, "a file without lines is refused");
    } catch (const Error&) {
        fuzz::Require(!hasLine, "a file with a line is read");
        return 0;
    }
    for (const std::string& line : content.lines) {
        fuzz::Require(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos,
                      "no line holds a line break or NUL");
    }

    fuzz::WriteScratch(data, size);
    const ListFileContent fromDisk = ReadListFile(fuzz::ScratchPath());
    fuzz::Require(fromDisk.layout == content.layout && fromDisk.lines == content.lines,
                  "the file on disk reads as its bytes");

    const std::string written = ListFileBytes(content.layout, content.lines);
    const bool plainCannotHold =
        content.layout == ListLayout::kPlain &&
        (content.lines.empty() || content.lines.front().starts_with("Setting="));
    if (plainCannotHold) return 0;
    const ListFileContent reread = ParseListFile(written, "fuzz.txt");
    fuzz::Require(reread.layout == content.layout && reread.lines == content.lines,
                  "the list writes back to bytes that read as the same list",
                  [&] { return "written: " + fuzz::Escaped(written); });

    WriteListFile(fuzz::ScratchPath(), content.layout, content.lines);
    std::string onDisk;
    fuzz::Require(ReadWholeFile(fuzz::ScratchPath(), &onDisk) && onDisk == written,
                  "WriteListFile writes those bytes");
    return 0;
}
