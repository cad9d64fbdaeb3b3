// The simulated board as a production line's station meets it: boards played one a port opening,
// each from its first byte, the bad ones caught by the profile learned from a good one, and
// counts of what was sent and lost that agree with what record got.
#include "simulator/Faults.h"

#include "support/RecordRun.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;

namespace {

const std::string kSample = PRINTER_BENCH_SOURCE "/samples/printer-run.dat";

Ran Cli(const TempDir& dir, std::vector<std::string> args) {
    args.insert(args.begin(), PRINTER_BENCH_CLI);
    return RunTool(args, {.cwd = dir.Path(), .timeout = std::chrono::seconds(60)});
}

// A record run to its end; its status.
int Record(const TempDir& dir, const std::vector<std::string>& args, std::string* said = nullptr) {
    std::vector<std::string> argv{"record"};
    argv.insert(argv.end(), args.begin(), args.end());
    const Ran ran = Cli(dir, argv);
    if (said != nullptr)
        *said = ran.out + ran.err;
    return ran.exit;
}

std::string Bytes(const std::vector<std::uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

// The first line of a check's text verdict that says FAIL.
std::string FirstFail(const std::string& verdict) {
    const auto at = verdict.find("FAIL  ");
    return at == std::string::npos ? "" : verdict.substr(at, verdict.find('\n', at) - at);
}

void Totals(const std::string& out, unsigned long long* sent, unsigned long long* lost) {
    const auto at = out.rfind("\nsent ");
    ASSERT_NE(at, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "\nsent %llu bytes, lost %llu bytes", sent, lost), 2)
        << out;
}

struct BoardCase {
    const char* name;
    std::vector<std::string> record; // how long record takes from it
    int check;                       // check's status against the good board's profile
    const char* firstFail;           // in check's first FAIL line
};

} // namespace

// One simulator, one board a record run, as a scripted shift meets them: the good board's
// capture is learned, and every other board is checked against what was learned.
TEST(SimulateBoards, EachBoardFromItsFirstByteAndEachFaultCaughtAtItsFirstCheck) {
    TempDir dir;
    const BoardCase cases[] = {
        {"good", {"--bytes", "80000"}, 0, ""},
        {"missing-step", {"--bytes", "80000"}, 1, "event 5: carriage parked"},
        {"stuck-carriage", {"--bytes", "80000"}, 1, "event 4: carriage moving"},
        {"late-feed", {"--bytes", "80000"}, 1, "event 3: feed closed"},
        {"no-sensor-power", {"--bytes", "80000"}, 1, "steps need sensor power"},
        {"dead", {"--duration", "1"}, -1, ""},
        {"cut", {"--duration", "1"}, -1, ""},
        {"good", {"--bytes", "80000"}, 0, ""},
    };
    std::string list;
    for (const auto& c : cases)
        list += (list.empty() ? "" : ",") + std::string(c.name);
    Child sim({PRINTER_BENCH_CLI, "simulate", "--flood", "--boards", list}, dir.Path(), {}, true);
    const std::string device = sim.FirstLine();
    ASSERT_FALSE(device.empty());
    const auto sample = ReadAll(kSample);
    const std::vector<std::uint8_t> good(sample.begin(), sample.end());
    std::size_t k = 0;
    for (const auto& c : cases) {
        const std::string capture = dir.File(std::to_string(k) + ".dat");
        std::vector<std::string> args{"--device", device, "-o", capture};
        args.insert(args.end(), c.record.begin(), c.record.end());
        std::string said;
        ASSERT_EQ(Record(dir, args, &said), 0) << c.name << ": " << said;
        // The board from its first byte, then its last sample while the receiver reads on.
        const auto board = simulator::MakeBoard(good, *simulator::FaultNamed(c.name));
        std::string expected = Bytes(board.bytes);
        if (board.idles)
            expected.resize(80000, expected.back());
        const std::string got = ReadAll(capture);
        EXPECT_EQ(got.size(), expected.size()) << c.name;
        EXPECT_TRUE(got == expected) << c.name;
        if (k == 0) {
            const Ran learned = Cli(dir, {"check", "--learn", capture, "-o", "board.toml"});
            ASSERT_EQ(learned.exit, 0) << learned.err;
        }
        if (c.check >= 0) {
            const Ran checked = Cli(dir, {"check", "--profile", "board.toml", capture});
            EXPECT_EQ(checked.exit, c.check) << c.name << ":\n" << checked.out;
            EXPECT_NE(FirstFail(checked.out).find(c.firstFail), std::string::npos)
                << c.name << ": " << FirstFail(checked.out);
        }
        ++k;
    }
    // After the last board's close the simulator ends by itself, each board's count what its
    // receiver got.
    EXPECT_EQ(Exit(sim), 0) << sim.Output();
    const std::string out = sim.Output();
    k = 0;
    for (const auto& c : cases) {
        const std::string line =
            "board " + std::to_string(k + 1) + " of " + std::to_string(std::size(cases)) + ", " +
            c.name + ": sent " +
            std::to_string(ReadAll(dir.File(std::to_string(k) + ".dat")).size()) +
            " bytes, lost 0 bytes\n";
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
        ++k;
    }
}

