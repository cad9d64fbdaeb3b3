// The verdict on a capture: small captures against small profiles, rule by rule and expectation
// by expectation, each PASS and FAIL with its place and message; profiles refused at their
// line and column; a verdict that does not depend on how the capture is cut into pieces.
#include "check/Checker.h"
#include "check/Profile.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <sstream>

namespace check {
// A status in a failed expectation as its word, not as a byte.
void PrintTo(Status status, std::ostream* out) {
    *out << StatusName(status);
}
} // namespace check

namespace {

std::vector<std::uint8_t> Hex(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    std::istringstream in(text);
    for (std::string b; in >> b;) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(b, nullptr, 16)));
    }
    return bytes;
}

check::Profile Parse(const std::string& text) {
    const check::LoadedProfile loaded = check::ParseProfile(text, "p.toml");
    if (!loaded.profile) {
        ADD_FAILURE() << loaded.error.Text() << "\n" << text;
        return {};
    }
    return *loaded.profile;
}

// A case's name for the test's: its description, in letters, digits and underscores.
template <typename C> std::string CaseName(const testing::TestParamInfo<C>& info) {
    std::string name;
    for (const char* p = info.param.what; *p; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
}

const check::Result* Find(const check::Verdict& v, const std::string& name) {
    for (const check::Result& r : v.results) {
        if (r.name == name) {
            return &r;
        }
    }
    return nullptr;
}

// The analyzer's worked example: carriage moving at 4 after 2 steps, paper present at 7 after
// -1, sensor power off at 8, the feed closing unseen at 9, sensor power on at 10.
const char* const kWorked = "D0 D1 D0 D1 91 92 93 83 03 23 A3";
const char* const kWorkedSequence = R"(
[[event]]
line = "carriage"
to = "moving"
steps = 2
[[event]]
line = "paper"
to = "present"
steps = -1
[[event]]
line = "sensor_power"
to = "off"
steps = 0
[[event]]
line = "sensor_power"
to = "on"
)";

struct Case {
    const char* what;
    const char* capture;
    std::string profile;
    const char* result; // the result's name
    check::Status status;
    std::optional<std::uint64_t> index;
    const char* message; // a part of its message
};

std::string Run(const std::string& keys) {
    return "[run]\n" + keys + "\n";
}

// The carriage moving no later than the time of this many samples after the start, the
// bound written exactly as the checker counts that time.
std::string MovingWithin(std::uint64_t samples) {
    char bound[64];
    std::snprintf(bound, sizeof bound, "%.17g", check::SampleSeconds(samples));
    return std::string("[[event]]\nline = \"carriage\"\nto = \"moving\"\nafter_max = ") + bound +
           "\n";
}

