// record and probe as the bench really is: paths that are no ports, runs under nohup, a full
// disk, outputs that are devices, a recording deleted under the run, sources that never run dry
// and live-report readers that do not read.
#include "support/RecordRun.h"
#include "support/SmallDisk.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;

namespace {

Ran Cli(const std::vector<std::string>& args, const std::string& cwd = "/tmp") {
    std::vector<std::string> argv{PRINTER_BENCH_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunTool(argv, {.cwd = cwd, .timeout = std::chrono::seconds(60)});
}

} // namespace

// Every kind of path a technician may name as the port, given to probe and to record: only a
// terminal device is a port, and probe judges the rate against the line's pace.
TEST(BenchDevicesSlow, OnlyTerminalsArePortsAndProbeJudgesTheRate) {
    TempDir dir;
    Simulator pace(dir, {"--seed", "1"});
    Simulator sixth(dir, {"--seed", "2", "--rate", "1745"});
    Simulator flood(dir, {"--seed", "3", "--flood"});
    for (Simulator* s : {&pace, &sixth, &flood})
        s->Go();
    WriteAll(dir.File("passwd"), "root:x:0:0:root:/root:/bin/bash\n");
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    ::mkdir(dir.File("folder").c_str(), 0755);
    struct Case {
        std::string device;
        int probe;
        int record;
        const char* says; // in the probe's and the record's words, when it refuses
    } cases[] = {
        {pace.device, 0, 0, ""},
        {sixth.device, 5, 0, "far from the line's pace of 10473 bytes a second"},
        {flood.device, 5, 0, "far from the line's pace"},
        {dir.File("passwd"), 1, 1, "is a regular file, not a serial port"},
        {"/dev/zero", 1, 1, "is a character device that is not a terminal, not a serial port"},
        {"/dev/null", 1, 1, "is a character device that is not a terminal, not a serial port"},
        {dir.File("fifo"), 1, 1, "is a FIFO, not a serial port"},
        {dir.File("folder"), 1, 1, "is a folder, not a serial port"},
        {dir.File("ttyNone"), 1, 1, "No such file or directory"},
    };
    for (const Case& c : cases) {
        const Ran probe = Cli({"probe", "--device", c.device, "--seconds", "1"});
        EXPECT_EQ(probe.exit, c.probe) << c.device << ": " << probe.out << probe.err;
        const std::string output = dir.File("run.dat");
        ::unlink(output.c_str());
        const Ran record = Cli({"record", "--device", c.device, "--duration", "300ms", "-o", output});
        EXPECT_EQ(record.exit, c.record) << c.device << ": " << record.err;
        if (c.record != 0) {
            EXPECT_NE(record.err.find(c.says), std::string::npos) << record.err;
            EXPECT_NE(record.err.find("/dev/ttyUSB0, /dev/ttyACM0 or /dev/ttyS0"),
                      std::string::npos)
                << record.err;
            EXPECT_FALSE(Exists(output)) << c.device << ": a refused device made the file";
        }
        if (c.probe != 0) {
            EXPECT_NE((probe.out + probe.err).find(c.says), std::string::npos)
                << probe.out << probe.err;
        }
    }
}

// nohup sets SIGHUP to be ignored before the run starts: the run goes on through a hang-up of
// its terminal, and still stops on Ctrl+C.
TEST(BenchSignals, AnIgnoredHangUpStaysIgnoredAndCtrlCStillStops) {
    TempDir dir;
    Pty line;
    Recorder rec(dir, {"--device", line.SlavePath(), "-o", "run.dat", "--duration", "1h"},
                 "/dev/null", "trap '' HUP; ");
    ASSERT_TRUE(rec.Started()) << rec.child.Output();
    const std::string sent = Board(5, 4000);
    line.Write(sent.substr(0, 2000));
    ASSERT_TRUE(WaitFor([&] { return ReadAll(dir.File("run.dat")).size() == 2000; }));
    rec.child.Signal(SIGHUP);
    line.Write(sent.substr(2000));
    ASSERT_TRUE(WaitFor([&] { return ReadAll(dir.File("run.dat")).size() == 4000; }))
        << "the run did not go on after SIGHUP: " << rec.child.Output();
    rec.child.Signal(SIGINT);
    EXPECT_EQ(Exit(rec.child), 0) << rec.child.Output();
    EXPECT_TRUE(ReadAll(dir.File("run.dat")) == sent);
    EXPECT_NE(rec.child.Output().find("stopped: Interrupt, before --duration's end"),
              std::string::npos)
        << rec.child.Output();
}

TEST(BenchSignals, TheSimulatedBoardUnderNohupGoesOnThroughAHangUp) {
    TempDir dir;
    Child sim({"/bin/sh", "-c", std::string("trap '' HUP; exec '") + PRINTER_BENCH_CLI +
                                    "' simulate --seed 7"},
              dir.Path(), {}, true);
    const std::string device = sim.FirstLine();
    ASSERT_FALSE(device.empty());
    sim.Signal(SIGHUP);
    // Still streaming: a receiver opened after the hang-up gets bytes.
    Recorder rec(dir, {"--device", device, "-o", "run.dat"});
    ASSERT_TRUE(rec.Started());
    EXPECT_TRUE(WaitFor([&] { return ReadAll(dir.File("run.dat")).size() > 100; }))
        << sim.Output();
    rec.child.Signal(SIGINT);
    EXPECT_EQ(Exit(rec.child), 0);
    sim.Signal(SIGINT);
    EXPECT_EQ(Exit(sim), 0) << sim.Output();
}

// A disk that fills mid-run: the summary counts what the file holds, and the exit status says
// the write failed.
TEST(BenchOutputs, AFullDiskIsCountedAsTheFileHoldsAndFails) {
    TempDir dir;
    SmallDisk disk(dir.File("disk"), 1 << 20);
    if (!disk.Mounted()) {
        GTEST_SKIP() << disk.Why();
    }
    disk.FillLeaving(64 << 10);
    Simulator sim(dir, {"--seed", "8", "--rate", "400000", "--bytes", "300000"});
    Recorder rec(dir, {"--device", sim.device, "-o", disk.File("run.dat")});
    ASSERT_TRUE(rec.Started()) << rec.child.Output();
    sim.Go();
    EXPECT_EQ(Exit(rec.child), 1) << rec.child.Output();
    const std::string got = ReadAll(disk.File("run.dat"));
    EXPECT_GT(got.size(), 0u);
    EXPECT_LT(got.size(), 300000u);
    EXPECT_TRUE(got == Board(8, got.size()));
    const std::string out = rec.child.Output();
    EXPECT_NE(out.find("recorded " + std::to_string(got.size()) + " bytes"), std::string::npos)
        << out;
    EXPECT_NE(out.find("No space left on device"), std::string::npos) << out;
}

// Devices and FIFOs are written as they are: two boards recorded for their live reports alone
// both write to /dev/null; a FIFO's reader gets the bytes.
TEST(BenchOutputs, DevicesAndFifosAreWrittenWithoutALock) {
    TempDir dir;
    Pty a, b;
    Recorder first(dir, {"--device", a.SlavePath(), "-o", "/dev/null", "--report=csv"});
    Recorder second(dir, {"--device", b.SlavePath(), "-o", "/dev/null", "--report=csv"});
    ASSERT_TRUE(first.Started()) << first.child.Output();
    ASSERT_TRUE(second.Started()) << second.child.Output();
    for (Recorder* r : {&first, &second}) {
        r->child.Signal(SIGINT);
        EXPECT_EQ(Exit(r->child), 0) << r->child.Output();
    }

    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    const int reader = ::open(dir.File("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    Pty line;
    Recorder rec(dir, {"--device", line.SlavePath(), "-o", dir.File("fifo")});
    ASSERT_TRUE(rec.Started()) << rec.child.Output();
    line.Write("through the fifo");
    std::string got;
    ASSERT_TRUE(WaitFor([&] {
        char buf[64];
        const ssize_t n = ::read(reader, buf, sizeof buf);
        if (n > 0)
            got.append(buf, static_cast<std::size_t>(n));
        return got == "through the fifo";
    })) << got;
    rec.child.Signal(SIGINT);
    EXPECT_EQ(Exit(rec.child), 0) << rec.child.Output();
    ::close(reader);
    // Without a reader the FIFO is refused at once instead of waiting.
    const Ran none = Cli({"record", "--device", line.SlavePath(), "-o", dir.File("fifo")});
    EXPECT_EQ(none.exit, 1) << none.err;
    EXPECT_NE(none.err.find("no program reads from it"), std::string::npos) << none.err;
}

TEST(BenchOutputs, RawBytesOntoATerminalAreRefused) {
    Pty line, terminal;
    const Ran ran = RunTool({PRINTER_BENCH_CLI, "record", "--device", line.SlavePath(), "-o", "-"},
                            {.stdoutTo = RunOptions::Stdout::kFile,
                             .stdoutPath = terminal.SlavePath(),
                             .timeout = std::chrono::seconds(30)});
    EXPECT_EQ(ran.exit, 2) << ran.err;
    EXPECT_NE(ran.err.find("onto the terminal"), std::string::npos) << ran.err;
}

// The recording deleted or replaced under the run: the path no longer names what was written.
TEST(BenchOutputs, ARecordingDeletedOrReplacedMidRunFails) {
    for (const bool replaced : {false, true}) {
        TempDir dir;
        Pty line;
        Recorder rec(dir, {"--device", line.SlavePath(), "-o", "run.dat"});
        ASSERT_TRUE(rec.Started());
        line.Write("first bytes");
        ASSERT_TRUE(WaitFor([&] { return ReadAll(dir.File("run.dat")).size() == 11; }));
        if (replaced) {
            WriteAll(dir.File("other.dat"), "another file");
            ASSERT_EQ(::rename(dir.File("other.dat").c_str(), dir.File("run.dat").c_str()), 0);
        } else {
            ASSERT_EQ(::unlink(dir.File("run.dat").c_str()), 0);
        }
        rec.child.Signal(SIGINT);
        EXPECT_EQ(Exit(rec.child), 1) << rec.child.Output();
        EXPECT_NE(rec.child.Output().find("run.dat was deleted, moved or replaced during the run"),
                  std::string::npos)
            << rec.child.Output();
    }
}

// A source that never runs dry (a flood that waits for its reader) and a line of 60 MB a
// second: Ctrl+C and --duration end the run at once, not when the source pauses.
TEST(BenchStops, EveryStopTakesEffectWhateverTheSource) {
    struct Case {
        std::vector<std::string> source;
        bool bySignal;
    } cases[] = {
        {{"--flood"}, true},
        {{"--flood"}, false},
        {{"--rate", "60000000"}, true},
        {{"--rate", "60000000"}, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::vector<std::string> simArgs{"--seed", "3"};
        simArgs.insert(simArgs.end(), c.source.begin(), c.source.end());
        Simulator sim(dir, simArgs);
        std::vector<std::string> args{"--device", sim.device, "-o", "run.dat"};
        if (!c.bySignal) {
            args.insert(args.end(), {"--duration", "500ms"});
        }
        Recorder rec(dir, args);
        ASSERT_TRUE(rec.Started());
        sim.Go();
        ASSERT_TRUE(WaitFor([&] { return ReadAll(dir.File("run.dat")).size() > (1u << 20); }));
        if (c.bySignal) {
            rec.child.Signal(SIGINT);
        }
        // Before, a drain of "what arrived before the stop" never ended on these sources.
        EXPECT_EQ(Exit(rec.child, std::chrono::seconds(20)), 0) << rec.child.Output();
        const std::string got = ReadAll(dir.File("run.dat"));
        if (c.source.front() == "--flood") { // a line at a set pace drops what it can't hold
            EXPECT_TRUE(got == Board(3, got.size()));
        }
        EXPECT_NE(rec.child.Output().find("recorded " + std::to_string(got.size()) + " bytes"),
                  std::string::npos)
            << rec.child.Output();
    }
}

// A live report whose reader falls 16 MiB behind ends with a message; the recording is whole.
TEST(BenchReports, AReaderThatFallsBehindEndsTheReportNotTheRecording) {
    TempDir dir;
    const std::string noise = RandomBytes(1 << 20, 4); // a report of hundreds of megabytes
    WriteAll(dir.File("noise.bin"), noise);
    ASSERT_EQ(::mkfifo(dir.File("report").c_str(), 0600), 0);
    const int reader = ::open(dir.File("report").c_str(), O_RDONLY | O_NONBLOCK); // never read
    ASSERT_GE(reader, 0);
    Simulator sim(dir, {"--flood", "--file", dir.File("noise.bin")});
    Recorder rec(dir, {"--device", sim.device, "-o", "run.dat", "--report"}, dir.File("report"));
    ASSERT_TRUE(rec.Started()) << rec.child.Output();
    sim.Go();
    EXPECT_EQ(Exit(rec.child), 1) << rec.child.Output(); // the end of the line: a hang-up
    ::close(reader);
    EXPECT_TRUE(ReadAll(dir.File("run.dat")) == noise);
    EXPECT_NE(rec.child.Output().find("the live report's reader fell behind by 16 MiB: the "
                                      "report ends here, the recording goes on"),
              std::string::npos)
        << rec.child.Output();
}

// Sixty seconds at the line's pace with a report nobody reads: the recording loses nothing.
TEST(BenchReportsSlow, AnUnreadReportForAMinuteAtTheLinesPaceLosesNoByte) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.File("report").c_str(), 0600), 0);
    const int reader = ::open(dir.File("report").c_str(), O_RDONLY | O_NONBLOCK); // never read
    ASSERT_GE(reader, 0);
    const std::uint64_t bytes = 628362; // sixty seconds of the line
    Simulator sim(dir, {"--seed", "12", "--bytes", std::to_string(bytes)});
    Recorder rec(dir, {"--device", sim.device, "-o", "run.dat", "--report=csv"},
                 dir.File("report"));
    ASSERT_TRUE(rec.Started()) << rec.child.Output();
    sim.Go();
    Exit(rec.child, std::chrono::seconds(180)); // the line's end: a hang-up, whatever the report
    ::close(reader);
    EXPECT_NE(sim.child.Output().find("lost 0 bytes"), std::string::npos) << sim.child.Output();
    const std::string got = ReadAll(dir.File("run.dat"));
    EXPECT_EQ(got.size(), bytes);
    EXPECT_TRUE(got == Board(12, bytes));
}

// A report and the progress line on one terminal: the progress line stays out of the rows. With
// the report elsewhere the terminal shows the progress line as before.
TEST(BenchReports, TheProgressLineNeverMixesWithAReportOnTheSameTerminal) {
    for (const bool reportOnTerminal : {true, false}) {
        TempDir dir;
        Pty line, terminal;
        const std::string report = reportOnTerminal ? terminal.SlavePath() : dir.File("r.csv");
        Child rec({"/bin/sh", "-c",
                   std::string("exec '") + PRINTER_BENCH_CLI + "' record --device " +
                       line.SlavePath() + " -o run.dat --report=csv >" + report + " 2>" +
                       terminal.SlavePath()},
                  dir.Path());
        std::string shown;
        auto readTerminal = [&] {
            char buf[4096];
            for (pollfd p{terminal.Master(), POLLIN, 0}; ::poll(&p, 1, 0) == 1;) {
                const ssize_t n = ::read(terminal.Master(), buf, sizeof buf);
                if (n <= 0)
                    break;
                shown.append(buf, static_cast<std::size_t>(n));
            }
        };
        ASSERT_TRUE(WaitFor([&] {
            readTerminal();
            return shown.find("Ctrl+C stops") != std::string::npos;
        })) << shown;
        line.Write(Board(3, 5000));
        ASSERT_TRUE(WaitFor([&] { return ReadAll(dir.File("run.dat")).size() == 5000; }));
        rec.Signal(SIGINT);
        EXPECT_EQ(Exit(rec), 0);
        readTerminal();
        EXPECT_EQ(shown.find("recording: ") != std::string::npos, !reportOnTerminal) << shown;
        EXPECT_EQ(shown.find("index,seconds,steps") != std::string::npos, reportOnTerminal)
            << shown;
    }
}
