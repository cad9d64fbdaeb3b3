#include "cli/BenchPort.h"
#include "cli/Cli.h"
#include "cli/Commands.h"
#include "cli/ReportFormats.h"

#include "board/Board.h"
#include "cmdline/Options.h"
#include "files/HeldFile.h"
#include "files/StandardStreams.h"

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

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

enum class Stop { Bytes, Duration, Signal, HungUp, WriteFailed };

struct Limits {
    std::optional<std::uint64_t> bytes;
    std::optional<double> duration;
};

constexpr std::size_t kBlock = 1 << 20;
// A flood's bytes go to the file in writes of about this size.
constexpr std::size_t kOneWrite = 256 << 10;

} // namespace

cmdline::Spec RecordSpec() {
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
            "order, until --bytes, --duration, Ctrl+C, SIGTERM or SIGHUP, or the device hanging "
            "up.\n"
            "Then the file is synced and a summary goes to standard error: bytes, seconds, bytes "
            "a\n"
            "second, and the line's error counts where the driver keeps them.",
        .options =
            {{"device", 0, "PATH", "the serial device (default: the window's COM1)"},
             {"output", 'o', "FILE", "the capture file (default 8.dat); - for standard output"},
             {"bytes", 0, "COUNT", "stop when the file holds this many bytes"},
             {"duration", 0, "SECONDS", "stop after this many seconds"},
             {"report", 0, "[=FORMAT]",
              "also write the analyzer's blocks to standard output as they come: text\n"
              "                          (default), csv or json, as analyze writes them for the "
              "file"}},
        .exits = {{kOk, "stopped at --bytes or --duration, or by SIGINT, SIGTERM or SIGHUP"},
                  {kIoError, "the device or the output could not be opened or written"},
                  {kUsage, "bad options"},
                  {cmdline::kHungUp,
                   "the device hung up (a USB adapter pulled, the other side of a\n"
                   "pseudo-terminal closed); every byte received is kept"}},
        .examples = "  printer-bench-cli record --duration 3600 -o soak.dat\n"
                    "  printer-bench-cli record --device /dev/ttyUSB0 --bytes 100000\n"
                    "  printer-bench-cli record -o run.dat --report=csv > run.csv\n"
                    "  printer-bench-cli record -o - | printer-bench-cli analyze --summary -\n",
    };
}

