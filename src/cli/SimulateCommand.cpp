/*
 * Plays a controller board on a pseudo-terminal for a receiver to read. The options become one
 * StreamOptions; with --boards or --fault, every board's run is built from one good run before the
 * line exists. Only then is the device path printed, and simulator::Stream does the work until the
 * run ends or g_stop is set. Standard output carries the device path alone, so a script can read
 * it, while counts and errors go to err.
 */
#include "cli/Cli.h"
#include "cli/Commands.h"

#include "board/Board.h"
#include "cmdline/Options.h"
#include "cmdline/StopSignals.h"
#include "files/StandardStreams.h"
#include "simulator/BoardModel.h"
#include "simulator/Faults.h"
#include "simulator/Simulator.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace cli {

namespace {

// Set by the signal handler and handed to Stream by reference. It is not set back to false, so a
// stop holds for the rest of the process.
std::atomic<bool> g_stop{false};

// The handler does nothing but set the flag: printing or closing the line here could interrupt the
// same work half done. Whichever signal was caught, the run ends in the same way.
void OnStop(int) {
    g_stop.store(true);
}

// A board's run without --bytes: the built-in run's first minute's tenth, the sample's run.
constexpr std::uint64_t kBoardRunBytes = 60000;
// A file played board after board is held in memory, up to this.
constexpr std::uint64_t kBoardRunMost = std::uint64_t{256} << 20;

// Lists the boards in two columns for the help. Two blanks, a name padded to 16 and two more
// blanks put the text at column 20, which is why continued lines get 20 blanks.
std::string FaultsHelp() {
    std::string text;
    for (const auto& f : simulator::Faults()) {
        std::string what = f.what;
        // The step of 20 moves past the newline just put in, onto the last of its blanks. Without
        // it, find would meet the same newline again and the loop would not end.
        for (std::size_t at = 0; (at = what.find('\n', at)) != std::string::npos; at += 20)
            what.replace(at, 1, "\n                    ");
        char name[32];
        std::snprintf(name, sizeof name, "  %-16s  ", f.name);
        // The newline goes before each entry but the first, so the list ends without one.
        text += (text.empty() ? "" : "\n") + (name + what);
    }
    return text;
}

// The good run a board plays: the file's bytes (up to --bytes) or the built-in run's first
// --bytes. Empty when it cannot be read, with the reason.
bool GoodRun(const simulator::StreamOptions& o, std::vector<std::uint8_t>* run,
             std::string* reason) {
    // --bytes 0 is not the same as no --bytes: it asks for an empty run, which Simulate refuses
    // afterwards, where the default would be 60000 bytes.
    if (!o.file) {
        *run = simulator::BoardModel(o.seed).Take(o.bytes.value_or(kBoardRunBytes));
        return true;
    }
    // With --bytes 100 the most is 100; without --bytes it is the 256 MiB ceiling.
    const std::uint64_t most = std::min(o.bytes.value_or(kBoardRunMost), kBoardRunMost);
    const int fd = ::open(o.file->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *reason = "cannot read " + *o.file + ": " + std::strerror(errno);
        return false;
    }
    std::vector<std::uint8_t> buf(1 << 16);
    bool more = false;
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        // A signal may interrupt the read before any byte has come. That is no failure, so the
        // read is made again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *reason = "cannot read " + *o.file + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        // The end of the file before the limit is fine: the run is what has been read, even if
        // that is nothing. The caller refuses an empty run.
        if (n == 0)
            break;
        // Cuts the last piece at the limit: with a most of 100000, a first read of 65536 is kept
        // whole and a second one gives 34464. The difference cannot fall below zero, since the
        // loop ends as soon as the size reaches most.
        const auto take = static_cast<std::size_t>(
            std::min<std::uint64_t>(static_cast<std::uint64_t>(n), most - run->size()));
        run->insert(run->end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(take));
        if (run->size() == most) {
            // Finds out whether the file goes on past the ceiling. With --bytes a cut was asked
            // for, so it does not matter. Otherwise bytes left over from this read prove it.
            more = !o.bytes && take < static_cast<std::size_t>(n);
            if (!more) {
                // The read may have ended exactly on the limit: 4096 full reads of 64 KiB make 256
                // MiB. One byte more then tells a file of just that size from a larger one.
                char c = 0;
                more = !o.bytes && ::read(fd, &c, 1) == 1;
            }
            break;
        }
    }
    ::close(fd);
    if (more) {
        *reason = *o.file + " is larger than a board's run may be (256 MiB): take its start with "
                            "--bytes";
        return false;
    }
    return true;
}

} // namespace

