// record --check against the simulated board: the verdict as soon as it is known (the first
// FAIL, or the sequence complete), the same statuses and JUnit file as check, and every byte
// received in the capture whatever the verdict.
#include "support/RecordRun.h"
#include "support/Verdicts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <regex>
#include <sstream>

using namespace testsupport;

namespace {

const std::string kSample = PRINTER_BENCH_SOURCE "/samples/printer-run.dat";
const std::string kProfile = PRINTER_BENCH_SOURCE "/samples/printer-run.toml";

// Plays the line to a started record: the simulator goes, or the test's pseudo-terminal is
// given bytes; with interrupt, SIGINT once record has taken them all into run.dat. False when
// it never took them.
bool Play(Recorder& rec, const TempDir& dir, std::optional<Simulator>& sim, std::optional<Pty>& pty,
          const std::string& bytes, bool interrupt) {
    if (sim) {
        sim->Go();
    } else if (!bytes.empty()) {
        pty->Write(bytes);
    }
    if (!interrupt) {
        return true;
    }
    if (!WaitFor([&] {
            return Exists(dir.File("run.dat")) &&
                   ReadAll(dir.File("run.dat")).size() == bytes.size();
        })) {
        return false;
    }
    rec.child.Signal(SIGINT);
    return true;
}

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
    EXPECT_NE(rec.child.Output().find("stopped: the run's end is recorded"), std::string::npos)
        << rec.child.Output();
    EXPECT_EQ(LastLine(ReadAll(dir.File("verdict.txt"))), "PASS: 34 checks passed");
    // The last expected change, sensor power off, is at sample 59803; the run ends 196 samples
    // later, as the golden board's did.
    ExpectPrefix(ReadAll(dir.File("run.dat")), 60000);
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
    WriteAll(dir.File("other.toml"),
             "[run]\nend_after = 0.0\n[[event]]\nline = \"paper\"\nto = \"present\"\n");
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

// A good board that streams on well past its run's end, at a set pace so the verdict is decided
// live, piece by piece: the live check stops the recording at its decision, a second before
// the line ends; with --keep-recording it records on to the line's end, with the same PASS.
TEST(RecordCheck, TheLiveCheckStopsAtItsDecisionAndKeepRecordingRecordsOn) {
    const std::string sample = ReadAll(kSample);
    std::string longer = sample;
    longer.append(200000, sample.back()); // a second more at 200,000 bytes a second
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "--keep-recording" : "stopping at the decision");
        TempDir dir;
        WriteAll(dir.File("longer.dat"), longer);
        Simulator sim(dir, {"--rate", "200000", "--file", dir.File("longer.dat")});
        std::vector<std::string> args{"--device", sim.device, "-o",      "run.dat",
                                      "--check",  kProfile,   "--junit", "run.xml"};
        if (keep) {
            args.push_back("--keep-recording");
        }
        Recorder rec(dir, args, dir.File("verdict.txt"));
        ASSERT_TRUE(rec.Started()) << rec.child.Output();
        sim.Go();
        EXPECT_EQ(Exit(rec.child), 0) << rec.child.Output() << ReadAll(dir.File("verdict.txt"));
        EXPECT_EQ(LastLine(ReadAll(dir.File("verdict.txt"))), "PASS: 34 checks passed");
        EXPECT_EQ(ReadJunit(dir.File("run.xml")), "34 0 0\n\n");
        const std::string got = ReadAll(dir.File("run.dat"));
        EXPECT_TRUE(got.size() <= longer.size() && longer.compare(0, got.size(), got) == 0)
            << got.size() << " bytes are not what was sent";
        if (keep) {
            EXPECT_EQ(got.size(), longer.size()) << "the recording did not go on to the line's end";
        } else {
            // Decided at sample 59999; what the line held then is kept, the rest is not taken.
            EXPECT_NE(rec.child.Output().find("stopped: the run's end is recorded"),
                      std::string::npos)
                << rec.child.Output();
            EXPECT_GE(got.size(), sample.size());
            EXPECT_LT(got.size(), sample.size() + 100000)
                << "the recording went on after the live check's decision";
        }
    }
}

