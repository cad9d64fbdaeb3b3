/*
 * Turns the render command's options into one image file. Render checks the options, opens the
 * capture through CommandFiles, settles the image format, draws into a QImage, encodes that in
 * memory, and only then creates and commits the output. A step that fails returns at once with its
 * status, so the later ones can count on checked values. FontsApplication supplies the Qt
 * application that an overview's text needs, and RenderDefinition holds the option names that
 * Render looks up.
 */
#include "render/Drawings.h"
#include "render/ImageOutput.h"
#include "render/Render.h"

#include "board/Board.h"
#include "cmdline/CommandFiles.h"
#include "cmdline/ExitCodes.h"
#include "cmdline/Options.h"
#include "files/CaptureReader.h"
#include "files/StandardStreams.h"
#include "viewer/Diagram.h"
#include "viewer/Overview.h"

#include <QGuiApplication>
#include <QRegularExpression>

#include <memory>
#include <vector>

namespace render {

namespace {

// Fonts come with a QGuiApplication; the picture is drawn off-screen whatever the display.
std::unique_ptr<QGuiApplication> FontsApplication() {
    // QGuiApplication keeps references to argc and argv and may take out the options it
    // recognises, so they are static and writable; locals would dangle once this function
    // returned.
    static int argc = 3;
    static char name[] = "printer-bench-render";
    static char option[] = "-platform";
    static char platform[] = "offscreen";
    static char* argv[] = {name, option, platform, nullptr};
    // Qt's notes about the session (no runtime folder) say nothing about the picture.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        // Debug, info and warning messages are dropped here. Qt ends the program itself after a
        // fatal one, so its text has to be printed now.
        if (type == QtCriticalMsg || type == QtFatalMsg) {
            std::fprintf(stderr, "printer-bench-cli render: %s\n", text.toLocal8Bit().constData());
        }
    });
    return std::make_unique<QGuiApplication>(argc, argv);
}

} // namespace

// The drawing itself, in printer-bench-render: the only part of the companion that needs Qt.
cmdline::Definition RenderDefinition() {
    // Render asks for these options by name, so a name changed here has to change there too. A
    // nullptr in place of a value's name marks a plain switch.
    return {
        .name = "render",
        .synopsis = "[OPTIONS] CAPTURE (--position N | --overview) -o OUT",
        .description =
            "Draws a capture of any size into an image. With --position, the timing diagram that\n"
            "the window shows when its scroll position becomes N, as the client area of a window\n"
            "of outer size W x H (no frame, no menu bar: the image is W x H), pixel for pixel:\n"
            "any sample of the capture up to its last, with the window's zeros behind the end;\n"
            "only the samples of the view are read. With --overview, the whole capture (or\n"
            "--from A --to B) in one picture, read once in pieces (a stream is first kept in an\n"
            "unnamed temporary file, for its length): in each pixel column each line at its\n"
            "level, or a bar from low to high where it changes; the analyzer's blocks marked\n"
            "above the top line, the lines named on the left, and sample indices and times (at\n"
            "--sample-rate) on an axis below.\n"
            "The image's format follows OUT's extension: .png, .jpg or .jpeg, .bmp, .ppm;\n"
            "-o - writes PNG to standard output.",
        .options = {{"position", 0, "N", "the scroll position: the first sample drawn"},
                    {"overview", 0, nullptr, "draw the whole capture, or --from to --to"},
                    {"from", 0, "A", "with --overview: the first sample (default 0)"},
                    {"to", 0, "B", "with --overview: one past the last sample (default: the end)"},
                    {"sample-rate", 0, "HZ",
                     "with --overview: samples a second (default the line's pace)"},
                    {"size", 0, "WxH",
                     "the window's outer size (default 1024x600; 1600x480 with --overview)"},
                    {"output", 'o', "OUT", "the image file to write, or - for standard output"},
                    {"window-bound", 0, nullptr,
                     "only the first 16,777,215 bytes, as the window loads them, and\n"
                     "                          positions up to the window's scroll range"}},
        .inputs = cmdline::Inputs::OneCapture,
        .examples =
            "  printer-bench-cli render 8.dat --position 10000 -o view.png\n"
            "  printer-bench-cli render 8.dat --overview -o run.png\n"
            "  printer-bench-cli render 8.dat --overview --from 5000 --to 9000 -o part.jpg\n"
            "  printer-bench-cli render - --overview -o - < 8.dat > run.png\n",
    };
}

