#pragma once

#include "check/Profile.h"
#include "check/Verdict.h"

#include <cstdint>
#include <memory>
#include <span>

namespace check {

// Judges a capture against a profile in one forward pass over pieces of any size, memory
// bounded by the profile whatever the capture's length. The verdict of a capture fed in pieces
// is the verdict of the whole capture fed at once.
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

    void Feed(std::span<const std::uint8_t> samples);
    // Feeds samples only until the verdict is decided, for a live check: once the sequence is
    // complete nothing after its last change's sample is taken, so what the line sends next
    // never changes a verdict already given. Returns how many samples were taken.
    std::size_t FeedUntilDecided(std::span<const std::uint8_t> samples);
    // Some expectation or rule has already failed, whatever follows.
    bool FailureKnown() const;
    // Every expected change has been found (or the sequence broke).
    bool SequenceDone() const;
    // A failure is known, or the sequence is done: a live check may stop here.
    bool Decided() const { return FailureKnown() || SequenceDone(); }
    // How many of the profile's expected changes have been judged so far, of how many: a live
    // check's progress.
    std::size_t ChangesJudged() const;
    std::size_t ChangesExpected() const;
    // The verdict on what was fed: the run's rules judged on those samples.
    Verdict Finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Checks a whole capture held in memory.
Verdict CheckCapture(const Profile& profile, std::span<const std::uint8_t> capture);

} // namespace check
