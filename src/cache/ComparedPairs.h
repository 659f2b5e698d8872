#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "cache/FileIdentity.h"
#include "cache/ResultCache.h"

namespace velmora {

// The pairs that a comparison run found matching, each with the identities
// of its two files as the run saw them, and the settings it judged under.
// The delete run moves a file of such a pair without judging it again only
// while both files keep those identities.
class ComparedPairs {
  public:
    // The two files of one matching pair, in either order.
    struct Pair {
        FileIdentity first;
        FileIdentity second;
    };

    void Clear() {
        pairs_.clear();
        settings_.reset();
    }
    // Starts the pairs of a run under `settings`, forgetting those before.
    void Start(const VerdictSettings& settings) {
        pairs_.clear();
        settings_ = settings;
    }
    void Add(const FileIdentity& a, const FileIdentity& b);

    // The identities of `path1` and `path2` in that order, when a run found
    // the two paths matching; nothing otherwise.
    std::optional<Pair> Find(const std::string& path1, const std::string& path2) const;

    // The settings of the run; nothing before a run or after Clear.
    const std::optional<VerdictSettings>& Settings() const { return settings_; }
    std::size_t Count() const { return pairs_.size(); }

  private:
    // By the two paths, the smaller first.
    std::map<std::pair<std::string, std::string>, Pair> pairs_;
    std::optional<VerdictSettings> settings_;
};

}  // namespace velmora
