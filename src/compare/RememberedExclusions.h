#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cache/ResultCache.h"
#include "filelist/Workspace.h"
#include "util/TextOrder.h"

// Exclusions that last (Setting/RememberExcluded): a pair the user excluded
// from the delete run is remembered in the result store by both files'
// identities, and a later run over the same two unchanged files writes its
// record excluded. A pair is the two files in either order, so a swap keeps
// the decision; a file that changes is a new file, and its decisions are gone.
namespace velmora {

// Marks excluded each record of `duplicates` whose two files, as they are
// now, are a pair `cache` remembers excluded; returns how many it marked.
std::size_t RestoreExclusions(ResultCache& cache, SortedStringList& duplicates);

// The user's decisions in `accepted`, the records that take the place of
// `previous`: each excluded pair is remembered, and each pair that `previous`
// held excluded and `accepted` holds included is forgotten.
void RecordExclusions(ResultCache& cache, const std::vector<std::string>& previous,
                      const std::vector<std::string>& accepted);

// The records a review window hands back replace the duplicate list
// (ReplaceDuplicates); with RememberExcluded on, their decisions go into the
// store the settings name first. `cacheWarning` (optional) receives the
// store's warning, empty when there was none.
void TakeReviewedDuplicates(Workspace& work, std::vector<std::string> records,
                            std::string* cacheWarning = nullptr);

}  // namespace velmora
