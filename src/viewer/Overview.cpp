/*
 * Turns a long capture into a picture in two stages. Feed first folds the samples, piece by piece,
 * into one set of levels per pixel column; DrawOverview then paints from those levels alone and
 * never sees the samples. Traces and block marks are written directly into the image's memory, and
 * a QPainter afterwards adds the names and the axis.
 */
#include "viewer/Overview.h"

#include "board/Board.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace viewer {

namespace {

using analyzer::kOverviewAxisHeight;
using analyzer::kOverviewMarkerHeight;
using analyzer::kOverviewTickSpacing;

constexpr int kNamesWidth = 112;
constexpr int kRightMargin = 12;
constexpr QRgb kAxis = 0xff808080;

} // namespace

OverviewLayout LayoutOverview(QSize size) {
    return analyzer::LayOutOverview(kNamesWidth, size.width() - kRightMargin, size.height());
}

OverviewColumns::OverviewColumns(std::uint64_t from, std::uint64_t to, int columns)
    : m_from(from), m_to(to), m_columns(columns), m_levels(static_cast<std::size_t>(columns)) {}

// Reaching back to the last sample of the column before makes a change that falls exactly between
// two columns show as a bar. The min keeps the column's own first sample when that is the earlier
// one.
std::uint64_t OverviewColumns::Start(int c) const {
    const ColumnSpan span = OverviewColumn(m_from, m_to, m_columns, c);
    return c == 0 ? span.first
                  : std::min(OverviewColumn(m_from, m_to, m_columns, c - 1).end - 1, span.first);
}

void OverviewColumns::Feed(std::uint64_t at, std::span<const std::uint8_t> piece) {
    const std::uint64_t past = at + piece.size();
    // A column that ends in this piece is closed and the next begun on the same piece: the next
    // one starts at most one sample before the end of this one, so no sample it needs has gone.
    while (m_column < m_columns) {
        const std::uint64_t start = std::max(Start(m_column), at);
        const std::uint64_t end = OverviewColumn(m_from, m_to, m_columns, m_column).end;
        // Raising stop to start leaves nothing to take when the piece ends before the column
        // begins, and keeps the unsigned length from wrapping.
        const std::uint64_t stop = std::max(std::min(end, past), start);
        if (stop > start) {
            m_levels[static_cast<std::size_t>(m_column)].Take(
                piece.data() + (start - at), static_cast<std::size_t>(stop - start));
        }
        // A column ending exactly at the piece's end must not return here, as the next one still
        // needs this piece's last sample. With columns 0-10 and 10-20 and a piece of samples 0 to
        // 9, column 0 closes, column 1 takes sample 9, and only then does 20 > 10 return.
        if (end > past) {
            return;
        }
        ++m_column;
    }
}

QImage DrawOverview(const OverviewInput& in, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull()) {
        return image; // no memory for it: the caller says so
    }
    image.fill(kOverviewBackground);
    const OverviewLayout l = LayoutOverview(size);
    auto* bits = reinterpret_cast<QRgb*>(image.bits());
    const std::ptrdiff_t stride = image.bytesPerLine() / static_cast<std::ptrdiff_t>(sizeof(QRgb));
    // Unlike Canvas, this does not clip, so the layout has to lie within the image.
    auto plot = [&](int x, int y, QRgb c) { bits[y * stride + x] = c; };

    const OverviewColumns& columns = *in.columns;
    const std::uint64_t from = columns.From();
    const std::uint64_t to = columns.To();
    // Blocks before the stretch are skipped by binary search, which needs them in increasing
    // order.
    auto block = std::lower_bound(in.blocks.begin(), in.blocks.end(), from);
    for (int c = 0; c < l.Columns() && c < columns.Count(); ++c) {
        const ColumnSpan span = OverviewColumn(from, to, columns.Count(), c);
        const analyzer::Levels& levels = columns.Levels(c);
        const int x = l.left + c;
        for (int b = 0; b < 8; ++b) {
            const std::uint8_t mask = board::kLines[b].mask;
            if (levels.Changes(mask)) {
                for (int y = l.HighY(b); y <= l.LowY(b); ++y) {
                    plot(x, y, kOverviewTrace);
                }
            } else {
                // A line that does not change is high throughout or low throughout, so its bit in
                // all gives the level.
                plot(x, (levels.all & mask) ? l.HighY(b) : l.LowY(b), kOverviewTrace);
            }
        }
        bool marked = false;
        // The iterator only moves forward, so a block is marked in one column, and several in the
        // same column give one mark.
        while (block != in.blocks.end() && *block < span.end && *block < to) {
            marked = true;
            ++block;
        }
        if (marked) {
            for (int y = l.markerTop; y < l.markerBottom; ++y) {
                plot(x, y, kOverviewMarker);
            }
        }
    }

    QPainter p(&image);
    QFont font = p.font();
    // A third of the lane, kept within 9 to 13 pixels: a lane of 36 gives 12, one of 60 gives 13.
    font.setPixelSize(std::clamp(l.laneHeight / 3, 9, 13));
    p.setFont(font);
    p.setPen(QColor::fromRgb(kOverviewTrace));
    for (int b = 0; b < 8; ++b) {
        const QRect box(4, l.HighY(b), l.left - 12, l.LowY(b) - l.HighY(b) + 1);
        p.drawText(box, Qt::AlignRight | Qt::AlignVCenter, board::kLines[b].name);
    }
    p.setPen(QColor::fromRgb(kOverviewMarker));
    p.drawText(QRect(4, l.markerTop - 3, l.left - 12, kOverviewMarkerHeight + 6),
               Qt::AlignRight | Qt::AlignVCenter, "blocks");

    // The axis: a tick at every round sample index, with the index and its time.
    p.setPen(QColor::fromRgb(kAxis));
    p.drawLine(l.left, l.axisY + 2, l.right - 1, l.axisY + 2);
    const std::uint64_t n = to - from;
    const std::uint64_t step =
        analyzer::NiceStep(static_cast<double>(n) * kOverviewTickSpacing / l.Columns());
    // Rounds from up to a multiple of step: 250 with step 100 starts at 300, and 300 stays 300.
    for (std::uint64_t t = (from + step - 1) / step * step; t < to; t += step) {
        // The product is taken in 128 bits so that a long stretch times the columns cannot
        // overflow. An empty stretch never gets here to divide by n.
        const int x = l.left + static_cast<int>(static_cast<unsigned __int128>(t - from) *
                                                static_cast<unsigned>(l.Columns()) / n);
        p.setPen(QColor::fromRgb(kAxis));
        p.drawLine(x, l.axisY + 2, x, l.axisY + 6);
        p.setPen(QColor::fromRgb(kOverviewTrace));
        // Index and time both count from the capture's start, not the stretch's.
        const QString label =
            QString::number(t) + "\n" +
            QString::fromStdString(analyzer::AxisTimeText(static_cast<double>(t) / in.rate));
        p.drawText(QRect(x - kOverviewTickSpacing / 2, l.axisY + 7, kOverviewTickSpacing,
                         kOverviewAxisHeight - 7),
                   Qt::AlignHCenter | Qt::AlignTop, label);
    }
    p.end();
    return image;
}

} // namespace viewer
