/*
 * Holds the rules over a whole run as a table, one row of function pointers per rule, and the
 * functions that walk it. A profile's values arrive through ReadRunRules or are taken from a
 * golden capture by LearnRunRules, and go out through WriteRunRules. For a check, LimitsOf turns a
 * rate and a pause into sample counts for the Watch, RunFailureKnown tells whether the run has
 * already failed, and JudgeRun makes the results from the Watch's figures. Hooks that read an
 * optional without testing it rely on Asked having been true first.
 */
#include "check/RunRules.h"

#include "check/Texts.h"

#include "board/Board.h"

#include <algorithm>
#include <cmath>

namespace check {

namespace {

// Lines that may start in any state are left out, so the expected and the found state list the
// same lines and compare at a glance.
std::string StateText(std::uint8_t sample) {
    std::string text;
    for (const board::Line& line : board::kSensors) {
        if (line.initially != board::Initially::Any) {
            text += (text.empty() ? "" : ", ") + std::string(line.name) + " " +
                    line.When((sample & line.mask) != 0);
        }
    }
    return text;
}

// Steps a second from the shortest interval between two steps; 0 before two steps.
double PeakRate(const Watch& w) {
    // An interval of 0 stands for no two steps yet and must not reach the division. An interval of
    // 4 samples gives a quarter of the line's pace.
    const std::uint64_t interval = w.ShortestInterval();
    return interval > 0 ? board::kLinePace / static_cast<double>(interval) : 0;
}

// The fewest samples whose length is more than max seconds.
std::uint64_t LongerThan(double max) {
    // The cap keeps the product below 2^64, about 1.8447e19, from where the cast would be
    // undefined. max must not be negative.
    std::uint64_t n = static_cast<std::uint64_t>(std::min(max * board::kLinePace, 1.8e19));
    // The product can be off by rounding, so both loops settle n with SampleSeconds, the
    // conversion the rules judge with. At 1000 samples a second a max of 0.0025 starts at 2; 0.002
    // s is not over it, so n becomes 3.
    while (n > 0 && SampleSeconds(n - 1) > max) {
        --n;
    }
    while (SampleSeconds(n) <= max) {
        ++n;
    }
    return n;
}

// A rule that failed, or held: PASS once the run's end was reached, not judged before.
Status Judged(bool failed, bool reachedEnd) {
    // A failure stands even when the end was not reached. A rule that only the end can decide must
    // pass failed as false until then, as the ones on the last sample and the net steps do.
    return failed ? Status::Fail : reachedEnd ? Status::Pass : Status::Skip;
}

// Each rule is a type: its keys, spelled once, and its hooks, which Row() makes a row of the
// table. Read and Write it must have; Learn, Given, Judge, DecidedEarly and Limits it may.

struct StepsNeedSensorPower {
    static constexpr std::string_view kKey = "steps_need_sensor_power";
    static void Read(RuleKeys& keys, RunRules& r) {
        r.stepsNeedSensorPower = keys.Bool(kKey).value_or(false);
    }
    static void Write(const RunRules& r, RuleWriter& out) {
        out.Comment("No step while sensor power is off.");
        out.Bool(kKey, r.stepsNeedSensorPower);
    }
    static void Learn(const Golden& g, RunRules& r, std::string*) {
        // The rule is learned only if the golden board never stepped unpowered, so that its
        // capture passes its own profile.
        r.stepsNeedSensorPower = g.watch.UnpoweredSteps() == 0;
    }
    static bool Given(const RunRules& r) { return r.stepsNeedSensorPower; }
    static bool DecidedEarly(const RunRules&, const Watch& w) { return w.UnpoweredSteps() > 0; }
    static Result Judge(const RunRules& r, const Watch& w, bool reached) {
        const std::uint64_t n = w.UnpoweredSteps();
        Result result{"steps need sensor power",
                      Judged(DecidedEarly(r, w), reached),
                      "no step while sensor power is off",
                      n == 0 ? std::string("none")
                             : std::to_string(n) + (n == 1 ? " step" : " steps") +
                                   " with sensor power off, the first",
                      n == 0 ? std::nullopt : std::optional(w.FirstUnpoweredStep())};
        result.value = static_cast<double>(n);
        result.high = 0;
        result.unit = "steps";
        return result;
    }
};

struct MaxStepRate {
    static constexpr std::string_view kKey = "max_step_rate";
    // The line's ceiling: a step is a rise of the step line, so two are at least two samples
    // apart.
    static constexpr double kCeiling = board::kLinePace / 2;

