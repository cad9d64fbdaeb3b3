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
    Skip, // not judged: the sequence broke before it
};
// "PASS", "FAIL", "SKIP"
std::string_view StatusName(Status status);

// The judgement of one expectation or rule.
struct Result {
    std::string name; // "event 3: carriage moving", "highest step rate"
    Status status = Status::Pass;
    std::string expected; // what the profile asks
    std::string found;    // what the capture shows
    // Where: the sample that decided it, when there is one.
    std::optional<std::uint64_t> index;
    // "expected ...; found ..." with the place: a failure's message; why, for one not judged.
    std::string Message() const;
};

struct Verdict {
    std::vector<Result> results; // the sequence's expectations in order, then the run's rules
    std::uint64_t samples = 0;   // how much of the capture was judged
    bool Passed() const;
    std::size_t Count(Status status) const;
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

// The verdict alone: "PASS: 12 checks passed", "FAIL: 2 of 12 checks failed, 3 not judged".
std::string VerdictLine(const Verdict& verdict);
// One line a result ("PASS  name: expected ...; found ... at sample N (T s)"), then the
// verdict alone on the last line: "PASS: 12 checks passed" or "FAIL: 2 of 12 checks failed".
std::string VerdictText(const Verdict& verdict);
// The same as one JSON object, ended by a newline; with the attempt's record when given (name,
// timestamp, time, hostname, profile_sha256, capture_sha256, capture_bytes, tool_version).
std::string VerdictJson(const Verdict& verdict, const Attempt* attempt = nullptr);
// JUnit XML: one test suite named after the board, with the attempt's timestamp, time and host
// and its profile's, capture's and tool's names as properties; one test case a result, a failure
// with its message, a skipped case marked so.
std::string VerdictJunit(const Verdict& verdict, const Attempt& attempt);
// The same with only the suite's name known.
std::string VerdictJunit(const Verdict& verdict, std::string_view suite);

} // namespace check
