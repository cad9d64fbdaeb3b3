#include "viewer/Diagram.h"

#include "app/AppState.h"
#include "app/MainWindow.h"
#include "viewer/Canvas.h"

namespace viewer {

std::uint32_t SamplesPerDrawing(int outerWidth) {
    const std::int32_t n = (outerWidth - 80) / 3;
    if (n > static_cast<std::int32_t>(ViewSamples)) {
        return ViewSamples;
    }
    return static_cast<std::uint32_t>(n);
}

void DrawTrace(app::MainWindow& window, std::uint32_t count, const std::uint8_t* samples) {
    Canvas& canvas = window.ClientCanvas();
    canvas.SetPenColor(clBlack);
    canvas.SetBrushColor(clBtnFace);
    const app::Area area = [&] {
        const int W = window.OuterWidth();
        const int H = window.OuterHeight();
        canvas.FillRect(3, H - 410, W - 10, H - 80);
        return app::Area{3, H - 410, W - 10, H - 80};
    }();
    AppState.plotX = 0;
    AppState.plotPrevSample = 0;
    if (count > ViewSamples || count == 0) {
        window.CanvasChanged(area);
        return;
    }
    for (std::uint32_t i = 0; i != count; ++i) {
        const std::uint8_t cur = samples[i];
        const int W = window.OuterWidth();
        const int H = window.OuterHeight();
        if (AppState.plotX + 3 > W - 40) {
            AppState.plotX = 0;
            break;
        }
        const int x1 = AppState.plotX + 20;
        for (int b = 0; b < 8; ++b) {
            const std::uint8_t mask = static_cast<std::uint8_t>(1u << b);
            const int base = H - 100 - 40 * b;
            canvas.MoveTo(x1, (AppState.plotPrevSample & mask) ? base - 20 : base);
            const int level = (cur & mask) ? base - 20 : base;
            canvas.LineTo(x1, level);
            canvas.LineTo(x1 + 3, level);
            canvas.LineTo(x1 + 3, level - 5);
        }
        AppState.plotPrevSample = cur;
        AppState.plotX += 3;
    }
    window.CanvasChanged(area);
}

} // namespace viewer

void DrawTrace(std::uint32_t count, const std::uint8_t* samples) {
    if (Form1 != nullptr) {
        viewer::DrawTrace(*Form1, count, samples);
    }
}
