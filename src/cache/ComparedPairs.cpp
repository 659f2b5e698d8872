/*
 * Keeps each pair under its two paths in byte order, so a lookup finds it whichever path is named
 * first.
 */
#include "cache/ComparedPairs.h"

namespace velmora {

void ComparedPairs::Add(const FileIdentity& a, const FileIdentity& b) {
    if (b.path < a.path) {
        pairs_.insert_or_assign({b.path, a.path}, Pair{b, a});
    } else {
        pairs_.insert_or_assign({a.path, b.path}, Pair{a, b});
    }
}

std::optional<ComparedPairs::Pair> ComparedPairs::Find(const std::string& path1,
                                                       const std::string& path2) const {
    const bool swapped = path2 < path1;
    const auto at = pairs_.find(swapped ? std::pair(path2, path1) : std::pair(path1, path2));
    if (at == pairs_.end()) return std::nullopt;
    // A pair stored as (a, b) but asked for as (b, a) has its identities swapped back to match.
    if (swapped) return Pair{at->second.second, at->second.first};
    return at->second;
}

}  // namespace velmora
