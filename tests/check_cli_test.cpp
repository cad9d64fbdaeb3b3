// printer-bench-cli check as a production bench calls it: learn a profile from a good board,
// check each board, read the JUnit file with a real JUnit reader; a bad profile is exit 2 with
// its file:line:column, a capture that cannot be read exit 3, and neither writes the JUnit
// file; a failed board is exit 1 and never shares a status with a check that could not run.
#include "simulator/BoardModel.h"

#include "support/RecordRun.h"
#include "support/TestSupport.h"
#include "support/Verdicts.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;

namespace {

const std::string kSample = PRINTER_BENCH_SOURCE "/samples/printer-run.dat";
const std::string kProfile = PRINTER_BENCH_SOURCE "/samples/printer-run.toml";

Ran Cli(std::vector<std::string> args, const RunOptions& options = {}) {
    args.insert(args.begin(), PRINTER_BENCH_CLI);
    return RunTool(args, options);
}

// The sample with the first step of its second half gone.
std::string StepRemoved(std::string v) {
    for (std::size_t i = v.size() / 2; i + 1 < v.size(); ++i) {
        if ((v[i] & 1) == 0 && (v[i + 1] & 1)) {
            for (std::size_t k = i + 1; k < v.size() && (v[k] & 1); ++k) {
                v[k] = static_cast<char>(v[k] & ~1);
            }
            return v;
        }
    }
    return v;
}

TEST(CheckCommand, LearnsPassesTheGoodBoardFailsTheBadOneAndWritesJunit) {
    TempDir dir;
    const Ran learned = Cli({"check", "--learn", kSample, "-o", dir.File("board.toml")});
    ASSERT_EQ(learned.exit, 0) << learned.err;
    EXPECT_EQ(learned.out, "");

    const Ran good = Cli(
        {"check", "--profile", dir.File("board.toml"), "--junit", dir.File("good.xml"), kSample});
    EXPECT_EQ(good.exit, 0) << good.out << good.err;
    EXPECT_EQ(LastLine(good.out), "PASS: 34 checks passed") << good.out;
    EXPECT_EQ(ReadJunit(dir.File("good.xml")), "34 0 0\n\n");

    WriteAll(dir.File("bad.dat"), StepRemoved(ReadAll(kSample)));
    const Ran bad = Cli({"check", "--profile", dir.File("board.toml"), "--junit",
                         dir.File("bad.xml"), dir.File("bad.dat")});
    EXPECT_EQ(bad.exit, 1) << bad.out << bad.err;
    EXPECT_EQ(LastLine(bad.out), "FAIL: 2 of 34 checks failed") << bad.out;
    EXPECT_NE(bad.out.find("FAIL  event 15: carriage parked: expected carriage parked, 295 steps"),
              std::string::npos)
        << bad.out;
    const std::string junit = ReadJunit(dir.File("bad.xml"));
    EXPECT_EQ(junit.substr(0, junit.find('\n')), "34 2 0");
    EXPECT_NE(junit.find("found carriage parked, 296 steps"), std::string::npos) << junit;

    // The same verdict as one JSON object, from standard input.
    const Ran json = Cli({"check", "--profile", dir.File("board.toml"), "--format", "json", "-"},
                         {.input = ReadAll(dir.File("bad.dat"))});
    EXPECT_EQ(json.exit, 1) << json.err;
    const Ran parsed = RunTool({"/usr/bin/python3", "-c",
                                "import json, sys; v = json.load(sys.stdin); "
                                "print(v['verdict'], v['failed'], len(v['checks']), "
                                "[c.get('index') for c in v['checks'] if c['result'] == 'FAIL'])"},
                               {.input = json.out});
    EXPECT_EQ(parsed.out, "FAIL 2 34 [35580, None]\n") << parsed.err << json.out;
    // Each check's numbers, as numbers: the value, the limits the profile gives (null where it
    // gives none) and the unit, so a measurement can be charted across boards.
    const Ran numbers =
        RunTool({"/usr/bin/python3", "-c",
                 "import json, sys; v = json.load(sys.stdin); c = {k['name']: k for k in "
                 "v['checks']}; print(v['reason'], v['why']); "
                 "[print(n, repr(c[n].get('value')), repr(c[n].get('low')), repr(c[n].get('high')),"
                 " c[n].get('unit')) for n in ('event 2: paper present', 'event 15: carriage "
                 "parked', 'highest step rate', 'longest pause in a move', 'net steps', "
                 "'ends in the initial state')]"},
                {.input = json.out});
    EXPECT_EQ(numbers.out, "None None\n"
                           "event 2: paper present 0.1459982638888889 0.1167 0.1752 s\n"
                           "event 15: carriage parked 0.8277690972222222 0.6622 0.9934 s\n"
                           "highest step rate 5236.363636363636 None 5236.363636363636 steps/s\n"
                           "longest pause in a move 0.0015277777777777779 None 0.0112 s\n"
                           "net steps -808 -809 -809 steps\n"
                           "ends in the initial state None None None None\n")
        << numbers.err << json.out;
}

// Each outcome of check on a real file, judged by the capture's own time: status, the
// verdict's last line, the JUnit file as junitparser reads it (cases, failures, skipped, and
// its errors with their kind).
TEST(CheckCommand, EachOutcomeOfAFileIsJudgedByItsOwnTime) {
    TempDir dir;
    const std::string sample = ReadAll(kSample);
    // Event 15, the carriage parked, comes 0.828 s after event 14 (sample 26911), in a window
    // that closes 0.993 s after it; a hung board streams its last state for ever.
    std::string hung = sample.substr(0, 26912);
    hung.append(40000 - hung.size(), sample[26911]);
    const struct {
        const char* what;
        std::string capture;
        int exit;
        std::string verdict;
        std::string junit;  // cases failures skipped
        std::string errors; // their count, kind and the message's start
    } cases[] = {
        {"the whole run", sample, 0, "PASS: 34 checks passed", "34 0 0", "0  "},
        {"an empty capture", "", 3, "NOT JUDGED: the capture is empty: nothing to judge (34 not judged)",
         "35 0 34", "1 empty not judged: the capture is empty"},
        {"cut inside event 15's window", sample.substr(0, 30000), 3,
         "NOT JUDGED: the capture ends at sample 29999 (2.864 s), before event 15 (carriage "
         "parked) or the end of its window: the run was not seen to its end (14 checks passed, 20 "
         "not judged)",
         "35 0 20", "1 short not judged: the capture ends at sample 29999"},
        {"cut after event 15's window passed without it", hung, 1,
         "FAIL: 1 of 15 checks failed, 19 not judged", "34 1 19", "0  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(dir.File("run.dat"), c.capture);
        std::filesystem::remove(dir.File("run.xml"));
        const Ran r = Cli({"check", "--profile", kProfile, "--junit", dir.File("run.xml"),
                           dir.File("run.dat")});
        EXPECT_EQ(r.exit, c.exit) << r.err << r.out;
        EXPECT_EQ(LastLine(r.out), c.verdict) << r.out;
        const std::string junit = ReadJunit(dir.File("run.xml"));
        EXPECT_EQ(junit.substr(0, junit.find('\n')), c.junit) << junit;
        EXPECT_EQ(ReadJunitErrors(dir.File("run.xml")).substr(0, c.errors.size()), c.errors);
    }
    // The hung board fails where the window closed, with nothing else held against it.
    WriteAll(dir.File("run.dat"), hung);
    const Ran r = Cli({"check", "--profile", kProfile, dir.File("run.dat")});
    EXPECT_NE(r.out.find("FAIL  event 15: carriage parked: expected carriage parked, 295 steps, "
                         "0.662 to 0.993 s after event 14; found no carriage parked within 0.993 "
                         "s after event 14 at sample 37315"),
              std::string::npos)
        << r.out;
}

// The JUnit file and the JSON verdict record the attempt: the board's name (--name, else the
// capture's file name, never its path), when, how long, where, and the profile, the capture
// and the tool, each by what names it exactly.
TEST(CheckCommand, TheRecordOfAnAttemptNamesTheBoardTheTimeTheHostAndEveryFileByItsHash) {
    TempDir dir;
    ASSERT_EQ(Cli({"check", "--learn", kSample, "-o", dir.File("board.toml")}).exit, 0);
    WriteAll(dir.File("bad.dat"), StepRemoved(ReadAll(kSample)));
    // A file name with markup in it: the record holds it as text, not as markup.
    WriteAll(dir.File("a&b<1>.dat"), ReadAll(dir.File("bad.dat")));
    const std::string version = PRINTER_BENCH_VERSION;
    const struct {
        std::vector<std::string> args;
        std::string input;
        std::string capture;
        std::string name;
    } cases[] = {
        {{kSample}, "", kSample, "printer-run.dat"},
        {{dir.File("bad.dat"), "--name", "board 7 <b>"}, "", dir.File("bad.dat"), "board 7 <b>"},
        {{"-"}, ReadAll(dir.File("bad.dat")), dir.File("bad.dat"), "standard input"},
        {{dir.File("a&b<1>.dat")}, "", dir.File("a&b<1>.dat"), "a&b<1>.dat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"check", "--profile", dir.File("board.toml"), "--junit",
                                      dir.File("run.xml"), "--format", "json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Ran r = Cli(args, {.input = c.input});
        ASSERT_NE(r.exit, 2) << r.err;
        WriteAll(dir.File("run.json"), r.out);
        const std::string want = "name=" + c.name +
                                 " timestamp=ok time=ok hostname=ok profile=ok capture=ok "
                                 "bytes=60000 version=" +
                                 version + "\n";
        EXPECT_EQ(AttemptRecord(dir.File("run.xml"), dir.File("board.toml"), c.capture), want);
        EXPECT_EQ(AttemptRecord(dir.File("run.json"), dir.File("board.toml"), c.capture), want);
        ReadJunit(dir.File("run.xml")); // its counts hold
    }
    const Ran empty = Cli({"check", "--profile", dir.File("board.toml"), "--name", "", kSample});
    EXPECT_EQ(empty.exit, 2);
    EXPECT_NE(empty.err.find("--name takes the board's name"), std::string::npos) << empty.err;
}

TEST(CheckCommand, LearnsFromStandardInputWithItsMarginsAndReplacesTheProfileWhole) {
    TempDir dir;
    WriteAll(dir.File("board.toml"), "old\n");
    const Ran r = Cli({"check", "--learn", "-", "-o", dir.File("board.toml"), "--time-margin", "50",
                       "--rate-margin", "0"},
                      {.input = ReadAll(kSample)});
    ASSERT_EQ(r.exit, 0) << r.err;
    const std::string profile = ReadAll(dir.File("board.toml"));
    EXPECT_NE(profile.find("# Learned from standard input (60000 samples"), std::string::npos);
    EXPECT_NE(profile.find("widened by 50 % on each side"), std::string::npos) << profile;
    // 5236.4 steps a second, rounded up to the tenth, is above the line's ceiling of one step
    // every two samples: the limit is that ceiling, with a comment that says so.
    EXPECT_NE(profile.find("\nmax_step_rate = 5236.363636363636\n"), std::string::npos) << profile;
    EXPECT_NE(profile.find("is more than the line\n# can carry"), std::string::npos) << profile;
    EXPECT_EQ(Cli({"check", "--profile", dir.File("board.toml"), kSample}).exit, 0);
    const Ran out = Cli({"check", "--learn", kSample, "-o", "-"});
    EXPECT_EQ(out.exit, 0);
    EXPECT_EQ(out.out.rfind("# A printer-bench check profile", 0), 0u);
}

struct Refused {
    const char* what;
    std::string profile; // the profile's text; empty: the case names a path below
    const char* path;    // relative to the folder, when the profile is not a file of text
    const char* where;   // what follows the path in the message
};

// A golden capture's name may hold any bytes; the profile names it in a comment, which must
// still be one the reader takes.
TEST(CheckCommand, AProfileLearnedFromAGoldenOfAnyNameReadsBack) {
    TempDir dir;
    for (const std::string name : {"gold\xff.dat", "gold\x01.dat", "gold\r\x7f\xc0\xaf.dat"}) {
        WriteAll(dir.File(name), ReadAll(kSample));
        const Ran learned = Cli({"check", "--learn", name, "-o", "p.toml"}, {.cwd = dir.Path()});
        ASSERT_EQ(learned.exit, 0) << learned.err;
        const std::string profile = ReadAll(dir.File("p.toml"));
        EXPECT_NE(profile.find("Learned from gold\xEF\xBF\xBD"), std::string::npos) << profile;
        const Ran checked = Cli({"check", "--profile", "p.toml", name}, {.cwd = dir.Path()});
        EXPECT_EQ(checked.exit, 0) << checked.err;
    }
}

TEST(CheckCommand, BadProfilesExitTwoWithTheirPlaceAndLeaveTheJunitFileAlone) {
    const Refused cases[] = {
        {"syntax error", "[run\nnet_steps = 0\n", nullptr, ":1:5: "},
        {"unknown key", "[run]\nnet_step = 0\n", nullptr, ":2:1: unknown key run.net_step"},
        {"wrong type", "[run]\nnet_steps = \"0\"\n", nullptr, ":2:13: run.net_steps must be"},
        {"negative tolerance", "[run]\nnet_steps = 0\nnet_steps_tolerance = -2\n", nullptr,
         ":3:23: run.net_steps_tolerance must be 0 or more"},
        {"min above max", "[run]\nlength_min = 5\nlength_max = 4\n", nullptr,
         ":3:14: run.length_max is below run.length_min"},
        {"empty", "\n", nullptr, ":1:1: the profile checks nothing"},
        {"not UTF-8", "[run]\nnet_steps = 0 # \xc0\xaf\n", nullptr, ":2:"},
        {"a directory", "", ".", ":1:1: cannot read the profile: Is a directory"},
        {"missing", "", "missing.toml", ":1:1: cannot read the profile: No such file or directory"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = c.path ? dir.File(c.path) : dir.File("p.toml");
        if (!c.path) {
            WriteAll(path, c.profile);
        }
        WriteAll(dir.File("old.xml"), "earlier\n");
        for (const char* junit : {"old.xml", "new.xml"}) {
            const Ran r = Cli({"check", "--profile", path, "--junit", dir.File(junit), kSample});
            EXPECT_EQ(r.exit, 2) << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err.rfind("printer-bench-cli check: " + path + c.where, 0), 0u) << r.err;
        }
        EXPECT_EQ(ReadAll(dir.File("old.xml")), "earlier\n");
        EXPECT_FALSE(Exists(dir.File("new.xml")));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                                std::filesystem::directory_iterator()),
                  c.path ? 1 : 2)
            << "no temporary file left";
    }
}

// Profiles made to go deep, tens of thousands of parts or levels, refused at their place with
// status 2 by every command that reads one, also on a stack of 1 MiB: never a crash.
TEST(CheckCommand, AProfileThatGoesDeepIsRefusedByEveryCommandThatReadsOne) {
    TempDir dir;
    const auto repeat = [](const std::string& part, std::size_t n, const std::string& between) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i) {
            text += (i ? between : "") + part;
        }
        return text;
    };
    const std::string head = "[run]\nnet_steps = 0\n";
    const struct {
        const char* what;
        std::string text;
        const char* where;
    } profiles[] = {
        {"a dotted key of 40,000 parts", head + repeat("a", 40000, ".") + " = 1\n",
         ":3:32: a key of more than 16 parts"},
        {"a table path 40,000 deep", head + "[" + repeat("t", 40000, ".") + "]\n",
         ":3:33: a table's name of more than 16 parts"},
        {"arrays 40,000 deep", head + "x = " + std::string(40000, '[') + std::string(40000, ']'),
         ":3:21: arrays and inline tables nested more than 16 deep"},
        {"inline tables 40,000 deep",
         head + "x = " + repeat("{a=", 40000, "") + "1" + std::string(40000, '}'),
         ":3:53: arrays and inline tables nested more than 16 deep"},
    };
    const std::vector<std::string> small{"/usr/bin/prlimit", "--stack=1048576", PRINTER_BENCH_CLI};
    for (const auto& p : profiles) {
        SCOPED_TRACE(p.what);
        WriteAll(dir.File("deep.toml"), p.text);
        const std::string deep = dir.File("deep.toml");
        for (const auto& stack : {std::vector<std::string>{PRINTER_BENCH_CLI}, small}) {
            for (std::vector<std::string> args :
                 {std::vector<std::string>{"check", "--profile", deep, kSample},
                  {"report", kSample, "--profile", deep, "-o", dir.File("page.html")},
                  {"record", "--device", dir.File("no-port"), "--check", deep, "-o",
                   dir.File("run.dat")}}) {
                args.insert(args.begin(), stack.begin(), stack.end());
                const Ran r = RunTool(args, {.cwd = dir.Path()});
                EXPECT_EQ(r.exit, 2) << args[stack.size()] << " " << stack.size() << r.err;
                EXPECT_NE(r.err.find(deep + p.where), std::string::npos) << r.err;
            }
        }
    }
    EXPECT_FALSE(Exists(dir.File("page.html")));
    EXPECT_FALSE(Exists(dir.File("run.dat")));
}

