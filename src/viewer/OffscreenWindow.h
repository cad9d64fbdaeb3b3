#pragma once

#include "viewer/Canvas.h"
#include "viewer/Surface.h"

#include <QSize>

namespace viewer {

// A window that exists only as its client canvas: outer size W x H, no frame and no menu, so
// its client area is the whole W x H. The command-line renderer draws the diagram into it with
// the window's own code.
class OffscreenWindow : public Surface {
public:
    explicit OffscreenWindow(QSize outer) : m_outer(outer), m_canvas(outer) {}

    int OuterWidth() const override { return m_outer.width(); }
    int OuterHeight() const override { return m_outer.height(); }
    Canvas& ClientCanvas() override { return m_canvas; }
    void CanvasChanged(const Area&) override {}

private:
    QSize m_outer;
    Canvas m_canvas;
};

} // namespace viewer
