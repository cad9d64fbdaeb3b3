/*
 * Writes rectangles and lines straight into the pixels of a QImage. Resize must come first, since
 * it sets the pointer, stride and bounds that the drawing calls rely on. Each line starts at the
 * current point and leaves its end as the next start.
 */
#include "viewer/Canvas.h"

#include <algorithm>
#include <cstdlib>

namespace viewer {

Canvas::Canvas(QSize size, QColor background) {
    Resize(size, background);
}

void Canvas::Resize(QSize size, QColor background) {
    // At least 1 x 1, because QImage gives a null image for an empty size.
    m_image = QImage(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    m_image.fill(background);
    m_bits = reinterpret_cast<QRgb*>(m_image.bits());
    m_stride = m_image.bytesPerLine() / static_cast<std::ptrdiff_t>(sizeof(QRgb));
    m_width = m_image.width();
    m_height = m_image.height();
}

void Canvas::FillRect(int left, int top, int right, int bottom) {
    const int x0 = std::max(left, 0);
    const int y0 = std::max(top, 0);
    const int x1 = std::min(right, m_width);
    const int y1 = std::min(bottom, m_height);
    for (int y = y0; y < y1; ++y) {
        QRgb* row = m_bits + static_cast<std::ptrdiff_t>(y) * m_stride;
        // The max makes the range empty when the rectangle is inverted or lies right of the image.
        std::fill(row + x0, row + std::max(x0, x1), m_brush);
    }
}

void Canvas::LineTo(int x, int y) {
    if (y == m_y || x == m_x) {
        // Straight lines, all that the diagram draws: step along one axis.
        const int sx = x > m_x ? 1 : x < m_x ? -1 : 0;
        const int sy = y > m_y ? 1 : y < m_y ? -1 : 0;
        for (int cx = m_x, cy = m_y; cx != x || cy != y; cx += sx, cy += sy) {
            Plot(cx, cy);
        }
        m_x = x;
        m_y = y;
        return;
    }
    // Bresenham from the current point, stopping short of (x, y).
    int cx = m_x;
    int cy = m_y;
    const int dx = std::abs(x - cx);
    const int dy = -std::abs(y - cy);
    const int sx = cx < x ? 1 : -1;
    const int sy = cy < y ? 1 : -1;
    int err = dx + dy;
    // From (0, 0) to (3, 1), err starts at 2 and the pixels are (0, 0), (1, 0) and (2, 1).
    while (cx != x || cy != y) {
        Plot(cx, cy);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            cx += sx;
        }
        if (e2 <= dx) {
            err += dx;
            cy += sy;
        }
    }
    m_x = x;
    m_y = y;
}

} // namespace viewer
