#pragma once

#include "platform/Handle.h"

#include <cstdint>

namespace serial {

inline constexpr std::uint32_t kBlockSize = 65536;

struct TickResult {
    std::uint32_t count = 0;      // bytes taken from the port
    std::uint32_t writeError = 0; // the write's error code, 0 when it wrote them all
    std::uint32_t readError = 0;  // the port's failure (the device failed or hung up), else 0
};

// The tick's data path: moves what waits at the port, at most one block, into the block and
// writes it to the file, unless the file is no handle (then the bytes go nowhere). Counts only
// the bytes the read delivered; never waits on the line. A port that was never opened has no
// failure to report.
TickResult TakeTick(platform::Handle port, platform::Handle file,
                    std::uint8_t (&block)[kBlockSize]);

} // namespace serial
