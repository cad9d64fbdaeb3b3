#pragma once

#include "check/Profile.h"
#include "check/Verdict.h"
#include "check/Watch.h"

#include <string>
#include <vector>

// The rules over the whole run, judged on what a watch has seen.
namespace check {

// The limits of the run's rules in samples, as the watch looks for them.
WatchLimits LimitsOf(const RunRules& rules);
// The run's rules, judged on what the watch has seen, in the profile's order. A rule that has
// failed is FAIL; one that holds is PASS only once the capture reached the run's end
// (reachedEnd), else SKIP with the words given.
std::vector<Result> JudgeRun(const RunRules& rules, const Watch& watch, bool reachedEnd,
                             const std::string& notJudged);
// Whether a rule that more samples can only break (no unpowered step, the highest step rate,
// the longest pause, the longest capture) has failed already: a live check stops there.
bool RunFailureKnown(const RunRules& rules, const Watch& watch);

} // namespace check