TEST(CheckCommand, ACaptureThatCannotBeReadIsNotJudgedWithItsReasonInTheJunit) {
    TempDir dir;
    ASSERT_EQ(Cli({"check", "--learn", kSample, "-o", dir.File("board.toml")}).exit, 0);
    std::filesystem::create_directory(dir.File("folder"));
    for (const char* capture : {"missing.dat", "folder"}) {
        SCOPED_TRACE(capture);
        const Ran r = Cli({"check", "--profile", dir.File("board.toml"), "--junit",
                           dir.File("out.xml"), dir.File(capture)});
        EXPECT_EQ(r.exit, 3) << r.err;
        EXPECT_NE(r.err.find("check: cannot read " + dir.File(capture)), std::string::npos)
            << r.err;
        EXPECT_EQ(LastLine(r.out).rfind("NOT JUDGED: cannot read " + dir.File(capture), 0), 0u)
            << r.out;
        EXPECT_EQ(ReadJunitErrors(dir.File("out.xml")).rfind(
                      "1 io not judged: cannot read " + dir.File(capture) + ": ", 0),
                  0u);
        std::filesystem::remove(dir.File("out.xml"));
    }
}

// Someone truncates the capture while check reads it: the reading stops at the file's new
// end, says so, and the board is not judged, whatever the part read showed.
TEST(CheckCommand, ACaptureThatShrinksWhileReadIsExitThree) {
    TempDir dir;
    WriteAll(dir.File("board.toml"), "[run]\nnet_steps = 0\n");
    WriteAll(dir.File("old.xml"), "earlier\n");
    const std::string cap = dir.File("big.dat");
    {
        std::ofstream f(cap, std::ios::binary);
        const std::vector<std::uint8_t> run = simulator::BoardModel(3).Take(1 << 20);
        for (int k = 0; k < 256; ++k) {
            f.write(reinterpret_cast<const char*>(run.data()), static_cast<long>(run.size()));
        }
    }
    // The check is stopped part-way through its reading, the file cut, and the check let go on.
    bool cut = false;
    for (int attempt = 0; attempt < 5 && !cut; ++attempt) {
        Child check({PRINTER_BENCH_CLI, "check", "--profile", dir.File("board.toml"), "--junit",
                     dir.File("old.xml"), cap},
                    dir.Path(), {}, true);
        const std::string fdDir = "/proc/" + std::to_string(check.Pid()) + "/fd";
        std::string fdinfo;
        ASSERT_TRUE(WaitFor([&] {
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(fdDir, ec)) {
                if (std::filesystem::read_symlink(e.path(), ec) == cap) {
                    fdinfo = "/proc/" + std::to_string(check.Pid()) + "/fdinfo/" +
                             e.path().filename().string();
                    return true;
                }
            }
            return !check.Running();
        })) << "check never opened the capture";
        check.Signal(SIGSTOP);
        const std::string info = fdinfo.empty() ? "" : ReadAll(fdinfo);
        const long long pos = info.empty() ? -1 : std::stoll(info.substr(info.find(':') + 1));
        if (pos >= 0 && pos < (256LL << 20) - (4 << 20)) {
            ASSERT_EQ(::truncate(cap.c_str(), pos + (1 << 20)), 0);
            cut = true;
        }
        check.Signal(SIGCONT);
        const int status = check.Wait(std::chrono::seconds(30));
        if (cut) {
            ASSERT_TRUE(WIFEXITED(status)) << check.Output();
            EXPECT_EQ(WEXITSTATUS(status), 3) << check.Output();
            EXPECT_NE(check.Output().find("(it shrank while being read)"), std::string::npos)
                << check.Output();
        }
    }
    ASSERT_TRUE(cut) << "the check read the whole capture before it could be stopped";
    EXPECT_EQ(ReadJunitErrors(dir.File("old.xml")).substr(0, 21), "1 io not judged: cann");
}

