/*
 * Turns a Profile into TOML text, key by key, with comments that explain the keys to whoever edits
 * the file. ProfileText writes the header, strict, the [run] table and one [[event]] for each
 * expected change, all appended to one string. For [run] it hands that string to a RuleWriter,
 * which the run rules call back with their own keys and values. Free text goes out through
 * Comment, which starts each of its lines with #.
 */
#include "check/ProfileText.h"

#include "check/RunRules.h"

#include "board/Board.h"
#include "text/Utf8.h"

#include <charconv>

namespace check {

namespace {

// The shortest text that reads back to the same number, always with a point or an exponent so
// that TOML takes it as a float.
std::string Number(double v) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    std::string s(text, end);
    // 3 comes out as "3" and would read as an integer, so it becomes "3.0"; "0.25" and "1e+30"
    // stay as they are.
    if (s.find_first_of(".e") == std::string::npos) {
        s += ".0";
    }
    return s;
}

// Empty text writes nothing, an empty line inside it a bare #. A newline at the end adds no line:
// the rest is then empty and the loop stops.
void Comment(std::string& out, std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A comment holds any character but a control character, in well-formed UTF-8: a
        // golden capture's name may hold any bytes.
        out += line.empty() ? "#\n" : "# " + text::PrintableLine(line) + "\n";
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
}

// The text's words in lines of at most width characters (a longer word alone on its line).
std::string Wrapped(std::string_view text, std::size_t width) {
    std::string out;
    std::size_t lineStart = 0;
    while (!text.empty()) {
        const std::size_t end = text.find(' ');
        const std::string_view word = text.substr(0, end);
        // The 1 counts the space before the word. At width 10, "steps net" is 9 long and "forward"
        // would make it 17, so it starts a new line. The first word of a line goes in whatever its
        // length.
        if (out.size() > lineStart && out.size() - lineStart + 1 + word.size() > width) {
            out += '\n';
            lineStart = out.size();
        } else if (out.size() > lineStart) {
            out += ' ';
        }
        out += word;
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return out;
}

// What an expected change says, each sensor line with its two states.
std::string EventsComment() {
    std::string lines;
    std::string order;
    for (const board::Line& line : board::kSensors) {
        const bool first = lines.empty();
        // Only the first line's states are introduced by "to ", which shows the reader the second
        // key's name once.
        lines += std::string(first ? "" : ", ") + line.name + " (" + (first ? "to " : "") +
                 line.whenSet + " or " + line.whenClear + ")";
        order += std::string(first ? "" : ", ") + line.name;
    }
    return Wrapped("The expected changes, in order. line: " + lines +
                       ". steps: net steps since the previous expected change (or the start), "
                       "steps_tolerance: how many steps they may be off. after_min, after_max: "
                       "seconds since the previous expected change. Lines that change at one "
                       "sample come in the order " +
                       order + ".",
                   86);
}

// Nothing is escaped, so name must hold no quote, backslash or control character.
std::string Quoted(std::string_view name) {
    return "\"" + std::string(name) + "\"";
}

} // namespace

void RuleWriter::Comment(std::string_view text) {
    // The qualifier is needed: inside the class the plain name finds this member, not the function
    // above.
    check::Comment(m_out, text);
}

void RuleWriter::Note(std::string_view key) {
    // A key without a note writes nothing, so a rule may ask for one without checking.
    if (const auto note = m_notes.rules.find(key); note != m_notes.rules.end()) {
        check::Comment(m_out, note->second);
    }
}

void RuleWriter::Bool(std::string_view key, bool value) {
    m_out += std::string(key) + " = " + (value ? "true" : "false") + "\n";
}

void RuleWriter::Integer(std::string_view key, std::int64_t value) {
    m_out += std::string(key) + " = " + std::to_string(value) + "\n";
}

void RuleWriter::Number(std::string_view key, double value) {
    m_out += std::string(key) + " = " + check::Number(value) + "\n";
}

std::string ProfileText(const Profile& p, std::string_view header,
                        const ProfileNotes& notes) {
    std::string out;
    Comment(out, header);
    if (!header.empty()) {
        out += "\n";
    }
    Comment(out, "Times are seconds at the line's pace (" + board::LinePaceText() +
                     " samples a second); steps are net steps,\n"
                     "forward less backward. A key left out is not checked.");
    out += "\n";
    Comment(out,
            "true: a change of a sensor line outside the sequence fails the check; false: the\n"
            "changes between the expected ones are skipped, the sequence only has to appear in"
            "\norder.");
    // strict has to come before [run]: in TOML a key after a table's header belongs to that table.
    out += std::string("strict = ") + (p.strict ? "true" : "false") + "\n\n";
    out += "[run]\n";
    RuleWriter rules(out, p, notes);
    WriteRunRules(p.run, rules);
    if (!p.sequence.empty()) {
        out += "\n";
        Comment(out, EventsComment());
    }
    for (std::size_t k = 0; k < p.sequence.size(); ++k) {
        const Expectation& e = p.sequence[k];
        out += "\n";
        if (k < notes.events.size()) {
            Comment(out, notes.events[k]);
        }
        out += "[[event]]\n";
        out += "line = " + Quoted(e.change.line->name) + "\n";
        out += "to = " + Quoted(e.change.line->When(e.change.bitSet)) + "\n";
        // The tolerance goes out only beside steps, since it means nothing without them.
        if (e.steps) {
            out += "steps = " + std::to_string(*e.steps) + "\n";
            out += "steps_tolerance = " + std::to_string(e.stepsTolerance) + "\n";
        }
        if (e.afterMin) {
            out += "after_min = " + Number(*e.afterMin) + "\n";
        }
        if (e.afterMax) {
            out += "after_max = " + Number(*e.afterMax) + "\n";
        }
    }
    return out;
}

} // namespace check
