#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace cli {

// Exit codes: 0 done, 1 an input or output that could not be read or written, 2 bad options.
inline constexpr int kOk = 0;
inline constexpr int kIoError = 1;
inline constexpr int kUsage = 2;

// "printer-bench-cli 0.1.0\n", as --version prints it.
inline std::string VersionLine() {
    return std::string("printer-bench-cli ") + PRINTER_BENCH_VERSION + "\n";
}

// Ctrl+C, SIGTERM and SIGHUP call handler (which only notes the stop for the command's loop to
// see); a broken pipe becomes a failed write instead of ending the process.
void CatchStopSignals(void (*handler)(int));

// Runs one command line of printer-bench-cli (args without the program name).
int Run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

} // namespace cli