const Case kCases[] = {
    {"the worked example's sequence", kWorked, kWorkedSequence, "event 1: carriage moving",
     check::Status::Pass, 4, "found carriage moving, 2 steps"},
    {"the worked example's last change", kWorked, kWorkedSequence, "event 4: sensor_power on",
     check::Status::Pass, 10, "found sensor_power on at sample 10"},
    {"strict: nothing after the sequence", kWorked, kWorkedSequence, "nothing after the sequence",
     check::Status::Pass, std::nullopt, "found none"},
    {"a step count off", kWorked, "[[event]]\nline = \"carriage\"\nto = \"moving\"\nsteps = 3\n",
     "event 1: carriage moving", check::Status::Fail, 4,
     "expected carriage moving, 3 steps; found carriage moving, 2 steps"},
    {"a step count within its tolerance", kWorked,
     "[[event]]\nline = \"carriage\"\nto = \"moving\"\nsteps = 3\nsteps_tolerance = 1\n",
     "event 1: carriage moving", check::Status::Pass, 4, "3 ± 1 steps"},
    {"strict: a change out of order", kWorked, "[[event]]\nline = \"paper\"\nto = \"present\"\n",
     "event 1: paper present", check::Status::Fail, 4, "found carriage moving first at sample 4"},
    {"strict: a change after the sequence", kWorked,
     "[[event]]\nline = \"carriage\"\nto = \"moving\"\n", "nothing after the sequence",
     check::Status::Fail, 7, "expected no change after event 1; found paper present at sample 7"},
    // Paper present and carriage moving at one sample: the two steps before it go to the first
    // change judged, none to the second.
    {"two lines changing at one sample after steps", "D0 D1 D0 D1 81",
     "[[event]]\nline = \"paper\"\nto = \"present\"\nsteps = 2\n[[event]]\nline = "
     "\"carriage\"\nto = \"moving\"\nsteps = 0\n",
     "event 2: carriage moving", check::Status::Pass, 4, "found carriage moving, 0 steps"},
    {"not strict: changes between are skipped", kWorked,
     "strict = false\n[[event]]\nline = \"sensor_power\"\nto = \"off\"\nsteps = 1\n",
     "event 1: sensor_power off", check::Status::Pass, 8, "1 step"},
    {"a change that never comes, with no window: not judged", kWorked,
     "strict = false\n[[event]]\nline = \"feed\"\nto = \"closed\"\n", "event 1: feed closed",
     check::Status::Skip, std::nullopt, "not judged: the capture ends before it"},
    {"a change whose window has not passed: not judged", kWorked,
     "strict = false\n[[event]]\nline = \"feed\"\nto = \"closed\"\nafter_max = 0.1\n",
     "event 1: feed closed", check::Status::Skip, std::nullopt,
     "not judged: the capture ends inside its window"},
    {"a change whose window passed within the capture", kWorked,
     "strict = false\n[[event]]\nline = \"feed\"\nto = \"closed\"\nafter_max = 0.0005\n",
     "event 1: feed closed", check::Status::Fail, 6, "found no feed closed within"},
    {"after the sequence broke, not judged", kWorked,
     "[[event]]\nline = \"paper\"\nto = \"present\"\n[[event]]\nline = \"feed\"\nto = \"open\"\n",
     "event 2: feed open", check::Status::Skip, std::nullopt, "not judged: event 1 failed"},
    {"time since the start within its window", kWorked,
     "[[event]]\nline = \"carriage\"\nto = \"moving\"\nafter_min = 0.0003\nafter_max = 0.0004\n",
     "event 1: carriage moving", check::Status::Pass, 4, "0.000 s after the start"},
    {"too early", kWorked, "[[event]]\nline = \"carriage\"\nto = \"moving\"\nafter_min = 0.001\n",
     "event 1: carriage moving", check::Status::Fail, 4,
     "expected carriage moving, at least 0.001 s"},
    {"a change exactly at its window's end", kWorked, MovingWithin(4), "event 1: carriage moving",
     check::Status::Pass, 4, "found carriage moving, 0.000 s after the start"},
    {"a change one sample past its window's end", kWorked, MovingWithin(3),
     "event 1: carriage moving", check::Status::Fail, 4,
     "found no carriage moving within 0.000 s after the start at sample 4"},
    {"too late: failed where the window closes", kWorked,
     "[[event]]\nline = \"carriage\"\nto = \"moving\"\nafter_max = 0.0002\n",
     "event 1: carriage moving", check::Status::Fail, 3,
     "found no carriage moving within 0.000 s after the start at sample 3"},
    {"time since the previous expected change", kWorked,
     "strict = false\n[[event]]\nline = \"carriage\"\nto = \"moving\"\n[[event]]\nline = "
     "\"sensor_power\"\nto = \"on\"\nafter_min = 0.00057\nafter_max = 0.00058\n",
     "event 2: sensor_power on", check::Status::Pass, 10, "after event 1"},
    {"steps with sensor power on", kWorked, Run("steps_need_sensor_power = true"),
     "steps need sensor power", check::Status::Pass, std::nullopt, "found none"},
    {"a step with sensor power off", "80 80 81 00 01 00 01", Run("steps_need_sensor_power = true"),
     "steps need sensor power", check::Status::Fail, 4,
     "found 2 steps with sensor power off, the first at sample 4"},
    {"a single step with sensor power off", "80 81 80 00 01 00", Run("steps_need_sensor_power = true"),
     "steps need sensor power", check::Status::Fail, 4,
     "found 1 step with sensor power off, the first at sample 4"},
    {"the step rate within its bound", kWorked, Run("max_step_rate = 5236.4"), "highest step rate",
     check::Status::Pass, 3, "5236.4 steps/s (2 samples between two steps)"},
    {"a step rate too high", kWorked, Run("max_step_rate = 5000"), "highest step rate",
     check::Status::Fail, 3, "expected at most 5000.0 steps/s; found 5236.4 steps/s"},
    {"a pause within a move", kWorked, Run("max_pause = 0.0002"), "longest pause in a move",
     check::Status::Pass, 1, "0.000 s without a step at sample 1"},
    {"a pause too long in a move", "80 81 80 80 80 80 81 80 81", Run("max_pause = 0.0004"),
     "longest pause in a move", check::Status::Fail, 6,
     "the first pause over the limit, from sample 1 (0.000 s), ends at sample 6"},
    {"a pause across a change is no pause in a move", "80 81 80 80 80 C0 81 80",
     Run("max_pause = 0.0001"), "longest pause in a move", check::Status::Pass, std::nullopt,
     "no two steps in one move"},
    {"ends in the initial state", "D0 D0 50", Run("ends_in_initial_state = true"),
     "ends in the initial state", check::Status::Pass, 2,
     "found paper absent, feed open, carriage parked"},
    {"ends elsewhere", kWorked, Run("ends_in_initial_state = true"), "ends in the initial state",
     check::Status::Fail, 10, "found paper present, feed closed, carriage moving at sample 10"},
    {"net steps", kWorked, Run("net_steps = 1"), "net steps", check::Status::Pass, std::nullopt,
     "found 1 step (3 in all)"},
    {"net steps off", kWorked, Run("net_steps = 3\nnet_steps_tolerance = 1"), "net steps",
     check::Status::Fail, std::nullopt, "expected 3 ± 1 steps; found 1 step"},
    {"the length within its window", kWorked, Run("length_min = 0.001\nlength_max = 0.0011"),
     "capture length", check::Status::Pass, std::nullopt, "found 0.001 s (11 samples)"},
    {"shorter than the run: not judged", kWorked, Run("length_min = 0.5"), "capture length",
     check::Status::Skip, std::nullopt, "not judged: the capture ends before the run's end"},
    {"too long: failed where it passes the bound", kWorked, Run("length_max = 0.0005"),
     "capture length", check::Status::Fail, 5, "expected at most 0.001 s"},
};

