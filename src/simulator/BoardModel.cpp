/*
 * Simulates the printer's lines as a stream of samples, one byte per Next call. A state machine
 * goes from power to paper, feed, moves and parking and back; Enter sets the lines and the length
 * of a phase, and Next emits a sample and decides when to go on. Every random choice draws from
 * the one seeded generator, so the order of the draws is part of the output: adding or moving one
 * changes everything after it for the same seed.
 */
#include "simulator/BoardModel.h"

#include "board/Board.h"

namespace simulator {

namespace {
using board::kDirection;
using board::kStep;
constexpr std::uint8_t kNoPaper = board::kPaper;
constexpr std::uint8_t kFeedClosed = board::kFeed;
constexpr std::uint8_t kParked = board::kCarriage;
constexpr std::uint8_t kPower = board::kSensorPower;
} // namespace

BoardModel::BoardModel(std::uint64_t seed) : m_gen(seed) {
    Enter(Phase::PowerOff);
}

// Both ends are included, and lo must not exceed hi: Between(2, 12) takes the remainder by 11 and
// adds 0 to 10. The 64-bit sum keeps the full 32-bit range from giving a divisor of 0.
std::uint32_t BoardModel::Between(std::uint32_t lo, std::uint32_t hi) {
    return lo + static_cast<std::uint32_t>(m_gen() % (static_cast<std::uint64_t>(hi - lo) + 1));
}

// Only the two power phases set the whole byte; the others change one bit and keep the rest from
// the phase before, so they rely on the order in which Next enters them.
void BoardModel::Enter(Phase phase) {
    m_phase = phase;
    switch (phase) {
    case Phase::PowerOff:
        m_lines = board::kInitialState; // the printer at rest, its sensors unpowered
        m_hold = Between(200, 2000);
        break;
    case Phase::PowerOn:
        m_lines = kPower | board::kInitialState; // the printer's initial state
        m_hold = Between(500, 3000);
        break;
    case Phase::PaperIn:
        m_lines &= static_cast<std::uint8_t>(~kNoPaper);
        m_hold = Between(300, 1500);
        break;
    case Phase::FeedClosed:
        m_lines |= kFeedClosed;
        m_hold = Between(300, 1500);
        m_movesLeft = Between(2, 8);
        break;
    case Phase::Moving:
        m_lines &= static_cast<std::uint8_t>(~kParked);
        StartMove();
        break;
    case Phase::Parked:
        m_lines |= kParked;
        m_hold = Between(100, 800);
        break;
    case Phase::FeedOpen:
        m_lines &= static_cast<std::uint8_t>(~kFeedClosed);
        m_hold = Between(300, 1500);
        break;
    case Phase::PaperOut:
        m_lines |= kNoPaper;
        m_hold = Between(300, 1500);
        break;
    }
}

void BoardModel::StartMove() {
    m_stepsLeft = Between(20, 400);
    m_period = Between(2, 12);
    m_phaseInPeriod = 0;
    m_reverse = !m_reverse;
    // One time in four this second flip undoes the first.
    if (m_gen() % 4 == 0) {
        m_reverse = !m_reverse; // sometimes the same way twice
    }
}

std::uint8_t BoardModel::Next() {
    if (m_phase == Phase::Moving) {
        // The step line is high for the first half of each period; direction holds for a move.
        const bool high = m_phaseInPeriod < (m_period + 1) / 2;
        // Direction and step go into the sample only, and m_lines stays as the phase set it. An
        // odd period has the longer half high: a period of 5 gives three high samples, then two
        // low.
        const std::uint8_t sample =
            static_cast<std::uint8_t>(m_lines | (m_reverse ? kDirection : 0) | (high ? kStep : 0));
        if (++m_phaseInPeriod == m_period) {
            m_phaseInPeriod = 0;
            if (--m_stepsLeft == 0) {
                // The count includes the move just finished: from 2, the first end leaves 1 and
                // starts another move, the second leaves 0 and parks.
                if (m_movesLeft > 0 && --m_movesLeft > 0) {
                    StartMove();
                } else {
                    Enter(Phase::Parked);
                }
            }
        }
        return sample;
    }
    const std::uint8_t sample = m_lines;
    // The sample that finds the hold at 0 is emitted too, so a hold of 300 gives 301 samples
    // before the next phase shows.
    if (m_hold > 0) {
        --m_hold;
        return sample;
    }
    switch (m_phase) {
    case Phase::PowerOff:
        Enter(Phase::PowerOn);
        break;
    case Phase::PowerOn:
        Enter(Phase::PaperIn);
        break;
    case Phase::PaperIn:
        Enter(Phase::FeedClosed);
        break;
    case Phase::FeedClosed:
        Enter(Phase::Moving);
        break;
    case Phase::Moving:
        break;
    case Phase::Parked:
        // Another line of print, a page out, or the end of the job.
        if (m_gen() % 3 != 0) {
            // The count has run down to 0 by the time the carriage parks, so it is drawn again
            // before moving.
            m_movesLeft = Between(1, 4);
            Enter(Phase::Moving);
        } else {
            Enter(Phase::FeedOpen);
        }
        break;
    case Phase::FeedOpen:
        Enter(Phase::PaperOut);
        break;
    case Phase::PaperOut:
        Enter(m_gen() % 2 ? Phase::PowerOff : Phase::PaperIn);
        break;
    }
    return sample;
}

void BoardModel::Fill(std::uint8_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = Next();
    }
}

std::vector<std::uint8_t> BoardModel::Take(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    Fill(v.data(), n);
    return v;
}

} // namespace simulator
