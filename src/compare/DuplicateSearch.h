#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compare/ComparisonRun.h"
#include "filelist/Workspace.h"
#include "settings/Settings.h"

// The comparison run's work on the working data.
namespace velmora {

ComparisonSettings ComparisonSettingsOf(const RunningSettings& settings);

// Each picture decoded once, by the setting's threads, into a cache of the
// setting's size; all pictures the run holds within MaxPictureMegabytes.
DecodeOptions DecodeOptionsOf(const RunningSettings& settings);

// Empties the duplicate list and fills it from a run over the sorted file
// list, decoding each picture at 1/8. An error ends the run there, with the
// records found before it kept; so does a stop through `progress.stop`, with
// RunStopped.
void SearchDuplicates(Workspace& work, const ComparisonProgress& progress);

// The pairs a run over the sorted `entries` will judge, known from the keys:
// the measure of its progress. An entry without a signature ends the count
// where the run will meet the same error.
std::uint64_t PlannedPairCount(const std::vector<std::string>& entries,
                               const ComparisonSettings& settings);

}  // namespace velmora
