// record --check against the simulated board: the verdict as soon as it is known (the first
// FAIL, or the sequence complete), the same statuses and JUnit file as check, and every byte
// received in the capture whatever the verdict.
#include "support/RecordRun.h"
#include "support/Verdicts.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

const std::string kSample = PRINTER_BENCH_SOURCE "/samples/printer-run.dat";
const std::string kProfile = PRINTER_BENCH_SOURCE "/samples/printer-run.toml";

// What the simulator sent, from the start: the capture holds a prefix of it, at least this long.
void ExpectPrefix(const std::string& got, std::size_t atLeast) {
    const std::string sent = ReadAll(kSample);
    EXPECT_GE(got.size(), atLeast);
    EXPECT_TRUE(got.size() <= sent.size() && sent.compare(0, got.size(), got) == 0)
        << got.size() << " bytes are not what was sent";
}

TEST(RecordCheck, AGoodBoardPassesOnceItsSequenceIsComplete) {
    TempDir dir;
    Simulator sim(dir, {"--flood", "--file", kSample});
    Recorder rec(
        dir, {"--device", sim.device, "-o", "run.dat", "--check", kProfile, "--junit", "run.xml"},
        dir.File("verdict.txt"));
    ASSERT_TRUE(rec.Started()) << rec.child.Output();
    sim.Go();
    EXPECT_EQ(Exit(rec.child), 0) << rec.child.Output() << ReadAll(dir.File("verdict.txt"));
    EXPECT_NE(rec.child.Output().find("stopped: the expected sequence is complete"),
              std::string::npos)
        << rec.child.Output();
    EXPECT_EQ(LastLine(ReadAll(dir.File("verdict.txt"))), "PASS: 34 checks passed");
    // The last expected change, sensor power off, is at sample 59803.
    ExpectPrefix(ReadAll(dir.File("run.dat")), 59804);
    EXPECT_EQ(ReadJunit(dir.File("run.xml")), "34 0 0\n\n");
    // The record of the attempt names the capture as recorded, by its hash and size.
    const std::string record = AttemptRecord(dir.File("run.xml"), kProfile, dir.File("run.dat"));
    EXPECT_EQ(record, "name=run.dat timestamp=ok time=ok hostname=ok profile=ok capture=ok bytes=" +
                          std::to_string(ReadAll(dir.File("run.dat")).size()) +
                          " version=" PRINTER_BENCH_VERSION "\n");
}

TEST(RecordCheck, TheBoardsNameGoesIntoTheJunitFile) {
    TempDir dir;
    Simulator sim(dir, {"--flood", "--file", kSample});
    Recorder rec(dir,
                 {"--device", sim.device, "-o", "run.dat", "--check", kProfile, "--junit",
                  "run.xml", "--name", "SN 0042"},
                 dir.File("verdict.txt"));
    ASSERT_TRUE(rec.Started()) << rec.child.Output();
    sim.Go();
    EXPECT_EQ(Exit(rec.child), 0) << rec.child.Output();
    EXPECT_EQ(AttemptRecord(dir.File("run.xml"), kProfile, dir.File("run.dat")),
              "name=SN 0042 timestamp=ok time=ok hostname=ok profile=ok capture=ok bytes=" +
                  std::to_string(ReadAll(dir.File("run.dat")).size()) +
                  " version=" PRINTER_BENCH_VERSION "\n");
}

TEST(RecordCheck, ABoardThatDoesSomethingElseFailsAtOnce) {
    TempDir dir;
    WriteAll(dir.File("other.toml"), "[[event]]\nline = \"paper\"\nto = \"present\"\n");
    // At the line's pace: sensor power comes on at sample 667, 0.064 s in, and the run is over.
    Simulator sim(dir, {"--file", kSample});
    Recorder rec(dir,
                 {"--device", sim.device, "-o", "run.dat", "--check", dir.File("other.toml"),
                  "--junit", "run.xml"},
                 dir.File("verdict.txt"));
    ASSERT_TRUE(rec.Started()) << rec.child.Output();
    sim.Go();
    EXPECT_EQ(Exit(rec.child), 1) << rec.child.Output();
    EXPECT_NE(rec.child.Output().find("stopped: the board failed the check"), std::string::npos)
        << rec.child.Output();
    const std::string verdict = ReadAll(dir.File("verdict.txt"));
    EXPECT_NE(verdict.find("FAIL  event 1: paper present: expected paper present; found "
                           "sensor_power on first at sample 667"),
              std::string::npos)
        << verdict;
    EXPECT_EQ(LastLine(verdict), "FAIL: 1 of 1 checks failed, 1 not judged");
    const std::string got = ReadAll(dir.File("run.dat"));
    ExpectPrefix(got, 668);
    EXPECT_LT(got.size(), 30000u) << "the recording went on after the verdict";
    EXPECT_EQ(ReadJunit(dir.File("run.xml")).substr(0, 6), "2 1 1\n");
}

