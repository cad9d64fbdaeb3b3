#pragma once

#include "platform/SerialPort.h"

#include <cstdio>
#include <string>

namespace cli {

// The device that "COM1" stands for, as the window finds it: PRINTER_BENCH_COM1, else
// /dev/ttyS0.
std::string DefaultDevice();

// Opens the device as the window opens its port: for exclusive use, 115200 baud, 8 data bits,
// no parity, two stop bits, DTR and RTS held off. On failure the message goes to err, with the
// system's reason and what to do about it, and the result is platform::kInvalidHandle.
// *modemLines, when given, tells whether DTR and RTS could be set (a pseudo-terminal has none).
platform::Handle OpenBenchPort(const std::string& device, const char* command, std::FILE* err,
                               bool* modemLines = nullptr);

// The settings as one line: "115200 baud, 8 data bits, no parity, 2 stop bits, ...", with DTR
// and RTS when the device has them.
std::string DescribeSettings(const platform::Dcb& settings, bool modemLines);

// The line's error counts, "framing 0, parity 0, overrun 0, break 0", or "not reported by this
// device" when the driver keeps none. Differences since the counts given as before.
std::string DescribeLineErrors(platform::Handle port, bool haveBefore,
                               const platform::LineErrorCounts& before);

} // namespace cli
