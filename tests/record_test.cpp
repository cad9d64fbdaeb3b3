// record and probe against the simulated board and pseudo-terminals of the test's own: what was
// sent is what the file holds, however the run ends, and every failure says why.
#include "platform/SerialPort.h"
#include "simulator/BoardModel.h"

#include "support/RecordRun.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <random>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;

using testsupport::Board;
using testsupport::Exit;
using testsupport::Recorder;
using testsupport::Simulator;

// Board(7, 4000) rebuilds the stream from the same seed 7 that the simulator is given, so the
// expected bytes are worked out apart from the run. The comparison starts at Board's first byte,
// which is why Go() waits until record has reported that it started.
TEST(Record, BytesAtTheLinesPaceAreExactlyWhatTheSimulatorSent) {
    TempDir dir;
    Simulator sim(dir, {"--seed", "7"});
    ASSERT_FALSE(sim.device.empty());
    Recorder rec(dir, {"--device", sim.device, "--bytes", "4000", "-o", "run.dat"});
    ASSERT_TRUE(rec.Started()) << rec.child.Output();
    sim.Go();
    EXPECT_EQ(Exit(rec.child), 0) << rec.child.Output();
    // A bare == inside EXPECT_TRUE keeps a failure from printing thousands of bytes, which
    // EXPECT_EQ would do.
    EXPECT_TRUE(ReadAll(dir.File("run.dat")) == Board(7, 4000));
    const std::string out = rec.child.Output();
    EXPECT_NE(out.find("stopped: 4000 bytes recorded, as --bytes asked"), std::string::npos) << out;
    EXPECT_NE(out.find("recorded 4000 bytes in "), std::string::npos) << out;
    EXPECT_NE(out.find("line errors: not reported by this device"), std::string::npos) << out;
}

TEST(RecordSlow, AFloodOf256MiBIsRecordedWhole) {
    TempDir dir;
    // 256u << 20 is 268435456, which fits 32 bits and divides by 8, so the eight-byte copies below
    // end exactly at the string's end.
    std::string bytes(256u << 20, '\0');
    // The fixed seed gives the same flood on each run, so a failure can be repeated.
    std::mt19937_64 gen(3);
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        const std::uint64_t v = gen();
        std::memcpy(&bytes[i], &v, 8);
    }
    WriteAll(dir.File("flood.bin"), bytes);
    Simulator sim(dir, {"--flood", "--file", dir.File("flood.bin")});
    Recorder rec(dir, {"--device", sim.device, "-o", "flood.dat"});
    ASSERT_TRUE(rec.Started()) << rec.child.Output();
    sim.Go();
    // The simulator closes the line at the end of its file: a hang-up, everything kept.
    EXPECT_EQ(Exit(rec.child, std::chrono::seconds(300)), 4) << rec.child.Output();
    // The simulator's own tally is checked first, so a mismatch below can be told from bytes lost
    // on the sending side.
    EXPECT_NE(sim.child.Output().find("lost 0 bytes"), std::string::npos);
    const std::string got = ReadAll(dir.File("flood.dat"));
    EXPECT_EQ(got.size(), bytes.size());
    EXPECT_TRUE(got == bytes);
}

// The sanitizers' options with the leak check off: it cannot run in a traced process.
std::string LeakCheckOff() {
    // getenv gives null for an unset variable, and a std::string must not be built from null.
    // Options are parted by colons and a later one wins, so "a=1" becomes "a=1:detect_leaks=0" and
    // the caller's other options stay in force.
    const char* asan = std::getenv("ASAN_OPTIONS");
    return std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
}

