#pragma once

#include "analyzer/Spans.h"

#include <cstdint>
#include <string>

// A whole capture seen from afar: its samples split into columns, as the overview draws them.
namespace analyzer {

// The samples of column c out of columns over [from, to): first up to end, never empty.
struct ColumnSpan {
    std::uint64_t first;
    std::uint64_t end;
};
ColumnSpan OverviewColumn(std::uint64_t from, std::uint64_t to, int columns, int c);

// Which lines are high somewhere in a column (any) and which all through it (all): a line in
// neither changes nowhere and is low, in both is high, in any alone changes within the column.
// A column also takes the last sample of the column before, so that an edge between two columns
// shows.
struct Levels {
    std::uint8_t any = 0;
    std::uint8_t all = 0xFF;

    void Take(const std::uint8_t* samples, std::size_t n) {
        if (n >= 64) {
            OrAndOf(samples, n, &any, &all); // along the scan path
            return;
        }
        std::uint8_t a = any;
        std::uint8_t b = all;
        for (std::size_t i = 0; i < n; ++i) {
            a |= samples[i];
            b &= samples[i];
        }
        any = a;
        all = b;
    }
    void Merge(const Levels& next) {
        any |= next.any;
        all &= next.all;
    }
    bool Changes(std::uint8_t mask) const { return ((any ^ all) & mask) != 0; }
};

// How an overview is laid out, in the window and on the page alike: the row of block marks
// above the lines, the time axis below them, and how far apart its labelled ticks are at least.
constexpr int kOverviewMarkerTop = 6;
constexpr int kOverviewMarkerHeight = 10;
constexpr int kOverviewAxisHeight = 40;
constexpr int kOverviewTickSpacing = 160;

// Where an overview's parts stand in a picture of the given height whose traces take the
// columns left to right: the marker row, eight lanes of equal height, the axis below them.
struct OverviewLayout {
    int left = 0;  // the first column of the traces; the names are to its left
    int right = 0; // one past the last column
    int markerTop = 0;
    int markerBottom = 0; // one past the marker row's last pixel row
    int axisY = 0;        // the axis line below the bottom line
    int laneTop = 0;
    int laneHeight = 0;

    int Columns() const { return right - left; }
    // Lines from top to bottom as the window draws them: bit 7 first.
    int HighY(int bit) const { return laneTop + (7 - bit) * laneHeight + laneHeight / 4; }
    int LowY(int bit) const { return laneTop + (8 - bit) * laneHeight - laneHeight / 4; }
};
inline OverviewLayout LayOutOverview(int left, int right, int height) {
    OverviewLayout l;
    l.left = left;
    l.right = right;
    l.markerTop = kOverviewMarkerTop;
    l.markerBottom = kOverviewMarkerTop + kOverviewMarkerHeight;
    l.laneTop = l.markerBottom + 4;
    l.laneHeight = (height - kOverviewAxisHeight - l.laneTop) / 8;
    l.axisY = l.laneTop + 8 * l.laneHeight;
    return l;
}

// "12.5 s", "830 ms", "95.5 us": three significant digits in the largest unit below the time.
std::string TimeText(double seconds);
// How a time becomes whole seconds: an axis's tick to the nearest (3599.6 s is 1:00:00), a run's
// length down (it shows no second the run has not reached: 3599.6 s is 0:59:59).
enum class ToSecond { Nearest, Down };
// Hours, minutes and seconds of a time of at least 0: "0:00:05", "1:01:01", "27:46:40".
std::string ClockText(double seconds, ToSecond rounding);
// An axis's time: as TimeText below a minute; from a minute on ClockText to the nearest second,
// "0:02:05", "1:01:01", "27:46:40".
std::string AxisTimeText(double seconds);
// The smallest of 1, 2, 5 times a power of ten that is at least x: the step between an axis's
// labelled ticks.
std::uint64_t NiceStep(double x);

} // namespace analyzer
