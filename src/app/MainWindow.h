#pragma once

#include <string_view>

namespace viewer {
class Canvas;
}

namespace app {

// A rectangle of client pixels: left and top included, right and bottom not.
struct Area {
    int left;
    int top;
    int right;
    int bottom;
};

// What the program's operations need of the main window: the journal pane, the outer size and
// the canvas of the client area. The window implements it; the command-line renderer offers an
// off-screen one, so that both draw with the same code.
class MainWindow {
public:
    virtual ~MainWindow() = default;
    // Appends one line at the end of the journal pane.
    virtual void AddJournalPaneLine(std::string_view line) = 0;
    // The window's outer size, frame and caption included.
    virtual int OuterWidth() const = 0;
    virtual int OuterHeight() const = 0;
    // The backing image of the client area; the window shows it on every repaint.
    virtual viewer::Canvas& ClientCanvas() = 0;
    // The part of the canvas that a drawing changed, in client coordinates.
    virtual void CanvasChanged(const Area& area) = 0;

protected:
    MainWindow() = default;
};

} // namespace app

// The single main window: set before its creation handler runs, valid until after the journal's
// last line. Empty when no window exists.
extern app::MainWindow* Form1;