// A golden capture that is empty or shows no change would give a profile every dead board
// passes: refused, status 2, and the profile's file left as it was.
TEST(CheckCommand, LearningFromADeadBoardIsRefused) {
    TempDir dir;
    WriteAll(dir.File("board.toml"), "earlier\n");
    const struct {
        const char* what;
        std::string golden;
        const char* says;
    } cases[] = {
        {"an empty capture", "", "the golden capture is empty"},
        {"a board that never changes a sensor line", std::string(50000, '\xC0'),
         "the golden capture shows no change of a sensor line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(dir.File("golden.dat"), c.golden);
        const Ran r = Cli({"check", "--learn", dir.File("golden.dat"), "-o", dir.File("board.toml")});
        EXPECT_EQ(r.exit, 2) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(ReadAll(dir.File("board.toml")), "earlier\n");
    }
}

TEST(CheckCommand, OptionsThatDoNotFitAreExitTwo) {
    TempDir dir;
    WriteAll(dir.File("board.toml"), "[run]\nnet_steps = 0\n");
    const std::string p = dir.File("board.toml");
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"check", kSample}, "needs --profile PROFILE"},
        {{"check", "--profile", p}, "takes one capture file"},
        {{"check", "--profile", p, "--format", "csv", kSample}, "--format takes text or json"},
        {{"check", "--profile", p, "--junit", "-", kSample}, "--junit takes a file name"},
        {{"check", "--profile", p, "--junit", kSample, kSample}, "is the capture being read"},
        {{"check", "--profile", p, "--junit", p, kSample}, "is the profile being read"},
        {{"check", "--profile", p, "-o", "x", kSample}, "go with --learn"},
        {{"check", "--learn", kSample}, "--learn needs -o PROFILE"},
        {{"check", "--learn", kSample, "--profile", p, "-o", "x"}, "--learn takes"},
        {{"check", "--learn", kSample, "-o", kSample}, "is the golden capture being read"},
        {{"check", "--learn", kSample, "-o", "x", "--time-margin", "-5"}, "--time-margin takes"},
        {{"check", "--learn", kSample, "-o", "x", "--rate-margin", "much"}, "--rate-margin takes"},
    };
    for (const auto& c : cases) {
        const Ran r = Cli(c.args, {.cwd = dir.Path()});
        EXPECT_EQ(r.exit, 2) << c.says << "\n" << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_EQ(ReadAll(kSample).size(), 60000u);
    EXPECT_FALSE(Exists(dir.File("x")));
}

