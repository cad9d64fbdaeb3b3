#pragma once

#include "board/Board.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a good board does, and whether a capture shows it: the profile (a hand-editable TOML
// file), the checker that judges a capture against it in one streamed pass, the learner that
// writes the profile of a known-good capture, and the verdict in text, JSON and JUnit XML.
namespace check {

// One change of a sensor line (one of board::kSensors), as the analyzer's report marks it;
// changes at one sample count in the lines' order.
struct Change {
    const board::Line* line = &board::kSensors.front();
    bool bitSet = false; // the line's bit after the change
    bool operator==(const Change&) const = default;
};
// "carriage moving"
std::string ChangeText(const Change& change);

// One expected change of the sequence, with what must hold since the previous one (or since the
// capture's start, for the first).
struct Expectation {
    Change change;
    // Net steps since the previous expected change (forward less backward), and how far they may
    // be off; not checked when absent.
    std::optional<std::int64_t> steps;
    std::int64_t stepsTolerance = 0;
    // Seconds since the previous expected change, at the line's pace; each bound optional.
    std::optional<double> afterMin;
    std::optional<double> afterMax;
};

// Whether found steps lie within want ± tolerance, without overflow at any values.
inline bool WithinSteps(std::int64_t found, std::int64_t want, std::int64_t tolerance) {
    const __int128 d = static_cast<__int128>(found) - want;
    return (d < 0 ? -d : d) <= tolerance;
}

// Rules over the whole run; each is checked only when the profile gives it.
struct RunRules {
    // No step while sensor power is off.
    bool stepsNeedSensorPower = false;
    // Steps a second, from the shortest interval between two steps.
    std::optional<double> maxStepRate;
    // Seconds between two steps with no sensor change between them.
    std::optional<double> maxPause;
    // The last sample shows no paper, the feed open and the carriage parked.
    bool endsInInitialState = false;
    // Net steps over the whole capture.
    std::optional<std::int64_t> netSteps;
    std::int64_t netStepsTolerance = 0;
    // The length of the run as judged (the capture's, up to the run's end), in seconds.
    std::optional<double> lengthMin;
    std::optional<double> lengthMax;
    // Seconds the board runs on after the last expected change: the run ends there, its rules
    // are judged up to that sample and a live check records that long before its verdict. When
    // absent the run is the whole capture.
    std::optional<double> endAfter;
};

struct Profile {
    // Changes outside the sequence fail the check (strict), or are skipped while the sequence is
    // looked for in order.
    bool strict = true;
    RunRules run;
    std::vector<Expectation> sequence;
};

// Why a profile was refused, and where: "PATH:LINE:COLUMN: message".
struct ProfileError {
    std::string path;
    std::uint32_t line = 1;
    std::uint32_t column = 1;
    std::string message;
    std::string Text() const;
};

struct LoadedProfile {
    std::optional<Profile> profile; // empty when refused
    ProfileError error;
    std::string text; // the bytes read, which name the profile in a verdict's record by their hash
};

// Reads and checks a profile: every key known, of its type, every bound possible, something to
// check. A file that cannot be read is refused at 1:1 with the system's reason.
LoadedProfile LoadProfile(const std::string& path);
// The same for a profile's text; name stands for the file in the error.
LoadedProfile ParseProfile(std::string_view text, const std::string& name);

} // namespace check
