// The port's line settings: the Windows device control block to and from termios.
#include "platform/SerialDevice.h"
#include "platform/SerialPort.h"

#include <cerrno>
#include <sys/ioctl.h>
#include <termios.h>

namespace platform {

namespace {

struct SpeedEntry {
    std::uint32_t baud;
    speed_t code;
};

// Both directions of the conversion search this one table: a rate it lacks is refused by
// SetCommState with EINVAL, and a device running at a speed it lacks is reported by GetCommState
// as 0.
constexpr SpeedEntry kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// The match is exact, with no rounding to a near rate: 115200 gives B115200, while 115201 gives
// false and leaves *code as it was.
bool SpeedCode(std::uint32_t baud, speed_t* code) {
    for (const auto& e : kSpeeds) {
        if (e.baud == baud) {
            *code = e.code;
            return true;
        }
    }
    return false;
}

std::uint32_t BaudOf(speed_t code) {
    for (const auto& e : kSpeeds) {
        if (e.code == code) {
            return e.baud;
        }
    }
    return 0;
}

} // namespace

// The caller's record is written in one go at the end, so a failed call leaves it unchanged.
bool GetCommState(Handle port, Dcb* settings) {
    int error = 0;
    auto serial = LookUpSerialPort(port, &error);
    if (!serial) {
        return Done(false, error);
    }
    termios t{};
    if (::tcgetattr(serial->Fd(), &t) != 0) {
        return Done(false, errno);
    }
    Dcb d;
    d.BaudRate = BaudOf(cfgetospeed(&t));
    switch (t.c_cflag & CSIZE) {
    case CS5:
        d.ByteSize = 5;
        break;
    case CS6:
        d.ByteSize = 6;
        break;
    case CS7:
        d.ByteSize = 7;
        break;
    default:
        d.ByteSize = 8;
        break;
    }
    // PARODD counts only beside PARENB: both set give 1, PARENB alone gives 2, and PARODD without
    // PARENB still gives 0.
    d.Parity = (t.c_cflag & PARENB) ? ((t.c_cflag & PARODD) ? 1 : 2) : 0;
    d.StopBits = (t.c_cflag & CSTOPB) ? kTwoStopBits : 0;
    std::uint32_t flags = dcb::kBinary;
    if (t.c_iflag & INPCK)
        flags |= dcb::kParity;
    if (t.c_cflag & CRTSCTS)
        flags |= dcb::kOutxCtsFlow;
    if (t.c_iflag & IXON)
        flags |= dcb::kOutX;
    if (t.c_iflag & IXOFF)
        flags |= dcb::kInX;
    // A device without modem lines fails this request, but not the whole call: its DTR is then
    // reported as enabled, and so is its RTS unless CRTSCTS is set.
    int lines = 0;
    bool haveLines = ::ioctl(serial->Fd(), TIOCMGET, &lines) == 0;
    std::uint32_t dtr = haveLines ? ((lines & TIOCM_DTR) ? 1 : 0) : 1;
    // With CRTSCTS the driver moves RTS itself, so handshake (2) is reported whatever the line's
    // level is now. With DTR up and no input flags set, the word becomes 0x2000 + 0x10 +
    // kOutxCtsFlow 0x4 + kBinary 0x1 = 0x2015.
    std::uint32_t rts = (t.c_cflag & CRTSCTS) ? 2 : haveLines ? ((lines & TIOCM_RTS) ? 1 : 0) : 1;
    flags |= dtr << dcb::kDtrControlShift;
    flags |= rts << dcb::kRtsControlShift;
    d.flags = flags;
    *settings = d;
    return Done(true, 0);
}

bool SetCommState(Handle port, const Dcb& settings) {
    int error = 0;
    auto serial = LookUpSerialPort(port, &error);
    if (!serial) {
        return Done(false, error);
    }
    const int fd = serial->Fd();
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        return Done(false, errno);
    }
    // The rate is checked before anything is applied, so an unknown one leaves the line as it was.
    speed_t speed = B0;
    if (!SpeedCode(settings.BaudRate, &speed)) {
        return Done(false, EINVAL);
    }
    ::cfmakeraw(&t); // also clears IXON, IXOFF, ICRNL, INLCR, OPOST, ECHO, ICANON, ISIG
    t.c_iflag &= ~(IXANY | INPCK | PARMRK | BRKINT);
    // Must follow cfmakeraw, which clears this flag; without it a break would be read as a zero
    // byte that nobody sent.
    t.c_iflag |= IGNBRK;
    // The old bits go first because the size is a field of several bits: CS7 ORed onto a leftover
    // CS8 would still read as CS8.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL);
    t.c_cflag |= CLOCAL | CREAD;
    switch (settings.ByteSize) {
    case 5:
        t.c_cflag |= CS5;
        break;
    case 6:
        t.c_cflag |= CS6;
        break;
    case 7:
        t.c_cflag |= CS7;
        break;
    default:
        t.c_cflag |= CS8;
        break;
    }
    if (settings.Parity == 1)
        t.c_cflag |= PARENB | PARODD;
    if (settings.Parity == 2)
        t.c_cflag |= PARENB;
    if (settings.StopBits == kTwoStopBits)
        t.c_cflag |= CSTOPB;
    // termios has one flag for both directions, so either request turns on both. CTS flow asked
    // with RTS control 1 therefore reads back as RTS control 2.
    if ((settings.flags & dcb::kOutxCtsFlow) || dcb::RtsControl(settings) == 2)
        t.c_cflag |= CRTSCTS;
    // With both at 0 a read returns at once with what is there, even nothing.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        return Done(false, errno);
    }
    // The modem lines last: a pseudo-terminal has none, and that failure must not undo the rest.
    int dtr = TIOCM_DTR;
    int rts = TIOCM_RTS;
    if (::ioctl(fd, dcb::DtrControl(settings) == 0 ? TIOCMBIC : TIOCMBIS, &dtr) != 0) {
        return Done(false, errno);
    }
    // Under handshake RTS belongs to the driver, so it is not set by hand.
    if (dcb::RtsControl(settings) != 2 &&
        ::ioctl(fd, dcb::RtsControl(settings) == 0 ? TIOCMBIC : TIOCMBIS, &rts) != 0) {
        return Done(false, errno);
    }
    return Done(true, 0);
}

} // namespace platform