TEST(CheckCommand, AGoldenRunWithTooManyChangesToEditIsRefused) {
    TempDir dir;
    std::string noise(200000, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i) {
        noise[i] = static_cast<char>(i % 2 ? 0xC0 : 0x80); // the carriage at every sample
    }
    WriteAll(dir.File("noise.dat"), noise);
    const Ran r = Cli({"check", "--learn", dir.File("noise.dat"), "-o", dir.File("p.toml")});
    EXPECT_EQ(r.exit, 2);
    EXPECT_NE(r.err.find("more than 10000 changes"), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(dir.File("p.toml")));
}

// A verdict that cannot be written is a check that did not run: 3, never the 1 of a bad board.
TEST(CheckCommand, AVerdictLostOnAFullDeviceIsExitThree) {
    TempDir dir;
    ASSERT_EQ(Cli({"check", "--learn", kSample, "-o", dir.File("board.toml")}).exit, 0);
    WriteAll(dir.File("bad.dat"), StepRemoved(ReadAll(kSample)));
    for (const char* capture : {kSample.c_str(), "bad.dat"}) {
        const Ran r = Cli({"check", "--profile", dir.File("board.toml"), capture},
                          {.stdoutTo = RunOptions::Stdout::kDevFull, .cwd = dir.Path()});
        EXPECT_EQ(r.exit, 3) << capture << r.err;
        EXPECT_NE(r.err.find("cannot write standard output: No space left on device"),
                  std::string::npos)
            << r.err;
    }
    // A learned profile lost the same way, and a golden capture that cannot be read: check's
    // failed reads and writes are 3 with --learn too, as its help says.
    const Ran lost = Cli({"check", "--learn", kSample, "-o", "-"},
                         {.stdoutTo = RunOptions::Stdout::kDevFull, .cwd = dir.Path()});
    EXPECT_EQ(lost.exit, 3) << lost.err;
    EXPECT_NE(lost.err.find("cannot write standard output: No space left on device"),
              std::string::npos)
        << lost.err;
    for (const std::string& args : {std::string("missing.dat"), dir.Path()}) {
        const Ran r = Cli({"check", "--learn", args, "-o", "x.toml"}, {.cwd = dir.Path()});
        EXPECT_EQ(r.exit, 3) << r.err;
        EXPECT_NE(r.err.find("cannot read"), std::string::npos) << r.err;
    }
    EXPECT_EQ(Cli({"check", "--learn", kSample, "-o", "/dev/full"}).exit, 3);
}

