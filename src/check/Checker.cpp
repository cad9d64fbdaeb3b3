/*
 * Judges a stream of samples against a profile as the samples arrive. Feed cuts each piece where
 * the run's end could fall and hands it to the Watch, which calls back State::OnChange for the
 * changes it finds. Results are appended to events in sequence order, so events.size() is also the
 * position of the expectation waited for next. Overdue fails that expectation once its window has
 * passed, even if nothing changed. Finish works on a copy of the results, adds SKIPs for what was
 * not reached and the judgement of the run's rules, then settles the outcome.
 */
#include "check/Checker.h"

#include "check/RunRules.h"
#include "check/Texts.h"

#include "board/Board.h"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace check {

namespace {

// Events are numbered from 1 in what the user reads, while k counts from 0.
std::string EventName(std::size_t k, const Expectation& e) {
    return "event " + std::to_string(k + 1) + ": " + ChangeText(e.change);
}

// Names the change before expectation k. With k = 2 that change is the one at position 1, which
// the user knows as "event 2", so k is printed without adding 1.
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
    // The product is only an estimate, since floating point may land a sample to either side. The
    // two loops settle it with SampleSeconds, the same function Overdue compares with, so both
    // agree on which sample is the first one late. If SampleSeconds(500) were exactly max, the
    // result would be from + 501, as sample 500 is still inside the window.
    std::uint64_t d = static_cast<std::uint64_t>(max * board::kLinePace);
    while (d > 0 && SampleSeconds(d - 1) > max) {
        --d;
    }
    while (SampleSeconds(d) <= max) {
        ++d;
    }
    return from + d;
}

// The fewest samples that last at least this many seconds.
std::uint64_t AtLeast(double seconds) {
    // The cap stays below 2^64 (about 1.845e19), because converting a double that does not fit
    // into the integer type is undefined. The loops then correct the estimate as in Deadline, but
    // here a sample count that lasts exactly the given time is enough.
    std::uint64_t n = static_cast<std::uint64_t>(std::min(seconds * board::kLinePace, 1.8e19));
    while (n > 0 && SampleSeconds(n - 1) >= seconds) {
        --n;
    }
    while (SampleSeconds(n) < seconds) {
        ++n;
    }
    return n;
}

// The first sample from p whose sensor lines differ from the sample before it (before, for
// p[0]); n when none does.
std::size_t NextSensorChange(const std::uint8_t* p, std::size_t n, std::uint8_t before) {
    if (n == 0 || ((p[0] ^ before) & board::kSensorLines) != 0) {
        return 0;
    }
    std::size_t i = 1;
#if defined(__SSE2__)
    const __m128i lines = _mm_set1_epi8(static_cast<char>(board::kSensorLines));
    // Compares 16 samples at once with the 16 that precede them. Starting at i = 1 keeps the load
    // from p + i - 1 inside the buffer, and the loop condition keeps the other one inside.
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 1));
        const __m128i same =
            _mm_cmpeq_epi8(_mm_and_si128(_mm_xor_si128(x, y), lines), _mm_setzero_si128());
        // movemask gives a 1 for each byte whose sensor lines stayed the same, so it is inverted
        // and cut to 16 bits. The lowest bit set is then the earliest change: with i = 1 and a
        // change at p[4], bit 3 is set and 1 + 3 = 4 is returned.
        const unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(same)) & 0xFFFFu;
        if (differ != 0) {
            return i + static_cast<unsigned>(std::countr_zero(differ));
        }
    }
#endif
    // Takes the samples left over after the blocks of 16, or the whole range where SSE2 is not
    // available.
    for (; i < n; ++i) {
        if (((p[i] ^ p[i - 1]) & board::kSensorLines) != 0) {
            return i;
        }
    }
    return n;
}

} // namespace

struct Checker::State : ChangeListener {
    explicit State(Profile p)
        : profile(std::move(p)), watch(*this, LimitsOf(profile.run)),
          runOn(profile.run.endAfter ? std::optional(AtLeast(*profile.run.endAfter))
                                     : std::nullopt),
          minSamples(profile.run.lengthMin ? AtLeast(*profile.run.lengthMin) : 0) {}

    void OnChange(const Change& change, std::uint64_t index, std::int64_t steps) override;
    // Fails the next expectation when sample index lies past its window.
    bool Overdue(std::uint64_t index);
    void Break(Result result);
    bool Complete() const { return !broken && events.size() == profile.sequence.size(); }
    // The capture fed reached the run's end: what a verdict of PASS needs.
    bool ReachedEnd() const;
    // Why a capture that did not reach the run's end was not judged.
    std::string ShortWhy() const;

