#pragma once

#include "platform/Handle.h"

#include <cstdint>
#include <string>

namespace platform {

// Line settings in the shape of the Windows DCB record that the port link was designed around.
struct Dcb {
    std::uint32_t BaudRate = 0;
    std::uint32_t flags = 0; // the packed flag word, bits as below
    std::uint8_t ByteSize = 8;
    std::uint8_t Parity = 0;   // 0 none, 1 odd, 2 even
    std::uint8_t StopBits = 0; // 0 one, 1 one and a half, 2 two
};

namespace dcb {
inline constexpr std::uint32_t kBinary = 1u << 0;
inline constexpr std::uint32_t kParity = 1u << 1;
inline constexpr std::uint32_t kOutxCtsFlow = 1u << 2;
inline constexpr std::uint32_t kOutxDsrFlow = 1u << 3;
inline constexpr int kDtrControlShift = 4; // two bits: 0 disable, 1 enable, 2 handshake
inline constexpr std::uint32_t kDtrControlMask = 3u << kDtrControlShift;
inline constexpr std::uint32_t kDsrSensitivity = 1u << 6;
inline constexpr std::uint32_t kTxContinueOnXoff = 1u << 7;
inline constexpr std::uint32_t kOutX = 1u << 8;
inline constexpr std::uint32_t kInX = 1u << 9;
inline constexpr std::uint32_t kErrorChar = 1u << 10;
inline constexpr std::uint32_t kNull = 1u << 11;
inline constexpr int kRtsControlShift = 12; // two bits: 0 disable, 1 enable, 2 handshake
inline constexpr std::uint32_t kRtsControlMask = 3u << kRtsControlShift;
inline constexpr std::uint32_t kAbortOnError = 1u << 14;

inline std::uint32_t DtrControl(const Dcb& d) {
    return (d.flags & kDtrControlMask) >> kDtrControlShift;
}
inline std::uint32_t RtsControl(const Dcb& d) {
    return (d.flags & kRtsControlMask) >> kRtsControlShift;
}
} // namespace dcb

inline constexpr std::uint8_t kTwoStopBits = 2;
inline constexpr std::uint32_t kPurgeAll = 0x0F; // abort and clear both directions

struct ComStat {
    std::uint32_t cbInQue = 0; // received bytes not read yet
};

// The device that a port name stands for: "COMn" is the environment variable PRINTER_BENCH_COMn
// when set, else /dev/ttyS<n-1>; any other name is taken as a device path.
std::string SerialDevicePath(const std::string& name);

// Opens the port for exclusive use (a second opener through the layer fails with EBUSY). From
// the open on, a reader of the layer's own drains the device into a receive queue of up to
// 16 MiB, so bytes that arrive while the caller is busy are held until read; when the queue is
// full the reader stops and the bytes wait in the device (a pseudo-terminal's writer waits, a
// real port's driver overruns). A reader that can't be set up fails the open, with the reason.
Handle OpenSerialPort(const std::string& name);

bool GetCommState(Handle port, Dcb* settings);
// Applies the settings on a raw line: every byte 0 to 255 arrives unchanged and in order (no
// software flow control, no CR/LF translation, no echo, no break or parity processing). DTR and
// RTS are driven as the settings say; on a pseudo-terminal, which has no such lines, the other
// settings still apply and the call reports the failure of that part.
bool SetCommState(Handle port, const Dcb& settings);
// The receive queue holds at least the asked size (it holds 16 MiB whatever is asked).
bool SetupComm(Handle port, std::uint32_t inQueue, std::uint32_t outQueue);
// Discards everything received so far, the layer's own queue included.
bool PurgeComm(Handle port, std::uint32_t flags);
// Reports how many received bytes wait. Never blocks. Once the device has failed or hung up
// (a read error, the other side gone) and every byte it delivered has been read, it fails
// with the device's error (EIO for a hang-up) until the device delivers again.
bool ClearCommError(Handle port, std::uint32_t* errors, ComStat* status);

// Ends the layer's own reader of the port and hands its descriptor (non-blocking, still owned
// by the handle) to the caller, who from then on reads the device directly: a program that does
// nothing but stream the line waits on the device itself instead of on a queue fed by another
// thread. Bytes already queued stay readable through ReadFile until a purge. -1 on failure.
int TakeOverSerialReading(Handle port);

// The line's error counts as the driver keeps them since it was loaded.
struct LineErrorCounts {
    std::uint64_t framing = 0;
    std::uint64_t parity = 0;
    std::uint64_t overrun = 0; // the UART's and the driver's buffer overruns together
    std::uint64_t breaks = 0;
};
// Fails (ENOTTY or EINVAL) on a device that keeps no counts, a pseudo-terminal for one.
bool GetLineErrorCounts(Handle port, LineErrorCounts* counts);

} // namespace platform
