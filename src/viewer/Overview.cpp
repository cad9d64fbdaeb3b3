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

// "12.5 s", "830 ms", "95.5 us": three significant digits in the largest unit below the time.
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

// The smallest of 1, 2, 5 times a power of ten that is at least x.
std::uint64_t NiceStep(double x) {
    std::uint64_t p = 1;
    for (;;) {
        for (const std::uint64_t m : {1u, 2u, 5u}) {
            if (static_cast<double>(m * p) >= x) {
                return m * p;
            }
        }
        p *= 10;
    }
}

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

ColumnSpan OverviewColumn(std::uint64_t from, std::uint64_t to, int columns, int c) {
    const std::uint64_t n = to - from;
    const auto cols = static_cast<unsigned __int128>(columns);
    const auto first =
        from + static_cast<std::uint64_t>(static_cast<unsigned __int128>(n) * c / cols);
    const auto end =
        from + static_cast<std::uint64_t>(static_cast<unsigned __int128>(n) * (c + 1) / cols);
    return {first, std::max(end, first + 1)};
}

OverviewColumns::OverviewColumns(std::uint64_t from, std::uint64_t to, int columns)
    : m_from(from), m_to(to), m_columns(columns), m_any(static_cast<std::size_t>(columns), 0),
      m_all(static_cast<std::size_t>(columns), 0xFF) {}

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
        const std::uint64_t end = std::min(OverviewColumn(m_from, m_to, m_columns, m_column).end,
                                           past);
        std::uint8_t any = m_any[static_cast<std::size_t>(m_column)];
        std::uint8_t all = m_all[static_cast<std::size_t>(m_column)];
        const std::uint8_t* s = piece.data();
        for (std::size_t i = static_cast<std::size_t>(start - at),
                         stop = static_cast<std::size_t>(std::max(end, start) - at);
             i < stop; ++i) {
            any |= s[i];
            all &= s[i];
        }
        m_any[static_cast<std::size_t>(m_column)] = any;
        m_all[static_cast<std::size_t>(m_column)] = all;
        if (OverviewColumn(m_from, m_to, m_columns, m_column).end > past) {
            return;
        }
        ++m_column;
    }
}

QImage DrawOverview(const OverviewInput& in, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(kOverviewBackground);
    const OverviewLayout l = LayoutOverview(size);
    auto* bits = reinterpret_cast<QRgb*>(image.bits());
    const std::ptrdiff_t stride = image.bytesPerLine() / static_cast<std::ptrdiff_t>(sizeof(QRgb));
    auto plot = [&](int x, int y, QRgb c) { bits[y * stride + x] = c; };

    const OverviewColumns& columns = *in.columns;
    const std::uint64_t from = columns.From();
    const std::uint64_t to = columns.To();
    auto block = std::lower_bound(in.blocks.begin(), in.blocks.end(), from);
    for (int c = 0; c < l.Columns() && c < columns.Count(); ++c) {
        const ColumnSpan span = OverviewColumn(from, to, columns.Count(), c);
        const std::uint8_t any = columns.Any(c);
        const std::uint8_t all = columns.All(c);
        const int x = l.left + c;
        for (int b = 0; b < 8; ++b) {
            const std::uint8_t mask = static_cast<std::uint8_t>(1u << b);
            if ((any ^ all) & mask) {
                for (int y = l.HighY(b); y <= l.LowY(b); ++y) {
                    plot(x, y, kOverviewTrace);
                }
            } else {
                plot(x, (all & mask) ? l.HighY(b) : l.LowY(b), kOverviewTrace);
            }
        }
    bool marked = false;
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
    const std::uint64_t n = to - from;
    const std::uint64_t step = NiceStep(static_cast<double>(n) * kTickSpacing / l.Columns());
    for (std::uint64_t t = (from + step - 1) / step * step; t < to; t += step) {
        const int x = l.left + static_cast<int>(static_cast<unsigned __int128>(t - from) *
                                                static_cast<unsigned>(l.Columns()) / n);
        p.setPen(QColor::fromRgb(kAxis));
        p.drawLine(x, l.axisY + 2, x, l.axisY + 6);
        p.setPen(QColor::fromRgb(kOverviewTrace));
        const QString label = QString::number(t) + "\n" +
                              QString::fromStdString(TimeText(static_cast<double>(t) / in.rate));
        p.drawText(QRect(x - kTickSpacing / 2, l.axisY + 7, kTickSpacing, kAxisHeight - 7),
                   Qt::AlignHCenter | Qt::AlignTop, label);
    }
    p.end();
    return image;
}

} // namespace viewer
