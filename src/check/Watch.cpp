#include "check/Watch.h"

#include "board/Board.h"

#include <bit>
#include <cstring>

namespace check {

namespace {

// Pieces short enough that their changes' list stays small, and the samples stay in the cache
// between the scan and the step pass.
constexpr std::size_t kPiece = 1 << 16;

constexpr analyzer::Mark kMarks[] = {analyzer::kPaperChanged, analyzer::kFeedChanged,
                                     analyzer::kCarriageChanged, analyzer::kPowerChanged};

std::uint64_t Load8(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

void Watch::Feed(std::span<const std::uint8_t> samples) {
    while (!samples.empty()) {
        const std::size_t n = samples.size() < kPiece ? samples.size() : kPiece;
        Piece(samples.first(n));
        samples = samples.subspan(n);
    }
}

void Watch::Add(const analyzer::Block& block) {
    std::int64_t steps = block.stepDifference;
    for (std::size_t k = 0; k < std::size(kSensors); ++k) {
        if (block.marks & kMarks[k]) {
            const Sensor sensor = kSensors[k];
            m_listener.OnChange({sensor, (block.sample & SensorMask(sensor)) != 0}, block.index,
                                steps);
            steps = 0;
        }
    }
    if (block.marks != 0) {
        m_changes.push_back(block.index);
    }
}

void Watch::Step(std::uint64_t index, std::uint8_t sample) {
    if ((sample & board::kSensorPower) == 0 && m_unpowered++ == 0) {
        m_firstUnpowered = index;
    }
    // The changes up to this sample: a change at a step's own sample comes before that step,
    // as the report counts it.
    bool changeBetween = false;
    while (m_changesPassed < m_changes.size() && m_changes[m_changesPassed] <= index) {
        m_anyChange = true;
        m_lastChange = m_changes[m_changesPassed++];
    }
    if (m_anyStep) {
        const std::uint64_t interval = index - m_lastStep;
        if (m_shortest == 0 || interval < m_shortest) {
            m_shortest = interval;
            m_shortestAt = index;
        }
        changeBetween = m_anyChange && m_lastChange > m_lastStep;
        if (!changeBetween && interval > m_longestPause) {
            m_longestPause = interval;
            m_longestPauseFrom = m_lastStep;
        }
    }
    m_anyStep = true;
    m_lastStep = index;
}

void Watch::Piece(std::span<const std::uint8_t> samples) {
    const std::uint64_t first = m_scanner.Samples(); // the index of samples[0]
    m_changes.clear();
    m_changesPassed = 0;
    m_scanner.Feed(samples);
    const std::uint8_t* p = samples.data();
    const std::size_t n = samples.size();
    m_last = p[n - 1];
    std::size_t i = 0;
    if (first == 0) {
        // Sample 0 is never examined: sample 1's step line rises from 0, as the report counts.
        m_previous = 0;
        i = 1;
    }
    // A step is a rise of bit 0 from the previous sample.
    if (i < n) {
        if ((p[i] & ~m_previous & board::kStep) != 0) {
            Step(first + i, p[i]);
        }
        ++i;
    }
    // Eight samples at a time, each against the one before it: the lanes' bit 0 holds the rises.
    constexpr std::uint64_t kLanes = 0x0101010101010101ULL;
    static_assert(board::kStep == 1);
    for (; std::endian::native == std::endian::little && i + 8 <= n; i += 8) {
        std::uint64_t rises = Load8(p + i) & ~Load8(p + i - 1) & kLanes;
        while (rises != 0) {
            const std::size_t k = static_cast<std::size_t>(std::countr_zero(rises)) / 8;
            Step(first + i + k, p[i + k]);
            rises &= rises - 1;
        }
    }
    for (; i < n; ++i) {
        if ((p[i] & ~p[i - 1] & board::kStep) != 0) {
            Step(first + i, p[i]);
        }
    }
    m_previous = p[n - 1];
    // The changes after the piece's last step still separate its next step from that one.
    if (m_changesPassed < m_changes.size()) {
        m_anyChange = true;
        m_lastChange = m_changes.back();
    }
}

} // namespace check