// A JUnit file that cannot be made is found before anything is read or recorded, and one that
// cannot be written is found when the verdict is: check and record --check alike end with 3, a
// check that did not run, never 1, and record leaves no capture behind when the file cannot be
// made.
TEST(CheckCommand, AJunitFileThatCannotBeMadeOrWrittenIsExitThreeForCheckAndRecord) {
    TempDir dir;
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"check", "--profile", kProfile, "--junit", "no/such/x.xml", kSample},
         "cannot write no/such/x.xml: No such file or directory"},
        {{"check", "--profile", kProfile, "--junit", "/dev/full", kSample},
         "cannot write /dev/full: No space left on device"},
        {{"check", "--profile", kProfile, "--junit", "/dev/full", "--format", "json", "-"},
         "cannot write /dev/full: No space left on device"},
        {{"record", "--device", "missing", "--check", kProfile, "-o", "run.dat", "--junit",
          "no/such/x.xml"},
         "cannot write no/such/x.xml: No such file or directory"},
    };
    for (const auto& c : cases) {
        const Ran r = Cli(c.args, {.cwd = dir.Path(), .input = ReadAll(kSample)});
        EXPECT_EQ(r.exit, 3) << c.says << "\n" << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("missing"), std::string::npos) << "the device was opened: " << r.err;
    }
    EXPECT_FALSE(Exists(dir.File("run.dat")));
    EXPECT_FALSE(Exists(dir.File("no")));
}

} // namespace