// A power cut loses at most the last couple of seconds: strace watches the run's own syncs.
TEST(RecordSlow, TheFileIsSyncedEveryCoupleOfSecondsAndAtTheEnd) {
    if (::access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "strace is not installed (scripts/setup.sh installs it)";
    // An installed strace may still be refused ptrace, as in some containers, so a trial run on
    // /bin/true decides before anything is set up.
    if (RunTool({"/usr/bin/strace", "-qq", "-o", "/dev/null", "/bin/true"}).exit != 0)
        GTEST_SKIP() << "this machine does not let strace trace a child";
    TempDir dir;
    Simulator sim(dir, {"--seed", "5"});
    // The options fix the layout that the parser below relies on: -f with -o puts the pid first,
    // -ttt adds the start time in seconds, and -T ends the line with the time spent in angle
    // brackets. Changing one of them means changing the parser too.
    Child rec({"/usr/bin/strace", "-f", "-qq", "-ttt", "-T", "-e", "trace=fdatasync,fsync", "-o",
               dir.File("syncs.txt"), PRINTER_BENCH_CLI, "record", "--device", sim.device,
               "--duration", "7", "-o", "run.dat"},
              dir.Path(), {{"ASAN_OPTIONS", LeakCheckOff()}}, true);
    ASSERT_TRUE(Started(rec)) << "record under strace never started; its output:\n" << rec.Output();
    sim.Go();
    ASSERT_EQ(Exit(rec), 0) << rec.Output();
    // When each call began and ended, and which it was: the next sync is due two seconds
    // after the last one ended, so a disk that takes its time over one does not count.
    struct Sync {
        double began, ended;
        std::string call;
    };
    std::vector<Sync> syncs;
    std::istringstream trace(ReadAll(dir.File("syncs.txt")));
    // A line such as "4211 100.25 fdatasync(5) = 0 <0.012>" gives pid 4211, when 100.25 and call
    // "fdatasync(5)", with the remainder in rest. The sync is then stored as began 100.25, ended
    // 100.262, named "fdatasync".
    for (std::string pid, call, rest; trace >> pid;) {
        double when = 0;
        trace >> when >> call;
        std::getline(trace, rest);
        // The duration is the last thing on the line, so the search runs from the end. A line
        // without one counts as taking no time.
        const auto took = rest.rfind('<');
        const double spent =
            took == std::string::npos ? 0 : std::strtod(rest.c_str() + took + 1, nullptr);
        syncs.push_back({when, when + spent, call.substr(0, call.find('('))});
    }
    const std::string all = ReadAll(dir.File("syncs.txt"));
    // Three syncs give at least two gaps to measure, and the assertion also guards syncs.back()
    // below, which must not be called on an empty vector.
    ASSERT_GE(syncs.size(), 3u) << all;
    // The gap runs from the end of one sync to the start of the next: ended 100.262 and began
    // 102.27 make about 2.0 seconds. The limit of 3.0 leaves a second of slack for a busy machine.
    for (std::size_t i = 1; i < syncs.size(); ++i)
        EXPECT_LT(syncs[i].began - syncs[i - 1].ended, 3.0) << "a gap between syncs\n" << all;
    // The run has to finish with fsync, which also flushes the file's metadata, where fdatasync
    // may leave out what is not needed to read the data back.
    EXPECT_EQ(syncs.back().call, "fsync") << all;
    // How much arrives in a timed run varies, so Board is asked for as many bytes as the file has.
    // This proves the content is an unbroken prefix of the stream, not how long it should be.
    EXPECT_TRUE(ReadAll(dir.File("run.dat")) == Board(5, ReadAll(dir.File("run.dat")).size()));
}

TEST(Record, ASignalMidRunKeepsEveryByteSentUpToThenAndSummarizes) {
    // The signal number also serves as Board's seed, so each round records different data.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        TempDir dir;
        Pty line;
        Recorder rec(dir, {"--device", line.SlavePath(), "-o", "run.dat"});
        ASSERT_TRUE(rec.Started()) << rec.child.Output();
        const std::string first = Board(signal, 30000);
        line.Write(first);
        // The signal is held back until the file has all 30000 bytes. That makes the expected size
        // exact, with nothing left in the line when record stops.
        ASSERT_TRUE(WaitFor([&] { return ReadAll(dir.File("run.dat")).size() == first.size(); }));
        rec.child.Signal(signal);
        EXPECT_EQ(Exit(rec.child), 0) << rec.child.Output();
        EXPECT_TRUE(ReadAll(dir.File("run.dat")) == first) << strsignal(signal);
        const std::string out = rec.child.Output();
        EXPECT_NE(out.find(std::string("stopped: ") + strsignal(signal)), std::string::npos) << out;
        EXPECT_NE(out.find("recorded 30000 bytes"), std::string::npos) << out;
    }
}

