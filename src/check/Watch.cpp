#include "check/Watch.h"

#include "analyzer/Spans.h"

#include <algorithm>
#include <bit>

namespace check {

namespace {

// Pieces short enough that their changes' list stays small.
constexpr std::size_t kPiece = 1 << 16;

constexpr std::size_t kSpan = analyzer::kSpanSamples;

using analyzer::Cover;
using analyzer::WideCover;

} // namespace

void Watch::FirstBrokenLimits(std::uint64_t base, std::uint64_t rises) {
    if (!m_fastSeen && m_limits.fastBelow > 1) {
        // The steps with another step less than the limit after them; the first such step's
        // next one ends the first interval that is too short.
        std::uint64_t near = 0;
        const std::uint64_t limit = std::min<std::uint64_t>(m_limits.fastBelow, kSpan);
        for (unsigned k = 1; k < limit; ++k) {
            near |= rises & (rises >> k);
        }
        if (near != 0) {
            const unsigned s = static_cast<unsigned>(std::countr_zero(near));
            m_fastSeen = true;
            m_firstFast = base + static_cast<unsigned>(std::countr_zero(rises >> (s + 1))) + s + 1;
        }
    }
    if (!m_longSeen && m_limits.pauseAbove < kSpan - 1) {
        const std::uint64_t far = rises & (rises - 1) & ~Cover(rises, m_limits.pauseAbove);
        if (far != 0) {
            const unsigned at = static_cast<unsigned>(std::countr_zero(far));
            m_longSeen = true;
            m_firstLongEnd = base + at;
            m_firstLongFrom =
                base + 63 - static_cast<unsigned>(std::countl_zero(rises & ((1ULL << at) - 1)));
        }
    }
}

void Watch::Feed(std::span<const std::uint8_t> samples) {
    while (!samples.empty()) {
        const std::size_t n = samples.size() < kPiece ? samples.size() : kPiece;
        Piece(samples.first(n));
        samples = samples.subspan(n);
    }
}

void Watch::Add(const analyzer::Block& block) {
    std::int64_t steps = block.stepDifference;
    for (const board::Line& line : board::kSensors) {
        if (block.marks & analyzer::MarkOf(line)) {
            m_listener.OnChange({&line, (block.sample & line.mask) != 0}, block.index, steps);
            steps = 0;
        }
    }
    if (block.marks != 0) {
        if (m_nextChange == std::numeric_limits<std::uint64_t>::max()) {
            m_nextChange = block.index; // none was left
        }
        m_changes.push_back(block.index);
    }
}

void Watch::Step(std::uint64_t index, bool powered) {
    if (!powered && m_unpowered++ == 0) {
        m_firstUnpowered = index;
    }
    // The changes up to this sample: a change at a step's own sample comes before that step,
    // as the report counts it.
    PassChanges(index + 1);
    Follow(index);
}

inline void Watch::PassChanges(std::uint64_t before) {
    if (m_nextChange >= before) {
        return;
    }
    while (m_changesPassed < m_changes.size() && m_changes[m_changesPassed] < before) {
        m_anyChange = true;
        m_lastChange = m_changes[m_changesPassed++];
    }
    m_nextChange = m_changesPassed < m_changes.size() ? m_changes[m_changesPassed]
                                                      : std::numeric_limits<std::uint64_t>::max();
}

inline void Watch::Follow(std::uint64_t index) {
    if (m_anyStep) {
        const std::uint64_t interval = index - m_lastStep;
        if (!m_fastSeen && interval < m_limits.fastBelow) {
            m_fastSeen = true;
            m_firstFast = index;
        }
        if (m_shortest == 0 || interval < m_shortest) {
            m_shortest = interval;
            m_shortestAt = index;
        }
        const bool changeBetween = m_anyChange && m_lastChange > m_lastStep;
        if (!changeBetween && !m_longSeen && interval > m_limits.pauseAbove) {
            m_longSeen = true;
            m_firstLongEnd = index;
            m_firstLongFrom = m_lastStep;
        }
        if (!changeBetween && interval > m_longestPause) {
            m_longestPause = interval;
            m_longestPauseFrom = m_lastStep;
        }
    }
    m_anyStep = true;
    m_lastStep = index;
}

void Watch::StepByStep(const analyzer::StepSpan& m) {
    for (std::uint64_t rises = m.rises; rises != 0; rises &= rises - 1) {
        const unsigned k = static_cast<unsigned>(std::countr_zero(rises));
        Step(m.base + k, ((m.powered >> k) & 1) != 0);
    }
}

inline void Watch::Span(const analyzer::StepSpan& m) {
    const std::uint64_t base = m.base;
    const std::uint64_t rises = m.rises;
    if (rises == 0) {
        return;
    }
    PassChanges(base);
    if (m_nextChange < base + kSpan) [[unlikely]] {
        StepByStep(m); // a change inside the span
        return;
    }
    if (const std::uint64_t unpowered = rises & ~m.powered) {
        if (m_unpowered == 0) {
            m_firstUnpowered = base + static_cast<unsigned>(std::countr_zero(unpowered));
        }
        m_unpowered += static_cast<unsigned>(std::popcount(unpowered));
    }
    // The span's first step against the one before it, then the intervals inside the span,
    // where no change lies between two steps.
    Follow(base + static_cast<unsigned>(std::countr_zero(rises)));
    const std::uint64_t rest = rises & (rises - 1);
    if (rest != 0) {
        // Until a limit is broken, the shortest interval is at least the fast one's limit and
        // the longest pause at most the long one's: only a span that moves them past it can hold
        // the first broken one, and only there are its steps looked at again.
        bool broken = false;
        // Two steps k apart with none between: the first k at which the mask meets itself. Two
        // rises are never next to each other (the line must fall between), so k starts at 2.
        const std::uint64_t limit =
            m_shortest == 0 ? kSpan : std::min<std::uint64_t>(m_shortest, kSpan);
        for (unsigned k = 2; k < limit; ++k) {
            if (const std::uint64_t pairs = rises & (rises >> k)) {
                m_shortest = k;
                m_shortestAt = base + static_cast<unsigned>(std::countr_zero(pairs)) + k;
                broken = !m_fastSeen && k < m_limits.fastBelow;
                break;
            }
        }
        // The steps with no step in the longest pause so far before them.
        const std::uint64_t longest = m_longestPause;
        if (longest + 1 < kSpan) {
            const std::uint64_t cover = Cover(rises, longest); // up to that far after a step
            for (std::uint64_t far = rest & ~cover; far != 0; far &= far - 1) {
                const unsigned at = static_cast<unsigned>(std::countr_zero(far));
                const unsigned before =
                    63 - static_cast<unsigned>(std::countl_zero(rises & ((1ULL << at) - 1)));
                if (at - before > m_longestPause) {
                    m_longestPause = at - before;
                    m_longestPauseFrom = base + before;
                }
            }
            broken = broken || (!m_longSeen && m_longestPause > m_limits.pauseAbove);
        }
        if (broken) {
            FirstBrokenLimits(base, rises);
        }
    }
    m_lastStep = base + 63 - static_cast<unsigned>(std::countl_zero(rises));
}

// Spans whose steps move no figure but the last step: most spans of a long run, once its
// shortest interval and longest pause are known. A span is passed over when it holds no change
// and none before it is left to pass, when none of its intervals (the first counted from the
// last step) is shorter than the shortest or the fast limit, or longer than the longest pause,
// and when every step of it has sensor power. The first span is tested here, against the last
// step and the changes before it; the ones after it on the masks alone, along the scan path
// (several at once with vector instructions), with the bounds taken once for the whole run.
// The first span that fails a test goes the way of Span, which finds what it moves.
const analyzer::StepSpan* Watch::Passed(const analyzer::StepSpan* s,
                                        const analyzer::StepSpan* end) {
    if (!m_anyStep || m_shortest == 0) {
        return s;
    }
    PassChanges(s->base);
    // Intervals below this may set the shortest or break the fast limit; those above the longest
    // pause may set it (and, the limit unbroken, the longest pause is at most its limit).
    analyzer::IntervalBounds bounds;
    bounds.below = std::max(m_shortest, m_fastSeen ? std::uint64_t{0} : m_limits.fastBelow);
    bounds.longest = m_longestPause;
    const std::uint64_t next = m_nextChange;
    if (s->base + kSpan > next || (s->rises & ~s->powered) != 0) {
        return s;
    }
    // A change between the last step and the span ends no pause there.
    const bool pause = !(m_anyChange && m_lastChange > m_lastStep);
    const std::uint64_t rises = s->rises;
    const std::uint64_t interval =
        s->base + static_cast<unsigned>(std::countr_zero(rises)) - m_lastStep;
    const std::uint64_t nearWidth =
        bounds.below <= 2 ? 0 : std::min<std::uint64_t>(bounds.below - 1, kSpan);
    if (interval < bounds.below || (pause && interval > bounds.longest) ||
        (nearWidth != 0 && (rises & WideCover(rises, nearWidth)) != 0) ||
        (rises & (rises - 1) & ~WideCover(rises, std::min<std::uint64_t>(bounds.longest, kSpan))) !=
            0) {
        return s;
    }
    // The spans after it up to the next change.
    const analyzer::StepSpan* upTo = std::partition_point(
        s + 1, end, [next](const analyzer::StepSpan& x) { return x.base + kSpan <= next; });
    const analyzer::StepSpan* last = s + analyzer::SpansWithin(s, static_cast<std::size_t>(upTo - s), bounds);
    m_lastStep = last->base + 63 - static_cast<unsigned>(std::countl_zero(last->rises));
    return last + 1;
}

void Watch::Steps(std::span<const analyzer::StepSpan> spans) {
    const analyzer::StepSpan* s = spans.data();
    const analyzer::StepSpan* end = s + spans.size();
    while (s != end) {
        s = Passed(s, end);
        if (s != end) {
            Span(*s++);
        }
    }
}

void Watch::Piece(std::span<const std::uint8_t> samples) {
    // The scan hands the piece's blocks, then (before it returns) the steps of its spans, each
    // after the changes at or before it: the changes of the piece are all known by then.
    m_changes.clear();
    m_changesPassed = 0;
    m_nextChange = std::numeric_limits<std::uint64_t>::max();
    m_scanner.Feed(samples);
    m_last = samples.back();
    // The changes after the piece's last step still separate its next step from that one.
    if (m_changesPassed < m_changes.size()) {
        m_anyChange = true;
        m_lastChange = m_changes.back();
    }
}

} // namespace check
