#pragma once

#include <QColor>
#include <QImage>

#include <cstddef>

namespace viewer {

// The button-face colour of the window's background, and so of the diagram's clearing.
inline const QColor clBtnFace(240, 240, 240);
inline const QColor clBlack(0, 0, 0);

// A drawing surface with exact pixel rules: a filled rectangle covers its left and top edges but
// not its right and bottom ones; a line covers its start point but not its end point; the pen is
// one pixel wide. What falls outside the image is clipped.
class Canvas {
public:
    Canvas() = default;
    explicit Canvas(QSize size, QColor background = clBtnFace);

    void Resize(QSize size, QColor background = clBtnFace);

    void SetPenColor(QColor c) { m_pen = c.rgb(); }
    void SetBrushColor(QColor c) { m_brush = c.rgb(); }
    void FillRect(int left, int top, int right, int bottom);
    void MoveTo(int x, int y) {
        m_x = x;
        m_y = y;
    }
    void LineTo(int x, int y);

    const QImage& Image() const { return m_image; }
    QRgb Pixel(int x, int y) const { return m_image.pixel(x, y); }

private:
    void Plot(int x, int y) {
        if (static_cast<unsigned>(x) < static_cast<unsigned>(m_width) &&
            static_cast<unsigned>(y) < static_cast<unsigned>(m_height)) {
            m_bits[static_cast<std::ptrdiff_t>(y) * m_stride + x] = m_pen;
        }
    }

    QImage m_image;
    // The image's pixels, kept so that drawing never asks the image (which would check for
    // sharing on every access).
    QRgb* m_bits = nullptr;
    std::ptrdiff_t m_stride = 0; // in pixels
    int m_width = 0;
    int m_height = 0;
    QRgb m_pen = 0xff000000;
    QRgb m_brush = 0xfff0f0f0;
    int m_x = 0;
    int m_y = 0;
};

} // namespace viewer
