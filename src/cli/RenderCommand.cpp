#include "cli/Cli.h"
#include "cli/Commands.h"

#include "app/AppState.h"
#include "viewer/Diagram.h"
#include "viewer/Load.h"
#include "viewer/OffscreenWindow.h"

#include <QCommandLineParser>
#include <QImageWriter>
#include <QRegularExpression>

#include <fstream>

namespace cli {

namespace {
int UsageError(std::FILE* err, const std::string& message) {
    std::fprintf(err, "printer-bench-cli render: %s\n", message.c_str());
    return kUsage;
}
} // namespace

bool ReadCapture(const std::string& path, std::uint32_t* length, std::FILE* err,
                 const char* command) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(err, "printer-bench-cli %s: cannot read %s\n", command, path.c_str());
        return false;
    }
    in.read(reinterpret_cast<char*>(AppState.CaptureBuffer), viewer::kLoadLimit);
    *length = static_cast<std::uint32_t>(in.gcount());
    if (in.bad()) {
        std::fprintf(err, "printer-bench-cli %s: cannot read %s\n", command, path.c_str());
        return false;
    }
    if (*length == viewer::kLoadLimit && in.peek() != std::char_traits<char>::eof()) {
        std::fprintf(err,
                     "printer-bench-cli %s: note: %s is longer than %u bytes; only the first %u "
                     "are taken, as the window takes them\n",
                     command, path.c_str(), viewer::kLoadLimit, viewer::kLoadLimit);
    }
    return true;
}

int Render(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Draws the timing diagram that the window shows when its scroll position becomes N,\n"
        "into a PNG image of the client area of a window of outer size W x H.");
    parser.addPositionalArgument("CAPTURE", "The capture file (raw samples, one byte each).");
    const QCommandLineOption position("position", "The scroll position: the first sample drawn.", "N");
    const QCommandLineOption size("size", "The window's outer size (default 1024x600).", "WxH");
    const QCommandLineOption output(QStringList{"o", "output"}, "The PNG file to write.", "OUT.png");
    parser.addOptions({position, size, output});
    int code = 0;
    if (!ParseOptions(parser, "render", args, out, err, &code)) {
        return code;
    }
    if (parser.positionalArguments().size() != 1) {
        return UsageError(err, "takes one capture file");
    }
    if (!parser.isSet(position) || !parser.isSet(output)) {
        return UsageError(err, "--position and -o are required");
    }
    bool ok = false;
    const qulonglong n = parser.value(position).toULongLong(&ok);
    // The largest position a load's scroll range allows, plus its largest drawing, stays inside
    // the buffer.
    const qulonglong maxPosition = TAppState::kBufferSize - viewer::ViewSamples;
    if (!ok || n > maxPosition) {
        return UsageError(err, "--position takes a whole number from 0 to " + std::to_string(maxPosition));
    }
    int w = 1024;
    int h = 600;
    if (parser.isSet(size)) {
        const auto m = QRegularExpression("^(\\d{1,5})x(\\d{1,5})$").match(parser.value(size));
        if (!m.hasMatch() || m.captured(1).toInt() < 1 || m.captured(2).toInt() < 1) {
            return UsageError(err, "--size takes WIDTHxHEIGHT, for example 1024x600");
        }
        w = m.captured(1).toInt();
        h = m.captured(2).toInt();
    }
    std::uint32_t length = 0;
    if (!ReadCapture(parser.positionalArguments().front().toLocal8Bit().toStdString(), &length, err,
                     "render")) {
        return kIoError;
    }
    viewer::OffscreenWindow window(QSize(w, h));
    viewer::DrawTrace(window, viewer::SamplesPerDrawing(w),
                      AppState.CaptureBuffer + static_cast<std::uint32_t>(n));
    QImageWriter writer(parser.value(output), "png");
    if (!writer.write(window.ClientCanvas().Image())) {
        std::fprintf(err, "printer-bench-cli render: cannot write %s: %s\n",
                     parser.value(output).toLocal8Bit().constData(),
                     writer.errorString().toLocal8Bit().constData());
        return kIoError;
    }
    return kOk;
}

} // namespace cli