    // Must stay declared before watch, runOn and minSamples: members are built in declaration
    // order, and the initializers of those three read profile after the constructor's parameter
    // has been moved from.
    Profile profile;
    Watch watch;
    // end_after in samples, and the run's last sample once the last expected change is found.
    std::optional<std::uint64_t> runOn;
    std::optional<std::uint64_t> runEnd;
    std::uint64_t minSamples; // length_min in samples
    std::vector<Result> events;  // the expectations judged so far, in order
    bool broken = false;         // the sequence failed at its last judged expectation
    std::uint64_t previous = 0;  // the sample of the last expected change found
    std::int64_t steps = 0;      // net steps since then
    std::optional<Result> after; // the first change after the whole sequence (strict)
};

// Ends the judging of the sequence: once broken is set, OnChange and Feed leave the later
// expectations alone and Finish reports them as SKIP.
void Checker::State::Break(Result result) {
    result.status = Status::Fail;
    events.push_back(std::move(result));
    broken = true;
}

// Needs an expectation still open, since it reads the sequence at events.size(); both callers
// check that first. The result carries the deadline, not the index passed in, so it is the same
// whether the lateness shows at a change or at the end of some piece.
bool Checker::State::Overdue(std::uint64_t index) {
    const std::size_t k = events.size();
    const Expectation& e = profile.sequence[k];
    if (!e.afterMax || SampleSeconds(index - previous) <= *e.afterMax) {
        return false;
    }
    const std::uint64_t deadline = Deadline(previous, *e.afterMax);
    Result result{EventName(k, e), Status::Fail, ExpectedText(k, e),
                  "no " + ChangeText(e.change) + " within " + SecondsText(*e.afterMax) +
                      " after " + Since(k),
                  deadline};
    result.value = SampleSeconds(deadline - previous);
    result.low = e.afterMin;
    result.high = e.afterMax;
    result.unit = "s";
    Break(std::move(result));
    return true;
}

void Checker::State::OnChange(const Change& change, std::uint64_t index, std::int64_t s) {
    // Added up before any early return, so steps covers the whole way since the last expected
    // change, including changes passed over in a profile that is not strict. Deliveries of 100 and
    // -20 steps count as 80.
    steps += s;
    if (broken) {
        return;
    }
    const std::size_t k = events.size();
    if (k == profile.sequence.size()) {
        // Only the first change after the sequence is kept; later ones do not replace it.
        if (profile.strict && k > 0 && !after) {
            after = Result{"nothing after the sequence", Status::Fail,
                           "no change after event " + std::to_string(k), ChangeText(change), index};
        }
        return;
    }
    // Asked before the change is compared, so a change that comes too late, even the right one,
    // ends as a missed window at the deadline.
    if (Overdue(index)) {
        return;
    }
    const Expectation& e = profile.sequence[k];
    // Without strict, a change other than the expected one is passed over and the same expectation
    // stays open.
    if (change != e.change) {
        if (profile.strict) {
            Break({EventName(k, e), Status::Fail, ExpectedText(k, e), ChangeText(change) + " first",
                   index});
        }
        return;
    }
    const double seconds = SampleSeconds(index - previous);
    const bool stepsOk = !e.steps || WithinSteps(steps, *e.steps, e.stepsTolerance);
    // Overdue has already caught a time above after_max, so at this point only after_min can make
    // timeOk false.
    const bool timeOk =
        (!e.afterMin || seconds >= *e.afterMin) && (!e.afterMax || seconds <= *e.afterMax);
    std::string found = ChangeText(change);
    if (e.steps) {
        found += ", " + StepsText(steps, 0);
    }
    if (e.afterMin || e.afterMax) {
        found += ", " + SecondsText(seconds) + " after " + Since(k);
    }
    Result result{EventName(k, e), stepsOk && timeOk ? Status::Pass : Status::Fail,
                  ExpectedText(k, e), found, index};
    // Its number: the time since the previous change where it has a window (steps are exact
    // counts), else its steps.
    if (e.afterMin || e.afterMax) {
        result.value = seconds;
        result.low = e.afterMin;
        result.high = e.afterMax;
        result.unit = "s";
    } else if (e.steps) {
        result.value = static_cast<double>(steps);
        result.low = static_cast<double>(*e.steps - e.stepsTolerance);
        result.high = static_cast<double>(*e.steps + e.stepsTolerance);
        result.unit = "steps";
    }
    // A wrong step count or an early change is recorded as FAIL without setting broken. The change
    // itself was found, so the next expectation is still judged, with its time and steps counted
    // from here.
    events.push_back(std::move(result));
    previous = index;
    steps = 0;
    if (runOn && Complete()) {
        // An index, not a count. With the last change at sample 900 and runOn 100 the run ends
        // with sample 1000, so it takes 1001 samples to have seen it.
        runEnd = index + *runOn;
    }
}

