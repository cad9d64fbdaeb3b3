#pragma once

namespace viewer {

class Canvas;

// A rectangle of client pixels: left and top included, right and bottom not.
struct Area {
    int left;
    int top;
    int right;
    int bottom;
};

// What the diagram needs of the window it draws on: the outer size and the canvas of the client
// area. The window offers it; the command-line renderer offers an off-screen one, so that both
// draw with the same code.
class Surface {
public:
    // The window's outer size, frame and caption included.
    virtual int OuterWidth() const = 0;
    virtual int OuterHeight() const = 0;
    // The backing image of the client area; the window shows it on every repaint.
    virtual Canvas& ClientCanvas() = 0;
    // The part of the canvas that a drawing changed, in client coordinates.
    virtual void CanvasChanged(const Area& area) = 0;

protected:
    Surface() = default;
    ~Surface() = default;
};

} // namespace viewer
