#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cache/FileIdentity.h"
#include "cache/ResultCache.h"
#include "filelist/ListEntry.h"

// A comparison run's outcome kept whole: which pairs it recorded, in the
// order it recorded them, and where its progress ended. The pairs a run
// records follow from the sorted list's lines, the settings that judge and
// group pairs, and the files it compares; a run over the very same input can
// take them from the store and record them again, through a collector of its
// own, without walking its pairs. The keep rule and the protected folders
// only order each record's two files, which the collector does afresh.
namespace velmora {

struct RunOutcome {
    using Pair = std::pair<std::size_t, std::size_t>;

    std::vector<Pair> recorded;  // i < j, in the order recorded
    std::optional<std::size_t> lastHead;
    std::optional<Pair> lastPair;

    bool operator==(const RunOutcome&) const = default;
};

// The SHA-256 digest (32 bytes) of a run's input: the sorted list's lines in
// their order, the window width and the verdict settings, and for each entry
// its file's identity as taken before the run, or none. Made on up to
// `threads` threads; the digest is the same for any count.
std::string RunInputDigest(const std::vector<PictureEntry>& entries,
                           std::span<const std::optional<FileIdentity>> identities, int sameWindow,
                           const VerdictSettings& settings, unsigned threads = 1);

std::string EncodeRunOutcome(const RunOutcome& outcome);
// Nothing for bytes that are no outcome of a run over `entryCount` entries.
std::optional<RunOutcome> DecodeRunOutcome(std::string_view bytes, std::size_t entryCount);

}  // namespace velmora