int Record(const cmdline::Options& options, std::FILE* out, std::FILE* err) {
    Limits run;
    if (options.Has("bytes")) {
        std::uint64_t n = 0;
        if (!cmdline::ParseUnsigned(options.Value("bytes"), &n)) {
            return options.Usage(err, "--bytes takes a whole number");
        }
        run.bytes = n;
    }
    if (options.Has("duration")) {
        double s = 0;
        if (!cmdline::ParsePositiveNumber(options.Value("duration"), &s) || s > 1e9) {
            return options.Usage(err, "--duration takes a number of seconds above 0");
        }
        run.duration = s;
    }
    const std::string device = options.Has("device") ? options.Value("device") : DefaultDevice();
    const std::string path = options.Has("output") ? options.Value("output") : "8.dat";
    if (path.empty()) {
        return options.Usage(err, "-o takes a file name, or - for standard output");
    }
    std::optional<ReportFormat> reportFormat;
    if (options.Has("report")) {
        ReportFormat f = ReportFormat::Text;
        const std::string name = options.Value("report");
        if (!name.empty() && !ParseReportFormat(name, &f)) {
            return options.Usage(err, "--report takes " + cmdline::FormatNames(kReportFormats));
        }
        if (path == "-") {
            return options.Usage(err, "--report writes to standard output, so -o must name a file");
        }
        reportFormat = f;
    }

    // The device first: a device that cannot be opened leaves an earlier capture as it was.
    const platform::Handle port = OpenBenchPort(device, "record", err);
    if (port == platform::kInvalidHandle) {
        return kIoError;
    }
    files::HeldFile output;
    std::string reason;
    if (!output.Open(path, &reason)) {
        std::fprintf(err, "printer-bench-cli record: cannot create %s: %s\n", path.c_str(),
                     reason.c_str());
        platform::CloseHandle(port);
        return kIoError;
    }

    CatchStopSignals(OnSignal);

    platform::LineErrorCounts before;
    const bool counted = platform::GetLineErrorCounts(port, &before);
    DirectLine line;
    line.Start(port);
    const auto start = Clock::now();
    std::fprintf(err, "recording %s into %s; Ctrl+C stops\n", device.c_str(),
                 output.Name().c_str());
    std::fflush(err);
    const bool showProgress = files::IsTerminal(err);
    auto nextProgress = start;
    std::vector<std::uint8_t> block(kBlock);
    std::uint64_t total = 0;
    std::optional<ReportWriter> report;
    std::optional<analyzer::Scanner> scan;
    if (reportFormat) {
        report.emplace(out, *reportFormat, board::kLinePace);
        scan.emplace(*report);
    }
    Stop stop = Stop::Signal;
    // Waits up to the time given, takes what waits (at most up to --bytes) and writes it;
    // false when the output failed.
    bool hungUp = false;
    auto take = [&](int milliseconds, std::size_t* got) {
        std::size_t want = block.size();
        if (run.bytes) {
            want = static_cast<std::size_t>(std::min<std::uint64_t>(want, *run.bytes - total));
        }
        *got = line.Read(block.data(), want, milliseconds, &hungUp);
        // What else waits already joins this write: a terminal hands over a few KiB a read.
        for (std::size_t more = *got; more > 0 && *got < want && *got < kOneWrite;) {
            bool ended = false;
            more = line.Read(block.data() + *got, want - *got, 0, &ended);
            *got += more;
        }
        if (!output.Write(block.data(), *got)) {
            return false;
        }
        total += *got;
        if (scan) {
            scan->Feed(std::span(block).first(*got));
            report->Flush();
        }
        return true;
    };
    for (;;) {
        if (run.bytes && total >= *run.bytes) {
            stop = Stop::Bytes;
            break;
        }
        double left = 0.1;
        if (run.duration) {
            left = std::min(left, *run.duration - Since(start));
            if (left <= 0) {
                stop = Stop::Duration;
                break;
            }
        }
        if (g_signal.load() != 0) {
            stop = Stop::Signal;
            break;
        }
        std::size_t got = 0;
        if (!take(static_cast<int>(left * 1000) + 1, &got)) {
            stop = Stop::WriteFailed;
            break;
        }
        if (got == 0 && hungUp) {
            stop = Stop::HungUp;
            break;
        }
        if (showProgress && Clock::now() >= nextProgress) {
            const double s = Since(start);
            std::fprintf(err, "\rrecording: %llu bytes, %.0f bytes a second, %.0f s ",
                         static_cast<unsigned long long>(total), s > 0 ? total / s : 0.0, s);
            std::fflush(err);
            nextProgress = Clock::now() + std::chrono::milliseconds(500);
        }
    }
    // What arrived before the stop is part of the run.
    if (stop == Stop::Signal || stop == Stop::Duration) {
        for (std::size_t got = 1; got > 0;) {
            if (!take(0, &got)) {
                stop = Stop::WriteFailed;
                break;
            }
        }
    }
    const double seconds = Since(start);
    const std::string errors = DescribeLineErrors(port, counted, before);
    platform::CloseHandle(port);
    const bool kept = stop != Stop::WriteFailed && output.Sync() && output.Close();
    const bool reported = !report || report->Finish();
    if (showProgress) {
        std::fputc('\n', err);
    }

    switch (stop) {
    case Stop::Bytes:
        std::fprintf(err, "stopped: %llu bytes recorded, as --bytes asked\n",
                     static_cast<unsigned long long>(total));
        break;
    case Stop::Duration:
        std::fprintf(err, "stopped: %s seconds passed, as --duration asked\n",
                     options.Value("duration").c_str());
        break;
    case Stop::Signal:
        std::fprintf(err, "stopped: %s\n", strsignal(g_signal.load()));
        break;
    case Stop::HungUp:
        std::fprintf(err, "stopped: %s hung up%s; every byte received is kept\n", device.c_str(),
                     run.bytes || run.duration ? " before the run's end was reached" : "");
        break;
    case Stop::WriteFailed:
        break;
    }
    std::fprintf(err, "recorded %llu bytes in %.3f s, %.0f bytes a second, into %s\n",
                 static_cast<unsigned long long>(total), seconds,
                 seconds > 0 ? static_cast<double>(total) / seconds : 0.0, output.Name().c_str());
    std::fprintf(err, "line errors: %s\n", errors.c_str());
    if (!kept) {
        std::fprintf(err, "printer-bench-cli record: cannot write %s: %s\n", output.Name().c_str(),
                     std::strerror(output.Error()));
        return kIoError;
    }
    if (!reported) {
        std::fprintf(err, "printer-bench-cli record: cannot write the report to standard output\n");
        return kIoError;
    }
    return stop == Stop::HungUp ? cmdline::kHungUp : kOk;
}

} // namespace cli
