#pragma once

#include <cstdint>
#include <string>

namespace viewer {

// Opens the named file held without sharing into the capture-file handle, journals the open,
// the size the system reports and the bytes read, and reads at most board::kLoadMax bytes into the
// buffer from index 0 with one read. Returns the loaded length: 0 when the open failed.
std::uint32_t LoadCapture(const std::string& path);

// The scroll maximum for a loaded length: room for ViewSamples behind the last position.
std::uint32_t ScrollMaximum(std::uint32_t loadedLength);

} // namespace viewer
