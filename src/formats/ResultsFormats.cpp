/*
 * Keeps the table of formats that can be chosen by name, and the wording of selections and real
 * numbers that the writers share. The page format is not in the table, so a lookup by name does
 * not find it.
 */
#include "formats/ResultsFormat.h"

#include "cmdline/Formats.h"

#include <cstdio>

namespace formats {

// Each defined in its own file.
extern const ResultsFormat kTextResults;
extern const ResultsFormat kCsvResults;
extern const ResultsFormat kJsonResults;

namespace {

// The order counts: the first entry is the default.
constexpr const ResultsFormat* kTable[] = {&kTextResults, &kCsvResults, &kJsonResults};

} // namespace

std::span<const ResultsFormat* const> ResultsFormats() {
    return kTable;
}

const ResultsFormat* ResultsFormatNamed(const std::string& name) {
    return cmdline::FormatNamed(kTable, name);
}

// Joins the conditions that are set with commas: a since of 2024-01-01 and a station of S1 give
// "attempts since 2024-01-01, station S1".
std::string SelectionText(const results::Filter& f) {
    std::string text;
    auto add = [&](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
    if (!f.since.empty()) {
        add("since " + f.since);
    }
    if (!f.until.empty()) {
        add("until " + f.until);
    }
    if (!f.station.empty()) {
        add("station " + f.station);
    }
    if (!f.profileSha256.empty()) {
        add("profile " + f.profileSha256);
    }
    return text.empty() ? "all attempts" : "attempts " + text;
}

// Large and small values turn to exponents: 1234567 gives 1.23457e+06. A negative zero prints as
// "-0" and loses its sign.
std::string Real(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.6g", value);
    std::string s = text;
    return s == "-0" ? "0" : s;
}

} // namespace formats