bool Checker::State::ReachedEnd() const {
    const std::uint64_t samples = watch.Samples();
    if (samples == 0 || !Complete()) {
        return false;
    }
    if (runEnd) {
        return samples > *runEnd;
    }
    return samples >= minSamples;
}

// Finish calls this only with at least one sample and no FAIL in the verdict. So samples - 1 does
// not wrap, and an incomplete sequence is not a broken one and still has an expectation at k.
std::string Checker::State::ShortWhy() const {
    const std::uint64_t samples = watch.Samples();
    const std::string ends = "the capture ends at " + PlaceText(samples - 1);
    if (!Complete()) {
        const std::size_t k = events.size();
        const Expectation& e = profile.sequence[k];
        return ends + ", before event " + std::to_string(k + 1) + " (" + ChangeText(e.change) +
               ")" + (e.afterMax ? " or the end of its window" : "");
    }
    if (runEnd) {
        return ends + ", before the run's end at " + PlaceText(*runEnd) + " (" +
               SecondsText(SampleSeconds(*runOn)) + " after the last expected change)";
    }
    return "the capture lasts " + SecondsText(SampleSeconds(samples)) +
           ", less than the run's length_min of " + SecondsText(*profile.run.lengthMin);
}

Checker::Checker(Profile profile) : m_state(std::make_unique<State>(std::move(profile))) {}
Checker::~Checker() = default;

void Checker::Feed(std::span<const std::uint8_t> samples) {
    State& s = *m_state;
    const std::size_t total = s.profile.sequence.size();
    while (!samples.empty()) {
        std::size_t n = samples.size();
        if (s.runEnd) {
            const std::uint64_t have = s.watch.Samples();
            if (have > *s.runEnd) {
                return;
            }
            // Takes the run's last sample and nothing after it. With runEnd at 1000 and 990
            // samples seen, at most 11 are fed, indexes 990 to 1000.
            n = static_cast<std::size_t>(std::min<std::uint64_t>(n, *s.runEnd + 1 - have));
        } else if (s.runOn && !s.broken && s.events.size() < total) {
            // Up to the next sample whose sensor lines change: only there can the last expected
            // change come, and the run's end is counted from it. Sample 0 only seeds them.
            const std::uint8_t before = s.watch.Samples() == 0 ? samples[0] : s.watch.LastSample();
            // The + 1 includes the changed sample itself, so OnChange can set runEnd before the
            // next round decides how much more to take. When nothing changes, the search returns n
            // and min keeps the whole piece.
            n = std::min(n, NextSensorChange(samples.data(), n, before) + 1);
        }
        s.watch.Feed(samples.first(n));
        // Catches a window that ran out without a change to trigger OnChange. n is at least 1 on
        // each round, so Samples() - 1 is a real index and the loop always moves forward.
        if (!s.broken && s.events.size() < total) {
            s.Overdue(s.watch.Samples() - 1);
        }
        samples = samples.subspan(n);
    }
}

std::size_t Checker::ChangesJudged() const {
    return m_state->events.size();
}

std::size_t Checker::ChangesExpected() const {
    return m_state->profile.sequence.size();
}

bool Checker::FailureKnown() const {
    const State& s = *m_state;
    // The results must be searched, as broken is not set by a FAIL for a wrong step count or an
    // early change.
    for (const Result& r : s.events) {
        if (r.status == Status::Fail) {
            return true;
        }
    }
    return s.after || RunFailureKnown(s.profile.run, s.watch);
}

