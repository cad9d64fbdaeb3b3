// printer-bench-cli as a technician's scripts call it: help, version, and the simulator's
// options and output.
#include "simulator/BoardModel.h"

#include "support/RecordRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <csignal>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace testsupport;

// Runs the command-line program as a child process and checks its exit codes, its messages and the
// bytes its simulator puts on a terminal device. The streaming tests share one path: start the
// simulator, take the device path from its first line of output, open that device raw, read what
// comes, then compare the bytes or the sent and lost totals with what was expected. The device has
// to be raw before its bytes count, and the totals are read after the simulator has exited.
// Expected streams come from BoardModel with the same seed, so the model is also tested by itself.
struct CliCase {
    std::vector<std::string> args;
    int exit;
    std::string shows; // a text the output must hold
};

TEST(Cli, HelpVersionAndBadCommandLines) {
    TempDir dir;
    WriteAll(dir.File("c.bin"), "x");
    const CliCase cases[] = {
        {{"--help"}, 0, "usage: printer-bench-cli COMMAND"},
        {{"--version"}, 0, "printer-bench-cli " PRINTER_BENCH_VERSION},
        {{}, 2, "usage:"},
        {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
        {{"simulate", "--help"}, 0, "--wait-for-enter"},
        {{"simulate", "--rate", "0"}, 2, "--rate"},
        {{"simulate", "--rate", "fast"}, 2, "--rate"},
        {{"simulate", "--bytes", "-5"}, 2, "--bytes"},
        {{"simulate", "--seed", "x"}, 2, "--seed"},
        {{"simulate", "--file", dir.File("missing.bin")},
         1,
         "cannot read " + dir.File("missing.bin") + ": No such file or directory"},
        {{"simulate", "--file", dir.Path()}, 1, "cannot read " + dir.Path() + ": Is a directory"},
        {{"simulate", "--bogus"}, 2, "unknown option '--bogus'"},
        {{"simulate", "--rate"}, 2, "needs a value"},
        {{"simulate", "extra"}, 2, "unexpected argument 'extra'"},
        {{"simulate", "--help"}, 0, "--boards"},
        {{"simulate", "--help"}, 0, "no-sensor-power"},
        {{"simulate", "--boards", "good,bogus"},
         2,
         "no board 'bogus': the boards are good, missing-step, stuck-carriage, late-feed, "
         "no-sensor-power, dead, cut"},
        {{"simulate", "--boards", "good,,dead"}, 2, "no board '':"},
        {{"simulate", "--fault", "good,dead"}, 2, "no board 'good,dead':"},
        {{"simulate", "--fault", "dead", "--boards", "good"}, 2, "give one of them"},
        {{"simulate", "--fault", "late-feed", "--file", dir.File("c.bin")},
         2,
         "late-feed needs a feed change; the board's run has none"},
        {{"simulate", "--boards", "good", "--bytes", "0"}, 2, "a board needs a run"},
        {{"analyze", "--help"}, 0, "--encoding"},
        {{"render", "--help"}, 0, "--position"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{PRINTER_BENCH_CLI};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto ran = RunTool(argv, {.cwd = dir.Path()});
        // The two streams are joined, so a case checks the wording and the exit code but not which
        // stream carried the text.
        const std::string said = ran.out + ran.err;
        // The case without arguments has no args[0] to print, hence the check for empty.
        EXPECT_EQ(ran.exit, c.exit) << (c.args.empty() ? "" : c.args[0]) << " " << said;
        EXPECT_NE(said.find(c.shows), std::string::npos) << said;
    }
}

TEST(Simulate, StreamsTheBoardRunAndReportsWhatWasSent) {
    TempDir dir;
    Child sim({PRINTER_BENCH_CLI, "simulate", "--seed", "3", "--bytes", "5000", "--flood",
               "--wait-for-enter"},
              dir.Path(), {}, true);
    const std::string device = sim.FirstLine();
    ASSERT_FALSE(device.empty()) << "the simulator printed no device";
    const int fd = ::open(device.c_str(), O_RDONLY | O_NOCTTY);
    ASSERT_GE(fd, 0) << device;
    // Raw mode has to be set before Enter starts the run: in the default mode the terminal would
    // hold input back until a newline and could translate or act on control bytes in the stream.
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    sim.WriteInput("\n");
    std::string got;
    char buf[4096];
    while (got.size() < 5000) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // End of file or an error ends the loop early; the size check below then reports the
        // shortfall instead of the test hanging here.
        if (n <= 0)
            break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    EXPECT_EQ(Exit(sim, std::chrono::seconds(60)), 0);
    const auto expected = simulator::BoardModel(3).Take(5000);
    ASSERT_EQ(got.size(), expected.size());
    // Compared inside EXPECT_TRUE so that a failure doesn't print thousands of binary bytes.
    EXPECT_TRUE(got == std::string(expected.begin(), expected.end()));
    EXPECT_NE(sim.Output().find("sent 5000 bytes, lost 0 bytes"), std::string::npos)
        << sim.Output();
}

namespace {

// The receiver's end of the simulator's line, raw.
int OpenRaw(const std::string& device) {
    // O_NONBLOCK lets ReadUntilEnd get control back from an empty line and ask whether the
    // simulator still runs. A failed open returns a negative number, which the callers assert on.
    const int fd = ::open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        termios t{};
        tcgetattr(fd, &t);
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

// Reads what the line brings until the simulator has ended and the line is empty.
std::string ReadUntilEnd(int fd, Child& sim) {
    std::string got;
    char buf[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 100);
        // The result of poll is ignored: the read decides. The simulator's state is asked only
        // when a read brings nothing, so bytes still waiting after its exit are taken first. There
        // is no time limit here; the loop relies on the simulator ending.
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            got.append(buf, static_cast<std::size_t>(n));
        } else if (!sim.Running()) {
            return got;
        }
    }
}

// A failed ASSERT leaves only this function and the caller goes on, so callers set both totals to
// 0 beforehand. "sent 200000 bytes, lost 512 bytes" gives 200000 and 512.
void Totals(const std::string& out, unsigned long long* sent, unsigned long long* lost) {
    const auto at = out.find("sent ");
    ASSERT_NE(at, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "sent %llu bytes, lost %llu bytes", sent, lost), 2);
}

} // namespace

