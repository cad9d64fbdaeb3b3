#pragma once

#include "serial/BenchPort.h"

#include "check/Checker.h"
#include "files/HeldFile.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace run {

// What ended a recording.
enum class LiveStop : std::uint8_t {
    Bytes,       // the byte count was reached
    Duration,    // the time ran out
    Signal,      // stopped from outside (Ctrl+C, SIGTERM, the operator)
    HungUp,      // the device ended: nothing more will come
    WriteFailed, // the output could not be written
    Decided,     // the live check's verdict is known
    NoStart,     // no byte arrived within the start timeout
    Silent,      // the line, once started, was quiet longer than the silence allowed
};

struct LiveLimits {
    std::optional<std::uint64_t> bytes;
    std::optional<double> duration;     // seconds from the start
    std::optional<double> startTimeout; // seconds for the first byte
    std::optional<double> silence;      // seconds the line may be quiet once it has started
};

struct LiveEnd {
    LiveStop stop = LiveStop::Signal;
    std::uint64_t bytes = 0; // what the output holds
    double seconds = 0;      // from the start to the end, the drain included
};

// One recording from an open line into an open output, the live check fed with every byte
// written: record's loop and the station's. It waits on the line directly, at most 100 ms at a
// time, so a stop, a time limit or the line's silence is seen within that. After a stop from
// outside, the time or the verdict, what the line held at that moment is still taken (at most
// for half a second): it belongs to the run.
class LiveRecording {
public:
    LiveRecording(serial::DirectLine& line, files::HeldFile& output)
        : m_line(line), m_output(output) {}

    // With a checker: fed what is written (it takes nothing past the run's end), and the
    // recording stops once the verdict is decided unless toTheEnd.
    void Check(check::Checker* checker, bool toTheEnd) {
        m_checker = checker;
        m_toTheEnd = toTheEnd;
    }
    // Given each piece once it is written and checked (record's live report).
    std::function<void(std::span<const std::uint8_t>)> also;
    // Called after every wait on the line with the bytes so far and the seconds since the start.
    std::function<void(std::uint64_t bytes, double seconds)> progress;

    // Records until a limit, the verdict, the line's end, a failed write or stop turning non-zero.
    LiveEnd Run(const LiveLimits& limits, const std::atomic<int>& stop);

private:
    bool Take(int milliseconds, std::size_t* got, std::uint64_t cap, const LiveLimits& limits);

    serial::DirectLine& m_line;
    files::HeldFile& m_output;
    check::Checker* m_checker = nullptr;
    bool m_toTheEnd = false;
    std::vector<std::uint8_t> m_block;
    std::uint64_t m_total = 0;
    bool m_hungUp = false;
};

} // namespace run
