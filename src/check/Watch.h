#pragma once

#include "check/Profile.h"

#include "analyzer/Analyzer.h"

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace check {

// Told each change of a sensor line as the analyzer's report marks it, in order: lines that
// change at one sample one after the other (paper, feed, carriage, sensor power), the first
// with the net steps since the previous block, the others with 0.
class ChangeListener {
public:
    virtual ~ChangeListener() = default;
    virtual void OnChange(const Change& change, std::uint64_t index, std::int64_t steps) = 0;
};

// The step limits a check watches for, so that it knows where each is first broken.
struct WatchLimits {
    // An interval between two steps shorter than this many samples is too fast (0: none is).
    std::uint64_t fastBelow = 0;
    // A pause in a move longer than this many samples is too long.
    std::uint64_t pauseAbove = std::numeric_limits<std::uint64_t>::max();
};

// What the checker and the learner watch in one pass: the analyzer's scan for the changes, the
// step counts and every step's place for the run's rules. Memory is constant.
class Watch : private analyzer::BlockSink, private analyzer::StepSink {
public:
    explicit Watch(ChangeListener& listener, WatchLimits limits = {})
        : m_listener(listener), m_scanner(*this, this), m_limits(limits) {}
    void Feed(std::span<const std::uint8_t> samples);

    std::uint64_t Samples() const { return m_scanner.Samples(); }
    std::int64_t NetSteps() const {
        return static_cast<std::int64_t>(m_scanner.StepsForward() - m_scanner.StepsBackward());
    }
    std::uint64_t Steps() const { return m_scanner.StepsForward() + m_scanner.StepsBackward(); }
    // The last sample fed (0 before any).
    std::uint8_t LastSample() const { return m_last; }

    // The shortest interval between two steps, in samples (0 before two steps), and the sample
    // of the step that ends it (the first such).
    std::uint64_t ShortestInterval() const { return m_shortest; }
    std::uint64_t ShortestAt() const { return m_shortestAt; }
    // The longest interval between two steps with no change between them (0 when none), and the
    // sample of the step that begins it (the first such).
    std::uint64_t LongestPause() const { return m_longestPause; }
    std::uint64_t LongestPauseFrom() const { return m_longestPauseFrom; }
    // Steps at samples whose sensor power is off, and the first such step's sample.
    std::uint64_t UnpoweredSteps() const { return m_unpowered; }
    std::uint64_t FirstUnpoweredStep() const { return m_firstUnpowered; }
    // The step that ends the first interval shorter than the limit, once there is one.
    bool FastSeen() const { return m_fastSeen; }
    std::uint64_t FirstFastStep() const { return m_firstFast; }
    // The first pause longer than the limit: the step that ends it, and the one that begins it.
    bool LongPauseSeen() const { return m_longSeen; }
    std::uint64_t FirstLongPauseEnd() const { return m_firstLongEnd; }
    std::uint64_t FirstLongPauseFrom() const { return m_firstLongFrom; }

private:
    void Add(const analyzer::Block& block) override;
    void Steps(std::span<const analyzer::StepSpan> spans) override;
    void Piece(std::span<const std::uint8_t> samples);
    void Step(std::uint64_t index, bool powered);
    // Takes the changes before this sample as passed.
    void PassChanges(std::uint64_t before);
    // The interval from the last step to a step at this sample.
    void Follow(std::uint64_t index);
    // The steps of up to 64 samples at once, as the scan found them.
    void Span(const analyzer::StepSpan& span);
    // Passes over the spans from s that move no figure but the last step; the first that may.
    const analyzer::StepSpan* Passed(const analyzer::StepSpan* s, const analyzer::StepSpan* end);
    // A span with a change inside it, one step at a time.
    void StepByStep(const analyzer::StepSpan& span);

    // The first too fast or too long interval inside a span with no change, from its masks.
    void FirstBrokenLimits(std::uint64_t base, std::uint64_t rises);

    ChangeListener& m_listener;
    analyzer::Scanner m_scanner;
    WatchLimits m_limits;
    bool m_fastSeen = false;
    std::uint64_t m_firstFast = 0;
    bool m_longSeen = false;
    std::uint64_t m_firstLongEnd = 0;
    std::uint64_t m_firstLongFrom = 0;
    // The samples of this piece's changes, in order, and how many of them the steps have passed.
    std::vector<std::uint64_t> m_changes;
    std::size_t m_changesPassed = 0;
    // The first change not yet passed (the greatest sample there is when none is left).
    std::uint64_t m_nextChange = std::numeric_limits<std::uint64_t>::max();
    bool m_anyChange = false;
    std::uint64_t m_lastChange = 0;
    bool m_anyStep = false;
    std::uint64_t m_lastStep = 0;
    std::uint8_t m_last = 0;
    std::uint64_t m_shortest = 0;
    std::uint64_t m_shortestAt = 0;
    std::uint64_t m_longestPause = 0;
    std::uint64_t m_longestPauseFrom = 0;
    std::uint64_t m_unpowered = 0;
    std::uint64_t m_firstUnpowered = 0;
};

} // namespace check
