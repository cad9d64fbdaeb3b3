#include "run/LiveRecording.h"

#include <algorithm>
#include <chrono>

namespace run {

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr std::size_t kBlock = 1 << 20;
// A flood's bytes go to the file in writes of about this size.
constexpr std::size_t kOneWrite = 256 << 10;
// After a stop, what the line held at that moment is still taken, for at most this long.
constexpr std::chrono::milliseconds kDrainBound{500};
// The longest wait on the line between two looks at the stop, the limits and the silence.
constexpr double kLook = 0.1;

} // namespace

// Waits up to the time given, takes what waits (at most cap, and up to the byte limit) and
// writes it; false when the output failed.
bool LiveRecording::Take(int milliseconds, std::size_t* got, std::uint64_t cap,
                         const LiveLimits& limits) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(m_block.size(), cap));
    if (limits.bytes) {
        want = static_cast<std::size_t>(std::min<std::uint64_t>(want, *limits.bytes - m_total));
    }
    *got = m_line.Read(m_block.data(), want, milliseconds, &m_hungUp);
    // What else waits already joins this write: a terminal hands over a few KiB a read.
    for (std::size_t more = *got; more > 0 && *got < want && *got < kOneWrite;) {
        bool ended = false;
        more = m_line.Read(m_block.data() + *got, want - *got, 0, &ended);
        *got += more;
    }
    const bool written = m_output.Write(m_block.data(), *got);
    m_total = m_output.Written(); // a write that failed part way still left its bytes there
    if (!written) {
        return false;
    }
    const auto piece = std::span(m_block).first(*got);
    // The checker takes nothing past the run's end by itself: whatever else the line brings
    // changes no verdict.
    if (m_checker != nullptr) {
        m_checker->Feed(piece);
    }
    if (also) {
        also(piece);
    }
    return true;
}

LiveEnd LiveRecording::Run(const LiveLimits& limits, const std::atomic<int>& stop) {
    m_block.resize(kBlock);
    m_total = m_output.Written();
    m_hungUp = false;
    const auto start = Clock::now();
    auto lastByte = start;
    bool started = m_total > 0;
    LiveEnd end;
    for (;;) {
        if (m_checker != nullptr && !m_toTheEnd && m_checker->Decided()) {
            end.stop = LiveStop::Decided;
            break;
        }
        if (limits.bytes && m_total >= *limits.bytes) {
            end.stop = LiveStop::Bytes;
            break;
        }
        double left = kLook;
        if (limits.duration) {
            left = std::min(left, *limits.duration - Since(start));
            if (left <= 0) {
                end.stop = LiveStop::Duration;
                break;
            }
        }
        if (!started && limits.startTimeout) {
            const double wait = *limits.startTimeout - Since(start);
            if (wait <= 0) {
                end.stop = LiveStop::NoStart;
                break;
            }
            left = std::min(left, wait);
        }
        if (started && limits.silence) {
            const double quiet = *limits.silence - Since(lastByte);
            if (quiet <= 0) {
                end.stop = LiveStop::Silent;
                break;
            }
            left = std::min(left, quiet);
        }
        if (stop.load() != 0) {
            end.stop = LiveStop::Signal;
            break;
        }
        std::size_t got = 0;
        if (!Take(static_cast<int>(left * 1000) + 1, &got, kBlock, limits)) {
            end.stop = LiveStop::WriteFailed;
            break;
        }
        if (got > 0) {
            started = true;
            lastByte = Clock::now();
        } else if (m_hungUp) {
            end.stop = LiveStop::HungUp;
            break;
        }
        if (progress) {
            progress(m_total, Since(start));
        }
    }
    // What the line held at the stop is part of the run; a line that never runs dry brings more
    // meanwhile, which is not, so the stop takes effect at once.
    if (end.stop == LiveStop::Signal || end.stop == LiveStop::Duration ||
        end.stop == LiveStop::Decided) {
        const auto drainEnd = Clock::now() + kDrainBound;
        std::uint64_t held = m_line.Waiting();
        for (std::size_t got = 1; got > 0 && held > 0 && Clock::now() < drainEnd;) {
            if (!Take(0, &got, held, limits)) {
                end.stop = LiveStop::WriteFailed;
                break;
            }
            held -= std::min<std::uint64_t>(held, got);
        }
    }
    end.bytes = m_total;
    end.seconds = Since(start);
    return end;
}

} // namespace run
