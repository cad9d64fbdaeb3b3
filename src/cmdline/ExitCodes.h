#pragma once

#include <string>
#include <vector>

namespace cmdline {

// Every exit code of the companion's commands, one line each; a command's definition says which of
// them it ends with and what each means there.
inline constexpr int kOk = 0;      // done
inline constexpr int kIoError = 1; // an input or output that could not be read or written
inline constexpr int kUsage = 2;   // bad options
inline constexpr int kSilent = 3;  // probe: the port opened but no byte arrived
inline constexpr int kHungUp = 4;  // record: the line hung up before the run's end
inline constexpr int kOffPace = 5; // probe: bytes arrived at a rate far from the line's pace
// check's own: a failed board and a check that could not run never share a status.
inline constexpr int kBoardPassed = 0;
inline constexpr int kBoardFailed = 1;
inline constexpr int kCheckNotRun = 3;

// One row of a help's EXIT STATUS: the code and what it means for the command (lines after the
// first are indented under the first).
struct ExitStatus {
    int code;
    std::string meaning;
};
using ExitTable = std::vector<ExitStatus>;

// The rows most commands end with: done, an input or output failed, bad options.
ExitTable DefaultExits();
// The EXIT STATUS section's body: "  0  done\n" and so on.
std::string ExitStatusText(const ExitTable& table);

// "printer-bench-cli 0.1.0\n", as --version prints it.
inline std::string VersionLine() {
    return std::string("printer-bench-cli ") + PRINTER_BENCH_VERSION + "\n";
}

} // namespace cmdline
