#include "check/Learn.h"

#include "check/Texts.h"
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
        // The first change's time from the capture's start says when the recording began, not
        // what the board did: it gets no window.
        if (!p.sequence.empty()) {
            const double t = SampleSeconds(seen.index - previous);
            e.afterMin = Below(t - Margin(t, m));
            e.afterMax = Above(t + Margin(t, m));
        }
        p.sequence.push_back(e);
        previous = seen.index;
    }
    RunRules& r = p.run;
    r.stepsNeedSensorPower = w.UnpoweredSteps() == 0;
    if (w.ShortestInterval() > 0) {
        const double peak = board::kLinePace / static_cast<double>(w.ShortestInterval());
        r.maxStepRate = Above(peak * (1 + m.rate), 10);
    }
    if (w.LongestPause() > 0) {
        const double pause = SampleSeconds(w.LongestPause());
        r.maxPause = Above(pause + Margin(pause, m));
    }
    r.endsInInitialState = w.Samples() > 0 && board::IsInitialState(w.LastSample());
    r.netSteps = w.NetSteps();
    // The capture's length says how long the recording ran, which a live check ends at the
    // sequence's last change: not learned.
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
    std::vector<std::string> notes;
    std::uint64_t previous = 0;
    for (const Seen& seen : s.seen) {
        const std::string when = SecondsText(SampleSeconds(seen.index - previous));
        notes.push_back("golden: at " + PlaceText(seen.index) + ", " + StepsText(seen.steps, 0) +
                        (notes.empty() ? "; its time from the start says when the recording "
                                         "began,\nso it has no window"
                                       : ", " + when + " after the previous change"));
        previous = seen.index;
    }
    return ProfileText(Finish(m), header, notes);
}

} // namespace check