bool Checker::RunEnded() const {
    const State& s = *m_state;
    if (!s.Complete()) {
        return false;
    }
    if (s.runEnd) {
        return s.watch.Samples() > *s.runEnd;
    }
    // With neither end_after nor length_min the run has no end of its own, so this stays false
    // however much is fed. ReachedEnd differs there: it is true once the sequence is complete and
    // a sample was seen.
    return s.profile.run.lengthMin && s.watch.Samples() >= s.minSamples;
}

bool Checker::KnowsRunEnd() const {
    const RunRules& r = m_state->profile.run;
    return r.endAfter || r.lengthMin;
}

Verdict Checker::Finish(bool captureEnded) {
    State& s = *m_state;
    Verdict v;
    v.samples = s.watch.Samples();
    v.results = s.events;
    const std::size_t total = s.profile.sequence.size();
    // For a profile without an end of its own, a complete sequence is not enough: the caller must
    // also confirm that the capture itself ended.
    const bool reached = s.ReachedEnd() && (captureEnded || RunEnded());
    const std::size_t judged = v.results.size();
    // Fills in the expectations not reached. After a break the last judged event is the failed
    // one, so its number is the count: if event 3 broke the sequence, judged is 3 and events 4
    // onwards name it.
    for (std::size_t k = judged; k < total; ++k) {
        const Expectation& e = s.profile.sequence[k];
        std::string why = s.broken ? "not judged: event " + std::to_string(judged) + " failed"
                          : k > judged
                              ? "not judged: the capture ends before event " +
                                    std::to_string(judged + 1)
                          : e.afterMax ? std::string("not judged: the capture ends inside its window")
                                       : std::string("not judged: the capture ends before it");
        v.results.push_back(
            {EventName(k, e), Status::Skip, ExpectedText(k, e), std::move(why), std::nullopt});
    }
    const std::string notJudged =
        s.broken          ? "not judged: the sequence failed before the run's end"
        : v.samples == 0 ? "not judged: the capture is empty"
                         : "not judged: the capture ends before the run's end";
    if (s.profile.strict && total > 0) {
        if (s.after) {
            v.results.push_back(*s.after);
        } else {
            // That nothing followed can be claimed only once the run's end was seen; before that a
            // change could still come, so the line is a SKIP.
            v.results.push_back({"nothing after the sequence",
                                 reached ? Status::Pass : Status::Skip,
                                 "no change after event " + std::to_string(total),
                                 reached ? std::string("none") : notJudged, std::nullopt});
        }
    }
    for (Result& r : JudgeRun(s.profile.run, s.watch, reached, notJudged)) {
        v.results.push_back(std::move(r));
    }
    if (m_live) {
        // The first FAIL's sample: everything at or before it is known, whatever the pieces.
        std::optional<std::uint64_t> first;
        for (const Result& r : v.results) {
            if (r.status == Status::Fail && r.index && (!first || *r.index < *first)) {
                first = r.index;
            }
        }
        // If the run was over and its last sample is not past the first FAIL, nothing was taken
        // beyond that FAIL, so the results stand as they are.
        const bool runOverFirst = reached && v.samples > 0 && v.samples - 1 <= first.value_or(0);
        if (first && !runOverFirst) {
            for (std::size_t k = 0; k < v.results.size(); ++k) {
                Result& r = v.results[k];
                const bool event = k < total;
                // A sequence event is settled at its own sample, so PASS or FAIL counts up to the
                // first FAIL. The entries after the events speak for the run as a whole, so of
                // those only a FAIL at or before that sample is kept.
                const bool known = r.index && *r.index <= *first &&
                                   (event || r.status == Status::Fail);
                if (!known && r.status != Status::Skip) {
                    r.status = Status::Skip;
                    r.found = "not judged: the check stopped at its first FAIL";
                    r.index.reset();
                    r.value.reset();
                }
            }
        }
    }
    // A FAIL outranks an empty or short capture: what was seen to go wrong holds even when the
    // rest of the run is missing.
    if (v.Count(Status::Fail) > 0) {
        v.outcome.kind = Outcome::Kind::Fail;
    } else if (v.samples == 0) {
        v.outcome = Outcome::NotJudged(Reason::Empty, "the capture is empty: nothing to judge");
    } else if (!reached) {
        v.outcome = Outcome::NotJudged(Reason::Short, s.ShortWhy() + ": the run was not seen to "
                                                                     "its end");
    }
    return v;
}

Verdict CheckCapture(const Profile& profile, std::span<const std::uint8_t> capture) {
    Checker checker(profile);
    checker.Feed(capture);
    return checker.Finish();
}

} // namespace check
