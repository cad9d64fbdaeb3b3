#include "check/Checker.h"

#include "check/Texts.h"
#include "check/Watch.h"

#include "board/Board.h"

namespace check {

namespace {

std::string EventName(std::size_t k, const Expectation& e) {
    return "event " + std::to_string(k + 1) + ": " + ChangeText(e.change);
}

std::string Since(std::size_t k) {
    return k == 0 ? std::string("the start") : "event " + std::to_string(k);
}

std::string ExpectedText(std::size_t k, const Expectation& e) {
    std::string text = ChangeText(e.change);
    if (e.steps) {
        text += ", " + StepsText(*e.steps, e.stepsTolerance);
    }
    if (e.afterMin || e.afterMax) {
        text += ", " + WindowText(e.afterMin, e.afterMax) + " after " + Since(k);
    }
    return text;
}

// The first sample more than max seconds after from.
std::uint64_t Deadline(std::uint64_t from, double max) {
    std::uint64_t d = static_cast<std::uint64_t>(max * board::kLinePace);
    while (d > 0 && SampleSeconds(d - 1) > max) {
        --d;
    }
    while (SampleSeconds(d) <= max) {
        ++d;
    }
    return from + d;
}

} // namespace

struct Checker::State : ChangeListener {
    explicit State(Profile p) : profile(std::move(p)), watch(*this) {}

    void OnChange(const Change& change, std::uint64_t index, std::int64_t steps) override;
    // Fails the next expectation when sample index lies past its window.
    bool Overdue(std::uint64_t index);
    void Break(Result result);

    Profile profile;
    Watch watch;
    std::vector<Result> events;  // the expectations judged so far, in order
    bool broken = false;         // the sequence failed at its last judged expectation
    std::uint64_t previous = 0;  // the sample of the last expected change found
    std::int64_t steps = 0;      // net steps since then
    std::optional<Result> after; // the first change after the whole sequence (strict)
};

void Checker::State::Break(Result result) {
    result.status = Status::Fail;
    events.push_back(std::move(result));
    broken = true;
}

bool Checker::State::Overdue(std::uint64_t index) {
    const std::size_t k = events.size();
    const Expectation& e = profile.sequence[k];
    if (!e.afterMax || SampleSeconds(index - previous) <= *e.afterMax) {
        return false;
    }
    const std::uint64_t deadline = Deadline(previous, *e.afterMax);
    Break({EventName(k, e), Status::Fail, ExpectedText(k, e),
           "no " + ChangeText(e.change) + " within " + SecondsText(*e.afterMax) + " after " +
               Since(k),
           deadline});
    return true;
}

void Checker::State::OnChange(const Change& change, std::uint64_t index, std::int64_t s) {
    steps += s;
    if (broken) {
        return;
    }
    const std::size_t k = events.size();
    if (k == profile.sequence.size()) {
        if (profile.strict && k > 0 && !after) {
            after = Result{"nothing after the sequence", Status::Fail,
                           "no change after event " + std::to_string(k), ChangeText(change), index};
        }
        return;
    }
    if (Overdue(index)) {
        return;
    }
    const Expectation& e = profile.sequence[k];
    if (change != e.change) {
        if (profile.strict) {
            Break({EventName(k, e), Status::Fail, ExpectedText(k, e), ChangeText(change) + " first",
                   index});
        }
        return;
    }
    const double seconds = SampleSeconds(index - previous);
    const bool stepsOk = !e.steps || WithinSteps(steps, *e.steps, e.stepsTolerance);
    const bool timeOk =
        (!e.afterMin || seconds >= *e.afterMin) && (!e.afterMax || seconds <= *e.afterMax);
    std::string found = ChangeText(change);
    if (e.steps) {
        found += ", " + StepsText(steps, 0);
    }
    if (e.afterMin || e.afterMax) {
        found += ", " + SecondsText(seconds) + " after " + Since(k);
    }
    events.push_back({EventName(k, e), stepsOk && timeOk ? Status::Pass : Status::Fail,
                      ExpectedText(k, e), found, index});
    previous = index;
    steps = 0;
}

Checker::Checker(Profile profile) : m_state(std::make_unique<State>(std::move(profile))) {}
Checker::~Checker() = default;

void Checker::Feed(std::span<const std::uint8_t> samples) {
    State& s = *m_state;
    s.watch.Feed(samples);
    if (!s.broken && s.events.size() < s.profile.sequence.size() && s.watch.Samples() > 0) {
        s.Overdue(s.watch.Samples() - 1);
    }
}

std::size_t Checker::FeedUntilDecided(std::span<const std::uint8_t> samples) {
    const Watch& w = m_state->watch;
    std::size_t taken = 0;
    while (taken < samples.size() && !Decided()) {
        // Up to the next sample whose sensor lines differ from the one before it: only there
        // can a change complete the sequence. Sample 0 only seeds them.
        std::uint8_t before = w.Samples() == 0 ? samples[0] : w.LastSample();
        std::size_t end = taken;
        for (; end < samples.size(); before = samples[end++]) {
            if (((samples[end] ^ before) & board::kSensorLines) != 0) {
                ++end;
                break;
            }
        }
        Feed(samples.subspan(taken, end - taken));
        taken = end;
    }
    return taken;
}

bool Checker::SequenceDone() const {
    const State& s = *m_state;
    return s.broken || s.events.size() == s.profile.sequence.size();
}

std::size_t Checker::ChangesJudged() const {
    return m_state->events.size();
}

std::size_t Checker::ChangesExpected() const {
    return m_state->profile.sequence.size();
}

bool Checker::FailureKnown() const {
    const State& s = *m_state;
    for (const Result& r : s.events) {
        if (r.status == Status::Fail) {
            return true;
        }
    }
    return s.after || RunFailureKnown(s.profile.run, s.watch);
}

Verdict Checker::Finish() {
    State& s = *m_state;
    Verdict v;
    v.samples = s.watch.Samples();
    v.results = s.events;
    const std::size_t total = s.profile.sequence.size();
    if (!s.broken && v.results.size() < total) {
        const std::size_t k = v.results.size();
        const Expectation& e = s.profile.sequence[k];
        const std::uint64_t last = v.samples > 0 ? v.samples - 1 : 0;
        v.results.push_back({EventName(k, e), Status::Fail, ExpectedText(k, e),
                             "no " + ChangeText(e.change) + " before the capture's end", last});
    }
    const std::size_t failedAt = v.results.size();
    for (std::size_t k = v.results.size(); k < total; ++k) {
        const Expectation& e = s.profile.sequence[k];
        v.results.push_back({EventName(k, e), Status::Skip, ExpectedText(k, e),
                             "not judged: event " + std::to_string(failedAt) + " failed",
                             std::nullopt});
    }
    if (s.profile.strict && total > 0) {
        if (s.after) {
            v.results.push_back(*s.after);
        } else {
            v.results.push_back({"nothing after the sequence",
                                 s.broken || s.events.size() < total ? Status::Skip : Status::Pass,
                                 "no change after event " + std::to_string(total), "none",
                                 std::nullopt});
        }
    }
    for (Result& r : JudgeRun(s.profile.run, s.watch)) {
        v.results.push_back(std::move(r));
    }
    return v;
}

Verdict CheckCapture(const Profile& profile, std::span<const std::uint8_t> capture) {
    Checker checker(profile);
    checker.Feed(capture);
    return checker.Finish();
}

} // namespace check
