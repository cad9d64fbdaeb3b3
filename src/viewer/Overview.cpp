#include "viewer/Overview.h"

#include "board/Board.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace viewer {

namespace {

constexpr int kNamesWidth = 112;
constexpr int kRightMargin = 12;
constexpr int kMarkerTop = 6;
constexpr int kMarkerHeight = 10;
constexpr int kAxisHeight = 40;
constexpr int kTickSpacing = 160; // pixels between labelled ticks, at least
constexpr QRgb kAxis = 0xff808080;

} // namespace

OverviewLayout LayoutOverview(QSize size) {
    OverviewLayout l;
    l.left = kNamesWidth;
    l.right = size.width() - kRightMargin;
    l.markerTop = kMarkerTop;
    l.markerBottom = kMarkerTop + kMarkerHeight;
    l.laneTop = l.markerBottom + 4;
    l.laneHeight = (size.height() - kAxisHeight - l.laneTop) / 8;
    l.axisY = l.laneTop + 8 * l.laneHeight;
    return l;
}

QImage DrawOverview(const OverviewInput& in, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(kOverviewBackground);
    const OverviewLayout l = LayoutOverview(size);
    auto* bits = reinterpret_cast<QRgb*>(image.bits());
    const std::ptrdiff_t stride = image.bytesPerLine() / static_cast<std::ptrdiff_t>(sizeof(QRgb));
    auto plot = [&](int x, int y, QRgb c) { bits[y * stride + x] = c; };

    const std::uint8_t* s = in.samples.data();
    auto block = std::lower_bound(in.blocks.begin(), in.blocks.end(), in.from);
    std::uint64_t before = in.from; // the first sample a column looks at
    for (int c = 0; c < l.Columns(); ++c) {
        const ColumnSpan span = OverviewColumn(in.from, in.to, l.Columns(), c);
        // Which lines are high somewhere in the column, and which are high all through it. The
        // column before's last sample comes in too, so that an edge between them shows.
        const std::uint64_t start = std::min<std::uint64_t>(before, span.first);
        before = span.end - 1;
        analyzer::Levels levels;
        levels.Take(s + start, span.end - start);
        const int x = l.left + c;
        for (int b = 0; b < 8; ++b) {
            const std::uint8_t mask = static_cast<std::uint8_t>(1u << b);
            if (levels.Changes(mask)) {
                for (int y = l.HighY(b); y <= l.LowY(b); ++y) {
                    plot(x, y, kOverviewTrace);
                }
            } else {
                plot(x, (levels.all & mask) ? l.HighY(b) : l.LowY(b), kOverviewTrace);
            }
        }
        bool marked = false;
        while (block != in.blocks.end() && *block < span.end && *block < in.to) {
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
    font.setPixelSize(std::clamp(l.laneHeight / 3, 9, 13));
    p.setFont(font);
    p.setPen(QColor::fromRgb(kOverviewTrace));
    for (int b = 0; b < 8; ++b) {
        const QRect box(4, l.HighY(b), l.left - 12, l.LowY(b) - l.HighY(b) + 1);
        p.drawText(box, Qt::AlignRight | Qt::AlignVCenter, board::kLines[b].name);
    }
    p.setPen(QColor::fromRgb(kOverviewMarker));
    p.drawText(QRect(4, l.markerTop - 3, l.left - 12, kMarkerHeight + 6),
               Qt::AlignRight | Qt::AlignVCenter, "blocks");

    // The axis: a tick at every round sample index, with the index and its time.
    p.setPen(QColor::fromRgb(kAxis));
    p.drawLine(l.left, l.axisY + 2, l.right - 1, l.axisY + 2);
    const std::uint64_t n = in.to - in.from;
    const std::uint64_t step = analyzer::NiceStep(static_cast<double>(n) * kTickSpacing / l.Columns());
    for (std::uint64_t t = (in.from + step - 1) / step * step; t < in.to; t += step) {
        const int x = l.left + static_cast<int>((t - in.from) * l.Columns() / n);
        p.setPen(QColor::fromRgb(kAxis));
        p.drawLine(x, l.axisY + 2, x, l.axisY + 6);
        p.setPen(QColor::fromRgb(kOverviewTrace));
        const QString label = QString::number(t) + "\n" +
                              QString::fromStdString(analyzer::TimeText(static_cast<double>(t) / in.rate));
        p.drawText(QRect(x - kTickSpacing / 2, l.axisY + 7, kTickSpacing, kAxisHeight - 7),
                   Qt::AlignHCenter | Qt::AlignTop, label);
    }
    p.end();
    return image;
}

} // namespace viewer
