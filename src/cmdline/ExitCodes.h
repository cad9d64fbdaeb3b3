#pragma once

#include <string>

namespace cmdline {

// Exit codes: 0 done, 1 an input or output that could not be read or written, 2 bad options.
inline constexpr int kOk = 0;
inline constexpr int kIoError = 1;
inline constexpr int kUsage = 2;

// "printer-bench-cli 0.1.0\n", as --version prints it.
inline std::string VersionLine() {
    return std::string("printer-bench-cli ") + PRINTER_BENCH_VERSION + "\n";
}

} // namespace cmdline