// A board that hangs streams its last state: the live check fails it once the expected change's
// window passes, on those quiet samples, and stops there, while the line still streams.
TEST(RecordCheck, AHungBoardFailsLiveWhereTheWindowCloses) {
    const std::string sample = ReadAll(kSample);
    // Event 15, the carriage parked, is due by sample 37315; the board hangs at 26912 and
    // streams its state for two seconds more at 100,000 bytes a second.
    std::string hung = sample.substr(0, 26912);
    hung.append(226912 - hung.size(), sample[26911]);
    TempDir dir;
    WriteAll(dir.File("hung.dat"), hung);
    Simulator sim(dir, {"--rate", "100000", "--file", dir.File("hung.dat")});
    Recorder rec(dir, {"--device", sim.device, "-o", "run.dat", "--check", kProfile},
                 dir.File("verdict.txt"));
    ASSERT_TRUE(rec.Started()) << rec.child.Output();
    sim.Go();
    EXPECT_EQ(Exit(rec.child), 1) << rec.child.Output() << ReadAll(dir.File("verdict.txt"));
    EXPECT_NE(rec.child.Output().find("stopped: the board failed the check"), std::string::npos)
        << rec.child.Output();
    const std::string verdict = ReadAll(dir.File("verdict.txt"));
    EXPECT_NE(verdict.find("FAIL  event 15: carriage parked: expected carriage parked, 295 steps, "
                           "0.662 to 0.993 s after event 14; found no carriage parked within 0.993 "
                           "s after event 14 at sample 37315"),
              std::string::npos)
        << verdict;
    const std::size_t got = ReadAll(dir.File("run.dat")).size();
    EXPECT_GE(got, 37316u);
    EXPECT_LT(got, 37316u + 100000) << "not decided on the quiet samples past the window";
}

