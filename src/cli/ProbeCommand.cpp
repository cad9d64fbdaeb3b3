/*
 * Checks a serial port in stages and prints a labelled line for each: the device's presence and
 * kind, whether it opens, its settings, then the bytes that arrive in a set time and the line's
 * errors. A device that is missing or does not open ends the check at once; after that the byte
 * count and its rate choose the status. Findings go to out, while err is handed to the option and
 * port helpers.
 */
#include "cli/Cli.h"
#include "cli/Commands.h"

#include "board/Board.h"
#include "cmdline/Options.h"
#include "cmdline/Quantities.h"
#include "files/StandardStreams.h"
#include "serial/BenchPort.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace cli {

namespace {

// How far from the line's pace a board's rate may be: the pace is a ceiling, and a board that
// sends without pause reaches it within a few per cent.
constexpr double kPaceTolerance = 0.10;

using Clock = std::chrono::steady_clock;

// Words for the exists line. The result only informs: a folder or a regular file still goes on to
// the open.
const char* KindOf(const struct stat& st) {
    if (S_ISCHR(st.st_mode))
        return "a character device";
    if (S_ISDIR(st.st_mode))
        return "a folder";
    if (S_ISREG(st.st_mode))
        return "a regular file";
    if (S_ISFIFO(st.st_mode))
        return "a pipe";
    return "not a device";
}

} // namespace

// The option names here are the keys Probe looks up, and its default of 2 seconds is repeated in
// the help text.
cmdline::Definition ProbeDefinition() {
    return {
        .name = "probe",
        .synopsis = "[OPTIONS]",
        .description =
            "Checks the serial port before a run: that the device exists, that this user may open\n"
            "it, that nobody else holds it, the line's settings once it is open with the window's\n"
            "settings, and the bytes that arrive in a few seconds with their rate. A running "
            "board\n"
            "sends about 10,473 bytes a second; none means a silent board, a wrong speed or a "
            "wrong\n"
            "device, and a rate more than 10 % away from it a board that is not streaming as it\n"
            "should (or is not the board).",
        .options = {{"device", 0, "PATH", "the serial device (default: the window's COM1)"},
                    {"seconds", 0, "S",
                     "how long to count arriving bytes (default 2; or 500ms, 1m)"}},
        .exits = {{kOk, "the port opened and bytes arrived"},
                  {kIoError, "the port cannot be opened (the reason is shown)"},
                  {kUsage, "bad options"},
                  {cmdline::kSilent, "the port opened but no byte arrived"},
                  {cmdline::kOffPace, "bytes arrived at a rate more than 10 % away from the\n"
                                      "line's pace of 10,473 bytes a second"}},
        .environment = cmdline::kEnvironment,
        .examples = "  printer-bench-cli probe\n"
                    "  printer-bench-cli probe --device /dev/ttyUSB0 --seconds 5\n",
    };
}

int Probe(const cmdline::Options& options, std::FILE* out, std::FILE* err) {
    double seconds = 2;
    // The default of 2 stays when the option is absent; a value above 86400, one day, is refused
    // like an unreadable one.
    if (options.Has("seconds") &&
        (!cmdline::ParseDuration(options.Value("seconds"), &seconds) || seconds > 86400)) {
        return options.Usage(err, "--seconds takes a number of seconds above 0, or a time such "
                                  "as 500ms or 1m");
    }
    const std::string device = options.Value("device", serial::DefaultDevice());
    std::fprintf(out, "device:    %s\n", device.c_str());
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0) {
        std::fprintf(out, "exists:    no\n");
        // Flushed before the open, which is given err, so that the lines keep their order when
        // both streams go to one place.
        std::fflush(out);
        serial::OpenBenchPort(device, "probe", err);
        return kIoError;
    }
    std::fprintf(out, "exists:    yes, %s\n", KindOf(st));
    std::fflush(out);
    bool modemLines = false;
    const platform::Handle port = serial::OpenBenchPort(device, "probe", err, &modemLines);
    if (port == platform::kInvalidHandle) {
        std::fprintf(out, "opens:     no\n");
        return kIoError;
    }
    std::fprintf(out, "opens:     yes, for this program alone\n");
    platform::Dcb settings;
    if (platform::GetCommState(port, &settings)) {
        std::fprintf(out, "settings:  %s\n",
                     serial::DescribeSettings(settings, modemLines).c_str());
    }
    platform::LineErrorCounts before;
    // Taken before reading starts and handed to DescribeLineErrors at the end, with counted saying
    // whether the call succeeded.
    const bool counted = platform::GetLineErrorCounts(port, &before);
    std::fflush(out);

    serial::DirectLine line;
    line.Start(port);
    const auto start = Clock::now();
    const auto end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<std::uint8_t> block(1 << 20);
    std::uint64_t total = 0;
    bool hungUp = false;
    // A hang-up ends the loop early; otherwise each read is given only the time still left.
    for (auto now = start; now < end && !hungUp; now = Clock::now()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
        // The cast to milliseconds cuts the fraction, so 1 is added: with 0.4 ms left the read is
        // given 1 ms, not a wait of 0 repeated until the end.
        total += line.Read(block.data(), block.size(), static_cast<int>(left.count()) + 1, &hungUp);
    }
    // The measured time, not the requested one, since a hang-up or the last read can make them
    // differ.
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    const double rate = took > 0 ? static_cast<double>(total) / took : 0.0;
    std::fprintf(out, "received:  %llu bytes in %.1f s, %.0f bytes a second%s\n",
                 static_cast<unsigned long long>(total), took, rate,
                 hungUp ? " (then the device hung up)" : "");
    // Must come before CloseHandle, as it still uses the port.
    std::fprintf(out, "errors:    %s\n", serial::DescribeLineErrors(port, counted, before).c_str());
    platform::CloseHandle(port);
    // Tested before the rate, so silence gets its own status even if the device hung up.
    if (total == 0) {
        std::fprintf(out, "silent:    no byte arrived: is the board on, at 115200 baud, on this "
                          "device?\n");
        return cmdline::kSilent;
    }
    // With the pace of 10,473 named in the help, rates within about 1,047 of it pass, roughly
    // 9,426 to 11,520. After a hang-up the rate is not judged and the result is kOk.
    if (!hungUp && std::fabs(rate - board::kLinePace) > kPaceTolerance * board::kLinePace) {
        std::fprintf(out,
                     "rate:      %.0f bytes a second, far from the line's pace of %.0f bytes a "
                     "second: a board that pauses, a different speed, or not the board\n",
                     rate, board::kLinePace);
        return cmdline::kOffPace;
    }
    return kOk;
}

} // namespace cli
