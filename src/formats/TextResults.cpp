// The figures in sections with columns, a board's history a line an attempt: for people.
#include "formats/ResultsFormat.h"

namespace formats {

namespace {

std::string Percent(std::int64_t part, std::int64_t whole) {
    return results::Percent(part, whole, "-");
}

// Fills up with spaces on the right, or on the left when right is true, as numbers need: "42" at
// width 6 gets four spaces before it.
std::string Padded(const std::string& text, std::size_t width, bool right = false) {
    // Widths count characters, not bytes: names may be Russian.
    std::size_t chars = 0;
    // In UTF-8 the second and later bytes of a character have 10 as their top bits; counting the
    // others counts characters. "Пост" has 8 bytes but counts 4, so width 16 adds 12 spaces.
    for (unsigned char c : text) {
        chars += (c & 0xC0) != 0x80;
    }
    // A text that is too long is kept whole and pushes its line's later columns to the right; this
    // also keeps width - chars, which is unsigned, from wrapping round.
    if (chars >= width) {
        return text;
    }
    const std::string pad(width - chars, ' ');
    return right ? pad + text : text + pad;
}

std::string Int(std::int64_t n) {
    return std::to_string(n);
}

// Summary ends with the heading of the re-tested boards, Retested adds lines below it, and
// BeginNotJudged starts the next section. Nothing has to be closed, so End is not overridden.
class TextFigures : public FiguresWriter {
public:
    explicit TextFigures(const FiguresOf& of) : m_of(of) {}

    void Summary(const results::Summary& s, std::string& text) override {
        const results::Tally& t = s.total;
        const results::Verdicts& v = s.verdicts;
        // The whole summary is built in o and appended to text once, at the end.
        std::string o = "results of " + m_of.database + ": " + SelectionText(m_of.filter) + "\n\n";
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
            // The outcome is padded to 8 with no separator after it, so "ABORTED", with 7 letters,
            // still has one space before the reason.
            o += "  " + Padded(Int(r.boards), 6, true) + "  " + Padded(r.outcome, 8) +
                 (r.reason.empty() ? "(no reason given)" : r.reason) + "\n";
        }
        o += "\nfailure Pareto: the first failing check of each of " + Int(s.failedAttempts) +
             " failed attempts\n";
        if (s.pareto.empty()) {
            o += "  (no failed attempt)\n";
        } else {
            o += "   count   share  running  check\n";
            // Adds up the counts line by line: 6 and 3 of 10 failed attempts show the shares of 6
            // and 3, and running shares of 6 and 9. The column depends on the order of s.pareto.
            std::int64_t running = 0;
            for (const results::ParetoEntry& e : s.pareto) {
                running += e.count;
                o += "  " + Padded(Int(e.count), 6, true) + "  " +
                     Padded(Percent(e.count, s.failedAttempts), 7, true) + "  " +
                     Padded(Percent(running, s.failedAttempts), 7, true) + "  " + e.check + "\n";
            }
        }
        // Shown apart because these attempts have no check to be listed under; the line is left
        // out when there are none.
        if (s.failedWithoutCheck > 0) {
            o += "  " + Padded(Int(s.failedWithoutCheck), 6, true) +
                 "  failed attempts with no failing check recorded\n";
        }
        o += "\nprocess capability: every check with a value and limits, over passing and "
             "failing attempts\n";
        if (s.capability.empty()) {
            o += "  (no check with a value and limits)\n";
        } else {
            // The widths here are repeated in the rows below (8, 11 four times, 8); a change to
            // one must be made in both, or the headings no longer stand over their columns.
            o += "  " + Padded("n", 8, true) + "  " + Padded("mean", 11, true) + "  " +
                 Padded("sd", 11, true) + "  " + Padded("low", 11, true) + "  " +
                 Padded("high", 11, true) + "  " + Padded("Cpk", 8, true) + "  side  check\n";
            for (const results::Capability& c : s.capability) {
                // Absent figures show as "-", so they are not taken for 0. The remark tests the
                // unrounded cpk: exactly 1 gets none, while 0.9999999 is printed as 1 and still
                // has it. The check's name comes last, as its length is free and would shift any
                // column after it.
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
        // Writes one section into o, which it holds by reference, so its calls have to come before
        // o is appended to text. With no rows the title and the column heads still appear.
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
        // Only the heading and the number; the lines under it come from the Retested calls.
        o += "\nre-tested boards: " + Int(t.retested) + "\n";
        text += o;
    }

    // Prints the serial on a board's first line only and 16 spaces on the following ones: A1 #1
    // and A1 #2 show A1 once. This takes the attempts of one board one after another; a board that
    // came back later would show its serial again.
    void Retested(const results::AttemptLine& a, std::string& text) override {
        const bool next = m_first || a.serial != m_serial;
        text += "  " + Padded(next ? a.serial : "", 16) + "  #" + Padded(Int(a.attempt), 3) + " " +
                Padded(a.outcome, 8) + " " + a.startedAt + "  " + a.station + "  " + a.Folder() +
                (a.reason.empty() ? "" : "  " + a.reason) + "\n";
        // Remembered for the next call's comparison, so it has to be set after next is worked out.
        m_serial = a.serial;
        m_first = false;
    }

    void BeginNotJudged(std::string& text) override { text += "\nboards not judged\n"; }

    // Each line carries its serial, with no grouping, so m_serial and m_first play no part here.
    // An empty reason is spelled out, where Retested leaves it away.
    void NotJudged(const results::AttemptLine& a, std::string& text) override {
        text += "  " + Padded(a.serial, 16) + "  #" + Padded(Int(a.attempt), 3) + " " +
                Padded(a.outcome, 8) + " " + a.Folder() + "  " +
                (a.reason.empty() ? "(no reason given)" : a.reason) + "\n";
    }

private:
    FiguresOf m_of;
    std::string m_serial; // the re-tested board whose attempts are being written
    bool m_first = true;  // no re-tested attempt written yet
};

// Keeps no state: Begin writes the heading and each attempt stands on its own lines, so there is
// nothing for End to add.
class TextHistory : public HistoryWriter {
public:
    void Begin(const std::string& serial, const std::string& database, std::string& text) override {
        text += "history of " + serial + " in " + database + "\n";
    }

    // One line for the attempt, then, indented below it, the reason if there is one and a line for
    // each failed check. An attempt with neither takes a single line.
    void Attempt(const results::AttemptLine& a, std::string& text) override {
        text += "  #" + Padded(Int(a.attempt), 3) + " " + Padded(a.outcome, 8) + " " + a.startedAt +
                "  " + a.station + "  " + a.operatorName + "  " + a.Folder() + "\n";
        if (!a.reason.empty()) {
            text += "        " + a.reason + "\n";
        }
        for (const results::FailedCheck& f : a.failed) {
            // Gives "FAIL Voltage: 3.1 (sample 120)", or just the name when nothing was found and
            // no sample is known. Sample 0 is printed, as the test is for presence.
            text += "        FAIL " + f.name + (f.found.empty() ? "" : ": " + f.found) +
                    (f.sample ? " (sample " + Int(*f.sample) + ")" : "") + "\n";
        }
    }
};

} // namespace

// extern makes this const visible to ResultsFormats.cpp, which puts it first in its table.
extern const ResultsFormat kTextResults = {
    "text", {"txt"}, nullptr, MakeFigures<TextFigures>, MakeHistory<TextHistory>};

} // namespace formats
