/*
 * Gathers what a delete run checks each pair with; the judge captures its own copy of the verdict
 * settings, while `compared` and `store` remain the caller's and must stay alive while the checks
 * are used.
 */
#include "app/DeleteChecks.h"

#include "compare/DuplicateSearch.h"
#include "compare/PairJudge.h"

namespace velmora {

PairChecks DeleteChecksOf(const RunningSettings& settings, const ComparedPairs* compared,
                          ResultCache* store) {
    PairChecks checks;
    checks.compared = compared;
    checks.settings = VerdictSettingsOf(ComparisonSettingsOf(settings), DecodeOptionsOf(settings));
    checks.store = store;
    checks.judge = [verdict = checks.settings](const std::string& kept,
                                               const std::string& removed) {
        return FilesMatch(kept, removed, verdict);
    };
    return checks;
}

}  // namespace velmora
