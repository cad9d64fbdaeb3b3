#include "check/Learn.h"

#include "check/Texts.h"
#include "check/Verdict.h"
#include "check/Watch.h"

#include "board/Board.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace check {

namespace {

struct Seen {
    Change change;
    std::uint64_t index;
    std::int64_t steps; // since the previous change
};

// Bounds on a grid of 0.1 ms, rounded outwards: written with four decimals, they read back to
// the same numbers, and still hold the value they were made around.
constexpr double kGrid = 1e4;
double Below(double v) {
    double b = std::floor(v * kGrid) / kGrid;
    while (b > v) {
        b -= 1 / kGrid;
    }
    return std::max(b, 0.0);
}
double Above(double v, double grid = kGrid) {
    double a = std::ceil(v * grid) / grid;
    while (a < v) {
        a += 1 / grid;
    }
    return a;
}

// The line's ceiling: a step is a rise of the step line, so two are at least two samples apart.
constexpr double kCeiling = board::kLinePace / 2;

// The golden board's peak step rate plus the margin, and what it is when that is more than the
// line can carry: just below the ceiling, so that a board stepping at it fails, unless the
// golden board steps at the ceiling itself, which no rate can then exceed.
double RateLimit(double peak, const LearnMargins& m) {
    const double limit = Above(peak * (1 + m.rate), 10);
    if (limit <= kCeiling) {
        return limit;
    }
    return peak < kCeiling ? std::floor(kCeiling * 10) / 10 : kCeiling;
}

// end_after for a run that goes on this many samples after its last change: a time on a grid
// of 10 microseconds, finer than a sample, that the checker counts back to the same samples.
double RunOn(std::uint64_t samples) {
    return samples == 0 ? 0.0 : Above((static_cast<double>(samples) - 0.5) / board::kLinePace, 1e5);
}

double Margin(double seconds, const LearnMargins& m) {
    return std::max(seconds * m.time, kMinTimeMargin);
}

} // namespace

struct Learner::State : ChangeListener {
    State() : watch(*this) {}
    void OnChange(const Change& change, std::uint64_t index, std::int64_t steps) override {
        if (seen.size() <= kMaxLearnedChanges) {
            seen.push_back({change, index, steps});
        }
    }
    Watch watch;
    std::vector<Seen> seen; // at most one more than kMaxLearnedChanges
};

Learner::Learner() : m_state(std::make_unique<State>()) {}
Learner::~Learner() = default;

void Learner::Feed(std::span<const std::uint8_t> samples) {
    m_state->watch.Feed(samples);
}

bool Learner::TooManyChanges() const {
    return m_state->seen.size() > kMaxLearnedChanges;
}

std::uint64_t Learner::Samples() const {
    return m_state->watch.Samples();
}

bool Learner::AnyChange() const {
    return !m_state->seen.empty();
}

Profile Learner::Finish(const LearnMargins& m) const {
    const State& s = *m_state;
    const Watch& w = s.watch;
    Profile p;
    p.strict = true;
    std::uint64_t previous = 0;
    for (const Seen& seen : s.seen) {
        Expectation e;
        e.change = seen.change;
        e.steps = seen.steps;
        // The first change's window counts from the capture's first byte: a recording that
        // starts with the board's first byte (record --check waits for it) times the board.
        const double t = SampleSeconds(seen.index - previous);
        e.afterMin = Below(t - Margin(t, m));
        e.afterMax = Above(t + Margin(t, m));
        p.sequence.push_back(e);
        previous = seen.index;
    }
    RunRules& r = p.run;
    r.stepsNeedSensorPower = w.UnpoweredSteps() == 0;
    if (w.ShortestInterval() > 0) {
        r.maxStepRate =
            RateLimit(board::kLinePace / static_cast<double>(w.ShortestInterval()), m);
    }
    if (w.LongestPause() > 0) {
        const double pause = SampleSeconds(w.LongestPause());
        r.maxPause = Above(pause + Margin(pause, m));
    }
    r.endsInInitialState = w.Samples() > 0 && board::IsInitialState(w.LastSample());
    r.netSteps = w.NetSteps();
    // How long the golden board ran on after its last change: the run's end, up to which its
    // rules were judged here and are judged on every board. The capture's length itself says
    // how long the recording ran: not learned.
    if (!s.seen.empty() && w.Samples() > 0) {
        r.endAfter = RunOn(w.Samples() - 1 - s.seen.back().index);
    }
    return p;
}

std::string Learner::File(const LearnMargins& m, std::string_view source) const {
    const State& s = *m_state;
    const Watch& w = s.watch;
    char margins[160];
    std::snprintf(margins, sizeof margins,
                  "time windows widened by %g %% on each side (at least %g s), the step rate "
                  "by %g %%",
                  m.time * 100, kMinTimeMargin, m.rate * 100);
    std::string header = "A printer-bench check profile: what a good board does.\n"
                         "Learned from " +
                         std::string(source) + " (" + std::to_string(w.Samples()) + " samples, " +
                         SecondsText(SampleSeconds(w.Samples())) + ", " +
                         std::to_string(s.seen.size()) + " changes, " + std::to_string(w.Steps()) +
                         " steps);\n" + margins + ".";
    if (w.ShortestInterval() > 0) {
        header += "\nThe golden board's peak step rate: " +
                  RateText(board::kLinePace / static_cast<double>(w.ShortestInterval())) +
                  "; its longest pause in a move: " + SecondsText(SampleSeconds(w.LongestPause())) +
                  ".";
    }
    if (!s.seen.empty()) {
        header += "\nIt ran on " + SecondsText(SampleSeconds(w.Samples() - 1 - s.seen.back().index)) +
                  " after its last change (end_after).";
    }
    ProfileNotes notes;
    std::uint64_t previous = 0;
    for (const Seen& seen : s.seen) {
        const std::string when = SecondsText(SampleSeconds(seen.index - previous));
        notes.events.push_back(
            "golden: at " + PlaceText(seen.index) + ", " + StepsText(seen.steps, 0) + ", " + when +
            (notes.events.empty() ? " after the capture's first byte;\nits window holds where the "
                                    "recording starts with the board's first byte"
                                  : " after the previous change"));
        previous = seen.index;
    }
    const Profile profile = Finish(m);
    if (w.ShortestInterval() > 0) {
        const double peak = board::kLinePace / static_cast<double>(w.ShortestInterval());
        const double widened = Above(peak * (1 + m.rate), 10);
        if (widened > kCeiling) {
            notes.maxStepRate =
                "The golden board's peak plus the margin, " + RateText(widened) +
                ", is more than the line\ncan carry, one step every two samples (" +
                RateText(kCeiling) + "): clamped to " +
                (peak < kCeiling ? std::string("just below it, so\nthat a board stepping at it "
                                               "fails.")
                                 : std::string("it.\nThe golden board steps at that ceiling, so "
                                               "no board can step faster on this line."));
        }
    }
    return ProfileText(profile, header, notes);
}

} // namespace check
