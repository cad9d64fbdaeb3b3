#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The calling thread's last error, as the platform's own operations leave it: 0 after an
// operation that succeeded, the errno-style code after one that failed. Nothing outside this
// layer writes it, so a journal line reports what the program's last operation left.
std::uint32_t GetLastError();
void SetLastError(std::uint32_t code);

// The system's text for a code in the user's locale, ending in "\r\n" as the system texts the
// journal was written for do (it drops exactly one final character). A code the system has no
// text for gives an empty string.
std::string ErrorText(std::uint32_t code);

} // namespace platform
