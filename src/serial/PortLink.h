#pragma once

#include "platform/SerialPort.h"

#include <cstdint>
#include <string>

namespace serial {

inline constexpr std::uint32_t kQueueSize = 65536;

// The six members that the link sets (the board's line: its data bits, no parity, two stop bits) on
// the port's reported settings; every other member and every other bit of the flag word stays as
// the port reported it.
void ApplyLineSettings(platform::Dcb& settings, std::uint32_t baud);

} // namespace serial

// Opens the port by name at the given baud, 8 data bits, no parity, two stop bits, DTR and RTS
// held off, and journals each step right after it. A second call closes the earlier port first.
void OpenPort(std::string name, std::uint32_t baud);