cmdline::Definition SimulateDefinition() {
    // One text for the pace serves both the description and the help of --rate, so the two cannot
    // disagree.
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
            "window with PRINTER_BENCH_COM1. The run starts when a receiver opens the port and\n"
            "purges it, as the window, record and probe do (a plain open, as cat makes, a moment\n"
            "after its open). Ends on Ctrl+C, at the end of --file or of --bytes, once the\n"
            "receiver has taken what the line holds, and prints the bytes sent (taken by a\n"
            "receiver) and lost on standard error.\n"
            "\n"
            "With --boards, one board a port opening: each opening gets the next board of the\n"
            "list, played from its first byte, then its last sample over and over until the\n"
            "receiver closes the port. The good run is the built-in run's first 60000 bytes (or\n"
            "--bytes of them), or --file (up to --bytes), read whole first. A line for each board\n"
            "goes to standard error as it ends; after the last board's close the simulator ends.\n"
            "The boards (--fault NAME is --boards NAME), the same bytes every time:\n" +
            FaultsHelp(),
        .options =
            {{"rate", 0, "BYTES", rateHelp.c_str()},
             {"flood", 0, nullptr,
              "as fast as the receiver takes them, waiting for it; nothing is lost unless stopped"},
             {"file", 0, "PATH", "stream this capture file (- for standard input) instead"},
             {"bytes", 0, "COUNT",
              "stop once this many bytes are sent (lost ones do not count); 10k, 1Mi"},
             {"seed", 0, "NUMBER", "seed of the built-in board run (default 1)"},
             {"wait-for-enter", 0, nullptr,
              "start streaming once a line is read from standard input"},
             {"boards", 0, "LIST",
              "one board a port opening, in turn: the names above, separated by commas"},
             {"fault", 0, "NAME", "one board with this fault: --boards NAME"}},
        .exits = {{kOk, "done: Ctrl+C, the end of --file or of --bytes, the last board's close"},
                  {kIoError, "--file could not be read, or the pseudo-terminal could not be\n"
                             "made or written"},
                  {kUsage, "bad options, an unknown board, or a run the fault cannot be\n"
                           "made from"}},
        .examples =
            "  printer-bench-cli simulate\n"
            "  PRINTER_BENCH_COM1=/dev/pts/3 printer-bench\n"
            "  printer-bench-cli simulate --file 8.dat --flood\n"
            "  printer-bench-cli simulate --boards good,dead,late-feed,good --rate 100000\n",
    };
}

