// The list-entry reader and the comparison's walk over what it reads. Each
// line of the input (split at "\n") is an entry; the lines sorted in list
// order are walked as the comparison walks them. The first bytes also give a
// width, height and signature for an entry to be built and read back.
//
// Properties: a picture entry holds the parts the extractors give, the
// signature exactly when EntrySignature reads one, and a picture size within
// 1 to 0xFFFFFF or none; the windows lie in the list in ascending order, each
// split within its window, and PlannedPairCount counts their pairs; an entry
// that MakeAttributedEntry builds reads back as its values.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "compare/ComparisonPlan.h"
#include "compare/DuplicateSearch.h"
#include "filelist/ListEntry.h"
#include "util/Error.h"
#include "util/TextOrder.h"

namespace velmora {
namespace {

void CheckEntry(std::string_view line) {
    const PictureEntry entry = ReadPictureEntry(line);
    fuzz::Require(entry.key == EntryKey(line) && entry.size == EntrySize(line) &&
                      entry.path == EntryPath(line),
                  "an entry's parts are those the extractors give",
                  [&] { return fuzz::Escaped(line); });
    bool hasSignature = true;
    std::int32_t signature = 0;
    try {
        signature = EntrySignature(line);
    } catch (const ConversionError&) {
        hasSignature = false;
    }
    fuzz::Require(entry.signature.has_value() == hasSignature &&
                      (!hasSignature || *entry.signature == signature),
                  "an entry holds the signature EntrySignature reads",
                  [&] { return fuzz::Escaped(line); });
    fuzz::Require((entry.width == 0) == (entry.height == 0) && entry.width <= 0xFFFFFFu &&
                      entry.height <= 0xFFFFFFu,
                  "a picture size is two sides from 1 to 0xFFFFFF, or none",
                  [&] { return fuzz::Escaped(line); });
}

}  // namespace
}  // namespace velmora

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora;
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    std::vector<std::string> lines;
    for (std::size_t start = 0; start <= input.size();) {
        const std::size_t end = std::min(input.find('\n', start), input.size());
        lines.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    for (const std::string& line : lines) CheckEntry(line);

    std::sort(lines.begin(), lines.end(), ListTextLess());
    const std::vector<PictureEntry> entries = ReadPictureEntries(lines);
    const ComparisonSettings settings{size > 0 ? static_cast<std::int32_t>(data[0] % 64) - 8 : 20,
                                      4, 10};
    std::uint64_t pairs = 0;
    std::optional<ComparisonWindow> previous;
    for (const ComparisonWindow& window : PlanWindows(entries, settings)) {
        fuzz::Require(window.first < window.last && window.last < entries.size(),
                      "a window lies in the list and holds two entries");
        fuzz::Require(
            !previous || (previous->first < window.first && previous->last <= window.last),
            "the windows follow the list");
        previous = window;
        if (window.split <= window.last) {
            const std::uint64_t old = window.split - window.first;
            const std::uint64_t added = window.last - window.split + 1;
            pairs += old * added + added * (added - 1) / 2;
        }
    }
    fuzz::Require(PlannedPairCount(entries, settings) == pairs,
                  "the pair count counts the windows' pairs");

    if (size >= 8) {
        std::uint16_t width = 0;
        std::uint16_t height = 0;
        std::uint32_t signature = 0;
        std::memcpy(&width, data, 2);
        std::memcpy(&height, data + 2, 2);
        std::memcpy(&signature, data + 4, 4);
        signature &= 0x7FFFFFFFu;
        const std::string path(input.substr(8, input.find('\n', 8) - 8));
        const std::string made =
            MakeAttributedEntry(width, height, static_cast<int>(signature), path);
        const PictureEntry entry = ReadPictureEntry(made);
        const bool sized = width != 0 && height != 0;
        fuzz::Require(entry.signature == static_cast<std::int32_t>(signature) &&
                          entry.width == (sized ? width : 0u) &&
                          entry.height == (sized ? height : 0u) && entry.path == path,
                      "a built entry reads back as its values",
                      [&] { return fuzz::Escaped(made); });
    }
    return 0;
}
