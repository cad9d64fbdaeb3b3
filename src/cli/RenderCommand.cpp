/*
 * Turns one stretch of a capture into a PNG without showing a window. The options are checked
 * first, so a bad position or size ends the command before the capture is opened. The samples then
 * go through the global AppState.CaptureBuffer, which has to be filled before DrawTrace reads its
 * span of it, and the finished canvas is handed to Qt's image writer. A capture that cannot be
 * opened and an image that cannot be written both end in kIoError.
 */
#include "cli/Capture.h"
#include "cli/Cli.h"
#include "cli/Commands.h"
#include "cli/Options.h"

#include "app/AppState.h"
#include "board/Board.h"
#include "viewer/Diagram.h"
#include "viewer/Load.h"
#include "viewer/OffscreenWindow.h"

#include <QImageWriter>
#include <QRegularExpression>

#include <cstring>

namespace cli {

// The drawing itself, in printer-bench-render: the only part of the companion that needs Qt.
int Render(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    Options options(
        "render", "[OPTIONS] CAPTURE --position N -o OUT.png",
        "Draws the timing diagram that the window shows when its scroll position becomes N\n"
        "into a PNG image of the client area of a window of outer size W x H (no frame,\n"
        "no menu bar: the image is W x H).",
        {{"position", 0, "N", "the scroll position: the first sample drawn"},
         {"size", 0, "WxH", "the window's outer size (default 1024x600)"},
         {"output", 'o', "OUT.png", "the PNG file to write"}});
    int code = 0;
    if (!options.Parse(args, out, err, &code)) {
        return code;
    }
    if (options.Positional().size() != 1) {
        return options.Usage(err, "takes one capture file");
    }
    if (!options.Has("position") || !options.Has("output")) {
        return options.Usage(err, "--position and -o are required");
    }
    // The largest position a load's scroll range allows, plus its largest drawing, stays inside
    // the buffer.
    const std::uint64_t maxPosition = board::kBufferSize - viewer::ViewSamples;
    std::uint64_t n = 0;
    // At n == maxPosition exactly ViewSamples samples remain from the start of the trace, so the
    // limit itself is accepted and one more is refused.
    if (!ParseUnsigned(options.Value("position"), &n) || n > maxPosition) {
        return options.Usage(err, "--position takes a whole number from 0 to " +
                                      std::to_string(maxPosition));
    }
    int w = 1024;
    int h = 600;
    if (options.Has("size")) {
        // At most five digits a side keeps toInt from overflowing. The pattern still lets a zero
        // through, as in 0x600, hence the separate tests for less than 1.
        const auto m = QRegularExpression("^(\\d{1,5})x(\\d{1,5})$")
                           .match(QString::fromStdString(options.Value("size")));
        if (!m.hasMatch() || m.captured(1).toInt() < 1 || m.captured(2).toInt() < 1) {
            return options.Usage(err, "--size takes WIDTHxHEIGHT, for example 1024x600");
        }
        w = m.captured(1).toInt();
        h = m.captured(2).toInt();
    }
    {
        Capture capture;
        if (!capture.Open(options.Positional().front(), err, "render")) {
            return kIoError;
        }
        // Positions past the capture show the buffer's zeros, as in a window after one load.
        if (capture.Data() != AppState.CaptureBuffer && capture.Length() > 0) {
            // Skipped when the samples already lie in the buffer, since memcpy must not be given
            // overlapping ranges.
            std::memcpy(AppState.CaptureBuffer, capture.Data(), capture.Length());
        }
    }
    viewer::OffscreenWindow window(QSize(w, h));
    // The bound on n keeps subspan inside the buffer; a start past its end would be undefined
    // behaviour.
    viewer::DrawTrace(std::span(AppState.CaptureBuffer).subspan(static_cast<std::uint32_t>(n)),
                      viewer::SamplesPerDrawing(w), window);
    const QString path = QString::fromLocal8Bit(options.Value("output").c_str());
    QImageWriter writer(path, "png");
    if (!writer.write(window.ClientCanvas().Image())) {
        std::fprintf(err, "printer-bench-cli render: cannot write %s: %s\n",
                     options.Value("output").c_str(),
                     writer.errorString().toLocal8Bit().constData());
        return kIoError;
    }
    return kOk;
}

} // namespace cli