    static void Read(RuleKeys& keys, RunRules& r) {
        r.maxStepRate = keys.Number(kKey, "steps a second", true);
    }
    static void Write(const RunRules& r, RuleWriter& out) {
        if (r.maxStepRate) {
            out.Comment("The highest step rate, steps a second, from the shortest interval "
                        "between two\nsteps.");
            out.Note(kKey);
            out.Number(kKey, *r.maxStepRate);
        }
    }
    // The golden board's peak step rate plus the margin, and what it is when that is more than
    // the line can carry: just below the ceiling, so that a board stepping at it fails, unless
    // the golden board steps at the ceiling itself, which no rate can then exceed.
    static void Learn(const Golden& g, RunRules& r, std::string* note) {
        if (g.watch.ShortestInterval() == 0) {
            return;
        }
        const double peak = board::kLinePace / static_cast<double>(g.watch.ShortestInterval());
        const double widened = GridAbove(peak * (1 + g.margins.rate), 10);
        if (widened <= kCeiling) {
            r.maxStepRate = widened;
            return;
        }
        // Rounded down to a tenth: 1234.56 becomes 1234.5. The golden board still passes, since
        // below the ceiling its shortest interval is at least 3 samples, a rate of at most two
        // thirds of it.
        r.maxStepRate = peak < kCeiling ? std::floor(kCeiling * 10) / 10 : kCeiling;
        // LearnRunRules files this text under kKey, where Write finds it again through Note.
        if (note != nullptr) {
            *note = "The golden board's peak plus the margin, " + RateText(widened) +
                    ", is more than the line\ncan carry, one step every two samples (" +
                    RateText(kCeiling) + "): clamped to " +
                    (peak < kCeiling
                         ? std::string("just below it, so\nthat a board stepping at it fails.")
                         : std::string("it.\nThe golden board steps at that ceiling, so no board "
                                       "can step faster on this line."));
        }
    }
    static bool Given(const RunRules& r) { return r.maxStepRate.has_value(); }
    // FastSeen goes by the sample count that Limits sets, so the watch must have been given the
    // LimitsOf the same rules.
    static bool DecidedEarly(const RunRules&, const Watch& w) { return w.FastSeen(); }
    static Result Judge(const RunRules& r, const Watch& w, bool reached) {
        const std::uint64_t interval = w.ShortestInterval();
        const bool failed = DecidedEarly(r, w);
        // The rate shown is the peak of the run, but on a failure the place is the first step over
        // the limit, which may come earlier than the fastest one.
        Result result{"highest step rate", Judged(failed, reached),
                      "at most " + RateText(*r.maxStepRate),
                      interval == 0 ? std::string("no two steps")
                                    : RateText(PeakRate(w)) + " (" + std::to_string(interval) +
                                          " samples between two steps)" +
                                          (failed ? ", over the limit first" : ""),
                      failed ? std::optional(w.FirstFastStep())
                      : interval == 0 ? std::nullopt
                                      : std::optional(w.ShortestAt())};
        if (interval > 0) {
            result.value = PeakRate(w);
        }
        result.high = *r.maxStepRate;
        result.unit = "steps/s";
        return result;
    }
    // The fewest samples between two steps whose rate is not above the limit.
    static void Limits(const RunRules& r, WatchLimits& limits) {
        std::uint64_t n = static_cast<std::uint64_t>(
            std::min(board::kLinePace / *r.maxStepRate, 1.8e19));
        // The division is only an estimate. At 1000 samples a second and a limit of 300 it gives
        // 3, but 1000/3 is 333, still too fast, so n goes up to 4 (250). The tests divide as
        // PeakRate does, so the verdict and the rate shown agree.
        while (n > 1 && !(board::kLinePace / static_cast<double>(n - 1) > *r.maxStepRate)) {
            --n;
        }
        while (n == 0 || board::kLinePace / static_cast<double>(n) > *r.maxStepRate) {
            ++n;
        }
        limits.fastBelow = n;
    }
};

struct MaxPause {
    static constexpr std::string_view kKey = "max_pause";
    static void Read(RuleKeys& keys, RunRules& r) {
        r.maxPause = keys.Number(kKey, "seconds", true);
    }
    static void Write(const RunRules& r, RuleWriter& out) {
        if (r.maxPause) {
            out.Comment("The longest pause between two steps with no change of a sensor line "
                        "between\nthem, seconds.");
            out.Number(kKey, *r.maxPause);
        }
    }
    static void Learn(const Golden& g, RunRules& r, std::string*) {
        if (g.watch.LongestPause() > 0) {
            const double pause = SampleSeconds(g.watch.LongestPause());
            r.maxPause = GridAbove(pause + TimeMargin(pause, g.margins));
        }
    }
    static bool Given(const RunRules& r) { return r.maxPause.has_value(); }
    static bool DecidedEarly(const RunRules&, const Watch& w) { return w.LongPauseSeen(); }
    static Result Judge(const RunRules& r, const Watch& w, bool reached) {
        const std::uint64_t pause = w.LongestPause();
        const bool failed = DecidedEarly(r, w);
        // On a failure the length is the longest pause of the run, while the places belong to the
        // first one over the limit: its start in the text, its end in the index. When the rule
        // held, the index is where the longest pause began.
        Result result{"longest pause in a move", Judged(failed, reached),
                      "at most " + SecondsText(*r.maxPause) +
                          " between two steps with no change between them",
                      pause == 0 ? std::string("no two steps in one move")
                      : failed   ? SecondsText(SampleSeconds(pause)) +
                                     " without a step at the longest; the first pause over the "
                                     "limit, from " +
                                     PlaceText(w.FirstLongPauseFrom()) + ", ends"
                                 : SecondsText(SampleSeconds(pause)) + " without a step",
                      failed ? std::optional(w.FirstLongPauseEnd())
                      : pause == 0 ? std::nullopt
                                   : std::optional(w.LongestPauseFrom())};
        if (pause > 0) {
            result.value = SampleSeconds(pause);
        }
        result.high = *r.maxPause;
        result.unit = "s";
        return result;
    }
    static void Limits(const RunRules& r, WatchLimits& limits) {
        // LongerThan gives the fewest samples that are too long, so one less is the longest pause
        // allowed: 3 - 1 = 2 for 0.0025 s at 1000 samples a second.
        limits.pauseAbove = LongerThan(*r.maxPause) - 1;
    }
};

struct EndsInInitialState {
    static constexpr std::string_view kKey = "ends_in_initial_state";
    static void Read(RuleKeys& keys, RunRules& r) {
        r.endsInInitialState = keys.Bool(kKey).value_or(false);
    }
    static void Write(const RunRules& r, RuleWriter& out) {
        out.Comment("The run's last sample shows paper absent, the feed open and the carriage\n"
                    "parked: the printer's initial state.");
        out.Bool(kKey, r.endsInInitialState);
    }
    static void Learn(const Golden& g, RunRules& r, std::string*) {
        r.endsInInitialState =
            g.watch.Samples() > 0 && board::IsInitialState(g.watch.LastSample());
    }
    static bool Given(const RunRules& r) { return r.endsInInitialState; }
    static Result Judge(const RunRules&, const Watch& w, bool reached) {
        const std::uint64_t samples = w.Samples();
        const std::uint8_t sample = w.LastSample();
        const bool initial = samples > 0 && board::IsInitialState(sample);
        // A later sample can still bring the initial state, so nothing fails before the end; that
        // is also why there is no DecidedEarly. An empty capture fails once the end is reached,
        // with no index because samples - 1 would wrap.
        return {"ends in the initial state", Judged(!initial && reached, reached),
                StateText(board::kInitialState),
                samples == 0 ? std::string("an empty capture") : StateText(sample),
                samples == 0 ? std::nullopt : std::optional(samples - 1)};
    }
};

struct NetSteps {
    static constexpr std::string_view kKey = "net_steps";
    static constexpr std::string_view kTolerance = "net_steps_tolerance";
    static void Read(RuleKeys& keys, RunRules& r) {
        r.netSteps = keys.Integer(kKey);
        // The last argument tells the reader whether net_steps was given, as the tolerance belongs
        // to it. Without a tolerance the count has to match exactly.
        r.netStepsTolerance =
            keys.Tolerance(kTolerance, kKey, r.netSteps.has_value()).value_or(0);
    }
    static void Write(const RunRules& r, RuleWriter& out) {
        if (r.netSteps) {
            out.Comment("Net steps over the whole run, and how many steps they may be off.");
            out.Integer(kKey, *r.netSteps);
            out.Integer(kTolerance, r.netStepsTolerance);
        }
    }
    static void Learn(const Golden& g, RunRules& r, std::string*) {
        // The tolerance is left alone, so on fresh rules it is 0 and the golden count must be met
        // exactly. A run without steps is learned too, as 0.
        r.netSteps = g.watch.NetSteps();
    }
    static bool Given(const RunRules& r) { return r.netSteps.has_value(); }
    static Result Judge(const RunRules& r, const Watch& w, bool reached) {
        const std::int64_t net = w.NetSteps();
        const bool within = WithinSteps(net, *r.netSteps, r.netStepsTolerance);
        // Later steps can bring the net count back into range, so it is judged only at the end.
        // With 100 wanted and a tolerance of 2, 98 and 102 pass and 103 fails.
        Result result{"net steps", Judged(!within && reached, reached),
                      StepsText(*r.netSteps, r.netStepsTolerance),
                      StepsText(net, 0) + " (" + std::to_string(w.Steps()) + " in all)",
                      std::nullopt};
        result.value = static_cast<double>(net);
        result.low = static_cast<double>(*r.netSteps - r.netStepsTolerance);
        result.high = static_cast<double>(*r.netSteps + r.netStepsTolerance);
        result.unit = "steps";
        return result;
    }
};

// Not learned: the golden capture's length says how long its recording ran, not the board.
struct Length {
    static constexpr std::string_view kKey = "length_min";
    static constexpr std::string_view kMax = "length_max";
    static void Read(RuleKeys& keys, RunRules& r) {
        keys.Window(kKey, kMax, "seconds", &r.lengthMin, &r.lengthMax);
    }
    static void Write(const RunRules& r, RuleWriter& out) {
        if (!r.lengthMin && !r.lengthMax) {
            out.Comment(std::string(kKey) + ", " + std::string(kMax) +
                        ": the run's length in seconds (the capture's, up to the\nrun's end), "
                        "for recordings of a fixed length.");
            return;
        }
        out.Comment("The run's length (the capture's, up to the run's end), seconds.");
        if (r.lengthMin) {
            out.Number(kKey, *r.lengthMin);
        }
        if (r.lengthMax) {
            out.Number(kMax, *r.lengthMax);
        }
    }
    static bool Given(const RunRules& r) { return r.lengthMin || r.lengthMax; }
    static bool DecidedEarly(const RunRules& r, const Watch& w) {
        // The sample count only grows, so a run that is too long stays too long. One that is too
        // short may still grow, which is why length_min waits for the end.
        return r.lengthMax && SampleSeconds(w.Samples()) > *r.lengthMax;
    }
    static Result Judge(const RunRules& r, const Watch& w, bool reached) {
        const std::uint64_t samples = w.Samples();
        const double seconds = SampleSeconds(samples);
        const bool over = DecidedEarly(r, w);
        const bool under = r.lengthMin && seconds < *r.lengthMin;
        // If n samples are the fewest over the limit, the one that breaks it has index n - 1: for
        // 0.0025 s at 1000 samples a second that is index 2, the third sample.
        Result result{"capture length", Judged(over || (under && reached), reached),
                      WindowText(r.lengthMin, r.lengthMax),
                      SecondsText(seconds) + " (" + std::to_string(samples) + " samples)",
                      over ? std::optional(LongerThan(*r.lengthMax) - 1) : std::nullopt};
        result.value = seconds;
        result.low = r.lengthMin;
        result.high = r.lengthMax;
        result.unit = "s";
        return result;
    }
};

// Where the run ends, which the checker keeps to: a setting, not a check of its own.
struct EndAfter {
    static constexpr std::string_view kKey = "end_after";
    static void Read(RuleKeys& keys, RunRules& r) {
        r.endAfter = keys.Number(kKey, "seconds", false);
    }
    static void Write(const RunRules& r, RuleWriter& out) {
        if (r.endAfter) {
            out.Comment("The run ends this many seconds after the last expected change: its "
                        "rules are\njudged up to there, a capture that ends sooner is not "
                        "judged, and record\n--check records that long before its verdict.");
            out.Number(kKey, *r.endAfter);
        } else if (!out.Written().sequence.empty()) {
            // Without expected changes there is no last one to count from, so the key is not
            // mentioned.
            out.Comment(std::string(kKey) +
                        ": seconds the run goes on after the last expected change; "
                        "without\nit the run is the whole capture.");
        }
    }
    // How long the golden board ran on after its last change: a time on a grid of 10
    // microseconds, finer than a sample, that the checker counts back to the same samples.
    static void Learn(const Golden& g, RunRules& r, std::string*) {
        if (!g.lastChange || g.watch.Samples() == 0) {
            return;
        }
        // lastChange must be an index within the capture, or this wraps. With 100 samples and the
        // last change at index 89, 10 samples follow it.
        const std::uint64_t samples = g.watch.Samples() - 1 - *g.lastChange;
        // Half a sample is taken off first, leaving 9.5 of those 10, so that rounding up does not
        // start from the exact count, where it could run past it. No samples gives 0.0 directly,
        // as the half would make it negative.
        r.endAfter = samples == 0 ? 0.0
                                  : GridAbove((static_cast<double>(samples) - 0.5) /
                                                  board::kLinePace,
                                              1e5);
    }
};

// Read and Write are taken without a test, so a rule lacking one does not compile. The others are
// looked for by name: a misspelt hook compiles and is left null, and the rule then goes without
// it.
template <class R>
constexpr RunRule Row() {
    RunRule row{};
    row.key = R::kKey;
    row.read = &R::Read;
    row.write = &R::Write;
    if constexpr (requires { &R::Learn; }) {
        row.learn = &R::Learn;
    }
    if constexpr (requires { &R::Given; }) {
        row.given = &R::Given;
    }
    if constexpr (requires { &R::Judge; }) {
        row.judge = &R::Judge;
    }
    if constexpr (requires { &R::DecidedEarly; }) {
        row.decidedEarly = &R::DecidedEarly;
    }
    if constexpr (requires { &R::Limits; }) {
        row.limits = &R::Limits;
    }
    return row;
}

// The profile's order: its keys are read, written and judged in it.
constexpr RunRule kRules[] = {
    Row<StepsNeedSensorPower>(), Row<MaxStepRate>(), Row<MaxPause>(), Row<EndsInInitialState>(),
    Row<NetSteps>(),             Row<Length>(),      Row<EndAfter>(),
};

// EndAfter has no Given, so it is never asked and takes no part in limits or verdicts here.
bool Asked(const RunRule& rule, const RunRules& r) {
    return rule.given != nullptr && rule.given(r);
}

} // namespace

void ReadRunRules(RuleKeys& keys, RunRules& rules) {
    for (const RunRule& rule : kRules) {
        rule.read(keys, rules);
    }
}

void WriteRunRules(const RunRules& rules, RuleWriter& out) {
    // Rules that are off are called too: some write false or a hint about their keys, the others
    // nothing.
    for (const RunRule& rule : kRules) {
        rule.write(rules, out);
    }
}

void LearnRunRules(const Golden& golden, RunRules& rules, ProfileNotes* notes) {
    for (const RunRule& rule : kRules) {
        if (rule.learn != nullptr) {
            std::string note;
            rule.learn(golden, rules, &note);
            if (notes != nullptr && !note.empty()) {
                notes->rules[std::string(rule.key)] = std::move(note);
            }
        }
    }
}

bool AnyRunRule(const RunRules& rules) {
    for (const RunRule& rule : kRules) {
        // A setting without a verdict does not count: with end_after alone the answer is false.
        if (Asked(rule, rules) && rule.judge != nullptr) {
            return true;
        }
    }
    return false;
}

WatchLimits LimitsOf(const RunRules& r) {
    WatchLimits limits;
    for (const RunRule& rule : kRules) {
        // Asked has to come first: the Limits hooks read their optional without testing it. A rule
        // that is not asked leaves the default limit.
        if (Asked(rule, r) && rule.limits != nullptr) {
            rule.limits(r, limits);
        }
    }
    return limits;
}

bool RunFailureKnown(const RunRules& r, const Watch& w) {
    for (const RunRule& rule : kRules) {
        // True is final, since what these hooks look at does not go away later in the run; false
        // only means that no failure is certain yet.
        if (Asked(rule, r) && rule.decidedEarly != nullptr && rule.decidedEarly(r, w)) {
            return true;
        }
    }
    return false;
}

std::vector<Result> JudgeRun(const RunRules& r, const Watch& w, bool reached,
                             const std::string& notJudged) {
    std::vector<Result> results;
    for (const RunRule& rule : kRules) {
        if (!Asked(rule, r) || rule.judge == nullptr) {
            continue;
        }
        Result result = rule.judge(r, w, reached);
        // A rule that held so far, on a capture that ends before the run does, is not judged.
        if (result.status == Status::Skip) {
            // The bounds stay, so the result still shows what was expected; the figures so far are
            // dropped because they describe only part of the run.
            result.found = notJudged;
            result.index.reset();
            result.value.reset();
        }
        results.push_back(std::move(result));
    }
    return results;
}

} // namespace check