TEST(Record, SignalWhileTheBoardStreamsLeavesAPrefixOfItsStream) {
    TempDir dir;
    Simulator sim(dir, {"--seed", "4", "--rate", "50000"});
    Recorder rec(dir, {"--device", sim.device, "-o", "run.dat"});
    ASSERT_TRUE(rec.Started());
    sim.Go();
    // Waiting for more than 20000 bytes makes sure the signal lands in the middle of the stream,
    // not before it.
    ASSERT_TRUE(WaitFor([&] { return ReadAll(dir.File("run.dat")).size() > 20000; }));
    rec.child.Signal(SIGINT);
    EXPECT_EQ(Exit(rec.child), 0) << rec.child.Output();
    // The file is read after record has exited, so its size is final and can be held against both
    // the stream and the count in the summary.
    const std::string got = ReadAll(dir.File("run.dat"));
    EXPECT_TRUE(got == Board(4, got.size()));
    EXPECT_NE(rec.child.Output().find("recorded " + std::to_string(got.size()) + " bytes"),
              std::string::npos)
        << rec.child.Output();
}

TEST(Record, TheLineHangingUpEndsTheRunWithEverythingKept) {
    // The simulator hangs up after 6000 bytes, short of the 9000 asked for and long before 600
    // seconds, so neither limit is reached first. Each case exits with 4, and only the message
    // tells a run with an unmet limit from one without a limit.
    struct Case {
        std::vector<std::string> limit;
        const char* says;
    } cases[] = {
        {{}, "hung up; every byte received is kept"},
        {{"--bytes", "9000"}, "hung up before the run's end was reached; every byte"},
        {{"--duration", "600"}, "hung up before the run's end was reached; every byte"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        Simulator sim(dir, {"--seed", "9", "--flood", "--bytes", "6000"});
        std::vector<std::string> args{"--device", sim.device, "-o", "run.dat"};
        args.insert(args.end(), c.limit.begin(), c.limit.end());
        Recorder rec(dir, args);
        ASSERT_TRUE(rec.Started());
        sim.Go();
        EXPECT_EQ(Exit(rec.child), 4) << rec.child.Output();
        EXPECT_TRUE(ReadAll(dir.File("run.dat")) == Board(9, 6000));
        EXPECT_NE(rec.child.Output().find(c.says), std::string::npos) << rec.child.Output();
    }
}

TEST(Record, DurationEndsTheRunAndKeepsWhatArrived) {
    TempDir dir;
    Simulator sim(dir, {"--seed", "2"});
    Recorder rec(dir, {"--device", sim.device, "--duration", "0.6", "-o", "run.dat"});
    ASSERT_TRUE(rec.Started());
    sim.Go();
    EXPECT_EQ(Exit(rec.child), 0) << rec.child.Output();
    const std::string got = ReadAll(dir.File("run.dat"));
    // At the 10472.7 bytes a second that the probe test expects, 0.6 seconds bring about 6280
    // bytes. The low bound of 1000 allows for a slow start.
    EXPECT_GT(got.size(), 1000u);
    EXPECT_TRUE(got == Board(2, got.size()));
    EXPECT_NE(rec.child.Output().find("stopped: 0.6 seconds passed"), std::string::npos);
}

namespace {

// Runs the companion to its end; stdout and stderr together.
int RunCli(const std::vector<std::string>& args, std::string* output,
           const std::vector<std::string>& prefix = {}, const std::string& cwd = "/tmp") {
    // The prefix goes in front of the program, so a command like env or setpriv starts the
    // companion as its own argument. With an empty prefix the companion is run directly.
    std::vector<std::string> argv = prefix;
    argv.push_back(PRINTER_BENCH_CLI);
    argv.insert(argv.end(), args.begin(), args.end());
    Child child(argv, cwd, {}, true);
    // Waiting for the exit before reading the output means the text is complete when the caller
    // searches it.
    const int code = Exit(child);
    *output = child.Output();
    return code;
}

// A command prefix that runs the companion as a user without any right to the device, or
// empty when this machine offers none (the caller skips).
std::vector<std::string> AsUnprivilegedUser() {
    // Root passes permission checks even on a device with mode 0, so only a root run has to change
    // user. The env prefix does nothing but start the command, and it keeps the result from being
    // empty, which callers take as a skip.
    if (::geteuid() != 0) {
        return {"/usr/bin/env"}; // already without rights to a device made unreadable
    }
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr || ::access("/usr/bin/setpriv", X_OK) != 0) {
        return {};
    }
    // The supplementary groups are dropped as well, since a group left over from root could still
    // grant access.
    return {"/usr/bin/setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
            "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups"};
}

} // namespace

