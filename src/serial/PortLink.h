#pragma once

#include "platform/SerialPort.h"

#include <cstdint>
#include <string>

namespace serial {

inline constexpr std::uint32_t kQueueSize = 65536;
// The line the window opens, and its pace: with 8 data bits, no parity and two stop bits a byte
// takes 11 bit times, so 10,472.7 bytes (samples) a second.
inline constexpr std::uint32_t kBaud = 115200;
inline constexpr double kLineRate = kBaud / 11.0;

// The six members that the link sets on the port's reported settings; every other member and
// every other bit of the flag word stays as the port reported it.
void ApplyLineSettings(platform::Dcb& settings, std::uint32_t baud);

} // namespace serial

// Opens the port by name at the given baud, 8 data bits, no parity, two stop bits, DTR and RTS
// held off, and journals each step right after it. A second call closes the earlier port first.
void OpenPort(std::string name, std::uint32_t baud);
