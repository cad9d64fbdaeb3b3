#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The capture's one owner: recording (start, tick, stop) and loading are the only writers of
// the capture file handle, the counters and the buffer. The window's handlers call it and show
// what it hands them.
namespace capture {

inline constexpr const char* kCaptureFileName = "8.dat";
inline constexpr std::string_view kOverflowNotice = "Буфер памяти перегружен, остановка";
// Followed by the system's text for the failure.
inline constexpr std::string_view kWriteFailure = "Ошибка записи файла 8.dat err:";
// Followed by the system's text for the failure.
inline constexpr std::string_view kReadFailure = "Ошибка чтения порта COM1 err:";

// What a recording needs of the window.
class Window {
public:
    // Timer1: while on, Tick runs every 20 ms. Off ends the recording's ticks: the counter
    // field then shows the last total handed to ShowTotal.
    virtual void SetTimer(bool on) = 0;
    // A line straight into the journal pane, not through the journal: no timestamp, not in the
    // journal file.
    virtual void AddJournalPaneLine(std::string_view line) = 0;
    // Lists the bytes in the report pane, two to a line; always an even number of them.
    virtual void ListPairs(std::span<const std::uint8_t> bytes) = 0;
    // The counter field shows the bytes received since the start, handed on every tick. The
    // window may fold the totals of ticks that bring bytes into a later one (never more than
    // about 200 ms behind); a total that stands still, and the last of a recording, it shows
    // at once.
    virtual void ShowTotal(std::uint32_t receivedTotal) = 0;

protected:
    Window() = default;
    ~Window() = default;
};

// The window's creation zeroes the start of the buffer.
void ClearBufferStart();

// "Начать запись": counters to 0, a held capture file closed and "8.dat" created, the port
// purged, the timer on. A "8.dat" that cannot be created is shown once in the journal pane.
void Start(Window& window);
// One tick: what waits at the port, at most one block, into "8.dat" and, while it fits, onto the
// buffer's end; new complete pairs listed; the total shown. The buffer's overflow stops the
// timer with a notice. The first failed write of a recording is shown in the journal pane, and
// from it on nothing more is written, so "8.dat" holds exactly the stream's first bytes. A port
// that fails or hangs up is shown there once a recording; the recording goes on.
void Tick(Window& window);
// "Стоп запись", and the first steps of a load: the timer off, a held capture file closed.
void Stop(Window& window);

// Opens the named file held without sharing into the capture-file handle, journals the open,
// the size the system reports and the bytes read, and reads at most board::kLoadMax bytes into
// the buffer from index 0 with one read. Returns the loaded length: 0 when the open failed.
std::uint32_t Load(const std::string& path);

} // namespace capture
