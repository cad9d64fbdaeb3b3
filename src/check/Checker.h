#pragma once

#include "check/Profile.h"
#include "check/Verdict.h"

#include <cstdint>
#include <memory>
#include <span>

namespace check {

// Judges a capture against a profile in one forward pass over pieces of any size, memory
// bounded by the profile whatever the capture's length. The verdict of a capture fed in pieces
// is the verdict of the whole capture fed at once, and it is judged by the capture's own time:
// an expected change fails once its window has passed within the capture, and the rules of the
// run's end are judged once the capture reached it. So a live check that stops as soon as the
// verdict is decided gives the verdict the whole capture gives.
//
//     check::Checker checker(profile);
//     for (each piece read) { checker.Feed(piece); if (checker.Decided()) break; } // live
//     check::Verdict verdict = checker.Finish();
class Checker {
public:
    explicit Checker(Profile profile);
    ~Checker();
    Checker(const Checker&) = delete;
    Checker& operator=(const Checker&) = delete;

    // The next samples. Those after the run's end (end_after past the last expected change)
    // are not judged and not taken.
    void Feed(std::span<const std::uint8_t> samples);
    // Some expectation or rule has already failed, whatever follows.
    bool FailureKnown() const;
    // The run's end is in what was fed: end_after past the last expected change, or, for a
    // profile without end_after, the sequence complete and length_min reached.
    bool RunEnded() const;
    // A failure is known, or the run is over: a live check may stop here.
    bool Decided() const { return FailureKnown() || RunEnded(); }
    // Whether the profile says by itself when a live run ends (end_after or length_min);
    // without it the run is the whole recording, which needs a length of its own.
    bool KnowsRunEnd() const;
    // How many of the profile's expected changes have been judged so far, of how many: a live
    // check's progress.
    std::size_t ChangesJudged() const;
    std::size_t ChangesExpected() const;
    // A live check: its verdict ends at the first FAIL's sample, so that it is the same however
    // the reads cut the line; what was taken after that sample is not judged (SKIP), unless the
    // run's end came first.
    void StopAtFirstFailure() { m_live = true; }
    // The verdict on what was fed: PASS, FAIL, or not judged when the capture is empty or ends
    // before the run does. For a profile that does not say when its run ends, the capture's end
    // is the run's (captureEnded); a live check that stopped taking it before then (at its first
    // FAIL, or stopped from outside) has not seen the run's end.
    Verdict Finish(bool captureEnded = true);

private:
    struct State;
    std::unique_ptr<State> m_state;
    bool m_live = false;
};

// Checks a whole capture held in memory.
Verdict CheckCapture(const Profile& profile, std::span<const std::uint8_t> capture);

} // namespace check
