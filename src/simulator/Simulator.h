#pragma once

#include "board/Board.h"
#include "simulator/Faults.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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
    // Bytes in the terminal's queue, not yet taken by the receiver (bytes on their way into
    // the queue are not counted).
    std::size_t Unread() const;
    // Whether a receiver holds the line as the window, record and probe hold their port (an
    // exclusive lock on the device), as the kernel's table of locks shows it.
    bool Held() const;
    // Takes what the line still holds, also what is still on its way into the queue, and
    // counts it: the bytes no receiver took.
    std::uint64_t Drain();
    // Lets the next receiver open the device. The window, record and probe make their open
    // exclusive; on a real port that ends with their close, here the simulator's own open
    // would keep it for ever.
    void AllowOpeners();

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_path;
};

// Who has the line's other end open: the device's opens and closes (inotify), and the purge
// the window, record and probe make before they read (the master's packet mode). A receiver is
// ready for a board once it has purged the line, or, when it does not hold the device's lock
// (a plain open, as cat makes), a moment after its open. Made before the device path is out,
// so that no open is missed.
class Receivers {
public:
    explicit Receivers(PtyLine& line);
    ~Receivers();
    Receivers(const Receivers&) = delete;
    Receivers& operator=(const Receivers&) = delete;

    // Takes what has happened, first waiting up to this long for something to happen.
    void Update(std::chrono::milliseconds wait);
    bool Open() const { return m_open > 0; }
    bool Ready() const { return m_ready; }
    // Counts the openings: one more each time the device goes from closed to open.
    std::uint64_t Opening() const { return m_opening; }
    // How many times the device has gone from open to closed since the last call.
    unsigned TakeClosings();
    // Readable when an open or a close of the device is to be taken.
    int Fd() const { return m_inotify; }

private:
    PtyLine& m_line;
    int m_inotify = -1;
    int m_open = 0; // the receivers' open descriptions of the device
    std::uint64_t m_opening = 0;
    unsigned m_closings = 0;
    std::chrono::steady_clock::time_point m_openedAt{};
    bool m_purged = false;
    bool m_locked = false;
    bool m_ready = false;
};

struct StreamOptions {
    double rate = board::kLinePace;     // bytes a second
    bool flood = false;                 // as fast as the receiver takes, never losing a byte
    std::optional<std::uint64_t> bytes; // stop once this many are sent
    std::uint64_t seed = 1;             // the built-in board run
    std::optional<std::string> file;    // stream this capture instead, then stop
    bool waitForEnter = false;          // start once a line is read from standard input
    // One board a port opening, each from its first byte, instead of one endless run.
    std::vector<BoardRun> boards;
};

struct StreamTotals {
    std::uint64_t sent = 0; // taken by a receiver
    std::uint64_t lost = 0; // not taken in time: what a real line would have lost, and what the
                            // line still held when it went away while a receiver held it
};

// The run starts once a receiver is ready (and Enter is pressed, with waitForEnter); from then
// on the built-in run or the file streams at the rate whether a receiver has the port open or
// not, as a powered board does: what goes out while none has it was sent to nobody and counts
// neither as sent nor as lost (a flood waits for the next receiver instead). At line pace the
// writes never block: what the line cannot take at once is lost. It ends when the source
// ends, once bytes (sent or to nobody) are out, or when stop becomes true; then it waits for
// the receiver to take what the line holds (a few seconds at the line's pace; as long as it
// takes when flooding; a second after a stop), and what is still there was lost (a receiver
// holds the port) or sent to nobody.
// With boards, board k plays when the k-th opening is ready, from its first byte, until that
// receiver closes the port; after the last board it ends. boardEnded is told each board's
// totals as it ends. Progress, when given, is called about twice a second.
StreamTotals Stream(PtyLine& line, Receivers& receivers, const StreamOptions& options,
                    const std::atomic<bool>& stop,
                    const std::function<void(const StreamTotals&)>& progress = {},
                    const std::function<void(std::size_t, const StreamTotals&)>& boardEnded = {});

} // namespace simulator
