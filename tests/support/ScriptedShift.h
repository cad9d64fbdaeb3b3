#pragma once

#include <string>
#include <vector>

namespace testsupport {

// A scripted shift of twenty boards for the station: the simulator plays one board a port
// opening (its `--boards` list), the serial numbers come on standard input all at once. Every
// bad board of the simulator, two boards re-tested (each passing the second time), boards not
// judged.
struct Play {
    std::string serial;
    std::string board;        // the simulator's board
    std::string outcome;      // the station's verdict
    std::string firstFailure; // the first failing check of a FAIL
};

inline std::vector<Play> ScriptedShift() {
    return {
        {"PB-01", "good", "PASS", ""},
        {"PB-02", "missing-step", "FAIL", "event 5: carriage parked"},
        {"PB-03", "stuck-carriage", "FAIL", "event 4: carriage moving"},
        {"PB-04", "late-feed", "FAIL", "event 3: feed closed"},
        {"PB-05", "no-sensor-power", "FAIL", "steps need sensor power"},
        {"PB-06", "dead", "ERROR", ""},
        {"PB-07", "cut", "ERROR", ""},
        {"PB-08", "good", "PASS", ""},
        {"PB-02", "good", "PASS", ""},
        {"PB-09", "good", "PASS", ""},
        {"PB-06", "good", "PASS", ""},
        {"PB-10", "missing-step", "FAIL", "event 5: carriage parked"},
        {"PB-11", "good", "PASS", ""},
        {"PB-12", "late-feed", "FAIL", "event 3: feed closed"},
        {"PB-13", "good", "PASS", ""},
        {"PB-14", "no-sensor-power", "FAIL", "steps need sensor power"},
        {"PB-15", "good", "PASS", ""},
        {"PB-16", "stuck-carriage", "FAIL", "event 4: carriage moving"},
        {"PB-17", "cut", "ERROR", ""},
        {"PB-18", "good", "PASS", ""},
    };
}

// The simulator's --boards list of the shift, and the serial numbers as the scanner types them.
inline std::string ShiftBoards(const std::vector<Play>& shift) {
    std::string boards;
    for (const Play& p : shift) {
        boards += (boards.empty() ? "" : ",") + p.board;
    }
    return boards;
}
inline std::string ShiftSerials(const std::vector<Play>& shift) {
    std::string serials;
    for (const Play& p : shift) {
        serials += p.serial + "\n";
    }
    return serials;
}

} // namespace testsupport
