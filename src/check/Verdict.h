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

// A sample's time at the line's pace, in seconds.
double SampleSeconds(std::uint64_t index);
// "sample 3473 (0.332 s)"
std::string PlaceText(std::uint64_t index);

// The verdict alone: "PASS: 12 checks passed", "FAIL: 2 of 12 checks failed, 3 not judged".
std::string VerdictLine(const Verdict& verdict);
// One line a result ("PASS  name: expected ...; found ... at sample N (T s)"), then the
// verdict alone on the last line: "PASS: 12 checks passed" or "FAIL: 2 of 12 checks failed".
std::string VerdictText(const Verdict& verdict);
// The same as one JSON object, ended by a newline.
std::string VerdictJson(const Verdict& verdict);
// JUnit XML: one test suite named suite, one test case a result, a failure with its message,
// a skipped case marked so.
std::string VerdictJunit(const Verdict& verdict, std::string_view suite);

} // namespace check
