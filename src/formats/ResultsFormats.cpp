#include "formats/ResultsFormats.h"

#include "text/Utf8.h"

#include <cstdio>

namespace formats {

namespace {

constexpr std::size_t kFlushAt = 1 << 16;

std::string Percent(std::int64_t part, std::int64_t whole) {
    if (whole == 0) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", 100.0 * results::Ratio(part, whole));
    return text;
}

std::string Padded(const std::string& text, std::size_t width, bool right = false) {
    // Widths count characters, not bytes: names may be Russian.
    std::size_t chars = 0;
    for (unsigned char c : text) {
        chars += (c & 0xC0) != 0x80;
    }
    if (chars >= width) {
        return text;
    }
    const std::string pad(width - chars, ' ');
    return right ? pad + text : text + pad;
}

std::string Int(std::int64_t n) {
    return std::to_string(n);
}

std::string Json(const std::string& s) {
    return "\"" + text::JsonEscaped(s) + "\"";
}

std::string JsonReal(std::optional<double> v) {
    return v ? Real(*v) : "null";
}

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

std::string CsvRow(const std::string& view, const std::string& key, const std::string& measure,
                   const std::string& value) {
    return Csv(view) + "," + Csv(key) + "," + Csv(measure) + "," + Csv(value) + "\n";
}

std::string TallyJson(const char* keyName, const results::Tally& t) {
    return std::string("{\"") + keyName + "\": " + Json(t.key) + ", \"boards\": " + Int(t.boards) +
           ", \"first_pass\": " + Int(t.firstPass) +
           ", \"first_pass_yield\": " + Real(results::Ratio(t.firstPass, t.boards)) +
           ", \"final_pass\": " + Int(t.finalPass) +
           ", \"final_yield\": " + Real(results::Ratio(t.finalPass, t.boards)) +
           ", \"retested\": " + Int(t.retested) + ", \"not_judged\": " + Int(t.notJudged) + "}";
}

std::string FailedText(const results::AttemptLine& a) {
    std::string text;
    for (const results::FailedCheck& f : a.failed) {
        text += (text.empty() ? "" : "; ") + f.name;
        if (!f.found.empty()) {
            text += ": " + f.found;
        }
        if (f.sample) {
            text += " (sample " + Int(*f.sample) + ")";
        }
    }
    return text;
}

std::string AttemptJson(const results::AttemptLine& a, bool withChecks) {
    std::string j = "{\"attempt\": " + Int(a.attempt) + ", \"outcome\": " + Json(a.outcome) +
                    ", \"reason\": " + (a.reason.empty() ? "null" : Json(a.reason)) +
                    ", \"started_at\": " + Json(a.startedAt) + ", \"station\": " + Json(a.station) +
                    ", \"operator\": " + Json(a.operatorName) + ", \"folder\": " + Json(a.Folder());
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

} // namespace

std::string Real(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.6g", value);
    std::string s = text;
    return s == "-0" ? "0" : s;
}

bool ParseResultsFormat(const std::string& name, ResultsFormat* format) {
    const auto* f = cmdline::FormatNamed(kResultsFormats, name);
    if (f == nullptr) {
        return false;
    }
    *format = f->writer;
    return true;
}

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

FiguresWriter::FiguresWriter(ResultsFormat format, TextSink sink, std::string database,
                             const results::Filter& filter)
    : m_format(format), m_sink(std::move(sink)), m_database(std::move(database)), m_filter(filter) {
}

void FiguresWriter::Put(const std::string& text) {
    m_text += text;
    if (m_text.size() >= kFlushAt) {
        Flush();
    }
}

void FiguresWriter::Flush() {
    if (!m_text.empty()) {
        // Names and reasons may hold any bytes: the output is well-formed UTF-8.
        m_sink(text::Valid(m_text));
        m_text.clear();
    }
}

void FiguresWriter::Summary(const results::Summary& s) {
    const results::Tally& t = s.total;
    const results::Verdicts& v = s.verdicts;
    switch (m_format) {
    case ResultsFormat::Text: {
        std::string o = "results of " + m_database + ": " + SelectionText(m_filter) + "\n\n";
        o += "attempts          " + Int(v.attempts) + "  (PASS " + Int(v.pass) + ", FAIL " +
             Int(v.fail) + ", ERROR " + Int(v.error) + ", ABORTED " + Int(v.aborted) + ")\n";
        o += "boards tested     " + Int(t.boards) + "\n";
        o += "first-pass yield  " + Percent(t.firstPass, t.boards) + "  (" + Int(t.firstPass) +
             " of " + Int(t.boards) + " boards passed at their first attempt)\n";
        o += "final yield       " + Percent(t.finalPass, t.boards) + "  (" + Int(t.finalPass) +
             " of " + Int(t.boards) + " boards passed at their last attempt)\n";
        o += "re-test rate      " + Percent(t.retested, t.boards) + "  (" + Int(t.retested) +
             " boards tested more than once)\n";
        o += "not judged        " + Int(t.notJudged) +
             " boards (their last attempt ERROR or "
             "ABORTED)\n";
        for (const results::NotJudgedReason& r : s.notJudged) {
            o += "  " + Padded(Int(r.boards), 6, true) + "  " + Padded(r.outcome, 8) +
                 (r.reason.empty() ? "(no reason given)" : r.reason) + "\n";
        }
        o += "\nfailure Pareto: the first failing check of each of " + Int(s.failedAttempts) +
             " failed attempts\n";
        if (s.pareto.empty()) {
            o += "  (no failed attempt)\n";
        } else {
            o += "   count   share  running  check\n";
            std::int64_t running = 0;
            for (const results::ParetoEntry& e : s.pareto) {
                running += e.count;
                o += "  " + Padded(Int(e.count), 6, true) + "  " +
                     Padded(Percent(e.count, s.failedAttempts), 7, true) + "  " +
                     Padded(Percent(running, s.failedAttempts), 7, true) + "  " + e.check + "\n";
            }
        }
        if (s.failedWithoutCheck > 0) {
            o += "  " + Padded(Int(s.failedWithoutCheck), 6, true) +
                 "  failed attempts with no failing check recorded\n";
        }
        o += "\nprocess capability: every check with a value and limits, over passing and "
             "failing attempts\n";
        if (s.capability.empty()) {
            o += "  (no check with a value and limits)\n";
        } else {
            o += "  " + Padded("n", 8, true) + "  " + Padded("mean", 11, true) + "  " +
                 Padded("sd", 11, true) + "  " + Padded("low", 11, true) + "  " +
                 Padded("high", 11, true) + "  " + Padded("Cpk", 8, true) + "  side  check\n";
            for (const results::Capability& c : s.capability) {
                o += "  " + Padded(Int(c.n), 8, true) + "  " + Padded(Real(c.mean), 11, true) +
                     "  " + Padded(c.sd ? Real(*c.sd) : "-", 11, true) + "  " +
                     Padded(c.low ? Real(*c.low) : "-", 11, true) + "  " +
                     Padded(c.high ? Real(*c.high) : "-", 11, true) + "  " +
                     Padded(c.cpk ? Real(*c.cpk) : "-", 8, true) + "  " +
                     Padded(c.side.empty() ? "-" : c.side, 4) + "  " + c.name +
                     (c.unit.empty() ? "" : " [" + c.unit + "]") +
                     (c.cpk && *c.cpk < 1 ? "  (Cpk below 1)" : "") + "\n";
            }
        }
        auto tallies = [&](const char* title, const char* keyName,
                           const std::vector<results::Tally>& rows) {
            o += std::string("\n") + title + "\n  " + Padded(keyName, 16) +
                 "  boards  first-pass yield\n";
            for (const results::Tally& r : rows) {
                o += "  " + Padded(r.key, 16) + "  " + Padded(Int(r.boards), 6, true) + "  " +
                     Padded(Percent(r.firstPass, r.boards), 7, true) + "\n";
            }
        };
        tallies("by hour (UTC)", "hour", s.hours);
        tallies("by station", "station", s.stations);
        tallies("by operator", "operator", s.operators);
        o += "\nre-tested boards: " + Int(t.retested) + "\n";
        Put(o);
        break;
    }
    case ResultsFormat::Csv: {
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
            o += CsvRow("not_judged", r.outcome + ": " + r.reason, "boards", Int(r.boards));
        }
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
            o += CsvRow("capability", c.name, "sd", c.sd ? Real(*c.sd) : "");
            o += CsvRow("capability", c.name, "low_limit", c.low ? Real(*c.low) : "");
            o += CsvRow("capability", c.name, "high_limit", c.high ? Real(*c.high) : "");
            o += CsvRow("capability", c.name, "cpk", c.cpk ? Real(*c.cpk) : "");
            o += CsvRow("capability", c.name, "cpk_side", c.side);
        }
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
        Put(o);
        break;
    }
    case ResultsFormat::Json: {
        std::string o = "{\"database\": " + Json(m_database) + ",\n \"selection\": {";
        o += "\"since\": " + (m_filter.since.empty() ? "null" : Json(m_filter.since)) +
             ", \"until\": " + (m_filter.until.empty() ? "null" : Json(m_filter.until)) +
             ", \"station\": " + (m_filter.station.empty() ? "null" : Json(m_filter.station)) +
             ", \"profile_sha256\": " +
             (m_filter.profileSha256.empty() ? "null" : Json(m_filter.profileSha256)) + "},\n";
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
        std::int64_t running = 0;
        for (std::size_t k = 0; k < s.pareto.size(); ++k) {
            const auto& e = s.pareto[k];
            running += e.count;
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
        for (const auto& [view, key, rows] :
             {std::tuple{"hours", "hour", &s.hours}, std::tuple{"stations", "station", &s.stations},
              std::tuple{"operators", "operator", &s.operators}}) {
            o += std::string(",\n \"") + view + "\": [";
            for (std::size_t k = 0; k < rows->size(); ++k) {
                o += std::string(k ? ",\n  " : "\n  ") + TallyJson(key, (*rows)[k]);
            }
            o += "]";
        }
        o += ",\n \"retested_boards\": [";
        Put(o);
        break;
    }
    }
    m_first = true;
}

void FiguresWriter::Retested(const results::AttemptLine& a) {
    const bool next = a.serial != m_serial || m_first;
    switch (m_format) {
    case ResultsFormat::Text:
        Put("  " + Padded(next ? a.serial : "", 16) + "  #" + Padded(Int(a.attempt), 3) + " " +
            Padded(a.outcome, 8) + " " + a.startedAt + "  " + a.station + "  " + a.Folder() +
            (a.reason.empty() ? "" : "  " + a.reason) + "\n");
        break;
    case ResultsFormat::Csv:
        Put(CsvRow("retested", a.serial, "attempt " + Int(a.attempt), a.outcome));
        break;
    case ResultsFormat::Json:
        if (next) {
            Put(std::string(m_first ? "\n  " : "]},\n  ") + "{\"serial\": " + Json(a.serial) +
                ", \"attempts\": [" + AttemptJson(a, false));
        } else {
            Put(", " + AttemptJson(a, false));
        }
        break;
    }
    m_serial = a.serial;
    m_first = false;
}

void FiguresWriter::BeginNotJudged() {
    switch (m_format) {
    case ResultsFormat::Text:
        Put("\nboards not judged\n");
        break;
    case ResultsFormat::Csv:
        break;
    case ResultsFormat::Json:
        Put(std::string(m_first ? "" : "]}") + "],\n \"not_judged_boards\": [");
        break;
    }
    m_first = true;
}

void FiguresWriter::NotJudged(const results::AttemptLine& a) {
    switch (m_format) {
    case ResultsFormat::Text:
        Put("  " + Padded(a.serial, 16) + "  #" + Padded(Int(a.attempt), 3) + " " +
            Padded(a.outcome, 8) + " " + a.Folder() + "  " +
            (a.reason.empty() ? "(no reason given)" : a.reason) + "\n");
        break;
    case ResultsFormat::Csv:
        Put(CsvRow("not_judged_board", a.serial, a.outcome, a.reason));
        break;
    case ResultsFormat::Json:
        Put(std::string(m_first ? "\n  " : ",\n  ") + "{\"serial\": " + Json(a.serial) + ", " +
            AttemptJson(a, false).substr(1));
        break;
    }
    m_first = false;
}

void FiguresWriter::End() {
    if (m_format == ResultsFormat::Json) {
        Put("]}\n");
    }
    Flush();
}

HistoryWriter::HistoryWriter(ResultsFormat format, TextSink sink, std::string serial,
                             std::string database)
    : m_format(format), m_sink([sink](const std::string& t) { sink(text::Valid(t)); }),
      m_serial(std::move(serial)), m_database(std::move(database)) {
    switch (m_format) {
    case ResultsFormat::Text:
        m_sink("history of " + m_serial + " in " + m_database + "\n");
        break;
    case ResultsFormat::Csv:
        m_sink("serial,attempt,outcome,reason,started_at,station,operator,folder,failed_checks\n");
        break;
    case ResultsFormat::Json:
        m_sink("{\"database\": " + Json(m_database) + ", \"serial\": " + Json(m_serial) +
               ", \"attempts\": [");
        break;
    }
}

void HistoryWriter::Attempt(const results::AttemptLine& a) {
    switch (m_format) {
    case ResultsFormat::Text: {
        std::string o = "  #" + Padded(Int(a.attempt), 3) + " " + Padded(a.outcome, 8) + " " +
                        a.startedAt + "  " + a.station + "  " + a.operatorName + "  " + a.Folder() +
                        "\n";
        if (!a.reason.empty()) {
            o += "        " + a.reason + "\n";
        }
        for (const results::FailedCheck& f : a.failed) {
            o += "        FAIL " + f.name + (f.found.empty() ? "" : ": " + f.found) +
                 (f.sample ? " (sample " + Int(*f.sample) + ")" : "") + "\n";
        }
        m_sink(o);
        break;
    }
    case ResultsFormat::Csv:
        m_sink(Csv(a.serial) + "," + Int(a.attempt) + "," + a.outcome + "," + Csv(a.reason) + "," +
               a.startedAt + "," + Csv(a.station) + "," + Csv(a.operatorName) + "," +
               Csv(a.Folder()) + "," + Csv(FailedText(a)) + "\n");
        break;
    case ResultsFormat::Json:
        m_sink(std::string(m_first ? "\n  " : ",\n  ") + AttemptJson(a, true));
        break;
    }
    m_first = false;
}

void HistoryWriter::End() {
    if (m_format == ResultsFormat::Json) {
        m_sink("]}\n");
    }
}

} // namespace formats
