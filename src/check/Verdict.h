#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace check {

enum class Status : std::uint8_t {
    Pass,
    Fail,
    Skip, // not judged: the sequence broke before it, or the capture ends before it was decided
};
// "PASS", "FAIL", "SKIP"
std::string_view StatusName(Status status);

// Why a board was not judged, for a program to tell apart: the line brought nothing, the line
// went quiet, the device failed or hung up, the operator stopped the run, the capture ends
// before the run does, the capture is empty, the capture could not be read or written.
enum class Reason : std::uint8_t { None, NoBoard, Silent, Device, Stopped, Short, Empty, Io };
// "no-board", "silent", "device", "stopped", "short", "empty", "io" ("" for None)
std::string_view ReasonName(Reason reason);

// How the verdict ends, in one field that every writer reads: the board passed, it failed, or
// it was not judged, with the kind of reason and its words for a person.
struct Outcome {
    enum class Kind : std::uint8_t { Pass, Fail, NotJudged } kind = Kind::Pass;
    Reason reason = Reason::None; // None unless not judged
    std::string why;              // "the line went silent for more than 1 s after 30000 bytes"
    static Outcome NotJudged(Reason reason, std::string why) {
        return {Kind::NotJudged, reason, std::move(why)};
    }
    bool operator==(const Outcome&) const = default;
};
// "PASS", "FAIL", "NOT JUDGED"
std::string_view OutcomeName(Outcome::Kind kind);

// The judgement of one expectation or rule.
struct Result {
    std::string name; // "event 3: carriage moving", "highest step rate"
    Status status = Status::Pass;
    std::string expected; // what the profile asks
    std::string found;    // what the capture shows
    // Where: the sample that decided it, when there is one. A FAIL's is the first sample at
    // which the failure is known, so a check that stops there has seen every earlier one.
    std::optional<std::uint64_t> index = {};
    // The measured number and its limits, where the check has them: seconds ("s"), steps
    // ("steps") or steps a second ("steps/s").
    std::optional<double> value = {};
    std::optional<double> low = {};
    std::optional<double> high = {};
    std::string_view unit = {};
    // "expected ...; found ..." with the place: a failure's message; why, for one not judged.
    std::string Message() const;
};

struct Verdict {
    std::vector<Result> results; // the sequence's expectations in order, then the run's rules
    std::uint64_t samples = 0;   // how much of the capture was judged
    Outcome outcome;
    bool Passed() const { return outcome.kind == Outcome::Kind::Pass; }
    bool Failed() const { return outcome.kind == Outcome::Kind::Fail; }
    std::size_t Count(Status status) const;
    // The run was cut short before a verdict (the line, the device or the operator): not
    // judged for that reason. A verdict already decided stays, so the caller asks only then.
    void NotJudged(Reason reason, std::string why);
};

// What the record of an attempt says besides its checks, in the JUnit file and the JSON verdict:
// which board, when, where, and by which profile, capture and tool, each named exactly.
struct Attempt {
    std::string name;      // the board's: --name, or the capture's file name
    std::string timestamp; // when it started: ISO 8601 in UTC, "2026-12-31T16:46:38.123Z"
    double seconds = 0;    // how long it took
    std::string hostname;
    std::string profileSha256; // 64 lower-case hexadecimal digits
    std::string captureSha256;
    std::uint64_t captureBytes = 0;
    std::string toolVersion; // "0.1.0"
};

// A sample's time at the line's pace, in seconds.
double SampleSeconds(std::uint64_t index);
// "sample 3473 (0.332 s)"
std::string PlaceText(std::uint64_t index);

// The verdict alone: "PASS: 12 checks passed", "FAIL: 2 of 12 checks failed, 3 not judged",
// "NOT JUDGED: the capture is empty: nothing to judge (12 not judged)".
std::string VerdictLine(const Verdict& verdict);
// One line a result ("PASS  name: expected ...; found ... at sample N (T s)"), then the
// verdict alone on the last line.
std::string VerdictText(const Verdict& verdict);
// The same as one JSON object, ended by a newline: the verdict's word, the reason's kind and
// words, the counts, and each check with its numbers; with the attempt's record when given
// (name, timestamp, time, hostname, profile_sha256, capture_sha256, capture_bytes,
// tool_version).
std::string VerdictJson(const Verdict& verdict, const Attempt* attempt = nullptr);
// JUnit XML: one test suite named after the board, with the attempt's timestamp, time and host
// and its profile's, capture's and tool's names as properties; one test case a result, a failure
// with its message, a skipped case marked so; a verdict not judged adds a case "verdict" with
// an error whose type is the reason's kind and whose message is its words.
std::string VerdictJunit(const Verdict& verdict, const Attempt& attempt);
// The same with only the suite's name known.
std::string VerdictJunit(const Verdict& verdict, std::string_view suite);

} // namespace check
