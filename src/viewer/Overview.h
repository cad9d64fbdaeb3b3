#pragma once

#include "analyzer/Columns.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <span>

namespace viewer {

// The overview: a whole capture, or a stretch of it, in one picture, as waveform viewers draw a
// zoomed-out trace. Each pixel column stands for a run of samples; in it each line is drawn at
// its level, or as a bar from low to high where the line changes within the column (or from the
// column before). The analyzer's blocks are marked above the top line, the lines are named on
// the left, and an axis below gives sample indices and times.
inline constexpr QSize kOverviewSize(1600, 480);
// Smaller pictures leave no room for the names, the eight lines and the axis.
inline constexpr QSize kOverviewMinimum(200, 160);

inline constexpr QRgb kOverviewBackground = 0xffffffff;
inline constexpr QRgb kOverviewTrace = 0xff000000;
inline constexpr QRgb kOverviewMarker = 0xffc00000;

// Where things are in a picture of a given size.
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
OverviewLayout LayoutOverview(QSize size);

// The columns and their lines are the analyzer's, as every overview of a capture splits it.
using analyzer::ColumnSpan;
using analyzer::OverviewColumn;

struct OverviewInput {
    std::span<const std::uint8_t> samples; // the whole capture
    std::uint32_t from = 0;                // the stretch drawn: from up to to
    std::uint32_t to = 0;
    double rate = 1; // samples a second, for the axis's times
    // Sample indices of the analyzer's blocks, increasing; those in the stretch are marked.
    std::span<const std::uint32_t> blocks;
};

// The picture; size at least kOverviewMinimum, from < to <= samples.size(). Writing the names
// and the axis needs a QGuiApplication for its fonts.
QImage DrawOverview(const OverviewInput& input, QSize size);

} // namespace viewer