namespace {

// The indented blocks of a guide's section, each as its lines without the indent; a blank line
// ends a block.
std::vector<std::vector<std::string>> Blocks(const std::string& section) {
    std::vector<std::vector<std::string>> blocks;
    std::istringstream in(section);
    bool open = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("    ", 0) == 0) {
            if (!open) {
                blocks.emplace_back();
            }
            blocks.back().push_back(line.substr(4));
            open = true;
        } else {
            open = false;
        }
    }
    return blocks;
}

// Runs a record command of the guide in the folder, as a shell would, with the simulated board
// sending the sample on the port it names; what it printed.
std::string RecordFromTheSimulator(const TempDir& dir, const std::string& command,
                                   const std::string& bin) {
    Simulator sim(dir, {"--flood", "--file", kSample});
    Child record({"/bin/sh", "-c", command + " 2>&1"}, dir.Path(),
                 {{"PATH", bin + ":/usr/bin:/bin"}, {"PRINTER_BENCH_COM1", sim.device}}, true);
    EXPECT_TRUE(Started(record)) << record.Output();
    sim.Go();
    EXPECT_EQ(Exit(record), 0) << record.Output();
    return record.Output();
}

// Every command of the guide's section on production benches, run as a shell runs it in a
// folder with the sample: what the block after it shows is what it prints ("..." stands for
// lines left out), and the profile shown is the one learned, shipped as samples/.
TEST(CheckGuide, ItsCommandsPrintWhatItShows) {
    const std::string guide = ReadAll(PRINTER_BENCH_SOURCE "/docs/USER_GUIDE.md");
    const auto at = guide.find("## Testing boards on a production bench");
    ASSERT_NE(at, std::string::npos);
    const std::vector<std::vector<std::string>> blocks =
        Blocks(guide.substr(at, guide.find("\n## ", at + 1) - at));
    TempDir dir;
    std::filesystem::create_directory(dir.File("samples"));
    WriteAll(dir.File("samples/printer-run.dat"), ReadAll(kSample));
    const std::string bin = std::filesystem::path(PRINTER_BENCH_CLI).parent_path().string();
    std::string shown;
    int commands = 0;
    for (const std::vector<std::string>& block : blocks) {
        // A message that starts with the program's name ends it with a colon.
        const bool isCommand = (block.front().rfind("printer-bench-cli ", 0) == 0 &&
                                block.front().rfind("printer-bench-cli check: ", 0) != 0) ||
                               block.front().rfind("head ", 0) == 0 ||
                               block.front().rfind("sed ", 0) == 0 ||
                               block.front().rfind("/usr/bin/python3 ", 0) == 0;
        if (isCommand) {
            shown.clear();
            for (const std::string& command : block) {
                ++commands;
                if (command.rfind("printer-bench-cli record ", 0) == 0) {
                    shown = RecordFromTheSimulator(dir, command, bin);
                    continue;
                }
                const Ran r =
                    RunTool({"/bin/sh", "-c", command + " 2>&1"},
                            {.cwd = dir.Path(), .env = {{"PATH", bin + ":/usr/bin:/bin"}}});
                shown += r.out;
            }
            continue;
        }
        // What the command before printed, or from here on the profile it wrote.
        if (block.front().rfind("# A printer-bench", 0) == 0) {
            shown = ReadAll(dir.File("board.toml"));
        }
        for (const std::string& line : block) {
            // The device, the bytes and the seconds of a recording are its own.
            const bool measured = line.rfind("recording /dev/", 0) == 0 ||
                                  line.rfind("recorded ", 0) == 0 ||
                                  line.rfind("line errors: ", 0) == 0;
            if (line != "..." && !measured) {
                EXPECT_NE(("\n" + shown).find("\n" + line + "\n"), std::string::npos)
                    << line << "\nnot in:\n"
                    << shown;
            }
        }
    }
    EXPECT_EQ(commands, 10);
    EXPECT_EQ(ReadAll(dir.File("board.toml")),
              ReadAll(PRINTER_BENCH_SOURCE "/samples/printer-run.toml"))
        << "samples/printer-run.toml is not what check --learn writes now";
}

} // namespace