TEST(Record, DevicesThatCannotBeHadSayWhyAndLeaveTheFileAlone) {
    TempDir dir;
    WriteAll(dir.File("8.dat"), "earlier capture");
    Pty held;
    // This recorder keeps its port for the whole table of cases and writes to other.dat, so 8.dat
    // is touched by the failing runs alone.
    Recorder holder(dir, {"--device", held.SlavePath(), "-o", "other.dat"});
    ASSERT_TRUE(holder.Started());
    Pty window;
    // The test process itself holds this second port, so the busy answer is also checked against a
    // holder other than record.
    const platform::Handle windowPort = platform::OpenSerialPort(window.SlavePath());
    ASSERT_NE(windowPort, platform::kInvalidHandle);
    Pty locked;
    ASSERT_EQ(::chmod(locked.SlavePath().c_str(), 0), 0);
    const auto unprivileged = AsUnprivilegedUser();
    struct Case {
        std::string device;
        std::vector<std::string> prefix;
        std::vector<const char*> says;
    } cases[] = {
        {dir.File("ttyNone"), {}, {"No such file or directory", "--device or PRINTER_BENCH_COM1"}},
        {held.SlavePath(), {}, {"Device or resource busy", "held by another program"}},
        {window.SlavePath(), {}, {"Device or resource busy", "held by another program"}},
        {locked.SlavePath(), unprivileged, {"Permission denied", "dialout"}},
    };
    for (const auto& c : cases) {
        if (c.device == locked.SlavePath() && unprivileged.empty()) {
            std::fprintf(stderr, "SKIPPED: no setpriv and no 'nobody' user to run as: the "
                                 "unpermitted device is not tested\n");
            continue;
        }
        std::string out;
        // Every case names the existing 8.dat as its output. If record opened the output for
        // truncation before it had the device, the earlier capture would be gone in the check
        // below.
        EXPECT_EQ(RunCli({"record", "--device", c.device, "-o", dir.File("8.dat")}, &out, c.prefix),
                  1)
            << out;
        for (const char* s : c.says) {
            EXPECT_NE(out.find(s), std::string::npos) << c.device << ": " << out;
        }
        EXPECT_EQ(ReadAll(dir.File("8.dat")), "earlier capture") << c.device;
    }
    // Both holders let go only after the loop, because the busy cases depend on their ports
    // staying taken.
    platform::CloseHandle(windowPort);
    holder.child.Signal(SIGTERM);
    EXPECT_EQ(Exit(holder.child), 0);
}