TEST(Simulate, BytesCountsWhatWasSentAndNotWhatTheLineLost) {
    TempDir dir;
    Child sim({PRINTER_BENCH_CLI, "simulate", "--rate", "400000", "--bytes", "200000"}, dir.Path(),
              {}, true);
    const int fd = OpenRaw(sim.FirstLine());
    ASSERT_GE(fd, 0);
    // The receiver is busy for a second: the line, a few kilobytes deep, loses what it can't
    // hold, as a real line does.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::string got = ReadUntilEnd(fd, sim);
    ::close(fd);
    EXPECT_EQ(Exit(sim, std::chrono::seconds(60)), 0);
    unsigned long long sent = 0, lost = 0;
    Totals(sim.Output(), &sent, &lost);
    // Lost bytes come on top of the 200000: the simulator must keep producing until the line has
    // taken that many, and the receiver must get all of them.
    EXPECT_EQ(sent, 200000u);
    EXPECT_EQ(got.size(), 200000u);
    EXPECT_GT(lost, 0u);
}

TEST(Simulate, FloodWaitsForASlowReceiverAndLosesNothing) {
    TempDir dir;
    Child sim({PRINTER_BENCH_CLI, "simulate", "--flood", "--seed", "4", "--bytes", "300000"},
              dir.Path(), {}, true);
    const int fd = OpenRaw(sim.FirstLine());
    ASSERT_GE(fd, 0);
    // Longer than the few seconds the simulator gives a receiver at the line's pace.
    std::this_thread::sleep_for(std::chrono::seconds(6));
    const std::string got = ReadUntilEnd(fd, sim);
    ::close(fd);
    EXPECT_EQ(Exit(sim, std::chrono::seconds(60)), 0);
    const auto expected = simulator::BoardModel(4).Take(300000);
    EXPECT_TRUE(got == std::string(expected.begin(), expected.end())) << got.size();
    EXPECT_NE(sim.Output().find("sent 300000 bytes, lost 0 bytes"), std::string::npos)
        << sim.Output();
}

TEST(Simulate, AFifoIsOpenedAfterTheDevicePathIsOut) {
    TempDir dir;
    const std::string fifo = dir.File("in.fifo");
    // Opening a FIFO for reading normally blocks until a writer opens it. A simulator that did so
    // before printing its path would never get to the print, as the writer starts only once the
    // device is open.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Child sim({PRINTER_BENCH_CLI, "simulate", "--flood", "--file", fifo}, dir.Path(), {}, true);
    // Nothing has opened the FIFO for writing yet.
    const int fd = OpenRaw(sim.FirstLine(std::chrono::seconds(10)));
    ASSERT_GE(fd, 0) << sim.Output();
    const std::string capture(10000, '\x5a');
    // Opening the FIFO for writing can block too, so it happens in a thread while this one drains
    // the line. The thread uses fifo and capture by reference and must be joined before they go
    // away.
    std::thread writer([&] { WriteAll(fifo, capture); });
    const std::string got = ReadUntilEnd(fd, sim);
    writer.join();
    ::close(fd);
    EXPECT_EQ(Exit(sim, std::chrono::seconds(60)), 0);
    EXPECT_EQ(got, capture);
    EXPECT_NE(sim.Output().find("sent 10000 bytes, lost 0 bytes"), std::string::npos)
        << sim.Output();
}

