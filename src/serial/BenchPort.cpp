#include "serial/BenchPort.h"

#include "board/Board.h"
#include "platform/LastError.h"
#include "serial/PortLink.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace serial {

namespace {

constexpr const char* kPortExamples = "/dev/ttyUSB0, /dev/ttyACM0 or /dev/ttyS0";

// What a path that is no serial device is, for the message that refuses it.
const char* NotAPort(const struct stat& st) {
    if (S_ISREG(st.st_mode))
        return "a regular file";
    if (S_ISDIR(st.st_mode))
        return "a folder";
    if (S_ISFIFO(st.st_mode))
        return "a FIFO";
    if (S_ISSOCK(st.st_mode))
        return "a socket";
    if (S_ISBLK(st.st_mode))
        return "a block device (a disk)";
    return "a character device that is not a terminal";
}

std::string RefuseNotAPort(const std::string& device, const struct stat& st) {
    return device + " is " + NotAPort(st) +
           ", not a serial port (a port is a terminal device such as " + kPortExamples + ")";
}

// What a technician can do about the reason the open failed.
std::string Hint(int error, const std::string& device) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return "no such device; name the port with --device or PRINTER_BENCH_COM1, for example " +
               std::string(kPortExamples);
    case EBUSY:
        return "held by another program (the window, a running record, a terminal program); "
               "close it first";
    case EACCES:
    case EPERM: {
        std::string hint = "this user may not open it: add the user to the 'dialout' group "
                           "(sudo usermod -aG dialout \"$USER\", then log in again)";
        struct stat st {};
        const ::group* g = ::stat(device.c_str(), &st) == 0 ? ::getgrgid(st.st_gid) : nullptr;
        if (g != nullptr && std::strcmp(g->gr_name, "dialout") != 0 &&
            std::strcmp(g->gr_name, "root") != 0) {
            hint += std::string(", or to the device's group '") + g->gr_name + "'";
        }
        return hint;
    }
    default:
        return {};
    }
}

} // namespace

std::string NeverAPort(const std::string& device) {
    struct stat st {};
    if (::stat(device.c_str(), &st) == 0 && !S_ISCHR(st.st_mode)) {
        return RefuseNotAPort(device, st);
    }
    return {};
}

std::string DefaultDevice() {
    return platform::SerialDevicePath("COM1");
}

platform::Handle OpenBenchPort(const std::string& device, std::string* message, bool* modemLines) {
    // Only a terminal device is a port: a file, /dev/zero or a FIFO would stream anything.
    if (*message = NeverAPort(device); !message->empty()) {
        return platform::kInvalidHandle;
    }
    struct stat st {};
    ::stat(device.c_str(), &st);
    const platform::Handle port = platform::OpenSerialPort(device);
    if (port == platform::kInvalidHandle) {
        const int error = static_cast<int>(platform::GetLastError());
        const std::string hint = Hint(error, device);
        *message = "cannot open " + device + ": " + std::strerror(error) +
                   (hint.empty() ? "" : " (" + hint + ")");
        return platform::kInvalidHandle;
    }
    platform::Dcb settings;
    if (!platform::GetCommState(port, &settings) && platform::GetLastError() == ENOTTY) {
        platform::CloseHandle(port);
        *message = RefuseNotAPort(device, st);
        return platform::kInvalidHandle;
    }
    serial::ApplyLineSettings(settings, board::kBaud);
    // On a pseudo-terminal the modem lines cannot be set; the rest of the settings still apply,
    // as they do for the window.
    const bool set = platform::SetCommState(port, settings);
    if (modemLines != nullptr) {
        *modemLines = set;
    }
    return port;
}

platform::Handle OpenBenchPort(const std::string& device, const char* command, std::FILE* err,
                               bool* modemLines) {
    std::string message;
    const platform::Handle port = OpenBenchPort(device, &message, modemLines);
    if (port == platform::kInvalidHandle) {
        std::fprintf(err, "printer-bench-cli %s: %s\n", command, message.c_str());
    }
    return port;
}

