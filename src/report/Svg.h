#pragma once

#include "report/Columns.h"

#include <cstdint>
#include <string>
#include <vector>

namespace report {

// Where the pictures put things, in the units of their view boxes; the page's script maps a
// click through the same numbers.
inline constexpr int kPictureWidth = 1600;
inline constexpr int kPlotLeft = 112; // the names of the lines, the rate's scale, to its left
inline constexpr int kPlotWidth = kColumns;

// The overview: every line of every column at its level, or a bar where it changes; the
// columns holding blocks marked above the top line; the lines named; samples and times below;
// a red line down the column of each failing place (failed: the samples of a verdict's
// failures).
std::string OverviewSvg(const RunColumns& run, double rate,
                        const std::vector<std::uint64_t>& failed = {});
// The motor over time: per column the mean step rate, the fastest step (from the shortest step
// interval) and the net position at its end.
std::string StepRateSvg(const RunColumns& run, double rate);

} // namespace report