TEST(Record, OutputsThatCannotBeWrittenAndBadOptions) {
    TempDir dir;
    Pty line;
    // The lock belongs to this open descriptor and lasts until it is closed at the end of the
    // test. flock is advisory, so WriteAll can still fill the file through a descriptor of its
    // own.
    const int held = ::open(dir.File("held.dat").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::flock(held, LOCK_EX), 0) << std::strerror(errno);
    WriteAll(dir.File("held.dat"), "kept");
    // The table separates three results: 1 for an output that cannot be had, 2 for a bad command
    // line and 0 for help.
    struct Case {
        std::vector<std::string> args;
        int exit;
        const char* says;
    } cases[] = {
        {{"-o", dir.File("no/such/dir.dat")}, 1, "cannot create"},
        {{"-o", dir.File("held.dat")}, 1, "held by another program"},
        {{"-o", "-", "--report"}, 2, "-o must name a file"},
        {{"--report=xml"}, 2, "--report takes text, csv or json"},
        {{"--report", "json"}, 2, "joined with '=': --report=json"},
        {{"--bytes", "10x"}, 2, "--bytes takes a whole number, with k, M, G"},
        {{"--duration", "1 hour"}, 2, "a time such as 250ms, 10m, 1h"},
        {{"--bytes", "many"}, 2, "--bytes takes a whole number"},
        {{"--duration", "0"}, 2, "--duration takes"},
        {{"extra"}, 2, "unexpected argument 'extra'"},
        {{"--help"}, 0, "EXIT STATUS"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"record", "--device", line.SlavePath()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string out;
        EXPECT_EQ(RunCli(args, &out), c.exit) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }
    // Being refused the lock must also leave the content alone, so this would catch a file
    // truncated before the lock was tried.
    EXPECT_EQ(ReadAll(dir.File("held.dat")), "kept");
    ::close(held);
}

TEST(Probe, StreamingSilentMissingAndHeldDevices) {
    TempDir dir;
    Simulator sim(dir, {});
    sim.Go();
    std::string out;
    EXPECT_EQ(RunCli({"probe", "--device", sim.device, "--seconds", "1"}, &out), 0) << out;
    unsigned long long bytes = 0;
    double seconds = 0, rate = 0;
    const auto at = out.find("received:");
    ASSERT_NE(at, std::string::npos) << out;
    // A space in a scanf format matches any run of blanks, so the column padding after "received:"
    // does not matter. The result must be 3, or some of the numbers compared below would still be
    // their initial zeros.
    ASSERT_EQ(std::sscanf(out.c_str() + at, "received: %llu bytes in %lf s, %lf bytes a second",
                          &bytes, &seconds, &rate),
              3)
        << out;
    // With a start bit, 8 data bits and 2 stop bits, a byte takes 11 bits on the line, and 115200
    // / 11 is about 10472.7 bytes a second. The tolerance accepts roughly 9473 to 11473.
    EXPECT_NEAR(rate, 10472.7, 1000) << out;
    EXPECT_NE(out.find("settings:  115200 baud, 8 data bits, no parity, 2 stop bits"),
              std::string::npos)
        << out;

    // Nothing writes to this terminal, so probe can open it but receives nothing. That has its own
    // exit status, 3, apart from the 1 for a device that is missing or held.
    Pty silent;
    EXPECT_EQ(RunCli({"probe", "--device", silent.SlavePath(), "--seconds", "0.3"}, &out), 3)
        << out;
    EXPECT_NE(out.find("received:  0 bytes"), std::string::npos) << out;

    EXPECT_EQ(RunCli({"probe", "--device", dir.File("ttyNone")}, &out), 1) << out;
    EXPECT_NE(out.find("exists:    no"), std::string::npos) << out;
    EXPECT_NE(out.find("No such file or directory"), std::string::npos) << out;

    Pty window;
    const platform::Handle port = platform::OpenSerialPort(window.SlavePath());
    EXPECT_EQ(RunCli({"probe", "--device", window.SlavePath()}, &out), 1) << out;
    EXPECT_NE(out.find("held by another program"), std::string::npos) << out;
    EXPECT_NE(out.find("opens:     no"), std::string::npos) << out;
    platform::CloseHandle(port);
}

TEST(Record, TheLiveReportEqualsTheAnalysisOfTheFileItRecorded) {
    for (const std::string format : {"text", "csv", "json"}) {
        TempDir dir;
        Simulator sim(dir, {"--seed", "6", "--flood", "--bytes", "300000"});
        Recorder rec(dir, {"--device", sim.device, "-o", "run.dat", "--report=" + format},
                     dir.File("live.txt"));
        ASSERT_TRUE(rec.Started());
        sim.Go();
        EXPECT_EQ(Exit(rec.child), 4) << rec.child.Output();
        // Both reports are only worth comparing over the full recording, so a short file ends the
        // test here.
        ASSERT_EQ(ReadAll(dir.File("run.dat")).size(), 300000u);
        std::string analyzed;
        // The quotes keep a program path with spaces in one piece for the shell, and run.dat is
        // found because the command first changes into the test's directory.
        const std::string cmd = std::string("'") + PRINTER_BENCH_CLI + "' analyze --format " +
                                format + " run.dat > analyzed.txt";
        ASSERT_EQ(testsupport::Shell("cd '" + dir.Path() + "' && " + cmd), 0);
        const std::string live = ReadAll(dir.File("live.txt"));
        // Two empty reports would compare equal, so the live one must first have real content.
        EXPECT_GT(live.size(), 1000u) << format;
        EXPECT_TRUE(live == ReadAll(dir.File("analyzed.txt"))) << format;
    }
}

// A live report that cannot be written is said and ends record with 1, as its help says; the
// recording itself is whole.
TEST(Record, ALiveReportThatCannotBeWrittenIsExitOneWithTheRecordingWhole) {
    TempDir dir;
    Simulator sim(dir, {"--seed", "6", "--flood", "--bytes", "300000"});
    // Writes to /dev/full fail with "no space left on device", which breaks the report on standard
    // output but not run.dat. The same hang-up gives 4 in the test above, so the 1 expected here
    // shows that the report's failure takes precedence.
    Recorder rec(dir, {"--device", sim.device, "-o", "run.dat", "--report=csv"}, "/dev/full");
    ASSERT_TRUE(rec.Started());
    sim.Go();
    EXPECT_EQ(Exit(rec.child), 1) << rec.child.Output();
    EXPECT_NE(rec.child.Output().find("the live report on standard output is not whole: "),
              std::string::npos)
        << rec.child.Output();
    EXPECT_EQ(ReadAll(dir.File("run.dat")).size(), 300000u);
}