class CheckCase : public testing::TestWithParam<Case> {};

TEST_P(CheckCase, JudgesAsExpected) {
    const Case& c = GetParam();
    const check::Verdict v = check::CheckCapture(Parse(c.profile), Hex(c.capture));
    const check::Result* r = Find(v, c.result);
    ASSERT_NE(r, nullptr) << check::VerdictText(v);
    EXPECT_EQ(r->status, c.status) << check::VerdictText(v);
    EXPECT_EQ(r->index, c.index) << check::VerdictText(v);
    EXPECT_NE(r->Message().find(c.message), std::string::npos) << r->Message();
    EXPECT_EQ(v.Failed(), v.Count(check::Status::Fail) > 0);
}

INSTANTIATE_TEST_SUITE_P(SmallCaptures, CheckCase, testing::ValuesIn(kCases), CaseName<Case>);

} // namespace

namespace {

struct BadProfile {
    const char* what;
    std::string text;
    std::uint32_t line;
    std::uint32_t column;
    const char* message;
};

const BadProfile kBadProfiles[] = {
    {"syntax error", "[run]\nnet_steps = \n", 2, 13, ""},
    {"unknown key at the top", "strikt = true\n[run]\nnet_steps = 0\n", 1, 1, "unknown key strikt"},
    {"unknown key in run", "[run]\nnet_steps = 0\nmax_steprate = 10\n", 3, 1,
     "unknown key run.max_steprate"},
    {"unknown key in an event", "[[event]]\nline = \"feed\"\nto = \"open\"\nstep = 3\n", 4, 1,
     "unknown key event 1: step"},
    {"wrong type", "[run]\nmax_step_rate = \"fast\"\n", 2, 17,
     "run.max_step_rate must be a number of steps a second, not a string"},
    {"a boolean given as text", "[run]\nends_in_initial_state = \"yes\"\n", 2, 25,
     "must be true or false"},
    {"steps as a fraction", "[[event]]\nline = \"feed\"\nto = \"open\"\nsteps = 1.5\n", 4, 9,
     "event 1: steps must be a whole number of steps, not a floating-point number"},
    {"negative tolerance",
     "[[event]]\nline = \"feed\"\nto = \"open\"\nsteps = 1\nsteps_tolerance = -1\n", 5, 19,
     "event 1: steps_tolerance must be 0 or more steps, not -1"},
    {"a tolerance of nothing", "[run]\nnet_steps_tolerance = 2\n", 2, 23,
     "run.net_steps_tolerance needs run.net_steps beside it"},
    {"min above max",
     "[[event]]\nline = \"feed\"\nto = \"open\"\nafter_min = 0.5\nafter_max = 0.1\n", 5, 13,
     "event 1: after_max is below event 1: after_min"},
    {"length min above max", "[run]\nlength_min = 2\nlength_max = 1\n", 3, 14,
     "run.length_max is below run.length_min"},
    {"a negative time", "[[event]]\nline = \"feed\"\nto = \"open\"\nafter_min = -0.1\n", 4, 13,
     "must be a number of seconds, 0 or more"},
    {"a rate of zero", "[run]\nmax_step_rate = 0\n", 2, 17,
     "must be a number of steps a second above 0"},
    {"not a number", "[run]\nmax_pause = nan\n", 2, 13, "must be a number of seconds above 0"},
    {"empty", "", 1, 1, "the profile checks nothing"},
    {"only comments and switches",
     "# nothing\nstrict = false\n[run]\nends_in_initial_state = false\n", 1, 1,
     "the profile checks nothing"},
    {"an unknown line", "[[event]]\nline = \"motor\"\nto = \"on\"\n", 2, 8,
     "event 1: line must be \"paper\", \"feed\", \"carriage\" or \"sensor_power\""},
    {"a state of another line", "[[event]]\nline = \"paper\"\nto = \"open\"\n", 3, 6,
     "event 1: to must be \"absent\" or \"present\" for paper"},
    {"an event without its state", "strict = true\n[[event]]\nline = \"paper\"\n", 2, 1,
     "event 1: to is missing"},
    {"event as one table", "[event]\nline = \"paper\"\nto = \"present\"\n", 1, 1,
     "event must be an array of tables"},
    {"run as a value", "run = 1\n", 1, 7, "run must be a table, not an integer"},
    {"not UTF-8", "[run]\n# caf\xe9\nnet_steps = 0\n", 2, 5, "invalid utf-8"},
    // Depth is bounded before the parser, which would go as deep by recursion.
    {"a key of 17 parts", "[run]\nnet_steps = 0\na.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q = 1\n", 3, 32,
     "a key of more than 16 parts"},
    {"a quoted dotted key", "\"a.a\".b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.'q.q'.r = 1\n", 1, 36,
     "a key of more than 16 parts"},
    {"a table's name of 17 parts", "[run]\nnet_steps = 0\n[a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q]\n",
     3, 33, "a table's name of more than 16 parts"},
    {"an array of tables of 17 parts", "[[ a . b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q]]\n", 1, 37,
     "a table's name of more than 16 parts"},
    {"arrays 17 deep", "x = [[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]\n", 1, 21,
     "nested more than 16 deep"},
    {"arrays 17 deep over lines", "x = [\n[[[[[[[[\n[[[[[[[[\n]]]]]]]]]]]]]]]]]\n", 3, 8,
     "nested more than 16 deep"},
    {"inline tables 17 deep",
     "x = {a={a={a={a={a={a={a={a={a={a={a={a={a={a={a={a={}}}}}}}}}}}}}}}}}\n", 1, 53,
     "nested more than 16 deep"},
    {"a dotted key inside an inline table", "x = {a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q = 1}\n", 1, 37,
     "a key of more than 16 parts"},
    // Dots and brackets in strings and comments are no key's parts and no nesting.
    {"dots in a string",
     "[[event]]\nline = \"p.p.p.p.p.p.p.p.p.p.p.p.p.p.p.p.p.p[[[[[[[[[[[[[[[[[[[\"\nto = \"x\"\n", 2, 8,
     "event 1: line must be"},
    {"dots in a comment and a multi-line string",
     "# a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q.r [[[[[[[[[[[[[[[[[[\nx = \"\"\"\n"
     "a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q.r\n[[[[[[[[[[[[[[[[[[\"\"\"\n"
     "y = \'\'\'[[[[[[[[[[[[[[[[[[\'\'\'\nz = 1.5\n",
     2, 1, "unknown key x"},
};

class BadProfileCase : public testing::TestWithParam<BadProfile> {};

TEST_P(BadProfileCase, IsRefusedWhereItIsWrong) {
    const BadProfile& c = GetParam();
    const check::LoadedProfile loaded = check::ParseProfile(c.text, "bad.toml");
    ASSERT_FALSE(loaded.profile.has_value()) << c.text;
    EXPECT_EQ(loaded.error.line, c.line) << loaded.error.Text();
    EXPECT_EQ(loaded.error.column, c.column) << loaded.error.Text();
    EXPECT_NE(loaded.error.message.find(c.message), std::string::npos) << loaded.error.Text();
    const std::string where =
        "bad.toml:" + std::to_string(c.line) + ":" + std::to_string(c.column) + ": ";
    EXPECT_EQ(loaded.error.Text().rfind(where, 0), 0u) << loaded.error.Text();
}

INSTANTIATE_TEST_SUITE_P(Profiles, BadProfileCase, testing::ValuesIn(kBadProfiles),
                         CaseName<BadProfile>);

} // namespace

