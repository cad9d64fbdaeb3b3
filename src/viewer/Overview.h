#pragma once

#include "analyzer/Columns.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <span>
#include <vector>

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
using analyzer::OverviewLayout;
OverviewLayout LayoutOverview(QSize size);

// The columns and their lines are the analyzer's, as every overview of a capture splits it.
using analyzer::ColumnSpan;
using analyzer::OverviewColumn;

// What each column holds, gathered in one pass as the capture's pieces come in order, so that a
// capture of any size costs two bytes a column.
class OverviewColumns {
public:
    OverviewColumns(std::uint64_t from, std::uint64_t to, int columns);
    // The next piece, sample at onwards; pieces come in order and without gaps from at most from.
    // Samples outside the stretch are passed over.
    void Feed(std::uint64_t at, std::span<const std::uint8_t> piece);

    std::uint64_t From() const { return m_from; }
    std::uint64_t To() const { return m_to; }
    int Count() const { return m_columns; }
    const analyzer::Levels& Levels(int c) const { return m_levels[static_cast<std::size_t>(c)]; }

private:
    // The first sample column c looks at: the last of the column before, when that is another.
    std::uint64_t Start(int c) const;

    std::uint64_t m_from;
    std::uint64_t m_to;
    int m_columns;
    int m_column = 0; // the first column still open
    std::vector<analyzer::Levels> m_levels;
};

struct OverviewInput {
    const OverviewColumns* columns = nullptr; // complete, as many as the layout's
    double rate = 1;                          // samples a second, for the axis's times
    // Sample indices of the analyzer's blocks, increasing; those in the stretch are marked.
    std::span<const std::uint64_t> blocks;
};

// The picture; size at least kOverviewMinimum. Writing the names and the axis needs a
// QGuiApplication for its fonts.
QImage DrawOverview(const OverviewInput& input, QSize size);

} // namespace viewer