int Render(const cmdline::Options& options, std::FILE* out, std::FILE* err) {
    const bool overview = options.Has("overview");
    // The two flags are equal both when the two options are given and when neither is, so one
    // comparison turns down both cases.
    if (!options.Has("output") || overview == options.Has("position")) {
        return options.Usage(err, "takes -o and one of --position and --overview");
    }
    // DrawPosition takes none of these three values, so they are refused rather than silently
    // ignored.
    if (!overview && (options.Has("from") || options.Has("to") || options.Has("sample-rate"))) {
        return options.Usage(err, "--from, --to and --sample-rate go with --overview");
    }
    const std::string output = options.Value("output");
    if (output == "-" && files::IsTerminal(out)) {
        return options.Usage(err, "-o - would write an image onto the terminal; redirect "
                                  "standard output, or name a file");
    }
    const bool bound = options.Has("window-bound");
    // With the window's bound, the largest position a load's scroll range allows, plus its
    // largest drawing, stays inside the window's buffer.
    const std::uint64_t maxPosition =
        bound ? board::kBufferSize - viewer::ViewSamples : files::CaptureReader::kNoLimit;
    std::uint64_t n = 0;
    // n is compared only once it has been parsed. Whether it lies inside the capture is not known
    // yet: DrawPosition reports that through usage.
    if (options.Has("position") &&
        (!cmdline::ParseUnsigned(options.Value("position"), &n) || n > maxPosition)) {
        return options.Usage(
            err, "--position takes a whole number" +
                     (bound ? " from 0 to " + std::to_string(maxPosition) : std::string()));
    }
    QSize size = overview ? viewer::kOverviewSize : QSize(1024, 600);
    if (options.Has("size")) {
        // Nine digits at most keep each side within an int (999999999 is below 2147483647), so
        // toInt cannot overflow. A zero matches the pattern and is refused by the check that
        // follows.
        const auto m = QRegularExpression("^(\\d{1,9})x(\\d{1,9})$")
                           .match(QString::fromStdString(options.Value("size")));
        if (!m.hasMatch() || m.captured(1).toInt() < 1 || m.captured(2).toInt() < 1) {
            return options.Usage(err, "--size takes WIDTHxHEIGHT, for example 1024x600");
        }
        size = QSize(m.captured(1).toInt(), m.captured(2).toInt());
        // Checked before any memory is asked for the image: 16384 x 16384 is already 1 GiB.
        if (size.width() > kMaxImageSide || size.height() > kMaxImageSide) {
            return options.Usage(err, "--size takes at most " + std::to_string(kMaxImageSide) +
                                          "x" + std::to_string(kMaxImageSide) + ", not " +
                                          options.Value("size"));
        }
        // Only an overview has a lower limit; with --position a size as small as 1x1 passes these
        // checks.
        const QSize least = viewer::kOverviewMinimum;
        if (overview && (size.width() < least.width() || size.height() < least.height())) {
            return options.Usage(err, "--size of an overview takes at least " +
                                          std::to_string(least.width()) + "x" +
                                          std::to_string(least.height()));
        }
    }
    std::uint64_t from = 0;
    // Stays 0 without --to, but 0 can also be given, so the call below asks options.Has and not
    // the value.
    std::uint64_t to = 0;
    if (options.Has("from") && !cmdline::ParseUnsigned(options.Value("from"), &from)) {
        return options.Usage(err, "--from takes a sample index");
    }
    if (options.Has("to") && !cmdline::ParseUnsigned(options.Value("to"), &to)) {
        return options.Usage(err, "--to takes a sample index");
    }
    double rate = board::kLinePace;
    if (options.Has("sample-rate") &&
        !cmdline::ParsePositiveNumber(options.Value("sample-rate"), &rate)) {
        return options.Usage(err, "--sample-rate takes samples a second, above 0");
    }

    cmdline::CommandFiles io(options, out, err);
    // The output is only named here; its file comes with Create below, and picture is the number
    // by which its stream is fetched then.
    const std::size_t picture = io.Output("-o", output);
    // The window's bound is applied as the capture is opened, so the drawing functions need no
    // flag for it. Check runs only when the capture has opened, and either failure leaves its exit
    // status in io.
    if (!io.OpenCapture(options.Capture(),
                        bound ? board::kLoadMax : files::CaptureReader::kNoLimit) ||
        !io.Check()) {
        return io.Status();
    }
    files::CaptureReader& reader = io.Reader();
    // Settled before the drawing, so that a name such as run.gif, whose extension is not in the
    // table, is turned down before a long capture is read through.
    const ImageFormat* format = ImageFormatFor(output);
    if (format == nullptr) {
        return options.Usage(err, "cannot tell the image format of '" + output + "': name it " +
                                      cmdline::FormatExtensions(kImageFormats) +
                                      ", or - for PNG on standard output");
    }
    QImage image;
    std::string usage;
    std::string error;
    // Held until Render returns, because the fonts must last for the whole drawing. A position's
    // picture is drawn without an application.
    const auto fonts = overview ? FontsApplication() : nullptr;
    // A missing --to is passed as nullopt, which stands for the capture's end; for a stream that
    // is known only after reading it all.
    const bool drawn =
        overview
            ? DrawOverviewOf(reader, from,
                             options.Has("to") ? std::optional<std::uint64_t>(to) : std::nullopt,
                             rate, size, &image, &usage, &error)
            : DrawPosition(reader, n, size, &image, &usage, &error);
    // Text in usage means an option did not suit the capture; otherwise error says why the reading
    // failed. The drawing functions must therefore leave usage empty when reading fails.
    if (!drawn) {
        return usage.empty() ? io.Fail(error) : io.Usage(usage);
    }
    // QImage shows that it got no memory by being null, not by throwing, so this is checked even
    // after a drawing that returned true.
    if (image.isNull()) {
        return io.Fail("not enough memory for a " + std::to_string(size.width()) + "x" +
                       std::to_string(size.height()) + " image");
    }
    std::string bytes;
    if (!EncodeImage(image, format->writer, &bytes, &error)) {
        return io.Fail(error);
    }
    // The file is made once the image is: a capture that cannot be drawn leaves none.
    if (!io.Create()) {
        return io.Status();
    }
    std::fwrite(bytes.data(), 1, bytes.size(), io.Stream(picture));
    // A failed write to standard output is said on the way out, with its status.
    return io.Commit(true);
}

} // namespace render