#include "check/Watch.h"

#include "support/ReferenceScan.h"

#include <random>

namespace {

struct Ignore : check::ChangeListener {
    void OnChange(const check::Change&, std::uint64_t, std::int64_t) override {}
};

// The step pass beside the scan against a plain loop over the samples, on captures of noise,
// of slow lines and of bursts, fed in pieces of every kind of size.
TEST(Watch, StepsIntervalsPausesAndUnpoweredStepsAsAPlainLoopFindsThem) {
    std::mt19937_64 gen(5);
    for (int round = 0; round < 120; ++round) {
        std::vector<std::uint8_t> v;
        if (round % 3 == 2) {
            // Trains of steps at a period each, with pauses and changes between.
            std::uint8_t lines = 0x80;
            while (v.size() < 20000) {
                const unsigned period = 2 + static_cast<unsigned>(gen() % 90);
                for (unsigned n = static_cast<unsigned>(gen() % 40); n > 0; --n) {
                    for (unsigned k = 0; k < period; ++k) {
                        v.push_back(static_cast<std::uint8_t>(lines | (k < period / 2 ? 1 : 0)));
                    }
                }
                v.insert(v.end(), gen() % 300, lines);
                lines ^= static_cast<std::uint8_t>(0x10 << (gen() % 4)); // a sensor line
            }
        } else {
            v.resize(1 + gen() % 20000);
            const unsigned keep = static_cast<unsigned>(gen() % 17); // how often a sample repeats
            for (std::size_t i = 0; i < v.size(); ++i) {
                v[i] = i > 0 && gen() % 16 < keep ? v[i - 1] : static_cast<std::uint8_t>(gen());
            }
        }
        std::uint64_t shortest = 0, shortestAt = 0, pause = 0, pauseFrom = 0, unpowered = 0,
                      firstUnpowered = 0;
        std::vector<std::uint64_t> changes;
        for (const analyzer::Block& b : testsupport::SampleBySample(v)) {
            if (b.marks != 0) {
                changes.push_back(b.index);
            }
        }
        std::optional<std::uint64_t> last;
        for (std::uint64_t i = 1; i < v.size(); ++i) {
            if (!((v[i] & 1) && (i == 1 || !(v[i - 1] & 1)))) {
                continue;
            }
            if (!(v[i] & 0x80) && unpowered++ == 0) {
                firstUnpowered = i;
            }
            if (last) {
                const std::uint64_t gap = i - *last;
                if (shortest == 0 || gap < shortest) {
                    shortest = gap;
                    shortestAt = i;
                }
                bool between = false;
                for (std::uint64_t c : changes) {
                    between = between || (c > *last && c <= i);
                }
                if (!between && gap > pause) {
                    pause = gap;
                    pauseFrom = *last;
                }
            }
            last = i;
        }
        Ignore ignore;
        check::Watch watch(ignore);
        const std::size_t piece = 1 + gen() % (round % 2 ? 300 : 30000);
        for (std::size_t i = 0; i < v.size(); i += piece) {
            watch.Feed(std::span(v).subspan(i, std::min(piece, v.size() - i)));
        }
        SCOPED_TRACE("round " + std::to_string(round));
        EXPECT_EQ(watch.ShortestInterval(), shortest);
        EXPECT_EQ(watch.ShortestAt(), shortestAt);
        EXPECT_EQ(watch.LongestPause(), pause);
        EXPECT_EQ(watch.LongestPauseFrom(), pauseFrom);
        EXPECT_EQ(watch.UnpoweredSteps(), unpowered);
        EXPECT_EQ(watch.FirstUnpoweredStep(), firstUnpowered);
        EXPECT_EQ(watch.LastSample(), v.back());
    }
}

} // namespace