// Boards played ten times faster than the line are judged as at its pace: a verdict counts
// samples, not seconds.
TEST(SimulateBoards, ARateAboveTheLinesPlaysBoardsThatRecordCheckJudgesAsAtItsPace) {
    TempDir dir;
    const std::string profile = PRINTER_BENCH_SOURCE "/samples/printer-run.toml";
    Child sim({PRINTER_BENCH_CLI, "simulate", "--rate", "100000", "--boards", "good,late-feed"},
              dir.Path(), {}, true);
    const std::string device = sim.FirstLine();
    ASSERT_FALSE(device.empty());
    std::string said;
    EXPECT_EQ(Record(dir, {"--device", device, "--check", profile, "-o", "good.dat"}, &said), 0)
        << said;
    EXPECT_EQ(Record(dir, {"--device", device, "--check", profile, "-o", "late.dat"}, &said), 1)
        << said;
    EXPECT_NE(FirstFail(said).find("event 3: feed closed"), std::string::npos) << said;
    EXPECT_EQ(Exit(sim), 0) << sim.Output();
    // One fault alone is a list of one.
    Child one({PRINTER_BENCH_CLI, "simulate", "--rate", "100000", "--fault", "missing-step"},
              dir.Path(), {}, true);
    EXPECT_EQ(Record(dir, {"--device", one.FirstLine(), "--check", profile, "-o", "m.dat"}, &said),
              1)
        << said;
    EXPECT_NE(FirstFail(said).find("event 5: carriage parked"), std::string::npos) << said;
    EXPECT_EQ(Exit(one), 0) << one.Output();
    EXPECT_NE(one.Output().find("board 1 of 1, missing-step: sent "), std::string::npos)
        << one.Output();
}

// The simulator started first, record after it: the capture is the file from its first byte to
// its last, and the simulator's count is what record got.
TEST(SimulateCount, AFileIsRecordedWholeHoweverTheSimulatorWasStartedFirst) {
    struct Case {
        std::vector<std::string> sim, record;
        int exit; // record's: 0 at --bytes, 4 when the simulator hangs up at the file's end
    } cases[] = {
        {{"--flood"}, {"--bytes", "100000"}, 0},
        {{"--flood"}, {}, 4},
        {{"--rate", "50000"}, {}, 4},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string file = RandomBytes(100000, 5);
        WriteAll(dir.File("f.bin"), file);
        std::vector<std::string> argv{PRINTER_BENCH_CLI, "simulate", "--file", dir.File("f.bin")};
        argv.insert(argv.end(), c.sim.begin(), c.sim.end());
        Child sim(argv, dir.Path(), {}, true);
        const std::string device = sim.FirstLine();
        ASSERT_FALSE(device.empty());
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the simulator is first
        std::vector<std::string> args{"--device", device, "-o", "got.dat"};
        args.insert(args.end(), c.record.begin(), c.record.end());
        std::string said;
        EXPECT_EQ(Record(dir, args, &said), c.exit) << c.sim[0] << ": " << said;
        EXPECT_EQ(Exit(sim), 0) << sim.Output();
        const std::string got = ReadAll(dir.File("got.dat"));
        EXPECT_EQ(got.size(), file.size()) << c.sim[0];
        EXPECT_TRUE(got == file) << c.sim[0];
        EXPECT_NE(sim.Output().find("sent 100000 bytes, lost 0 bytes"), std::string::npos)
            << c.sim[0] << ": " << sim.Output();
    }
}

// A stop while record reads: what was on its way reaches record before the line goes, and the
// count says so.
TEST(SimulateCount, AStopWhileTheReceiverReadsLosesNothingItGot) {
    TempDir dir;
    Child sim({PRINTER_BENCH_CLI, "simulate", "--seed", "4"}, dir.Path(), {}, true);
    const std::string device = sim.FirstLine();
    ASSERT_FALSE(device.empty());
    Recorder rec(dir, {"--device", device, "-o", "run.dat"});
    ASSERT_TRUE(rec.Started());
    ASSERT_TRUE(WaitFor([&] { return ReadAll(dir.File("run.dat")).size() > 20000; }))
        << "nothing came";
    sim.Signal(SIGTERM);
    EXPECT_EQ(Exit(sim), 0) << sim.Output();
    EXPECT_EQ(Exit(rec.child), 4) << rec.child.Output(); // the line went with the simulator
    const std::string got = ReadAll(dir.File("run.dat"));
    unsigned long long sent = 0, lost = 0;
    Totals(sim.Output(), &sent, &lost);
    EXPECT_EQ(lost, 0u) << sim.Output();
    EXPECT_EQ(sent, got.size()) << sim.Output();
    EXPECT_TRUE(got == Board(4, got.size()));
}

// record and the window open their port exclusively; the simulator keeps the device open, so
// on its own that would keep every later receiver out (root is never kept out: the test runs
// both sides as nobody).
TEST(SimulateCount, AnExclusiveReceiverLeavesThePortToTheNextOne) {
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv to run the simulator and record as nobody";
    TempDir dir;
    const std::vector<std::string> nobody{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                          "--clear-groups"};
    std::vector<std::string> argv = nobody;
    argv.insert(argv.end(), {PRINTER_BENCH_CLI, "simulate", "--flood", "--boards", "good,good"});
    Child sim(argv, "/", {}, true);
    const std::string device = sim.FirstLine();
    ASSERT_FALSE(device.empty());
    for (int k = 0; k < 2; ++k) {
        std::vector<std::string> rec = nobody;
        rec.insert(rec.end(), {PRINTER_BENCH_CLI, "record", "--device", device, "--bytes", "1000",
                               "-o", "/dev/null"});
        const Ran ran = RunTool(rec, {.timeout = std::chrono::seconds(30)});
        EXPECT_EQ(ran.exit, 0) << "receiver " << k + 1 << ": " << ran.err;
        EXPECT_NE(ran.err.find("recorded 1000 bytes"), std::string::npos) << ran.err;
    }
    EXPECT_EQ(Exit(sim), 0) << sim.Output();
}
