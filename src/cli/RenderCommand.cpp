#include "cli/Capture.h"
#include "cli/Cli.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "cli/Output.h"

#include "app/AppState.h"
#include "board/Board.h"
#include "viewer/Diagram.h"
#include "viewer/OffscreenWindow.h"

#include <QBuffer>
#include <QImageWriter>
#include <QRegularExpression>

#include <string_view>

namespace cli {

namespace {

// The largest image side: an image's memory grows with the square of it.
constexpr int kMaxSide = 16384;

} // namespace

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
    if (!ParseUnsigned(options.Value("position"), &n) || n > maxPosition) {
        return options.Usage(err, "--position takes a whole number from 0 to " +
                                      std::to_string(maxPosition));
    }
    int w = 1024;
    int h = 600;
    if (options.Has("size")) {
        const auto m = QRegularExpression("^(\\d{1,5})x(\\d{1,5})$")
                           .match(QString::fromStdString(options.Value("size")));
        if (!m.hasMatch() || m.captured(1).toInt() < 1 || m.captured(2).toInt() < 1) {
            return options.Usage(err, "--size takes WIDTHxHEIGHT, for example 1024x600");
        }
        w = m.captured(1).toInt();
        h = m.captured(2).toInt();
    }
    // Checked before any memory is asked for the image: 16384 x 16384 is already 1 GiB.
    if (w > kMaxSide || h > kMaxSide) {
        return options.Usage(err, "--size takes at most " + std::to_string(kMaxSide) + "x" +
                                      std::to_string(kMaxSide) + ", not " + options.Value("size"));
    }
    const std::string output = options.Value("output");
    // Positions past the capture show the buffer's zeros, as in a window after one load.
    Capture capture;
    if (!capture.Open(options.Positional().front(), err, "render")) {
        return kIoError;
    }
    if (capture.Reader().SameFileAs(output)) {
        return options.Usage(err, output + " is the capture being read; name another output");
    }
    viewer::OffscreenWindow window(QSize(w, h));
    if (window.ClientCanvas().Image().isNull()) {
        std::fprintf(err, "printer-bench-cli render: not enough memory for a %dx%d image\n", w, h);
        return kIoError;
    }
    viewer::DrawTrace(std::span(AppState.CaptureBuffer).subspan(static_cast<std::uint32_t>(n)),
                      viewer::SamplesPerDrawing(w), window);
    // Encoded in memory, so that every write of the file, its close included, is checked.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(window.ClientCanvas().Image())) {
        std::fprintf(err, "printer-bench-cli render: cannot encode the image: %s\n",
                     writer.errorString().toLocal8Bit().constData());
        return kIoError;
    }
    return WriteWholeFile(output,
                          std::string_view(png.constData(), static_cast<std::size_t>(png.size())),
                          err, "render")
               ? kOk
               : kIoError;
}

} // namespace cli
