#include "cli/Cli.h"
#include "cli/Commands.h"
#include "run/LiveRecording.h"
#include "run/VerdictRun.h"

#include "board/Board.h"
#include "cmdline/Formats.h"
#include "cmdline/Options.h"
#include "cmdline/Quantities.h"
#include "files/HeldFile.h"
#include "files/LiveReport.h"
#include "files/StandardStreams.h"
#include "formats/BlockFormat.h"
#include "formats/BlockReport.h"
#include "serial/BenchPort.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <vector>

namespace cli {

namespace {

std::atomic<int> g_signal{0};

void OnSignal(int s) {
    g_signal.store(s);
}

using Clock = std::chrono::steady_clock;

using Stop = run::LiveStop;

// "10 s", "0.25 s"
std::string SecondsWords(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}
// Report lines wait for a slow reader up to this much; the reader then has this long at the end.
constexpr std::size_t kReportBound = 16 << 20;
constexpr std::chrono::milliseconds kReportStall{1000};

// "also write ...: text\n (default), csv or json, as analyze ...": the formats' names, broken
// after the first as the help's column wants.
std::string ReportHelp() {
    std::string choices = cmdline::FormatChoices(formats::BlockFormats(), "text", false);
    choices.replace(choices.find(' '), 1, "\n                          ");
    return "also write the analyzer's blocks to standard output as they come: " + choices +
           ", as analyze writes them for the file";
}

} // namespace

cmdline::Definition RecordDefinition() {
    return {
        .name = "record",
        .synopsis = "[OPTIONS]",
        .description =
            "Records the board's byte stream from the serial port into a capture file, as the\n"
            "window's \"Начать запись\" does but without its 16 MiB bound: the port is opened "
            "with\n"
            "the window's settings (115200 baud, 8 data bits, no parity, two stop bits, DTR and "
            "RTS\n"
            "off) for exclusive use, what waits is purged, and every byte received is written, in\n"
            "order, until --bytes, --duration, Ctrl+C, SIGTERM or SIGHUP (one that was set to be\n"
            "ignored, as nohup does, stays ignored), or the device hanging up. The file is synced\n"
            "every two seconds and at the end; then a summary goes to standard error: bytes,\n"
            "seconds, bytes a second, and the line's error counts where the driver keeps them.",
        .options =
            {{"device", 0, "PATH", "the serial device (default: the window's COM1)"},
             {"output", 'o', "FILE", "the capture file (default 8.dat); - for standard output"},
             {"bytes", 0, "COUNT",
              "stop when the file holds this many bytes (10k, 1Mi: as sigrok-cli)"},
             {"duration", 0, "SECONDS",
              "stop after this many seconds, or a time: 250ms, 10m, 1h, 1d"},
             {"report", 0, "[=FORMAT]", ReportHelp()},
             run::kCheckOption,
             run::kJunitOption,
             run::kNameOption,
             run::kKeepRecordingOption,
             run::kStartTimeoutOption,
             run::kSilenceOption},
        .inputs = cmdline::Inputs::Unchecked,
        .exits = {{kOk, "stopped at --bytes or --duration, or by SIGINT, SIGTERM or SIGHUP"},
                  {kIoError, "the device is not a serial port or could not be opened, the output\n"
                             "could not be opened or written (the summary counts what it holds),\n"
                             "the file was deleted or replaced during the run, or the live report\n"
                             "could not be written whole (the recording is whole)"},
                  {kUsage, "bad options, or an output that is the profile or another output"},
                  {cmdline::kHungUp,
                   "the device hung up (a USB adapter pulled, the other side of a\n"
                   "pseudo-terminal closed); every byte received is kept"}},
        .exitNote =
            "  With --check, as check: 0 PASS, 1 FAIL, 2 bad options or profile (also one\n"
            "  that does not say when the run ends, without --duration or --bytes), 3 NOT\n"
            "  JUDGED: no byte within --start-timeout, the line silent for longer than\n"
            "  --silence, the device failed or hung up, a signal before the verdict was\n"
            "  decided, the run cut short by --duration or --bytes, or any failure above;\n"
            "  every byte received is kept whatever the verdict\n",
        .environment = cmdline::kEnvironment,
        .examples =
            "  printer-bench-cli record --duration 3600 -o soak.dat\n"
            "  printer-bench-cli record --device /dev/ttyUSB0 --bytes 100000\n"
            "  printer-bench-cli record -o run.dat --report=csv > run.csv\n"
            "  printer-bench-cli record -o - | printer-bench-cli analyze --summary -\n"
            "  printer-bench-cli record --check board.toml --junit board.xml -o board.dat\n",
    };
}

int Record(const cmdline::Options& options, std::FILE* out, std::FILE* err) {
    if (!options.Positional().empty()) {
        const std::string& word = options.Positional().front();
        if (options.Has("report") && options.Value("report").empty() &&
            formats::BlockFormatNamed(word) != nullptr) {
            // --report's format is optional, so it is joined: a word after a blank is no format.
            return options.Usage(err, "unexpected argument '" + word +
                                          "': the report's format "
                                          "is joined with '=': --report=" +
                                          word);
        }
        return options.Usage(err, "unexpected argument '" + word + "'");
    }
    run::LiveLimits run;
    if (int code = 0; !cmdline::ByteCountOption(options, "bytes", &run.bytes, err, &code)) {
        return code;
    }
    if (options.Has("duration")) {
        double s = 0;
        if (!cmdline::ParseDuration(options.Value("duration"), &s) || s > 1e9) {
            return options.Usage(err, "--duration takes a number of seconds above 0, or a time "
                                      "such as 250ms, 10m, 1h");
        }
        run.duration = s;
    }
    const std::string device = options.Value("device", serial::DefaultDevice());
    const std::string path = options.Value("output", "8.dat");
    if (path.empty()) {
        return options.Usage(err, "-o takes a file name, or - for standard output");
    }
    if (path == "-" && files::IsTerminal(out)) {
        return options.Usage(err, "-o - would write the capture's bytes onto the terminal; "
                                  "redirect standard output, or name a file");
    }
    const formats::BlockFormat* reportFormat = nullptr;
    if (options.Has("report")) {
        const formats::BlockFormat* f = formats::BlockFormats().front();
        const std::string name = options.Value("report");
        if (!name.empty() && (f = formats::BlockFormatNamed(name)) == nullptr) {
            return options.Usage(err,
                                 "--report takes " + cmdline::FormatNames(formats::BlockFormats()));
        }
        if (path == "-") {
            return options.Usage(err, "--report writes to standard output, so -o must name a file");
        }
        reportFormat = f;
    }
    // A live check: its verdict goes to standard output, and a run that cannot end is no test.
    // A powered board never stops streaming: a line that brings nothing has no board on it, or
    // lost it.
    double startTimeout = run::kDefaultStartTimeout;
    double silence = run::kDefaultSilence;
    for (auto [name, value] : {std::pair{"start-timeout", &startTimeout}, {"silence", &silence}}) {
        if (options.Has(name) &&
            (!cmdline::ParseDuration(options.Value(name), value) || *value > 1e9)) {
            return options.Usage(err, std::string("--") + name +
                                          " takes a number of seconds above 0, or a time such "
                                          "as 250ms, 1m");
        }
    }
    std::optional<run::VerdictRun> verdict;
    const bool toTheEnd = options.Has("keep-recording");
    int refused = 0;
    if (!run::PrepareLiveCheck(options, path, reportFormat != nullptr, out, err, &verdict, &refused)) {
        return refused;
    }
    if (verdict) {
        run.startTimeout = startTimeout;
        run.silence = silence;
    }
    // With a live check, a run that fails before its recording is a board not judged.
    const auto notRun = [&](int status, check::Reason reason, const std::string& why) {
        return verdict ? verdict->Deliver(out, path, run::Cut{reason, why}) : status;
    };

    // The device first: a device that cannot be opened leaves an earlier capture as it was.
    const platform::Handle port = serial::OpenBenchPort(device, "record", err);
    if (port == platform::kInvalidHandle) {
        return notRun(kIoError, check::Reason::Device,
                      device + " could not be opened as a serial port");
    }
    files::HeldFile output;
    std::string reason;
    if (!output.Open(path, &reason)) {
        platform::CloseHandle(port);
        const std::string why = "cannot create " + path + ": " + reason;
        return notRun(options.Fail(err, why), check::Reason::Io, why);
    }

    if (verdict) {
        if (verdict->Records()) {
            output.HashAsWritten();
        }
        verdict->Started();
    }
    CatchStopSignals(OnSignal);

    platform::LineErrorCounts before;
    const bool counted = platform::GetLineErrorCounts(port, &before);
    serial::DirectLine line;
    line.Start(port);
    std::fprintf(err, "recording %s into %s; Ctrl+C stops\n", device.c_str(),
                 output.Name().c_str());
    std::fflush(err);
    // A report onto the terminal that shows the progress line would get it mixed into its rows.
    const bool showProgress = files::IsTerminal(err) && !(reportFormat && files::IsTerminal(out));
    auto nextProgress = Clock::now();
    std::optional<files::LiveReport> live;
    std::optional<formats::ReportWriter> report;
    std::optional<analyzer::Scanner> scan;
    if (reportFormat) {
        std::fflush(out);
        live.emplace(files::StreamDescriptor(out), kReportBound);
        report.emplace(live->Stream(), *reportFormat, board::kLinePace);
        scan.emplace(*report);
    }
    bool reportEnded = false;
    run::LiveRecording recording(line, output);
    if (verdict) {
        recording.Check(&verdict->Checker(), toTheEnd);
    }
    if (scan) {
        recording.also = [&](std::span<const std::uint8_t> piece) {
            if (reportEnded) {
                return;
            }
            scan->Feed(piece);
            report->Flush();
            if (live->Overflowed()) {
                reportEnded = true;
                std::fprintf(err,
                             "%sprinter-bench-cli record: the live report's reader fell "
                             "behind by %zu MiB: the report ends here, the recording goes on\n",
                             showProgress ? "\n" : "", kReportBound >> 20);
            }
        };
    }
    if (showProgress) {
        recording.progress = [&](std::uint64_t total, double s) {
            if (Clock::now() < nextProgress) {
                return;
            }
            std::fprintf(err, "\rrecording: %llu bytes, %.0f bytes a second, %.0f s ",
                         static_cast<unsigned long long>(total), s > 0 ? total / s : 0.0, s);
            std::fflush(err);
            nextProgress = Clock::now() + std::chrono::milliseconds(500);
        };
    }
    const run::LiveEnd ended = recording.Run(run, g_signal);
    const Stop stop = ended.stop;
    const std::uint64_t total = ended.bytes;
    const double seconds = ended.seconds;
    const std::string errors = serial::DescribeLineErrors(port, counted, before);
    platform::CloseHandle(port);
    const bool named = output.StillNamed();
    const bool kept = stop != Stop::WriteFailed && output.Sync() && output.Close();
    std::string reportFailure;
    const bool reported =
        !report || (report->Finish() && live->Finish(kReportStall, &reportFailure));
    if (showProgress) {
        std::fputc('\n', err);
    }

    switch (stop) {
    case Stop::Bytes:
        std::fprintf(err, "stopped: %llu bytes recorded, as --bytes asked\n",
                     static_cast<unsigned long long>(total));
        break;
    case Stop::Duration: {
        // "0.6 seconds", or the time as it was given with its unit ("1h").
        const std::string& given = options.Value("duration");
        const bool plain = given.find_first_not_of("0123456789.eE+") == std::string::npos;
        std::fprintf(err, "stopped: %s%s passed, as --duration asked\n", given.c_str(),
                     plain ? " seconds" : "");
        break;
    }
    case Stop::Signal:
        std::fprintf(err, "stopped: %s%s\n", strsignal(g_signal.load()),
                     run.duration ? ", before --duration's end"
                     : run.bytes  ? ", before --bytes was reached"
                                  : "");
        break;
    case Stop::HungUp:
        std::fprintf(err, "stopped: %s hung up%s; every byte received is kept\n", device.c_str(),
                     run.bytes || run.duration ? " before the run's end was reached" : "");
        break;
    case Stop::WriteFailed:
        break;
    case Stop::NoStart:
        std::fprintf(err, "stopped: no byte arrived within %s of the start (--start-timeout)\n",
                     SecondsWords(startTimeout).c_str());
        break;
    case Stop::Silent:
        std::fprintf(err, "stopped: the line was silent for more than %s (--silence)\n",
                     SecondsWords(silence).c_str());
        break;
    case Stop::Decided:
        std::fprintf(err, "stopped: %s\n",
                     verdict->Checker().FailureKnown() ? "the board failed the check"
                                                       : "the run's end is recorded");
        break;
    }
    std::fprintf(err, "recorded %llu bytes in %.3f s, %.0f bytes a second, into %s\n",
                 static_cast<unsigned long long>(total), seconds,
                 seconds > 0 ? static_cast<double>(total) / seconds : 0.0, output.Name().c_str());
    std::fprintf(err, "line errors: %s\n", errors.c_str());
    if (!kept) {
        const std::string why =
            "cannot write " + output.Name() + ": " + std::strerror(output.Error());
        return notRun(options.Fail(err, why), check::Reason::Io, why);
    }
    if (!named) {
        const std::string why = output.Name() + " was deleted, moved or replaced during the "
                                                "run: the recording is not there";
        return notRun(options.Fail(err, why), check::Reason::Io, why);
    }
    if (!reported) {
        return options.Fail(err, "the live report on standard output is not whole: " +
                                     (reportFailure.empty() ? "a write failed" : reportFailure));
    }
    if (verdict) {
        verdict->Captured(output.Sha256Hex(), output.Written());
        // What ended a run before its verdict was decided makes it not judged.
        const std::string after = " after " + std::to_string(total) + " bytes";
        std::optional<run::Cut> cut;
        switch (stop) {
        case Stop::HungUp:
            cut = run::Cut{check::Reason::Device, device + " hung up" + after};
            break;
        case Stop::Signal:
            cut = run::Cut{check::Reason::Stopped, std::string("the run was stopped by a signal (") +
                                                  strsignal(g_signal.load()) + ")" + after +
                                                  ", before its verdict"};
            break;
        case Stop::NoStart:
            cut = run::Cut{check::Reason::NoBoard, "no byte arrived within " +
                                                  SecondsWords(startTimeout) +
                                                  " of the start: no board is streaming on " +
                                                  device};
            break;
        case Stop::Silent:
            cut = run::Cut{check::Reason::Silent, "the line was silent for more than " +
                                                 SecondsWords(silence) + after +
                                                 ": the board stopped streaming (its power or "
                                                 "its cable)"};
            break;
        default:
            break;
        }
        return verdict->Deliver(out, output.Name(), cut,
                                stop == Stop::Bytes || stop == Stop::Duration);
    }
    return stop == Stop::HungUp ? cmdline::kHungUp : kOk;
}

} // namespace cli
