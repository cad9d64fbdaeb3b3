#pragma once

#include <cstdint>
#include <string>

namespace cmdline {

// A count of bytes with an optional suffix, as sigrok-cli takes them: k, M, G for thousands,
// millions, billions, Ki, Mi, Gi for their binary kin ("10k" is 10000, "1Mi" 1048576). False
// for anything else, and for a count beyond 64 bits.
bool ParseByteCount(const std::string& text, std::uint64_t* value);

// A time above 0 in seconds with an optional unit: ms, s, m (minutes), h, d ("1h" is 3600,
// "250ms" 0.25). False for anything else.
bool ParseDuration(const std::string& text, double* seconds);

} // namespace cmdline
