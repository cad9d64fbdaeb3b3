#pragma once

#include <cstdint>

namespace serial {

inline constexpr const char* kCaptureFileName = "8.dat";
inline constexpr std::uint32_t kBlockSize = 65536;

struct TickResult {
    std::uint32_t count = 0; // bytes taken from the port
    bool overflow = false;   // they no longer fitted: the recording must stop
};

// Moves what waits at the port, at most one block, through the block into the capture file and,
// while it fits, onto the end of the buffer. Counts only the bytes the read delivered.
TickResult TakeTick(std::uint8_t (&block)[kBlockSize]);

// Closes the capture file that is held, if any; afterwards none is held.
void CloseCaptureFile();

} // namespace serial
