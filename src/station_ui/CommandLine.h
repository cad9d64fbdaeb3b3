#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace station_ui {

// What the operator's window is started with: the terminal station's options, --device once a
// fixture.
struct StationOptions {
    std::string profile;
    std::vector<std::string> devices; // one a fixture, in the panels' order
    std::optional<std::string> results;
    std::optional<std::string> runs;
    std::optional<std::string> station;
    std::optional<std::string> operatorName;
    std::optional<std::string> serialPattern;
    std::optional<double> startTimeout; // seconds for the board's first byte
    std::optional<double> silence;      // seconds the line may be quiet once the board streams
    bool beep = true;
};

// Parses the command line. Returns -1 with *options filled when the window should start; else
// the status to end with: 0 after --help or --version (printed on out), 2 after a bad command
// line (the message and a hint on err).
int ParseCommandLine(int argc, char** argv, StationOptions* options, std::FILE* out,
                     std::FILE* err);

// The help, as --help prints it.
const char* HelpText();

} // namespace station_ui
