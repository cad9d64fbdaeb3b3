#pragma once

#include "check/Profile.h"
#include "check/ProfileText.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace check {

// How far a learned profile lets a board stray from the golden one.
struct LearnMargins {
    // Each time window is the observed time widened by this share of it on both sides, and by
    // at least kMinTimeMargin seconds; so is the longest pause.
    double time = 0.2;
    // The highest step rate allowed: the observed peak plus this share of it.
    double rate = 0.1;
};
inline constexpr double kMinTimeMargin = 0.01;
// A learned bound on a grid of 0.1 ms (or the grid given, lines a second), rounded outwards:
// written with four decimals (or the grid's), it reads back to the same number, and still holds
// the value it was made around. Never below 0.
double GridBelow(double seconds);
double GridAbove(double seconds, double grid = 1e4);
// How far a time the golden board took is widened on each side.
double TimeMargin(double seconds, const LearnMargins& margins);
// A golden capture with more changes than this gives no sequence a person could edit.
inline constexpr std::size_t kMaxLearnedChanges = 10000;

// Learns the profile of a known-good capture fed in pieces of any size: its sequence with the
// observed step counts (exact), its timing widened by the margins, and the run's rules as the
// capture keeps them, up to the run's end: how long the golden board ran on after its last
// change. The learned profile passes its own capture; its step rate limit is never above what
// the line can carry.
class Learner {
public:
    Learner();
    ~Learner();
    Learner(const Learner&) = delete;
    Learner& operator=(const Learner&) = delete;

    void Feed(std::span<const std::uint8_t> samples);
    // More changes than kMaxLearnedChanges so far: Finish would give a truncated sequence.
    bool TooManyChanges() const;
    // The samples fed, and whether any sensor line changed in them: a golden capture that is
    // empty or shows no change is no good board's run.
    std::uint64_t Samples() const;
    bool AnyChange() const;
    Profile Finish(const LearnMargins& margins) const;
    // The learned profile as a file to edit: a header that names the golden capture (source)
    // and the margins, and above each expected change what the golden capture showed.
    std::string File(const LearnMargins& margins, std::string_view source) const;

private:
    // The profile, with the notes of its rules of the run when asked.
    Profile Learned(const LearnMargins& margins, ProfileNotes* notes) const;

    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace check
