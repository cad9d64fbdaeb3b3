/*
 * Turns a known-good capture into a profile. The Watch reports each sensor change to
 * State::OnChange, which only stores it; nothing is computed until Finish or File is called. Both
 * go through Learned, which widens the observed times into windows and leaves the run's rules to
 * LearnRunRules. File also collects notes on the golden capture and writes them with the profile
 * as text. Neither changes the stored state, so they can be called again with other margins.
 */
#include "check/Learn.h"

#include "check/RunRules.h"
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

} // namespace

double GridBelow(double v) {
    constexpr double kGrid = 1e4;
    // Floors to 0.1 ms: 0.12345 becomes 0.1234. The division can round to just above v, which the
    // loop takes back so the bound still holds v.
    double b = std::floor(v * kGrid) / kGrid;
    while (b > v) {
        b -= 1 / kGrid;
    }
    // A margin wider than the time itself gives a negative bound: 0.005 s less 0.01 s becomes 0.
    return std::max(b, 0.0);
}

double GridAbove(double v, double grid) {
    // The mirror of GridBelow: on the default grid 0.12341 becomes 0.1235, and the loop steps up
    // if rounding fell short of v.
    double a = std::ceil(v * grid) / grid;
    while (a < v) {
        a += 1 / grid;
    }
    return a;
}

double TimeMargin(double seconds, const LearnMargins& m) {
    // With a share of 0.2 the minimum rules for times under 0.05 s: 0.02 s would get 0.004 s and
    // gets 0.01 s.
    return std::max(seconds * m.time, kMinTimeMargin);
}

struct Learner::State : ChangeListener {
    State() : watch(*this) {}
    void OnChange(const Change& change, std::uint64_t index, std::int64_t steps) override {
        // Lets one change past the limit be stored, so TooManyChanges can tell 10000 from more,
        // while memory stays bounded however long the capture is.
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
    return Learned(m, nullptr);
}

Profile Learner::Learned(const LearnMargins& m, ProfileNotes* notes) const {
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
        // Both bounds are rounded away from t. At t = 1 s and a share of 0.2 the window is about
        // 0.8 to 1.2 s.
        e.afterMin = GridBelow(t - TimeMargin(t, m));
        e.afterMax = GridAbove(t + TimeMargin(t, m));
        p.sequence.push_back(e);
        previous = seen.index;
    }
    // The run's rules as the golden capture keeps them, up to how long the golden board ran on
    // after its last change: the run's end, up to which its rules were judged here and are
    // judged on every board.
    const Golden golden{w, m, s.seen.empty() ? std::nullopt : std::optional(s.seen.back().index)};
    LearnRunRules(golden, p.run, notes);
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
    // An interval of 0 means there is no step rate to report, and it would be a divisor of zero
    // below.
    if (w.ShortestInterval() > 0) {
        header += "\nThe golden board's peak step rate: " +
                  RateText(board::kLinePace / static_cast<double>(w.ShortestInterval())) +
                  "; its longest pause in a move: " + SecondsText(SampleSeconds(w.LongestPause())) +
                  ".";
    }
    if (!s.seen.empty()) {
        // Counts from the last change to the last sample's index, hence the - 1: 1000 samples with
        // the last change at 899 ran on for 100.
        header += "\nIt ran on " + SecondsText(SampleSeconds(w.Samples() - 1 - s.seen.back().index)) +
                  " after its last change (end_after).";
    }
    ProfileNotes notes;
    std::uint64_t previous = 0;
    // Walks the changes in the same order as Learned does, so that note k belongs to expectation k
    // of the sequence.
    for (const Seen& seen : s.seen) {
        const std::string when = SecondsText(SampleSeconds(seen.index - previous));
        notes.events.push_back(
            "golden: at " + PlaceText(seen.index) + ", " + StepsText(seen.steps, 0) + ", " + when +
            (notes.events.empty() ? " after the capture's first byte;\nits window holds where the "
                                    "recording starts with the board's first byte"
                                  : " after the previous change"));
        previous = seen.index;
    }
    // Must run before ProfileText, as it hands the same notes on to LearnRunRules to be filled in.
    const Profile profile = Learned(m, &notes);
    return ProfileText(profile, header, notes);
}

} // namespace check
