#pragma once

#include "cache/ComparedPairs.h"
#include "cache/ResultCache.h"
#include "delete/PairCheck.h"
#include "settings/Settings.h"

namespace velmora {

// The checks of a delete run under the running `settings`: the pairs that
// the last comparison found (`compared`, optional), the verdicts `store`
// holds (optional), and the pictures judged again as the comparison judges
// them. Both programs' delete runs use these.
PairChecks DeleteChecksOf(const RunningSettings& settings, const ComparedPairs* compared,
                          ResultCache* store);

}  // namespace velmora
