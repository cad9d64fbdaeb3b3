// The figures one row a figure (view,key,measure,value), a board's history one row an attempt.
#include "formats/ResultsFormat.h"

namespace formats {

namespace {

std::string Int(std::int64_t n) {
    return std::to_string(n);
}

// Quotes a field only when it holds a comma, a quote, a line feed or a carriage return, and
// doubles each quote inside, so that a reader sees one field: 5" disk, red becomes "5"" disk,
// red". Other fields, the empty one included, come back unchanged.
std::string Csv(const std::string& field) {
    if (field.find_first_of(",\"\n\r") == std::string::npos) {
        return field;
    }
    std::string q = "\"";
    for (char c : field) {
        q += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return q + "\"";
}

// Quotes the four fields one by one, since view, key, measure and value may each carry free text.
// The order is that of the header line in Summary.
std::string CsvRow(const std::string& view, const std::string& key, const std::string& measure,
                   const std::string& value) {
    return Csv(view) + "," + Csv(key) + "," + Csv(measure) + "," + Csv(value) + "\n";
}

// Joins an attempt's failed checks into one field, with the found value and the sample only where
// there is one: two checks give "Voltage: 3.1 (sample 120); Noise". An attempt with no failed
// check gives an empty text. The result is not quoted yet; CsvHistory::Attempt passes it through
// Csv.
std::string FailedText(const results::AttemptLine& a) {
    std::string text;
    for (const results::FailedCheck& f : a.failed) {
        text += (text.empty() ? "" : "; ") + f.name;
        if (!f.found.empty()) {
            text += ": " + f.found;
        }
        // Tests that a sample is present, not that it is nonzero, so sample 0 is written too.
        if (f.sample) {
            text += " (sample " + Int(*f.sample) + ")";
        }
    }
    return text;
}

// Keeps no state between calls: each row names its view, so no list has to be opened or closed,
// and End stays the base class's empty one.
class CsvFigures : public FiguresWriter {
public:
    explicit CsvFigures(const FiguresOf&) {} // the rows say nothing of what they are of

    void Summary(const results::Summary& s, std::string& text) override {
        const results::Tally& t = s.total;
        const results::Verdicts& v = s.verdicts;
        // The column header is written here and nowhere else, so Summary has to come before the
        // rows of Retested and NotJudged.
        std::string o = "view,key,measure,value\n";
        o += CsvRow("attempts", "", "total", Int(v.attempts));
        o += CsvRow("attempts", "PASS", "count", Int(v.pass));
        o += CsvRow("attempts", "FAIL", "count", Int(v.fail));
        o += CsvRow("attempts", "ERROR", "count", Int(v.error));
        o += CsvRow("attempts", "ABORTED", "count", Int(v.aborted));
        o += CsvRow("boards", "", "tested", Int(t.boards));
        o += CsvRow("boards", "", "first_pass", Int(t.firstPass));
        o += CsvRow("boards", "", "first_pass_yield", Real(results::Ratio(t.firstPass, t.boards)));
        o += CsvRow("boards", "", "final_pass", Int(t.finalPass));
        o += CsvRow("boards", "", "final_yield", Real(results::Ratio(t.finalPass, t.boards)));
        o += CsvRow("boards", "", "retested", Int(t.retested));
        o += CsvRow("boards", "", "retest_rate", Real(results::Ratio(t.retested, t.boards)));
        o += CsvRow("boards", "", "not_judged", Int(t.notJudged));
        for (const results::NotJudgedReason& r : s.notJudged) {
            // Outcome and reason share the key because a row has one key column; an empty reason
            // leaves "ERROR: ".
            o += CsvRow("not_judged", r.outcome + ": " + r.reason, "boards", Int(r.boards));
        }
        // Adds up the counts in the order of s.pareto: counts of 5 and 3 give running values of 5
        // and 8, each set against failedAttempts, not against the sum of the counts.
        std::int64_t running = 0;
        for (const results::ParetoEntry& e : s.pareto) {
            running += e.count;
            o += CsvRow("pareto", e.check, "count", Int(e.count));
            o +=
                CsvRow("pareto", e.check, "share", Real(results::Ratio(e.count, s.failedAttempts)));
            o += CsvRow("pareto", e.check, "running_share",
                        Real(results::Ratio(running, s.failedAttempts)));
        }
        for (const results::Capability& c : s.capability) {
            o += CsvRow("capability", c.name, "unit", c.unit);
            o += CsvRow("capability", c.name, "n", Int(c.n));
            o += CsvRow("capability", c.name, "mean", Real(c.mean));
            // A figure that is absent keeps its row with an empty value, which tells it from a
            // real 0; the limits and cpk do the same.
            o += CsvRow("capability", c.name, "sd", c.sd ? Real(*c.sd) : "");
            o += CsvRow("capability", c.name, "low_limit", c.low ? Real(*c.low) : "");
            o += CsvRow("capability", c.name, "high_limit", c.high ? Real(*c.high) : "");
            o += CsvRow("capability", c.name, "cpk", c.cpk ? Real(*c.cpk) : "");
            o += CsvRow("capability", c.name, "cpk_side", c.side);
        }
        // Pairs each view's name with a pointer to its rows, so the vectors are not copied. The
        // three pairs must have the same type for the list to compile.
        for (const auto& [view, rows] :
             {std::pair{"hour", &s.hours}, std::pair{"station", &s.stations},
              std::pair{"operator", &s.operators}}) {
            for (const results::Tally& r : *rows) {
                o += CsvRow(view, r.key, "boards", Int(r.boards));
                o += CsvRow(view, r.key, "first_pass", Int(r.firstPass));
                o += CsvRow(view, r.key, "first_pass_yield",
                            Real(results::Ratio(r.firstPass, r.boards)));
            }
        }
        text += o;
    }

    void Retested(const results::AttemptLine& a, std::string& text) override {
        text += CsvRow("retested", a.serial, "attempt " + Int(a.attempt), a.outcome);
    }

    void BeginNotJudged(std::string& text) override { (void)text; }

    // Here the measure column holds the outcome and the value column the reason, unlike the
    // retested rows, where the value is the outcome.
    void NotJudged(const results::AttemptLine& a, std::string& text) override {
        text += CsvRow("not_judged_board", a.serial, a.outcome, a.reason);
    }
};

class CsvHistory : public HistoryWriter {
public:
    void Begin(const std::string& serial, const std::string& database, std::string& text) override {
        (void)serial;
        (void)database;
        text += "serial,attempt,outcome,reason,started_at,station,operator,folder,failed_checks\n";
    }

    // Writes the fields in the order of Begin's header; a column added or moved in one has to
    // change in the other.
    void Attempt(const results::AttemptLine& a, std::string& text) override {
        text += Csv(a.serial) + "," + Int(a.attempt) + "," + a.outcome + "," + Csv(a.reason) + "," +
                a.startedAt + "," + Csv(a.station) + "," + Csv(a.operatorName) + "," +
                Csv(a.Folder()) + "," + Csv(FailedText(a)) + "\n";
    }
};

} // namespace

// A const at namespace scope is local to its file by default; extern lets the table in
// ResultsFormats.cpp refer to this one.
extern const ResultsFormat kCsvResults = {
    "csv", {"csv"}, nullptr, MakeFigures<CsvFigures>, MakeHistory<CsvHistory>};

} // namespace formats