TEST(Simulate, TheSummaryIsWrittenOnceToStandardErrorAlsoOnATerminal) {
    Pty terminal;
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int tty = ::open(terminal.SlavePath().c_str(), O_RDWR | O_NOCTTY);
        ::dup2(out[1], 1);
        ::dup2(tty, 2);
        ::execl(PRINTER_BENCH_CLI, PRINTER_BENCH_CLI, "simulate", "--bytes", "0",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string stdoutText;
    char buf[4096];
    // End of file comes only when every write end is closed, which is why the parent closed its
    // own copy first. Reading before waitpid also keeps a child from blocking on a full pipe.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) {
        stdoutText.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string terminalText;
    for (ssize_t n; (n = ::read(terminal.Master(), buf, sizeof buf)) > 0;) {
        terminalText.append(buf, static_cast<std::size_t>(n));
    }
    // Standard output holds the device path alone; the terminal shows the summary once.
    EXPECT_EQ(std::count(stdoutText.begin(), stdoutText.end(), '\n'), 1) << stdoutText;
    EXPECT_EQ(stdoutText.rfind("/dev/", 0), 0u) << stdoutText;
    const std::string summary = "sent 0 bytes, lost 0 bytes";
    const auto first = terminalText.find(summary);
    ASSERT_NE(first, std::string::npos) << terminalText;
    // A second full summary line would put the first match before the last one. A carriage return
    // ahead of the newline would fail as well, since find would then return npos.
    EXPECT_EQ(terminalText.find(summary + "\n"), terminalText.rfind(summary)) << terminalText;
}

TEST(BoardModel, IsDeterministicAndPrinterLike) {
    const auto a = simulator::BoardModel(11).Take(200000);
    EXPECT_EQ(a, simulator::BoardModel(11).Take(200000));
    EXPECT_NE(a, simulator::BoardModel(12).Take(200000));
    int up = 0, down = 0, powerChanges = 0, carriageChanges = 0;
    for (std::size_t i = 1; i < a.size(); ++i) {
        // A step is a rising edge of bit 0, counted by bit 1 at that sample: 0x00 to 0x01 counts
        // as up, 0x02 to 0x03 as down.
        if ((a[i] & 1) && !(a[i - 1] & 1))
            ((a[i] & 2) ? down : up)++;
        // XOR keeps the bits that differ: 0xC0 after 0x40 leaves 0x80, one power change and no
        // carriage change.
        powerChanges += ((a[i] ^ a[i - 1]) & 0x80) != 0;
        carriageChanges += ((a[i] ^ a[i - 1]) & 0x40) != 0;
        // Steps only while the carriage moves.
        if ((a[i] & 1)) {
            ASSERT_EQ(a[i] & 0x40, 0) << i;
        }
    }
    EXPECT_GT(up, 100);
    EXPECT_GT(down, 100);
    EXPECT_GT(powerChanges, 1);
    EXPECT_GT(carriageChanges, 4);
}

// What the line holds when the simulator stops was never received: lost while a receiver holds
// its port, sent to nobody once the receiver has closed it (as the window does when it closes).
TEST(Simulate, WhatTheLineHoldsAtTheStopIsLostOnlyWhileAReceiverHoldsIt) {
    for (const bool held : {true, false}) {
        TempDir dir;
        Child sim({PRINTER_BENCH_CLI, "simulate", "--seed", "6"}, dir.Path(), {}, true);
        const int fd = OpenRaw(sim.FirstLine());
        ASSERT_GE(fd, 0);
        // The lock belongs to this open of the device, so closing fd also gives it up.
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0); // as the window holds its port,
        ASSERT_EQ(::tcflush(fd, TCIOFLUSH), 0);       // and purges it as it starts recording
        std::string got;
        char buf[4096];
        while (got.size() < 2000) {
            pollfd p{fd, POLLIN, 0};
            ASSERT_EQ(::poll(&p, 1, 5000), 1) << "the simulator sent nothing";
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                got.append(buf, static_cast<std::size_t>(n));
        }
        pollfd p{fd, POLLIN, 0};
        // Without unread bytes at the stop, the held case would have nothing to lose and the check
        // on lost would prove nothing.
        ASSERT_EQ(::poll(&p, 1, 5000), 1); // more waits, unread
        if (!held)
            ::close(fd);
        // No --bytes was given, so the signal is what stops the run. The receiver closes before it
        // in one pass and only after the exit in the other.
        sim.Signal(SIGTERM);
        EXPECT_EQ(Exit(sim, std::chrono::seconds(60)), 0);
        if (held)
            ::close(fd);
        unsigned long long sent = 0, lost = 0;
        Totals(sim.Output(), &sent, &lost);
        // Purged and unread bytes never reach got, so neither may count as sent.
        EXPECT_EQ(sent, got.size()) << "held=" << held;
        // Checks both directions: lost must be above 0 when held and exactly 0 when not.
        EXPECT_EQ(lost > 0, held) << "held=" << held << ": " << sim.Output();
    }
}