namespace {

// A profile that does not say when its run ends makes the capture's end the run's: a live
// check stopped at its first FAIL has not seen it, so it judges no rule of the run's end,
// where the whole capture, ending elsewhere, would judge it otherwise.
TEST(LiveCheck, StoppedAtItsFirstFailItJudgesNoRuleOfTheRunsEnd) {
    // An unpowered step at sample 2; the carriage leaves its parking at sample 6.
    const std::vector<std::uint8_t> capture = Hex("40 40 41 40 C0 C1 80 81 80 C0 C0");
    const check::Profile profile =
        Parse("[run]\nsteps_need_sensor_power = true\nends_in_initial_state = true\n");
    check::Checker live(profile);
    live.Feed(std::span(capture).first(4));
    ASSERT_TRUE(live.Decided());
    const check::Verdict v = live.Finish(false);
    EXPECT_EQ(Find(v, "steps need sensor power")->status, check::Status::Fail);
    EXPECT_EQ(Find(v, "ends in the initial state")->status, check::Status::Skip)
        << check::VerdictText(v);
    const check::Verdict whole = check::CheckCapture(profile, capture);
    EXPECT_EQ(Find(whole, "ends in the initial state")->index, 10u) << check::VerdictText(whole);
}

// The run ends end_after past the last expected change: a live check is decided there,
// wherever the reads cut the stream, and what comes after is judged by no one, live or whole.
TEST(LiveCheck, TheRunEndsWhereTheProfileSaysLiveAndWhole) {
    const std::vector<std::uint8_t> capture = Hex("D0 D1 D0 D1 91 92 93 83 03 23 A3 E3 A3");
    // The last change is at sample 10, the carriage parks at sample 11: in the run with
    // end_after 0.0001 s (two samples), after it with end_after 0.
    for (const char* endAfter : {"0.0", "0.0001"}) {
        const bool carriageInRun = std::string(endAfter) != "0.0";
        const check::Profile profile = Parse(std::string(kWorkedSequence) +
                                             "[run]\nnet_steps = 1\nend_after = " + endAfter + "\n");
        const check::Verdict whole = check::CheckCapture(profile, capture);
        EXPECT_EQ(whole.samples, carriageInRun ? 13u : 11u);
        for (std::size_t piece = 1; piece <= capture.size(); ++piece) {
            SCOPED_TRACE("end_after " + std::string(endAfter) + ", pieces of " +
                         std::to_string(piece));
            check::Checker checker(profile);
            for (std::size_t fed = 0; fed < capture.size() && !checker.Decided(); fed += piece) {
                checker.Feed(std::span(capture).subspan(fed, std::min(piece, capture.size() - fed)));
            }
            const check::Verdict v = checker.Finish();
            if (!carriageInRun) {
                EXPECT_TRUE(v.Passed()) << check::VerdictText(v);
                EXPECT_EQ(check::VerdictText(v), check::VerdictText(whole));
                continue;
            }
            // Decided at the carriage's change: the rules of the run's end are judged only
            // when the reads brought the run's end along with it.
            EXPECT_TRUE(v.Failed()) << check::VerdictText(v);
            const check::Result* after = Find(v, "nothing after the sequence");
            ASSERT_NE(after, nullptr);
            EXPECT_EQ(after->status, check::Status::Fail);
            EXPECT_EQ(after->index, 11u);
            EXPECT_EQ(Find(v, "net steps")->status,
                      v.samples == 13 ? check::Status::Pass : check::Status::Skip);
        }
    }
}

} // namespace