TEST(RecordCheck, KeepRecordingJudgesTheWholeRun) {
    TempDir dir;
    Simulator sim(dir, {"--flood", "--file", kSample});
    Recorder rec(dir,
                 {"--device", sim.device, "-o", "run.dat", "--check", kProfile, "--keep-recording"},
                 dir.File("verdict.txt"));
    ASSERT_TRUE(rec.Started()) << rec.child.Output();
    sim.Go();
    // The simulator's end is a hang-up; the verdict was decided before it.
    EXPECT_EQ(Exit(rec.child), 0) << rec.child.Output();
    EXPECT_TRUE(ReadAll(dir.File("run.dat")) == ReadAll(kSample));
    // Judged to the end: to the capture's last sample.
    EXPECT_NE(ReadAll(dir.File("verdict.txt"))
                  .find("PASS  ends in the initial state: expected paper absent, feed open, "
                        "carriage parked; found paper absent, feed open, carriage parked at "
                        "sample 59999 (5.729 s)"),
              std::string::npos)
        << ReadAll(dir.File("verdict.txt"));
}

// The line goes before the board has shown what it does: the check did not run, 3, no JUnit.
TEST(RecordCheck, ALineThatHangsUpBeforeTheVerdictIsNoFailedBoard) {
    TempDir dir;
    WriteAll(dir.File("half.dat"), ReadAll(kSample).substr(0, 30000));
    Simulator sim(dir, {"--flood", "--file", dir.File("half.dat")});
    Recorder rec(
        dir, {"--device", sim.device, "-o", "run.dat", "--check", kProfile, "--junit", "run.xml"});
    ASSERT_TRUE(rec.Started()) << rec.child.Output();
    sim.Go();
    EXPECT_EQ(Exit(rec.child), 3) << rec.child.Output();
    EXPECT_NE(rec.child.Output().find("stopped before the check was decided: the board was not "
                                      "judged"),
              std::string::npos)
        << rec.child.Output();
    EXPECT_TRUE(ReadAll(dir.File("run.dat")) == ReadAll(dir.File("half.dat")));
    EXPECT_FALSE(Exists(dir.File("run.xml")));
}

TEST(RecordCheck, OptionsAndProfilesAreJudgedBeforeTheDevice) {
    TempDir dir;
    WriteAll(dir.File("bad.toml"), "[run]\nnet_steps = \"none\"\n");
    const struct {
        std::vector<std::string> args;
        int exit;
        std::string says;
    } cases[] = {
        {{"--check", kProfile, "-o", "-"}, 2, "-o must name a file"},
        {{"--check", kProfile, "--report"}, 2, "--report cannot go with it"},
        {{"--junit", "x.xml"}, 2, "--junit, --keep-recording and --name go with --check"},
        {{"--check", kProfile, "-o", "run.dat", "--junit", "./run.dat"},
         2,
         "are the same file"},
        {{"--check", dir.File("bad.toml")}, 2, dir.File("bad.toml") + ":2:13: run.net_steps"},
        {{"--check", kProfile}, 3, "missing"}, // the device named once, above
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{PRINTER_BENCH_CLI, "record", "--device", dir.File("missing")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const Ran r = RunTool(argv, {.stdoutTo = RunOptions::Stdout::kFile,
                                     .stdoutPath = dir.File("out"),
                                     .cwd = dir.Path()});
        EXPECT_EQ(r.exit, c.exit) << c.says << "\n" << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_FALSE(Exists(dir.File("8.dat")));
    EXPECT_FALSE(Exists(dir.File("run.dat")));
    EXPECT_FALSE(Exists(dir.File("x.xml")));
}

} // namespace
