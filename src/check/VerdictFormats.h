#pragma once

#include "check/Verdict.h"

#include <string>

namespace check {

// The verdict as check and record --check write it on standard output, one row a format: its
// name, the extension that asks for it, the help's words after the name, and its writer (the
// attempt, when known, for the formats that carry it).
struct VerdictFormat {
    const char* name;
    const char* extensions[3];
    const char* note;
    bool recordsAttempt; // it names the attempt: the capture's SHA-256 is wanted
    std::string (*write)(const Verdict& verdict, const Attempt* attempt);
};

inline constexpr VerdictFormat kVerdictFormats[] = {
    {"text", {"txt"}, nullptr, false,
     [](const Verdict& verdict, const Attempt*) { return VerdictText(verdict); }},
    {"json", {"json"}, "one object", true,
     [](const Verdict& verdict, const Attempt* attempt) { return VerdictJson(verdict, attempt); }},
};

} // namespace check
