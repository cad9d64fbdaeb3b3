#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check/Verdict.h"

namespace station_ui {

// Where a fixture's board is in its attempt, as the operator sees it.
enum class Step : std::uint8_t {
    Serial,  // waiting for the board's serial number
    Power,   // the port is open: waiting for the board's first byte
    Running, // recording while checking live
    Verdict, // the attempt is decided and stored (or could not be)
};

// What became of an attempt, in the operator's three words.
enum class Verdict : std::uint8_t {
    Pass,      // ГОДЕН
    Fail,      // БРАК
    NotJudged, // НЕ ОЦЕНЕНО, with its reason
};

// The run so far: what the operator reads while the board runs.
struct Progress {
    double seconds = 0;
    std::uint64_t bytes = 0;
    std::size_t changesSeen = 0; // expected changes of the sensor lines found so far
    std::size_t changesAll = 0;  // of all the profile expects
    bool operator==(const Progress&) const = default;
};

// A check that failed, with its place in the capture ("sample 3473 (0.332 s)") where it has one.
struct FailedCheck {
    std::string name;
    std::string message; // "expected ...; found ..."
    std::string place;
    bool operator==(const FailedCheck&) const = default;
};

// Everything one fixture's panel shows: the engine's events fill it, the panel only draws it.
struct PanelState {
    Step step = Step::Serial;
    std::string serial;  // the board's, once accepted
    int attempt = 0;     // its attempt number, once given
    std::string refusal; // why the serial typed last was refused (empty: none)
    Progress progress;
    std::optional<Verdict> verdict;
    std::string reason; // for НЕ ОЦЕНЕНО: in an operator's words
    std::vector<FailedCheck> failed;
    std::string report;  // the attempt's report.html, once written
    std::string problem; // what stops this fixture (the store, the disk, the port); empty: none
    bool abortArmed = false; // one Escape pressed during a run: a second ends it
    bool operator==(const PanelState&) const = default;
};

// One attempt of the shift, as the list shows it.
struct AttemptRow {
    std::string time; // local hh:mm:ss
    int fixture = 0;  // 1, 2, ...
    std::string serial;
    int attempt = 0;
    Verdict verdict = Verdict::NotJudged;
    std::string reason;
    std::string report;
};

// The shift's tally for the station: every attempt once, and the first-pass yield (the boards
// whose first attempt of the shift passed, of the boards tested).
struct Tally {
    int tested = 0; // attempts
    int passed = 0;
    int failed = 0;
    int notJudged = 0;
    int boards = 0;          // serial numbers seen
    int passedFirstTime = 0; // of them, the ones whose first attempt passed
    bool operator==(const Tally&) const = default;
};

// Adds an attempt to the tally; firstOfSerial: the shift's first attempt at that serial number.
void Count(Tally& tally, Verdict verdict, bool firstOfSerial);

// Why a board was not judged, as the operator reads it: a Russian sentence for the kind of
// reason, then the station's own words (what the database and the JUnit file hold).
std::string OperatorReason(check::Reason reason, const std::string& why);

} // namespace station_ui