bool DirectLine::Start(platform::Handle port) {
    m_fd = platform::TakeOverSerialReading(port);
    if (m_fd < 0) {
        return false;
    }
    platform::PurgeComm(port, platform::kPurgeAll);
    m_lastRead = std::chrono::steady_clock::now();
    return true;
}

std::size_t DirectLine::Read(std::uint8_t* into, std::size_t size, int milliseconds, bool* hungUp) {
    *hungUp = false;
    const bool waits = milliseconds > 0;
    if (m_slow && waits) {
        // The device holds far more than a pause's bytes, so none is lost meanwhile.
        const int pause = std::min(milliseconds, kPauseMilliseconds);
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        milliseconds -= pause;
    }
    // Read first: in a flood the bytes already wait, and the wait costs a call each time.
    pollfd p{m_fd, POLLIN, 0};
    bool waited = false;
    for (;;) {
        const ssize_t n = ::read(m_fd, into, size);
        if (n > 0 && waits) {
            // The line's rate since the last waiting read, the pause included; a read that
            // does not wait only takes more of what already waits.
            const auto now = std::chrono::steady_clock::now();
            const double seconds = std::chrono::duration<double>(now - m_lastRead).count();
            m_slow = static_cast<std::size_t>(n) < kFewBytes &&
                     static_cast<double>(n) < kSlowRate * seconds;
            m_lastRead = now;
        }
        if (n > 0) {
            return static_cast<std::size_t>(n);
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // No bytes yet reads 0 (the port's settings ask for no minimum) or fails with EAGAIN; a
        // terminal that has ended reports a hang-up to poll, and its reads fail (EIO) or give 0.
        if (n < 0 && errno != EAGAIN) {
            *hungUp = true;
            return 0;
        }
        if (waited || milliseconds <= 0) {
            *hungUp = (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
            return 0;
        }
        ::poll(&p, 1, milliseconds);
        waited = true;
    }
}

std::size_t DirectLine::Waiting() const {
    int n = 0;
    return ::ioctl(m_fd, FIONREAD, &n) == 0 && n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::string DescribeSettings(const platform::Dcb& d, bool modemLines) {
    static const char* const kParity[] = {"no parity", "odd parity", "even parity"};
    const char* parity = d.Parity < 3 ? kParity[d.Parity] : "other parity";
    const char* stop = d.StopBits == platform::kTwoStopBits ? "2 stop bits"
                       : d.StopBits == 1                    ? "1.5 stop bits"
                                                            : "1 stop bit";
    const bool xon = (d.flags & (platform::dcb::kOutX | platform::dcb::kInX)) != 0;
    const bool rtscts = (d.flags & platform::dcb::kOutxCtsFlow) != 0;
    static const char* const kLine[] = {"off", "on", "handshake", "?"};
    return std::to_string(d.BaudRate) + " baud, " + std::to_string(d.ByteSize) + " data bits, " +
           parity + ", " + stop + ", flow control " +
           (rtscts ? "RTS/CTS"
            : xon  ? "XON/XOFF"
                   : "none") +
           (modemLines ? std::string(", DTR ") + kLine[platform::dcb::DtrControl(d)] + ", RTS " +
                             kLine[platform::dcb::RtsControl(d)]
                       : std::string(", no DTR and RTS lines on this device"));
}

std::string DescribeLineErrors(platform::Handle port, bool haveBefore,
                               const platform::LineErrorCounts& before) {
    platform::LineErrorCounts now;
    if (!haveBefore || !platform::GetLineErrorCounts(port, &now)) {
        return "not reported by this device";
    }
    return "framing " + std::to_string(now.framing - before.framing) + ", parity " +
           std::to_string(now.parity - before.parity) + ", overrun " +
           std::to_string(now.overrun - before.overrun) + ", break " +
           std::to_string(now.breaks - before.breaks);
}

} // namespace serial
