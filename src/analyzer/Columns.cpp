/*
 * Divides a range of samples into columns for drawing, writes times as short text and picks round
 * steps for an axis.
 */
#include "analyzer/Columns.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace analyzer {

ColumnSpan OverviewColumn(std::uint64_t from, std::uint64_t to, int columns, int c) {
    const std::uint64_t n = to - from;
    const auto cols = static_cast<std::uint64_t>(columns);
    // With at least as many samples as columns, a column ends where the next one starts, without
    // gap or overlap: 10 samples in 4 columns start at 0, 2, 5 and 7.
    const std::uint64_t first = from + n * static_cast<std::uint64_t>(c) / cols;
    const std::uint64_t end = from + n * static_cast<std::uint64_t>(c + 1) / cols;
    return {first, std::max(end, first + 1)};
}

std::string TimeText(double seconds) {
    static const char* kUnits[] = {"s", "ms", "us", "ns"};
    int unit = 0;
    while (unit < 3 && seconds != 0 && std::fabs(seconds) < 1) {
        seconds *= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3g %s", seconds, kUnits[unit]);
    return text;
}

std::string ClockText(double seconds, ToSecond rounding) {
    const auto s = rounding == ToSecond::Nearest
                       ? static_cast<unsigned long long>(std::llround(seconds))
                       : static_cast<unsigned long long>(seconds);
    char text[48];
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", s / 3600, s / 60 % 60, s % 60);
    return text;
}

std::string AxisTimeText(double seconds) {
    // Negated so that NaN also goes to TimeText: llround gives no defined result for it.
    if (!(seconds >= 60) || !std::isfinite(seconds)) {
        return TimeText(seconds);
    }
    return ClockText(seconds, ToSecond::Nearest);
}

std::uint64_t NiceStep(double x) {
    std::uint64_t p = 1;
    for (;;) {
        for (const std::uint64_t m : {1u, 2u, 5u}) {
            // For x = 30 the tries are 1, 2, 5, 10, 20 and then 50.
            if (static_cast<double>(m * p) >= x) {
                return m * p;
            }
        }
        p *= 10;
    }
}

} // namespace analyzer
