#pragma once

#include "board/Board.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace simulator {

// The board's end of a serial line: a pseudo-terminal whose slave device the program opens as
// its port. The simulator keeps the slave open itself, raw, so the line outlives the program's
// opens and closes and nothing is echoed back.
class PtyLine {
public:
    PtyLine();
    ~PtyLine();
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    const std::string& DevicePath() const { return m_path; }
    int Master() const { return m_master; }
    // Bytes sent but not yet taken by the receiver.
    std::size_t Unread() const;
    // Whether a receiver holds the line as the window, record and probe hold their port (an
    // exclusive lock on the device), as the kernel's table of locks shows it.
    bool Held() const;

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_path;
};

struct StreamOptions {
    double rate = board::kLinePace;     // bytes a second
    bool flood = false;                 // as fast as the receiver takes, never losing a byte
    std::optional<std::uint64_t> bytes; // stop once this many are sent
    std::uint64_t seed = 1;             // the built-in board run
    std::optional<std::string> file;    // stream this capture instead, then stop
};

struct StreamTotals {
    std::uint64_t sent = 0;
    std::uint64_t lost = 0; // not taken in time: what a real line would have lost, and what the
                            // line still held when it went away
};

// Streams until the source ends, the byte count is sent, or stop becomes true. At line pace the
// writes never block: what the receiver's side cannot take at once is counted as lost. At the
// end it waits for the receiver to take what is still in the line: a few seconds at most at the
// line's pace, until it is taken (or stop) when flooding. What the line then still holds was
// not received: lost while a receiver holds the line, sent to nobody (neither sent nor lost)
// once the receiver has closed its port.
// Progress, when given, is called about twice a second.
StreamTotals Stream(PtyLine& line, const StreamOptions& options, const std::atomic<bool>& stop,
                    const std::function<void(const StreamTotals&)>& progress = {});

} // namespace simulator
