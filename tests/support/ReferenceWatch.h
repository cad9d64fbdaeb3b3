#pragma once

// What the checker's watch finds, taken one sample at a time: the reference that its pass over
// step spans is checked against, in the tests and by the fuzzer.
#include "check/Watch.h"
#include "support/ReferenceScan.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <vector>

namespace testsupport {

struct WatchFigures {
    std::uint64_t shortest = 0, shortestAt = 0, pause = 0, pauseFrom = 0;
    std::uint64_t unpowered = 0, firstUnpowered = 0;
    bool fast = false;
    std::uint64_t firstFast = 0;
    bool longPause = false;
    std::uint64_t longEnd = 0, longFrom = 0;
    std::uint64_t steps = 0;
    bool operator==(const WatchFigures&) const = default;
};

inline void PrintTo(const WatchFigures& f, std::ostream* out) {
    *out << "shortest " << f.shortest << " at " << f.shortestAt << ", pause " << f.pause
         << " from " << f.pauseFrom << ", unpowered " << f.unpowered << " first "
         << f.firstUnpowered << ", fast " << f.fast << " at " << f.firstFast << ", long "
         << f.longPause << " " << f.longFrom << ".." << f.longEnd << ", steps " << f.steps;
}

inline WatchFigures FiguresOf(const check::Watch& w) {
    WatchFigures f;
    f.shortest = w.ShortestInterval();
    f.shortestAt = w.ShortestAt();
    f.pause = w.LongestPause();
    f.pauseFrom = w.LongestPauseFrom();
    f.unpowered = w.UnpoweredSteps();
    f.firstUnpowered = w.FirstUnpoweredStep();
    f.fast = w.FastSeen();
    f.firstFast = f.fast ? w.FirstFastStep() : 0;
    f.longPause = w.LongPauseSeen();
    f.longEnd = f.longPause ? w.FirstLongPauseEnd() : 0;
    f.longFrom = f.longPause ? w.FirstLongPauseFrom() : 0;
    f.steps = w.Steps();
    return f;
}

// Every interval between two rises in order: the shortest (the first such), the longest with
// no change of a sensor line after the first rise and at or before the second (the first
// such), the first shorter than the fast limit and the first longer than the pause limit.
inline WatchFigures ReferenceWatch(std::span<const std::uint8_t> v, check::WatchLimits limits) {
    WatchFigures f;
    std::vector<std::uint64_t> changes;
    for (const analyzer::Block& b : SampleBySample(v)) {
        if (b.marks != 0)
            changes.push_back(b.index);
    }
    std::size_t passed = 0; // the changes at or before the rise in hand
    std::optional<std::uint64_t> last;
    std::optional<std::uint64_t> lastChange;
    for (const Rise& r : RisesOf(v)) {
        ++f.steps;
        if (!r.powered && f.unpowered++ == 0)
            f.firstUnpowered = r.index;
        while (passed < changes.size() && changes[passed] <= r.index)
            lastChange = changes[passed++];
        if (last) {
            const std::uint64_t gap = r.index - *last;
            const bool between = lastChange && *lastChange > *last;
            if (!f.fast && gap < limits.fastBelow) {
                f.fast = true;
                f.firstFast = r.index;
            }
            if (f.shortest == 0 || gap < f.shortest) {
                f.shortest = gap;
                f.shortestAt = r.index;
            }
            if (!between && !f.longPause && gap > limits.pauseAbove) {
                f.longPause = true;
                f.longEnd = r.index;
                f.longFrom = *last;
            }
            if (!between && gap > f.pause) {
                f.pause = gap;
                f.pauseFrom = *last;
            }
        }
        last = r.index;
    }
    return f;
}

} // namespace testsupport
