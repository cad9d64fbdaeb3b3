#include "viewer/Canvas.h"

#include <algorithm>
#include <cstdlib>

namespace viewer {

Canvas::Canvas(QSize size, QColor background) { Resize(size, background); }

void Canvas::Resize(QSize size, QColor background) {
    m_image = QImage(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    m_image.fill(background);
}

void Canvas::FillRect(int left, int top, int right, int bottom) {
    const int x0 = std::max(left, 0);
    const int y0 = std::max(top, 0);
    const int x1 = std::min(right, m_image.width());
    const int y1 = std::min(bottom, m_image.height());
    for (int y = y0; y < y1; ++y) {
        auto* row = reinterpret_cast<QRgb*>(m_image.scanLine(y));
        std::fill(row + x0, row + std::max(x0, x1), m_brush);
    }
}

void Canvas::LineTo(int x, int y) {
    // Bresenham from the current point, stopping short of (x, y).
    int cx = m_x;
    int cy = m_y;
    const int dx = std::abs(x - cx);
    const int dy = -std::abs(y - cy);
    const int sx = cx < x ? 1 : -1;
    const int sy = cy < y ? 1 : -1;
    int err = dx + dy;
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
