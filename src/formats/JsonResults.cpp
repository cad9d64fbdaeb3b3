// The figures as one JSON object, a board's history as another.
#include "formats/ResultsFormat.h"

#include "text/Utf8.h"

#include <tuple>

namespace formats {

namespace {

std::string Int(std::int64_t n) {
    return std::to_string(n);
}

std::string Json(const std::string& s) {
    return "\"" + text::JsonEscaped(s) + "\"";
}

// Writes an absent figure as null, which keeps it apart from a measured 0.
std::string JsonReal(std::optional<double> v) {
    return v ? Real(*v) : "null";
}

// Makes one object of an hour, station or operator row. keyName names the field that holds t.key,
// so an hour's object starts with "hour" and a station's with "station"; it is written unescaped
// and comes from the literals in Summary.
std::string TallyJson(const char* keyName, const results::Tally& t) {
    return std::string("{\"") + keyName + "\": " + Json(t.key) + ", \"boards\": " + Int(t.boards) +
           ", \"first_pass\": " + Int(t.firstPass) +
           ", \"first_pass_yield\": " + Real(results::Ratio(t.firstPass, t.boards)) +
           ", \"final_pass\": " + Int(t.finalPass) +
           ", \"final_yield\": " + Real(results::Ratio(t.finalPass, t.boards)) +
           ", \"retested\": " + Int(t.retested) + ", \"not_judged\": " + Int(t.notJudged) + "}";
}

// Gives a complete object starting with a brace and the attempt number; NotJudged relies on that
// first character. The serial is left to the callers, which put it where their list needs it. An
// empty reason becomes null.
std::string AttemptJson(const results::AttemptLine& a, bool withChecks) {
    std::string j = "{\"attempt\": " + Int(a.attempt) + ", \"outcome\": " + Json(a.outcome) +
                    ", \"reason\": " + (a.reason.empty() ? "null" : Json(a.reason)) +
                    ", \"started_at\": " + Json(a.startedAt) + ", \"station\": " + Json(a.station) +
                    ", \"operator\": " + Json(a.operatorName) + ", \"folder\": " + Json(a.Folder());
    // Only the history asks for the checks; the figures' lists leave the field out altogether,
    // where an attempt without failures in the history has an empty list.
    if (withChecks) {
        j += ", \"failed_checks\": [";
        for (std::size_t k = 0; k < a.failed.size(); ++k) {
            const results::FailedCheck& f = a.failed[k];
            j += (k ? ", " : "") + std::string("{\"check\": ") + Json(f.name) +
                 ", \"found\": " + Json(f.found) +
                 ", \"sample\": " + (f.sample ? Int(*f.sample) : "null") + "}";
        }
        j += "]";
    }
    return j + "}";
}

// Writes one object in pieces over the whole run of calls: Summary leaves a list open,
// BeginNotJudged closes it and opens the next, End closes that and the object. All three calls are
// needed for valid JSON, even when both lists are empty.
class JsonFigures : public FiguresWriter {
public:
    explicit JsonFigures(const FiguresOf& of) : m_of(of) {}

