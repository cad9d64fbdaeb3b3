#include "cli/Cli.h"
#include "cli/Commands.h"

#include "board/Board.h"
#include "cmdline/Options.h"
#include "files/StandardStreams.h"
#include "simulator/Simulator.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

namespace {

std::atomic<bool> g_stop{false};

void OnStop(int) {
    g_stop.store(true);
}

} // namespace

cmdline::Definition SimulateDefinition() {
    const std::string pace = board::LinePaceText();
    const std::string rateHelp = "bytes a second (default " + pace + ")";
    return {
        .name = "simulate",
        .synopsis = "[OPTIONS]",
        .description =
            "Simulates the controller board: opens a pseudo-terminal, prints its device path, and\n"
            "streams samples to it at the line's pace (8N2 at 115200 baud: " +
            pace +
            " bytes a second),\n"
            "a built-in printer-like run or a capture file. Bytes the receiver does not take in "
            "time\n"
            "are counted as lost, as a real line would lose them. Name the printed path to the\n"
            "window with PRINTER_BENCH_COM1. Ends on Ctrl+C, at the end of --file or of --bytes,\n"
            "and prints the bytes sent and lost on standard error.",
        .options =
            {{"rate", 0, "BYTES", rateHelp.c_str()},
             {"flood", 0, nullptr,
              "as fast as the receiver takes them, waiting for it; nothing is lost unless stopped"},
             {"file", 0, "PATH", "stream this capture file (- for standard input) instead"},
             {"bytes", 0, "COUNT",
              "stop once this many bytes are sent (lost ones do not count); 10k, 1Mi"},
             {"seed", 0, "NUMBER", "seed of the built-in board run (default 1)"},
             {"wait-for-enter", 0, nullptr,
              "start streaming once a line is read from standard input"}},
        .exits = {{kOk, "done: Ctrl+C, the end of --file or of --bytes"},
                  {kIoError, "--file could not be read, or the pseudo-terminal could not be\n"
                             "made or written"},
                  {kUsage, "bad options"}},
        .examples = "  printer-bench-cli simulate\n"
                    "  PRINTER_BENCH_COM1=/dev/pts/3 printer-bench\n"
                    "  printer-bench-cli simulate --file 8.dat --flood\n",
    };
}

int Simulate(const cmdline::Options& options, std::FILE* out, std::FILE* err) {
    simulator::StreamOptions o;
    if (options.Has("rate") &&
        (!cmdline::ParsePositiveNumber(options.Value("rate"), &o.rate) || o.rate > 1e9)) {
        return options.Usage(err, "--rate takes a number of bytes a second above 0");
    }
    if (int code = 0; !cmdline::ByteCountOption(options, "bytes", &o.bytes, err, &code)) {
        return code;
    }
    if (options.Has("seed") && !cmdline::ParseUnsigned(options.Value("seed"), &o.seed)) {
        return options.Usage(err, "--seed takes a whole number");
    }
    o.flood = options.Has("flood");
    if (options.Has("file") && options.Value("file") == "-" && options.Has("wait-for-enter")) {
        return options.Usage(err, "--file - and --wait-for-enter both read standard input");
    }
    if (options.Has("file")) {
        // "-" streams standard input.
        o.file = options.Value("file") == "-" ? "/dev/stdin" : options.Value("file");
        // Checked before the line exists. A FIFO is opened only once the device path is out:
        // its open waits for a writer, and an open for the check alone would end that writer.
        struct stat st {};
        int failed = 0;
        if (::stat(o.file->c_str(), &st) != 0)
            failed = errno;
        else if (S_ISDIR(st.st_mode))
            failed = EISDIR;
        else if (!S_ISFIFO(st.st_mode) && ::access(o.file->c_str(), R_OK) != 0)
            failed = errno;
        if (failed != 0) {
            return options.Fail(err, "cannot read " + *o.file + ": " + std::strerror(failed));
        }
    }

    CatchStopSignals(OnStop);

    try {
        simulator::PtyLine line;
        std::fprintf(out, "%s\n", line.DevicePath().c_str());
        std::fflush(out);
        if (options.Has("wait-for-enter")) {
            std::string ignored;
            std::getline(std::cin, ignored);
        }
        // On a terminal the running count is shown in place, and the summary takes its place
        // at the end; elsewhere only the summary is written.
        const bool showProgress = files::IsTerminal(err);
        const auto totals =
            simulator::Stream(line, o, g_stop, [&](const simulator::StreamTotals& t) {
                if (showProgress) {
                    std::fprintf(err, "\rsent %llu bytes, lost %llu bytes ",
                                 static_cast<unsigned long long>(t.sent),
                                 static_cast<unsigned long long>(t.lost));
                    std::fflush(err);
                }
            });
        std::fprintf(err, "%ssent %llu bytes, lost %llu bytes\n", showProgress ? "\r" : "",
                     static_cast<unsigned long long>(totals.sent),
                     static_cast<unsigned long long>(totals.lost));
        std::fflush(err);
    } catch (const std::exception& e) {
        return options.Fail(err, e.what());
    }
    return kOk;
}

} // namespace cli
