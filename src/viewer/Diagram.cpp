#include "viewer/Diagram.h"

#include "viewer/Canvas.h"
#include "viewer/Surface.h"

#include "board/Board.h"

namespace viewer {

namespace {

// The picture, in client pixels; W and H are the window's outer size, read once a drawing.
constexpr int kSampleWidth = 3; // one column a sample
constexpr int kTraceLeft = 20;  // x of the first sample's left edge
constexpr int kClearLeft = 3;   // the cleared area: left 3, top H - 410,
constexpr int kClearTop = 410;  //   right W - 10, bottom H - 80
constexpr int kClearRight = 10;
constexpr int kClearBottom = 80;
constexpr int kRightLimit = 40;      // a sample is drawn only while the pen's x + 3 <= W - 40
constexpr int kWidthMargin = 80;     // a drawing takes (W - 80) / 3 samples
constexpr int kLowestBaseline = 100; // line 0's low level: y = H - 100
constexpr int kLineSpacing = 40;     // line b's low level: 40 * b higher
constexpr int kHighLevel = 20;       // a set bit is drawn this much above its low level
constexpr int kTickHeight = 5;       // each sample's right end rises this much from its level

} // namespace

std::uint32_t SamplesPerDrawing(int outerWidth) {
    const std::int32_t n = (outerWidth - kWidthMargin) / kSampleWidth;
    if (n > static_cast<std::int32_t>(ViewSamples)) {
        return ViewSamples;
    }
    return static_cast<std::uint32_t>(n);
}

Pen DrawTrace(std::span<const std::uint8_t> samples, std::uint32_t count, Surface& surface) {
    Canvas& canvas = surface.ClientCanvas();
    const int W = surface.OuterWidth();
    const int H = surface.OuterHeight();
    canvas.SetPenColor(clBlack);
    canvas.SetBrushColor(clBtnFace);
    const Area area{kClearLeft, H - kClearTop, W - kClearRight, H - kClearBottom};
    canvas.FillRect(area.left, area.top, area.right, area.bottom);
    Pen pen;
    if (count > ViewSamples || count == 0 || count > samples.size()) {
        surface.CanvasChanged(area);
        return pen;
    }
    for (const std::uint8_t cur : samples.first(count)) {
        if (pen.x + kSampleWidth > W - kRightLimit) {
            pen.x = 0;
            break;
        }
        const int x1 = pen.x + kTraceLeft;
        for (int b = 0; b < 8; ++b) {
            const std::uint8_t mask = board::kLines[b].mask;
            const int base = H - kLowestBaseline - kLineSpacing * b;
            canvas.MoveTo(x1, (pen.previous & mask) ? base - kHighLevel : base);
            const int level = (cur & mask) ? base - kHighLevel : base;
            canvas.LineTo(x1, level);
            canvas.LineTo(x1 + kSampleWidth, level);
            canvas.LineTo(x1 + kSampleWidth, level - kTickHeight);
        }
        pen.previous = cur;
        pen.x += kSampleWidth;
    }
    surface.CanvasChanged(area);
    return pen;
}

} // namespace viewer
