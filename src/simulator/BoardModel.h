#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace simulator {

// A printer-like run of the controller board's lines, one byte a sample: sensor power cycles,
// paper and feed events, carriage moves in both directions with step pulses (bit 0) and
// direction (bit 1). The same seed gives the same bytes on every machine: only the generator's
// raw numbers are used, never a library distribution.
class BoardModel {
public:
    explicit BoardModel(std::uint64_t seed);

    std::uint8_t Next();
    void Fill(std::uint8_t* out, std::size_t n);
    std::vector<std::uint8_t> Take(std::size_t n);

private:
    enum class Phase { PowerOff, PowerOn, PaperIn, FeedClosed, Moving, Parked, FeedOpen, PaperOut };

    std::uint32_t Between(std::uint32_t lo, std::uint32_t hi); // inclusive
    void Enter(Phase phase);
    void StartMove();

    std::mt19937_64 m_gen;
    Phase m_phase = Phase::PowerOff;
    std::uint32_t m_hold = 0; // samples left in this phase
    std::uint8_t m_lines = 0; // bits 2 to 7
    // The current move: steps left, its pulse period and where in the period the sample lies.
    std::uint32_t m_stepsLeft = 0;
    std::uint32_t m_period = 0;
    std::uint32_t m_phaseInPeriod = 0;
    bool m_reverse = false;
    std::uint32_t m_movesLeft = 0;
};

} // namespace simulator