int Simulate(const cmdline::Options& options, std::FILE* out, std::FILE* err) {
    simulator::StreamOptions o;
    // Without --rate the default of StreamOptions stays. The upper bound of 1e9 is refused with
    // the same message as zero or a word.
    if (options.Has("rate") &&
        (!cmdline::ParsePositiveNumber(options.Value("rate"), &o.rate) || o.rate > 1e9)) {
        return options.Usage(err, "--rate takes a number of bytes a second above 0");
    }
    // ByteCountOption is given err and fills in the exit code, so its refusal is passed on without
    // a second message.
    if (int code = 0; !cmdline::ByteCountOption(options, "bytes", &o.bytes, err, &code)) {
        return code;
    }
    if (options.Has("seed") && !cmdline::ParseUnsigned(options.Value("seed"), &o.seed)) {
        return options.Usage(err, "--seed takes a whole number");
    }
    o.flood = options.Has("flood");
    // Waiting for Enter would take the capture's bytes, up to the first newline, as the line it
    // waits for.
    if (options.Has("file") && options.Value("file") == "-" && options.Has("wait-for-enter")) {
        return options.Usage(err, "--file - and --wait-for-enter both read standard input");
    }
    if (options.Has("file")) {
        // "-" streams standard input.
        o.file = options.Value("file") == "-" ? "/dev/stdin" : options.Value("file");
        // Checked before the line exists. A FIFO is opened only once the device path is out:
        // its open waits for a writer, and an open for the check alone would end that writer.
        struct stat st {};
        // An errno value, 0 when nothing is wrong, so that the tests below share one message. A
        // directory needs its own test because it can pass the test for read permission.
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

    if (options.Has("boards") && options.Has("fault")) {
        return options.Usage(err, "--fault NAME is --boards NAME: give one of them");
    }
    // The two lists run in step, and o.boards is filled in the same order: entry k of each belongs
    // to the same board, which the callback below relies on.
    std::vector<simulator::Fault> faults;
    std::vector<std::string> names;
    if (options.Has("boards") || options.Has("fault")) {
        const std::string list = options.Value(options.Has("boards") ? "boards" : "fault");
        // Splits the list at its commas. In "good,dead" the first comma is at 4, so "good" is
        // taken and the next name starts at 5. With no comma left, the count passed to substr is
        // larger than the rest, which takes all of it. --fault is not split.
        for (std::size_t from = 0;;) {
            const std::size_t comma =
                options.Has("boards") ? list.find(',', from) : std::string::npos;
            const std::string name = list.substr(from, comma - from);
            const auto fault = simulator::FaultNamed(name);
            if (!fault) {
                return options.Usage(err, "no board '" + name + "': the boards are " +
                                              simulator::FaultNames());
            }
            faults.push_back(*fault);
            names.push_back(name);
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
    }
    o.waitForEnter = options.Has("wait-for-enter");
    // The good run is read once and each board is made from it, all before the terminal exists.
    // With --file - this means reading standard input to its end first.
    if (!faults.empty()) {
        std::vector<std::uint8_t> good;
        std::string reason;
        if (!GoodRun(o, &good, &reason)) {
            return options.Fail(err, reason);
        }
        if (good.empty()) {
            return options.Usage(err, "a board needs a run of one sample or more; " +
                                          (o.file ? *o.file + " is empty" : "--bytes is 0"));
        }
        for (const auto fault : faults) {
            try {
                // MakeBoard throws invalid_argument when the run cannot carry the fault. The cause
                // is the choice of options, so it is reported as a usage error.
                o.boards.push_back(simulator::MakeBoard(good, fault));
            } catch (const std::invalid_argument& e) {
                return options.Usage(err, e.what());
            }
        }
    }

    // Done before the path is printed, so a Ctrl+C right after it already goes through g_stop and
    // still leads to the totals.
    cmdline::CatchStopSignals(OnStop);

    try {
        simulator::PtyLine line;
        // Declared after line, which it is built on, so it is destroyed before line is.
        simulator::Receivers receivers(line);
        std::fprintf(out, "%s\n", line.DevicePath().c_str());
        // Output to a pipe is held back until the buffer fills. Without the flush, a script
        // waiting for the path would get nothing while Stream runs.
        std::fflush(out);
        // On a terminal the running count is shown in place, and the summary takes its place
        // at the end; elsewhere only the summary is written.
        const bool showProgress = files::IsTerminal(err);
        // Returns when the run is over. The first callback gets the running totals; the second is
        // called as a board ends, with its index and its counts.
        const auto totals = simulator::Stream(
            line, receivers, o, g_stop,
            [&](const simulator::StreamTotals& t) {
                if (showProgress) {
                    std::fprintf(err, "\rsent %llu bytes, lost %llu bytes ",
                                 static_cast<unsigned long long>(t.sent),
                                 static_cast<unsigned long long>(t.lost));
                    std::fflush(err);
                }
            },
            [&](std::size_t k, const simulator::StreamTotals& t) {
                // The escape sequence erases the running count first, so no end of it is left
                // behind this line. Boards are counted from 0 in k and from 1 in the text.
                std::fprintf(err, "%sboard %zu of %zu, %s: sent %llu bytes, lost %llu bytes\n",
                             showProgress ? "\r\033[K" : "", k + 1, names.size(), names[k].c_str(),
                             static_cast<unsigned long long>(t.sent),
                             static_cast<unsigned long long>(t.lost));
                std::fflush(err);
            });
        // Worded like the running count, so going back to the start of the line is enough to cover
        // it.
        std::fprintf(err, "%ssent %llu bytes, lost %llu bytes\n", showProgress ? "\r" : "",
                     static_cast<unsigned long long>(totals.sent),
                     static_cast<unsigned long long>(totals.lost));
        std::fflush(err);
    } catch (const std::exception& e) {
        // A failure to make the line or to stream ends here, as an I/O error with the exception's
        // own text.
        return options.Fail(err, e.what());
    }
    return kOk;
}

} // namespace cli
