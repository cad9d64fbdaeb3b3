#pragma once

#include "platform/SerialPort.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace serial {

// The device that "COM1" stands for, as the window finds it: PRINTER_BENCH_COM1, else
// /dev/ttyS0.
std::string DefaultDevice();

// Opens the device as the window opens its port: for exclusive use, 115200 baud, 8 data bits,
// no parity, two stop bits, DTR and RTS held off. On failure the message goes to err, with the
// system's reason and what to do about it, and the result is platform::kInvalidHandle.
// *modemLines, when given, tells whether DTR and RTS could be set (a pseudo-terminal has none).
platform::Handle OpenBenchPort(const std::string& device, const char* command, std::FILE* err,
                               bool* modemLines = nullptr);
// The same, the message ("cannot open DEVICE: reason (what to do)") into *message instead.
platform::Handle OpenBenchPort(const std::string& device, std::string* message,
                               bool* modemLines = nullptr);

// Why the path can never be a port (a regular file, a folder, a FIFO, a socket, a disk): the
// message; "" when it may be one (a character device, or nothing there yet: an adapter not
// plugged in).
std::string NeverAPort(const std::string& device);

// The settings as one line: "115200 baud, 8 data bits, no parity, 2 stop bits, ...", with DTR
// and RTS when the device has them.
std::string DescribeSettings(const platform::Dcb& settings, bool modemLines);

// The line read directly once the port is open, for the commands that only stream it: the
// reader waits on the device itself. After a read of a few bytes from a line that brings less
// than 256 KB a second (the board's pace is 10,473 bytes) the next read first pauses 20 ms, so
// such a line costs about 50 wake-ups a second; a faster line is read without pauses.
class DirectLine {
public:
    // Takes over the port's reading and discards what waits. False when the port has no device.
    bool Start(platform::Handle port);
    // Waits up to the time given for bytes and reads at most size of those that wait; 0 when
    // none came. *hungUp tells that the device has ended: nothing more will come.
    std::size_t Read(std::uint8_t* into, std::size_t size, int milliseconds, bool* hungUp);
    // How many received bytes wait in the device now.
    std::size_t Waiting() const;

private:
    static constexpr std::size_t kFewBytes = 1024; // a terminal hands over up to 4096 at once
    static constexpr double kSlowRate = 256000;    // bytes a second
    static constexpr int kPauseMilliseconds = 20;
    int m_fd = -1;
    bool m_slow = false;
    std::chrono::steady_clock::time_point m_lastRead;
};

// The line's error counts, "framing 0, parity 0, overrun 0, break 0", or "not reported by this
// device" when the driver keeps none. Differences since the counts given as before.
std::string DescribeLineErrors(platform::Handle port, bool haveBefore,
                               const platform::LineErrorCounts& before);

} // namespace serial