// Each way a live run can end before its verdict, on a real line: not judged (3), with its
// reason on the verdict's last line and as the JUnit file's error, never a failed board. With
// --keep-recording a signal after the verdict gives that verdict.
TEST(RecordCheck, ARunCutBeforeItsVerdictIsNotJudgedWithItsReason) {
    const std::string sample = ReadAll(kSample);
    enum class Line { Dead, QuietAfterHalf, HangsUpAfterHalf, InterruptedAfterHalf, InterruptedAfterAll };
    const struct {
        const char* what;
        Line line;
        std::vector<std::string> args;
        int exit;
        std::string says;    // on standard error
        std::string verdict; // the verdict's last line begins so
        std::string junit;   // the JUnit file's errors, their kind and the message's start
    } cases[] = {
        {"a dead line", Line::Dead, {"--start-timeout", "1"}, 3,
         "stopped: no byte arrived within 1 s of the start (--start-timeout)",
         "NOT JUDGED: no byte arrived within 1 s of the start: no board is streaming on",
         "1 no-board not judged: no byte arrived within 1 s"},
        {"a line quiet after 30,000 bytes", Line::QuietAfterHalf, {}, 3,
         "stopped: the line was silent for more than 1 s (--silence)",
         "NOT JUDGED: the line was silent for more than 1 s after 30000 bytes: the board stopped "
         "streaming",
         "1 silent not judged: the line was silent"},
        {"a device that hangs up", Line::HangsUpAfterHalf, {}, 3, "hung up",
         "NOT JUDGED: ", "1 device not judged: "},
        {"SIGINT before the verdict", Line::InterruptedAfterHalf, {"--silence", "20"}, 3,
         "stopped: Interrupt", "NOT JUDGED: the run was stopped by a signal (Interrupt) after 30000 "
                               "bytes, before its verdict",
         "1 stopped not judged: the run was stopped"},
        {"SIGINT before the verdict, recording on", Line::InterruptedAfterHalf,
         {"--silence", "20", "--keep-recording"}, 3, "stopped: Interrupt",
         "NOT JUDGED: the run was stopped by a signal (Interrupt) after 30000 bytes",
         "1 stopped not judged: the run was stopped"},
        {"SIGINT after the verdict, recording on", Line::InterruptedAfterAll,
         {"--silence", "20", "--keep-recording"}, 0, "stopped: Interrupt",
         "PASS: 34 checks passed", "0  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::optional<Pty> pty;
        std::optional<Simulator> sim;
        std::string device;
        if (c.line == Line::HangsUpAfterHalf) {
            WriteAll(dir.File("half.dat"), sample.substr(0, 30000));
            sim.emplace(dir, std::vector<std::string>{"--flood", "--file", dir.File("half.dat")});
            device = sim->device;
        } else {
            pty.emplace();
            device = pty->SlavePath();
        }
        std::vector<std::string> args{"--device", device, "-o", "run.dat", "--check", kProfile,
                                      "--junit", "run.xml"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Recorder rec(dir, args, dir.File("verdict.txt"));
        ASSERT_TRUE(rec.Started());
        const std::size_t sent = c.line == Line::Dead                  ? 0
                                 : c.line == Line::InterruptedAfterAll ? sample.size()
                                                                       : 30000;
        ASSERT_TRUE(Play(rec, dir, sim, pty, sample.substr(0, sent),
                         c.line == Line::InterruptedAfterHalf ||
                             c.line == Line::InterruptedAfterAll))
            << "record never took the bytes sent";
        EXPECT_EQ(Exit(rec.child), c.exit) << rec.child.Output();
        EXPECT_NE(rec.child.Output().find(c.says), std::string::npos) << rec.child.Output();
        const std::string verdict = ReadAll(dir.File("verdict.txt"));
        EXPECT_EQ(LastLine(verdict).rfind(c.verdict, 0), 0u) << verdict;
        EXPECT_EQ(ReadJunitErrors(dir.File("run.xml")).substr(0, c.junit.size()), c.junit);
        // Every byte received is kept, whatever the verdict.
        EXPECT_TRUE(ReadAll(dir.File("run.dat")) == sample.substr(0, sent));
    }
}

// A profile that does not say when its run ends cannot be judged live without a length.
TEST(RecordCheck, AProfileWithoutItsRunsEndNeedsALength) {
    TempDir dir;
    WriteAll(dir.File("rate.toml"), "[run]\nmax_step_rate = 10.0\n");
    const Ran r = RunTool({PRINTER_BENCH_CLI, "record", "--device", dir.File("missing"), "-o",
                           "run.dat", "--check", dir.File("rate.toml")},
                          {.cwd = dir.Path()});
    EXPECT_EQ(r.exit, 2) << r.err;
    EXPECT_NE(r.err.find("does not say when the run ends: give --duration or --bytes"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(Exists(dir.File("run.dat")));
    // A profile that says it, with a shortest length, is taken: this one fails only for want
    // of its device.
    WriteAll(dir.File("ends.toml"), "[run]\nmax_step_rate = 10.0\nlength_min = 1.0\n");
    const Ran taken = RunTool({PRINTER_BENCH_CLI, "record", "--device", dir.File("missing"), "-o",
                               "run.dat", "--check", dir.File("ends.toml")},
                              {.cwd = dir.Path()});
    EXPECT_EQ(taken.exit, 3) << taken.err;
    EXPECT_NE(taken.out.find("could not be opened"), std::string::npos) << taken.out;
    // With one, the board's steps are judged: far faster than 10 a second.
    Simulator sim(dir, {"--flood", "--file", kSample});
    Recorder rec(dir,
                 {"--device", sim.device, "-o", "run.dat", "--check", dir.File("rate.toml"),
                  "--bytes", "20000"},
                 dir.File("verdict.txt"));
    ASSERT_TRUE(rec.Started());
    sim.Go();
    EXPECT_EQ(Exit(rec.child), 1) << rec.child.Output();
    EXPECT_NE(ReadAll(dir.File("verdict.txt")).find("FAIL  highest step rate"), std::string::npos)
        << ReadAll(dir.File("verdict.txt"));
}

// The faults a tester makes from a good capture, by editing its bytes.
namespace faults {

std::vector<std::size_t> Rises(const std::string& v) {
    std::vector<std::size_t> rises;
    for (std::size_t i = 1; i < v.size(); ++i) {
        if ((v[i] & 1) && !(v[i - 1] & 1)) {
            rises.push_back(i);
        }
    }
    return rises;
}

std::vector<std::size_t> Changes(const std::string& v, int mask) {
    std::vector<std::size_t> at;
    for (std::size_t i = 1; i < v.size(); ++i) {
        if ((v[i] ^ v[i - 1]) & mask) {
            at.push_back(i);
        }
    }
    return at;
}

std::size_t FirstRiseAfter(const std::string& v, std::size_t from) {
    for (std::size_t r : Rises(v)) {
        if (r > from) {
            return r;
        }
    }
    return v.size();
}

void Set(std::string& v, std::size_t from, std::size_t to, int mask, bool on) {
    for (std::size_t k = from; k < to && k < v.size(); ++k) {
        v[k] = static_cast<char>(on ? (v[k] | mask) : (v[k] & ~mask));
    }
}

// The step pulse from the rise at r, to its fall.
std::size_t PulseEnd(const std::string& v, std::size_t r) {
    std::size_t k = r;
    while (k < v.size() && (v[k] & 1)) {
        ++k;
    }
    return k;
}

std::string MissingStep(std::string v) {
    const std::size_t r = FirstRiseAfter(v, v.size() / 2);
    Set(v, r, PulseEnd(v, r), 0x01, false);
    return v;
}
std::string CarriageStuckParked(std::string v) {
    const auto at = Changes(v, 0x40);
    Set(v, at[2], at[3], 0x40, true); // its second trip never leaves
    return v;
}
std::string CarriageStuckMoving(std::string v) {
    const auto at = Changes(v, 0x40);
    Set(v, at[1], at[2], 0x40, false); // its first trip never parks
    return v;
}
std::string PaperStuck(std::string v) {
    const auto at = Changes(v, 0x10);
    Set(v, at[0], at[1], 0x10, true); // the paper never comes
    return v;
}
std::string StepGlitch(std::string v) {
    v[24000] = static_cast<char>(v[24000] | 0x01); // a pulse of one sample while the motor rests
    return v;
}
std::string DirectionGlitch(std::string v) {
    const std::size_t r = FirstRiseAfter(v, 16000); // inside the move from 14604
    Set(v, r, PulseEnd(v, r), 0x02, !(v[r] & 0x02));
    return v;
}
std::string HungBoard(std::string v) {
    std::fill(v.begin() + 20000, v.end(), v[20000]);
    return v;
}
std::string Stall(std::string v) {
    const std::size_t r = FirstRiseAfter(v, 16000);
    v.insert(r, 2000, v[r - 1]); // the motor stops for 0.19 s in the middle of its move
    return v;
}
std::string LateEvent(std::string v) {
    v.insert(23545, 1000, v[23544]); // the feed opens 0.1 s late, out of its 0.021 to 0.041 s
    return v;
}
std::string PowerDropout(std::string v) {
    Set(v, 30000, 30100, 0x80, false);
    return v;
}
std::string BytesLost(std::string v) {
    v.erase(30000, 500);
    return v;
}
// Twenty steps with sensor power off after the last expected change, before the run's end:
// judged only by a live check that records on to the end the golden run had.
std::string StepsAfterTheSequence(std::string v) {
    const std::size_t last = Changes(v, 0x80).back();
    for (std::size_t k = 0; k < 20; ++k) {
        Set(v, last + 8 + 8 * k, last + 10 + 8 * k, 0x01, true);
    }
    return v;
}

} // namespace faults

// A check's failures as its text gives them: each failed check's name and its sample (none
// where it has no place), in the verdict's order.
std::vector<std::pair<std::string, std::optional<std::uint64_t>>> Failed(const std::string& text) {
    std::vector<std::pair<std::string, std::optional<std::uint64_t>>> failed;
    const std::regex place(R"( at sample (\d+) \([0-9.]+ s\)$)");
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("FAIL  ", 0) != 0) {
            continue;
        }
        const std::size_t end = line.find(": expected ");
        std::smatch m;
        std::optional<std::uint64_t> at;
        if (std::regex_search(line, m, place)) {
            at = std::stoull(m[1]);
        }
        failed.emplace_back(line.substr(6, end - 6), at);
    }
    return failed;
}

// The first failure as a production line's Pareto takes it: the lowest sample, those without
// one last, then the verdict's order.
std::string FirstFailure(const std::vector<std::pair<std::string, std::optional<std::uint64_t>>>& f) {
    const auto first = std::min_element(f.begin(), f.end(), [](const auto& a, const auto& b) {
        return a.second.value_or(UINT64_MAX) < b.second.value_or(UINT64_MAX);
    });
    return first == f.end() ? std::string() : first->first;
}

// Eleven faults made from the good run, and steps after its last change, each played to record --check through the simulated
// board at a fast pace (the live check deciding piece by piece as the line brings them) and
// checked whole from the file: both FAIL, every live failure is one of the whole check's, and
// the first of the whole check's failures is among the live ones.
TEST(RecordCheck, EveryFaultFailsLiveAsItFailsWhole) {
    const std::string sample = ReadAll(kSample);
    const struct {
        const char* what;
        std::string (*make)(std::string);
    } cases[] = {
        {"a missing step", faults::MissingStep},
        {"the carriage stuck parked", faults::CarriageStuckParked},
        {"the carriage stuck moving", faults::CarriageStuckMoving},
        {"the paper stuck", faults::PaperStuck},
        {"a step glitch", faults::StepGlitch},
        {"a direction glitch", faults::DirectionGlitch},
        {"a hung board", faults::HungBoard},
        {"a stall", faults::Stall},
        {"a late event", faults::LateEvent},
        {"a power dropout", faults::PowerDropout},
        {"500 bytes lost", faults::BytesLost},
        {"steps after the sequence", faults::StepsAfterTheSequence},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteAll(dir.File("fault.dat"), c.make(sample));
        const Ran whole = RunTool({PRINTER_BENCH_CLI, "check", "--profile", kProfile,
                                   dir.File("fault.dat")});
        EXPECT_EQ(whole.exit, 1) << whole.out;
        Simulator sim(dir, {"--rate", "200000", "--file", dir.File("fault.dat")});
        Recorder rec(dir, {"--device", sim.device, "-o", "run.dat", "--check", kProfile},
                     dir.File("verdict.txt"));
        ASSERT_TRUE(rec.Started());
        sim.Go();
        EXPECT_EQ(Exit(rec.child), 1) << rec.child.Output();
        const std::string live = ReadAll(dir.File("verdict.txt"));
        EXPECT_EQ(LastLine(live).substr(0, 6), "FAIL: ") << live;
        const auto liveFailed = Failed(live);
        const auto wholeFailed = Failed(whole.out);
        ASSERT_FALSE(wholeFailed.empty()) << whole.out;
        ASSERT_FALSE(liveFailed.empty()) << live;
        for (const auto& f : liveFailed) {
            EXPECT_NE(std::find(wholeFailed.begin(), wholeFailed.end(), f), wholeFailed.end())
                << f.first << " failed live, not whole:\n"
                << whole.out;
        }
        const std::string first = FirstFailure(wholeFailed);
        EXPECT_TRUE(std::any_of(liveFailed.begin(), liveFailed.end(),
                                [&](const auto& f) { return f.first == first; }))
            << "the first failure, " << first << ", not live:\n"
            << live;
    }
}

// What the JUnit file holds as junitparser reads it: "FAILURES ERRORS KIND MESSAGE" ("0 0  " for
// a pass), so a row can say a failure or an error with its kind.
std::string JunitHolds(const std::string& path) {
    const std::string counts = ReadJunit(path);
    const std::string failures = counts.substr(counts.find(' ') + 1);
    return failures.substr(0, failures.find(' ')) + " " + ReadJunitErrors(path);
}

// The whole check of a capture as its JSON verdict gives it: the verdict, its reason (None for
// PASS and FAIL), its line, the failed checks' names, and each measured check's numbers (a
// value with both limits, null where the profile sets none, and its unit). "units ok" when
// every check with a value has them, with how many there are.
struct Whole {
    int exit = -1;
    std::string verdict, reason, summary, units;
    std::vector<std::string> failed;
};
Whole CheckWhole(const TempDir& dir, const std::string& capture, const std::string& junit) {
    const Ran r = RunTool({PRINTER_BENCH_CLI, "check", "--profile", kProfile, "--format", "json",
                           "--junit", junit, capture},
                          {.cwd = dir.Path()});
    const Ran parsed = RunTool({"/usr/bin/python3", "-c", R"(
import json, sys
v = json.load(sys.stdin)
measured = [c for c in v['checks'] if 'value' in c]
bad = [c['name'] for c in measured
       if not isinstance(c['value'], (int, float)) or c['unit'] not in ('s', 'steps', 'steps/s')
       or not all(k in c and (c[k] is None or isinstance(c[k], (int, float))) for k in ('low', 'high'))
       or (c['low'] is None and c['high'] is None)]
print(v['verdict']); print(v['reason']); print(v['summary'])
print('units ok' if not bad else 'no units: ' + ', '.join(bad), len(measured))
for c in v['checks']:
    if c['result'] == 'FAIL':
        print(c['name'])
)"},
                                {.input = r.out});
    EXPECT_EQ(parsed.exit, 0) << parsed.err << r.out << r.err;
    Whole w;
    w.exit = r.exit;
    std::istringstream in(parsed.out);
    std::getline(in, w.verdict);
    std::getline(in, w.reason);
    std::getline(in, w.summary);
    std::getline(in, w.units);
    for (std::string line; std::getline(in, line);) {
        w.failed.push_back(line);
    }
    return w;
}

// The outcomes a production line meets, each once, as record --check gives it live and as check
// gives it of the very capture recorded: the status, the verdict's line, and the JUnit file of
// each (a failure, or an error with its reason's kind); the JSON verdict of the whole check
// with its reason and each measured check's numbers. A run cut before its verdict is never a
// FAIL, live or whole; the live FAILs are among the whole check's, and the verdicts agree.
TEST(RecordCheck, EachOutcomeLiveAndWholeWithItsRecord) {
    const std::string sample = ReadAll(kSample);
    // Event 15, the carriage parked, is due by sample 37315; this board hangs at 26912 and
    // streams its state for two seconds more.
    std::string hung = sample.substr(0, 26912);
    hung.append(226912 - hung.size(), sample[26911]);
    // A board that streams but never changes: its sensors never powered, for two seconds.
    const std::string unchanging(200000, sample.front());
    enum class Line {
        Good, Missing, Dead, Quiet, HangsUp, Interrupted, InterruptedAfterAll, Hung, Unchanging
    };
    const std::string cut = "the capture ends at sample 29999 (2.864 s), before event 15";
    const struct {
        const char* what;
        Line line;
        std::vector<std::string> args;
        int exit;            // live, and the whole check's
        std::string verdict; // the live verdict's line begins so
        std::string junit;   // the live JUnit file holds (JunitHolds) so
        int wholeExit;
        std::string wholeVerdict, wholeJunit, wholeReason;
        std::string failure = {}; // the one check failed, live and whole
    } cases[] = {
        {"a good board", Line::Good, {}, 0, "PASS: 34 checks passed", "0 0  ", 0,
         "PASS: 34 checks passed", "0 0  ", "None"},
        {"no device: the adapter not plugged in", Line::Missing, {}, 3,
         "NOT JUDGED: ", "0 1 device not judged: ", 3, "NOT JUDGED: cannot read ",
         "0 1 io not judged: cannot read ", "io"},
        {"a dead line: an empty capture", Line::Dead, {"--start-timeout", "1"}, 3,
         "NOT JUDGED: no byte arrived within 1 s of the start", "0 1 no-board not judged: ", 3,
         "NOT JUDGED: the capture is empty: nothing to judge", "0 1 empty not judged: ", "empty"},
        {"a line quiet after 30,000 bytes, inside event 15's window", Line::Quiet, {}, 3,
         "NOT JUDGED: the line was silent for more than 1 s after 30000 bytes",
         "0 1 silent not judged: ", 3, "NOT JUDGED: " + cut, "0 1 short not judged: ", "short"},
        {"a device that hangs up after 30,000 bytes", Line::HangsUp, {}, 3, "NOT JUDGED: ",
         "0 1 device not judged: ", 3, "NOT JUDGED: " + cut, "0 1 short not judged: ", "short"},
        {"SIGINT before the verdict", Line::Interrupted, {"--silence", "20"}, 3,
         "NOT JUDGED: the run was stopped by a signal (Interrupt) after 30000 bytes",
         "0 1 stopped not judged: ", 3, "NOT JUDGED: " + cut, "0 1 short not judged: ", "short"},
        {"SIGINT before the verdict, --keep-recording", Line::Interrupted,
         {"--silence", "20", "--keep-recording"}, 3,
         "NOT JUDGED: the run was stopped by a signal (Interrupt) after 30000 bytes",
         "0 1 stopped not judged: ", 3, "NOT JUDGED: " + cut, "0 1 short not judged: ", "short"},
        {"SIGINT after the verdict, --keep-recording", Line::InterruptedAfterAll,
         {"--silence", "20", "--keep-recording"}, 0, "PASS: 34 checks passed", "0 0  ", 0,
         "PASS: 34 checks passed", "0 0  ", "None"},
        {"a board hung past event 15's window (after_max passed without the change)", Line::Hung,
         {}, 1, "FAIL: 1 of ", "1 0  ", 1, "FAIL: 1 of ", "1 0  ", "None",
         "event 15: carriage parked"},
        {"a board that streams but never makes its first change", Line::Unchanging, {}, 1,
         "FAIL: 1 of ", "1 0  ", 1, "FAIL: 1 of ", "1 0  ", "None", "event 1: sensor_power on"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::optional<Pty> pty;
        std::optional<Simulator> sim;
        std::string device;
        std::size_t sent = 0; // what a pseudo-terminal of the test's is given
        const bool paced = c.line == Line::Hung || c.line == Line::Unchanging;
        if (c.line == Line::Missing) {
            device = dir.File("no-port");
        } else if (c.line == Line::Good || c.line == Line::HangsUp || paced) {
            const std::string file = c.line == Line::Good      ? sample
                                     : c.line == Line::HangsUp ? sample.substr(0, 30000)
                                     : c.line == Line::Hung    ? hung
                                                               : unchanging;
            WriteAll(dir.File("board.dat"), file);
            // The boards that stream on at a set pace, so the live check decides on their
            // quiet samples once the window has passed.
            sim.emplace(dir, paced
                                 ? std::vector<std::string>{"--rate", "100000", "--file",
                                                            dir.File("board.dat")}
                                 : std::vector<std::string>{"--flood", "--file",
                                                            dir.File("board.dat")});
            device = sim->device;
        } else {
            pty.emplace();
            device = pty->SlavePath();
            sent = c.line == Line::Dead                  ? 0
                   : c.line == Line::InterruptedAfterAll ? sample.size()
                                                         : 30000;
        }
        std::vector<std::string> args{"--device", device,  "-o",      "run.dat",
                                      "--check",  kProfile, "--junit", "live.xml"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Recorder rec(dir, args, dir.File("verdict.txt"));
        if (c.line != Line::Missing) {
            ASSERT_TRUE(rec.Started());
        }
        ASSERT_TRUE(Play(rec, dir, sim, pty, sample.substr(0, sent),
                         c.line == Line::Interrupted || c.line == Line::InterruptedAfterAll))
            << "record never took the bytes sent";
        EXPECT_EQ(Exit(rec.child), c.exit) << rec.child.Output();
        const std::string live = ReadAll(dir.File("verdict.txt"));
        EXPECT_EQ(LastLine(live).rfind(c.verdict, 0), 0u) << live;
        if (c.line == Line::Missing) {
            EXPECT_EQ(LastLine(live).rfind("NOT JUDGED: " + device +
                                               " could not be opened as a serial port", 0),
                      0u)
                << live;
        }
        EXPECT_EQ(JunitHolds(dir.File("live.xml")).rfind(c.junit, 0), 0u)
            << JunitHolds(dir.File("live.xml"));

        const Whole whole = CheckWhole(dir, dir.File("run.dat"), dir.File("whole.xml"));
        EXPECT_EQ(whole.exit, c.wholeExit) << whole.summary;
        EXPECT_EQ(whole.summary.rfind(c.wholeVerdict, 0), 0u) << whole.summary;
        EXPECT_EQ(whole.reason, c.wholeReason);
        EXPECT_EQ(JunitHolds(dir.File("whole.xml")).rfind(c.wholeJunit, 0), 0u)
            << JunitHolds(dir.File("whole.xml"));
        EXPECT_EQ(whole.units.rfind("units ok", 0), 0u) << whole.units;
        if (c.line != Line::Dead && c.line != Line::Missing) {
            EXPECT_NE(whole.units, "units ok 0") << "no check of the capture has its numbers";
        }
        // Live and whole, the same verdict; every live failure one of the whole check's.
        EXPECT_EQ(LastLine(live).substr(0, 4), whole.summary.substr(0, 4)) << live;
        for (const auto& f : Failed(live)) {
            EXPECT_NE(std::find(whole.failed.begin(), whole.failed.end(), f.first),
                      whole.failed.end())
                << f.first << " failed live, not whole";
        }
        if (!c.failure.empty()) {
            EXPECT_EQ(whole.failed, std::vector<std::string>{c.failure});
            ASSERT_EQ(Failed(live).size(), 1u) << live;
            EXPECT_EQ(Failed(live).front().first, c.failure);
            EXPECT_LT(ReadAll(dir.File("run.dat")).size(), 100000u + 37316u)
                << "not decided where the window closed";
        }
    }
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
        {{"--junit", "x.xml"}, 2, "--junit, --keep-recording, --name, --start-timeout and --silence go with"},
        {{"--silence", "2s"}, 2, "--junit, --keep-recording, --name, --start-timeout and --silence go with"},
        {{"--check", kProfile, "--start-timeout", "0"}, 2, "--start-timeout takes a number"},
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