namespace {

// A board that hangs streams its last state for ever: the samples that pass an expected
// change's window decide a live check there, with no later change to wait for.
TEST(LiveCheck, QuietSamplesPastAWindowDecideIt) {
    std::vector<std::uint8_t> capture = Hex("D0 D1 D0 D1");
    capture.resize(200, 0xD1);
    // The carriage must move within 4 samples of the start; its window closes at sample 5.
    const check::Profile profile = Parse(MovingWithin(4) + "[run]\nend_after = 0.0\n");
    for (std::size_t piece : {1, 3, 64}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        check::Checker checker(profile);
        std::size_t fed = 0;
        for (; fed < capture.size() && !checker.Decided(); fed += piece) {
            checker.Feed(std::span(capture).subspan(fed, std::min(piece, capture.size() - fed)));
        }
        EXPECT_TRUE(checker.Decided()) << "not decided by the quiet samples after the window";
        EXPECT_LE(fed, 5 + piece) << "decided only " << fed << " samples in";
        const check::Verdict v = checker.Finish();
        const check::Result* r = Find(v, "event 1: carriage moving");
        ASSERT_NE(r, nullptr) << check::VerdictText(v);
        EXPECT_EQ(r->status, check::Status::Fail) << check::VerdictText(v);
        EXPECT_EQ(r->index, 5u) << check::VerdictText(v);
    }
}

} // namespace

