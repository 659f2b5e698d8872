#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "compare/ComparisonPlan.h"
#include "signature/PixelSummary.h"

// Pairs whose pictures the run need not decode, because the entries' pixel
// summaries prove that they do not match (signature/PixelSummary.h).
namespace velmora {

// `decided` and, beside its verdicts, a non-match for each pair of the run's
// windows over the sorted `entries` that it does not hold, whose entries both
// have a summary (`summaries`, by index; one not present counts as none),
// whose promised pictures fit `pairBytesLimit` together, and whose summaries
// prove that PicturesMatch would find them different under `settings`. Each
// summary must be that of the very picture the run would decode for its entry.
// Worked out on `threads` threads (0: one per core); `proven` (optional)
// receives the number of pairs added.
DecidedPairs WithProvenNonMatches(const std::vector<PictureEntry>& entries,
                                  const ComparisonSettings& settings,
                                  const std::vector<PixelSummary>& summaries,
                                  const DecidedPairs& decided, std::uint64_t pairBytesLimit,
                                  unsigned threads, std::size_t* proven = nullptr);

}  // namespace velmora