    void Summary(const results::Summary& s, std::string& text) override {
        const results::Tally& t = s.total;
        const results::Verdicts& v = s.verdicts;
        std::string o = "{\"database\": " + Json(m_of.database) + ",\n \"selection\": {";
        // Each condition is written, with null for one that was not set, so a reader finds the
        // same four names in every selection.
        o +=
            "\"since\": " + (m_of.filter.since.empty() ? "null" : Json(m_of.filter.since)) +
            ", \"until\": " + (m_of.filter.until.empty() ? "null" : Json(m_of.filter.until)) +
            ", \"station\": " + (m_of.filter.station.empty() ? "null" : Json(m_of.filter.station)) +
            ", \"profile_sha256\": " +
            (m_of.filter.profileSha256.empty() ? "null" : Json(m_of.filter.profileSha256)) + "},\n";
        o += " \"attempts\": {\"total\": " + Int(v.attempts) + ", \"PASS\": " + Int(v.pass) +
             ", \"FAIL\": " + Int(v.fail) + ", \"ERROR\": " + Int(v.error) +
             ", \"ABORTED\": " + Int(v.aborted) + "},\n";
        o += " \"boards\": " + Int(t.boards) + ", \"first_pass\": " + Int(t.firstPass) +
             ", \"first_pass_yield\": " + Real(results::Ratio(t.firstPass, t.boards)) +
             ", \"final_pass\": " + Int(t.finalPass) +
             ", \"final_yield\": " + Real(results::Ratio(t.finalPass, t.boards)) +
             ", \"retested\": " + Int(t.retested) +
             ", \"retest_rate\": " + Real(results::Ratio(t.retested, t.boards)) +
             ", \"not_judged\": " + Int(t.notJudged) + ",\n \"not_judged_reasons\": [";
        for (std::size_t k = 0; k < s.notJudged.size(); ++k) {
            const auto& r = s.notJudged[k];
            o += (k ? ", " : "") + std::string("{\"outcome\": ") + Json(r.outcome) +
                 ", \"reason\": " + Json(r.reason) + ", \"boards\": " + Int(r.boards) + "}";
        }
        o += "],\n \"failed_attempts\": " + Int(s.failedAttempts) +
             ", \"failed_without_check\": " + Int(s.failedWithoutCheck) + ",\n \"pareto\": [";
        // Sums the counts up to and including the current entry: counts of 5 and 3 with 10 failed
        // attempts set 5 and then 8 against 10. The order of s.pareto therefore decides the
        // running shares.
        std::int64_t running = 0;
        for (std::size_t k = 0; k < s.pareto.size(); ++k) {
            const auto& e = s.pareto[k];
            running += e.count;
            // The separator goes before an entry and not after it, so the last one leaves no
            // trailing comma, which JSON forbids.
            o += std::string(k ? ",\n  " : "\n  ") + "{\"check\": " + Json(e.check) +
                 ", \"count\": " + Int(e.count) +
                 ", \"share\": " + Real(results::Ratio(e.count, s.failedAttempts)) +
                 ", \"running_share\": " + Real(results::Ratio(running, s.failedAttempts)) + "}";
        }
        o += "],\n \"capability\": [";
        for (std::size_t k = 0; k < s.capability.size(); ++k) {
            const auto& c = s.capability[k];
            o += std::string(k ? ",\n  " : "\n  ") + "{\"check\": " + Json(c.name) +
                 ", \"unit\": " + Json(c.unit) + ", \"n\": " + Int(c.n) +
                 ", \"mean\": " + Real(c.mean) + ", \"sd\": " + JsonReal(c.sd) +
                 ", \"min\": " + Real(c.min) + ", \"max\": " + Real(c.max) +
                 ", \"low_limit\": " + JsonReal(c.low) + ", \"high_limit\": " + JsonReal(c.high) +
                 ", \"cpk\": " + JsonReal(c.cpk) +
                 ", \"cpk_side\": " + (c.side.empty() ? "null" : Json(c.side)) + "}";
        }
        o += "]";
        // Each tuple holds the list's name, the key's name for TallyJson and a pointer to the
        // rows, which spares copying the vectors.
        for (const auto& [view, key, rows] :
             {std::tuple{"hours", "hour", &s.hours}, std::tuple{"stations", "station", &s.stations},
              std::tuple{"operators", "operator", &s.operators}}) {
            o += std::string(",\n \"") + view + "\": [";
            for (std::size_t k = 0; k < rows->size(); ++k) {
                o += std::string(k ? ",\n  " : "\n  ") + TallyJson(key, (*rows)[k]);
            }
            o += "]";
        }
        // The list stays open for the boards that Retested adds.
        o += ",\n \"retested_boards\": [";
        text += o;
    }

    // Groups attempts under their board by comparing the serial with the previous call's. Two
    // attempts of A1 and one of B2 open A1's object, add the second attempt after a comma, then
    // close A1 with "]}" and open B2. Attempts of one board must come together; if they were mixed
    // with another's, the board would get a second object.
    void Retested(const results::AttemptLine& a, std::string& text) override {
        // m_first is needed beside the comparison: a first board with an empty serial would equal
        // the initial m_serial, and its object would never be opened.
        if (m_first || a.serial != m_serial) {
            text += std::string(m_first ? "\n  " : "]},\n  ") + "{\"serial\": " + Json(a.serial) +
                    ", \"attempts\": [" + AttemptJson(a, false);
        } else {
            text += ", " + AttemptJson(a, false);
        }
        m_serial = a.serial;
        m_first = false;
    }

    void BeginNotJudged(std::string& text) override {
        // Closes the last board's attempts and object only if there was one; without re-tested
        // boards the list closes at once as [].
        text += std::string(m_first ? "" : "]}") + "],\n \"not_judged_boards\": [";
        // The flag now serves the second list, whose first item must have no comma before it.
        m_first = true;
    }

    void NotJudged(const results::AttemptLine& a, std::string& text) override {
        // Dropping the attempt's opening brace merges its fields into the object begun here:
        // {"attempt": 2, ...} becomes {"serial": "A1", "attempt": 2, ...}.
        text += std::string(m_first ? "\n  " : ",\n  ") + "{\"serial\": " + Json(a.serial) + ", " +
                AttemptJson(a, false).substr(1);
        m_first = false;
    }

    // Closes the list that BeginNotJudged opened and then the object from Summary.
    void End(std::string& text) override { text += "]}\n"; }

private:
    FiguresOf m_of;
    std::string m_serial; // the re-tested board whose attempts are being written
    bool m_first = true;  // no item of the current list written yet
};

// Begin opens the object and its list of attempts, End closes both; with no Attempt between them
// the list is empty.
class JsonHistory : public HistoryWriter {
public:
    void Begin(const std::string& serial, const std::string& database, std::string& text) override {
        text += "{\"database\": " + Json(database) + ", \"serial\": " + Json(serial) +
                ", \"attempts\": [";
    }

    void Attempt(const results::AttemptLine& a, std::string& text) override {
        // Attempts come with their failed checks here, unlike in the figures.
        text += std::string(m_first ? "\n  " : ",\n  ") + AttemptJson(a, true);
        m_first = false;
    }

    void End(std::string& text) override { text += "]}\n"; }

private:
    bool m_first = true;
};

} // namespace

// extern gives this const a linkage that the table in ResultsFormats.cpp can reach.
extern const ResultsFormat kJsonResults = {
    "json", {"json"}, nullptr, MakeFigures<JsonFigures>, MakeHistory<JsonHistory>};

} // namespace formats