#include "support/ReferenceWatch.h"

namespace {

// Trains of steps (a rise every period samples, count of them, the first at start), sensor
// changes and a stretch without sensor power, laid where the watch's pass over whole spans
// meets its edges: the spans' (every 64 samples from sample 1 when fed whole), the pieces'
// (65536 samples inside the watch, any size outside), a run of spans it passes over at once
// ended by a span that moves a figure, and pauses over idle spans.
struct Train {
    std::uint64_t start, period, count;
};
struct WatchCase {
    const char* what;
    std::vector<Train> trains;
    std::vector<std::uint64_t> changes; // the paper line turns over here
    std::uint64_t length;
    check::WatchLimits limits;
    std::uint64_t shortest, shortestAt, pause, pauseFrom;
    std::uint64_t firstFast = 0;              // 0: no interval is too fast
    std::uint64_t longEnd = 0, longFrom = 0;  // 0: no pause is too long
    std::uint64_t unpoweredFrom = 0, unpoweredTo = 0; // sensor power off over [from, to)
    std::uint64_t unpowered = 0, firstUnpowered = 0;
};

constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

const WatchCase kWatchCases[] = {
    {"steps inside one span", {{10, 4, 2}, {20, 6, 2}}, {}, 40, {0, kNoLimit}, 4, 14, 6, 14},
    {"an interval across a span edge", {{60, 8, 1}, {66, 10, 3}}, {}, 120, {0, kNoLimit}, 6, 66,
     10, 66},
    {"a pause over idle spans", {{100, 5, 3}, {700, 5, 2}}, {}, 800, {0, kNoLimit}, 5, 105, 590,
     110},
    {"a change between two steps ends no pause of theirs", {{100, 5, 3}, {700, 20, 2}}, {300},
     800, {0, kNoLimit}, 5, 105, 20, 700},
    {"a change at a step's own sample comes before it", {{100, 50, 3}}, {200}, 300,
     {0, kNoLimit}, 50, 150, 50, 100},
    {"a change at the step before ends nothing", {{100, 50, 3}}, {150}, 300, {0, kNoLimit}, 50,
     150, 50, 150},
    // A long train passed over span by span, then a span whose first interval is shorter
    // (or longer) than any before it.
    {"a shorter interval after a long train", {{5, 8, 400}, {3207, 6, 3}}, {}, 3300,
     {0, kNoLimit}, 6, 3213, 10, 3197},
    {"an interval one shorter at a span's first step after a long train",
     {{5, 8, 400}, {3204, 7, 2}}, {}, 3300, {0, kNoLimit}, 7, 3204, 8, 5},
    {"a shorter interval inside a span after a long train", {{5, 8, 400}, {3205, 8, 1},
                                                            {3212, 5, 2}},
     {}, 3300, {0, kNoLimit}, 5, 3217, 8, 5},
    {"an interval of two inside a span after a train of threes", {{5, 3, 1110}, {3334, 3, 1}},
     {}, 3400, {0, kNoLimit}, 2, 3334, 3, 5},
    {"a pause one longer inside a span after a long train", {{5, 8, 400}, {3205, 8, 1},
                                                            {3214, 8, 2}},
     {}, 3300, {0, kNoLimit}, 8, 13, 9, 3205},
    {"a longer pause at a span's first step after a long train", {{5, 8, 400}, {3217, 8, 2}}, {},
     3300, {0, kNoLimit}, 8, 13, 20, 3197},
    {"a longer pause inside a span after a long train", {{5, 8, 400}, {3205, 8, 1}, {3226, 8, 2}},
     {}, 3300, {0, kNoLimit}, 8, 13, 21, 3205},
    {"the first too fast interval after a long train", {{5, 8, 400}, {3210, 6, 2}, {3230, 4, 2}},
     {}, 3300, {7, kNoLimit}, 4, 3234, 14, 3216, 3216},
    {"the first too long pause after a long train", {{5, 8, 400}, {3230, 30, 3}}, {}, 3400,
     {0, 25}, 8, 13, 33, 3197, 0, 3230, 3197},
    {"a pause across the watch's pieces", {{65500, 8, 4}, {65560, 8, 2}}, {}, 65600,
     {0, kNoLimit}, 8, 65508, 36, 65524},
    {"an equal interval later moves no figure's place", {{10, 6, 3}, {100, 20, 2}, {198, 6, 3},
                                                         {288, 20, 2}},
     {}, 400, {0, kNoLimit}, 6, 16, 78, 22},
    {"steps without sensor power amid a long train", {{5, 8, 400}}, {}, 3300, {0, kNoLimit}, 8,
     13, 8, 5, 0, 0, 0, 1000, 2000, 125, 1005},
};

std::vector<std::uint8_t> CaptureOf(const WatchCase& c) {
    std::vector<std::uint8_t> v(c.length, 0x80);
    for (const Train& t : c.trains) {
        for (std::uint64_t k = 0; k < t.count; ++k) {
            v[t.start + k * t.period] |= 1;
        }
    }
    std::uint8_t paper = 0;
    std::size_t next = 0;
    for (std::uint64_t i = 0; i < c.length; ++i) {
        if (next < c.changes.size() && c.changes[next] == i) {
            paper ^= 0x10;
            ++next;
        }
        v[i] |= paper;
        if (i >= c.unpoweredFrom && i < c.unpoweredTo) {
            v[i] &= 0x7F;
        }
    }
    return v;
}

// Each case fed whole and in pieces of sizes about a span and a page, along every scan path:
// the figures the case names, which the sample-by-sample reference finds too.
TEST(Watch, FiguresWhereSpansPiecesAndRunsOfPassedSpansMeet) {
    for (const WatchCase& c : kWatchCases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> v = CaptureOf(c);
        testsupport::WatchFigures want;
        want.shortest = c.shortest;
        want.shortestAt = c.shortestAt;
        want.pause = c.pause;
        want.pauseFrom = c.pauseFrom;
        want.fast = c.firstFast != 0;
        want.firstFast = c.firstFast;
        want.longPause = c.longEnd != 0;
        want.longEnd = c.longEnd;
        want.longFrom = c.longFrom;
        want.unpowered = c.unpowered;
        want.firstUnpowered = c.firstUnpowered;
        for (const Train& t : c.trains) {
            want.steps += t.count;
        }
        EXPECT_EQ(testsupport::ReferenceWatch(v, c.limits), want) << "the reference";
        for (const analyzer::ScanPath path : analyzer::ScanPaths()) {
            ASSERT_TRUE(analyzer::UseScanPath(path));
            for (const std::size_t piece : {v.size(), std::size_t{1}, std::size_t{63},
                                            std::size_t{64}, std::size_t{65}, std::size_t{4097}}) {
                Ignore ignore;
                check::Watch watch(ignore, c.limits);
                for (std::size_t i = 0; i < v.size(); i += piece) {
                    watch.Feed(std::span(v).subspan(i, std::min(piece, v.size() - i)));
                }
                EXPECT_EQ(testsupport::FiguresOf(watch), want)
                    << analyzer::ScanPathName(path) << ", pieces of " << piece;
            }
        }
        analyzer::UseScanPath(analyzer::ScanPaths().back());
    }
}

} // namespace
