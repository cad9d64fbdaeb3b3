#include "cli/Cli.h"
#include "cli/Commands.h"

#include "simulator/Simulator.h"

#include <QCommandLineParser>

#include <atomic>
#include <csignal>
#include <iostream>
#include <string>

namespace cli {

namespace {

std::atomic<bool> g_stop{false};

void OnStop(int) { g_stop.store(true); }

int UsageError(std::FILE* err, const std::string& message) {
    std::fprintf(err, "printer-bench-cli simulate: %s\n", message.c_str());
    return kUsage;
}

} // namespace

int Simulate(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Simulates the controller board: opens a pseudo-terminal, prints its device path, and\n"
        "streams samples to it at the line's pace (8N2 at 115200 baud: 10472.7 bytes a second),\n"
        "a built-in printer-like run or a capture file. Bytes the receiver does not take in time\n"
        "are counted as lost, as a real line would lose them. Name the printed path to the\n"
        "window with PRINTER_BENCH_COM1. Ends on Ctrl+C, at the end of --file or of --bytes,\n"
        "and prints the bytes sent and lost.");
    const QCommandLineOption rate("rate", "Bytes a second (default 10472.7).", "bytes");
    const QCommandLineOption flood("flood", "As fast as the receiver takes them; nothing is lost.");
    const QCommandLineOption file("file", "Stream this capture file instead of the board run.", "path");
    const QCommandLineOption bytes("bytes", "Stop after this many bytes.", "count");
    const QCommandLineOption seed("seed", "Seed of the built-in board run (default 1).", "number");
    const QCommandLineOption wait("wait-for-enter",
                                  "Start streaming only once a line is read from standard input.");
    parser.addOptions({rate, flood, file, bytes, seed, wait});
    int code = 0;
    if (!ParseOptions(parser, "simulate", args, out, err, &code)) {
        return code;
    }
    if (!parser.positionalArguments().isEmpty()) {
        return UsageError(err, "unexpected argument '" + parser.positionalArguments().front().toStdString() + "'");
    }
    simulator::StreamOptions o;
    bool ok = true;
    if (parser.isSet(rate)) {
        o.rate = parser.value(rate).toDouble(&ok);
        if (!ok || !(o.rate > 0) || o.rate > 1e9) {
            return UsageError(err, "--rate takes a number of bytes a second above 0");
        }
    }
    if (parser.isSet(bytes)) {
        o.bytes = parser.value(bytes).toULongLong(&ok);
        if (!ok) {
            return UsageError(err, "--bytes takes a whole number");
        }
    }
    if (parser.isSet(seed)) {
        o.seed = parser.value(seed).toULongLong(&ok);
        if (!ok) {
            return UsageError(err, "--seed takes a whole number");
        }
    }
    o.flood = parser.isSet(flood);
    if (parser.isSet(file)) {
        o.file = parser.value(file).toLocal8Bit().toStdString();
        if (std::FILE* f = std::fopen(o.file->c_str(), "rb")) {
            std::fclose(f);
        } else {
            return UsageError(err, "cannot read " + *o.file);
        }
    }

    struct sigaction sa {};
    sa.sa_handler = OnStop;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(s, &sa, nullptr);
    }
    ::signal(SIGPIPE, SIG_IGN);

    try {
        simulator::PtyLine line;
        std::fprintf(out, "%s\n", line.DevicePath().c_str());
        std::fflush(out);
        if (parser.isSet(wait)) {
            std::string ignored;
            std::getline(std::cin, ignored);
        }
        const bool showProgress = IsTerminal(err);
        const auto totals = simulator::Stream(line, o, g_stop, [&](const simulator::StreamTotals& t) {
            if (showProgress) {
                std::fprintf(err, "\rsent %llu bytes, lost %llu bytes ",
                             static_cast<unsigned long long>(t.sent),
                             static_cast<unsigned long long>(t.lost));
                std::fflush(err);
            }
        });
        if (showProgress) {
            std::fputc('\n', err);
        }
        std::fprintf(out, "sent %llu bytes, lost %llu bytes\n",
                     static_cast<unsigned long long>(totals.sent),
                     static_cast<unsigned long long>(totals.lost));
        std::fflush(out);
    } catch (const std::exception& e) {
        std::fprintf(err, "printer-bench-cli simulate: %s\n", e.what());
        return kIoError;
    }
    return kOk;
}

} // namespace cli
