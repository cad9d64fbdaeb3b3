/*
 * Reads a profile from TOML text and refuses what it does not understand, with the line and column
 * of the fault. LoadProfile brings in the file's bytes and passes them to ParseProfile, which
 * first lets TooDeep scan the raw text, then runs the TOML parser, then has ReadProfile turn the
 * tables into a Profile. The readers fetch values through Keys, which remembers what was asked
 * for, so RefuseOthers has to come last for each table. Readers report a fault by throwing a
 * Refusal; ParseProfile turns it, like the parser's own error, into the error of the LoadedProfile
 * it returns.
 */
#include "check/Profile.h"

#include "check/RunRules.h"

#include "board/Board.h"

#include <toml++/toml.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace check {

namespace {

// "\"paper\", \"feed\", \"carriage\" or \"sensor_power\"": the lines a profile names.
std::string SensorNames() {
    std::string names;
    for (std::size_t i = 0; i < board::kSensors.size(); ++i) {
        // Chooses the separator before each name: none before the first, " or " before the last, a
        // comma between the others.
        names += i == 0 ? "" : i + 1 == board::kSensors.size() ? " or " : ", ";
        names += "\"" + std::string(board::kSensors[i].name) + "\"";
    }
    return names;
}

// A profile is a short hand-written file; anything larger is not one.
constexpr std::size_t kMaxProfileBytes = 16 << 20;

// Refuses the profile at a place; caught once, in ParseProfile.
struct Refusal {
    toml::source_position where;
    std::string message;
};

[[noreturn]] void Refuse(const toml::node& node, std::string message) {
    throw Refusal{node.source().begin, std::move(message)};
}

std::string_view TypeName(const toml::node& node) {
    switch (node.type()) {
    case toml::node_type::table:
        return "a table";
    case toml::node_type::array:
        return "an array";
    case toml::node_type::string:
        return "a string";
    case toml::node_type::integer:
        return "an integer";
    case toml::node_type::floating_point:
        return "a floating-point number";
    case toml::node_type::boolean:
        return "a boolean";
    default:
        return "a date or time";
    }
}

// The keys of one table, each looked up once; a key no one asked for is refused.
class Keys final : public RuleKeys {
public:
    // Keeps a reference to the table, which must outlive this object. The prefix, such as "run."
    // or "event 2: ", goes before a key's name in messages.
    Keys(const toml::table& table, std::string prefix)
        : m_table(table), m_prefix(std::move(prefix)) {}

    const toml::node* Find(std::string_view key) {
        // Recorded even when the table lacks the key, so that KnownText can list each key that may
        // be used here, not just those present.
        m_known.emplace_back(key);
        return m_table.get(key);
    }
    std::string Name(std::string_view key) const { return m_prefix + std::string(key); }

    // Like the other readers here, gives nothing for an absent key and leaves the default to the
    // caller; a value of the wrong type is refused, not converted.
    std::optional<bool> Bool(std::string_view key) override {
        const toml::node* n = Find(key);
        if (n == nullptr) {
            return std::nullopt;
        }
        if (!n->is_boolean()) {
            Refuse(*n, Name(key) + " must be true or false, not " + std::string(TypeName(*n)));
        }
        return n->as_boolean()->get();
    }
    std::optional<std::int64_t> Integer(std::string_view key) override {
        const toml::node* n = Find(key);
        if (n == nullptr) {
            return std::nullopt;
        }
        if (!n->is_integer()) {
            Refuse(*n, Name(key) + " must be a whole number of steps, not " +
                           std::string(TypeName(*n)));
        }
        return n->as_integer()->get();
    }
    std::optional<std::int64_t> Tolerance(std::string_view key, std::string_view of,
                                          bool ofGiven) override {
        // Looked up directly because Integer below records the key; going through Find as well
        // would list it twice in KnownText. n is not null wherever v has a value.
        const toml::node* n = m_table.get(key);
        const std::optional<std::int64_t> v = Integer(key);
        if (v && *v < 0) {
            Refuse(*n, Name(key) + " must be 0 or more steps, not " + std::to_string(*v));
        }
        // A tolerance without the value it belongs to would have no effect, so it is refused.
        if (v && !ofGiven) {
            Refuse(*n, Name(key) + " needs " + Name(of) + " beside it");
        }
        return v;
    }
    // Seconds or steps a second: an integer or a finite number, at least 0 (above 0 when
    // positive is asked).
    std::optional<double> Number(std::string_view key, std::string_view unit,
                                 bool positive) override {
        const toml::node* n = Find(key);
        if (n == nullptr) {
            return std::nullopt;
        }
        if (!n->is_number()) {
            Refuse(*n, Name(key) + " must be a number of " + std::string(unit) + ", not " +
                           std::string(TypeName(*n)));
        }
        // A whole number such as 2 is accepted where 2.0 is meant.
        const double v = n->is_integer() ? static_cast<double>(n->as_integer()->get())
                                         : n->as_floating_point()->get();
        // TOML can write inf and nan as numbers. Neither may become a bound: a comparison with nan
        // is false, so a window would silently misjudge.
        if (!std::isfinite(v) || v < 0 || (positive && v == 0)) {
            Refuse(*n, Name(key) + " must be a number of " + std::string(unit) +
                           (positive ? " above 0" : ", 0 or more"));
        }
        return v;
    }
    // A lower and an upper bound, the lower not above the upper.
    void Window(std::string_view minKey, std::string_view maxKey, std::string_view unit,
                std::optional<double>* min, std::optional<double>* max) override {
        *min = Number(minKey, unit, false);
        *max = Number(maxKey, unit, false);
        // Equal bounds are allowed. When only one is given the window is open on the other side
        // and there is nothing to compare.
        if (*min && *max && **min > **max) {
            Refuse(*m_table.get(maxKey), Name(maxKey) + " is below " + Name(minKey));
        }
    }
    // After every key was asked for: the first key left over is unknown.
    void RefuseOthers() const {
        for (const auto& [key, node] : m_table) {
            bool known = false;
            for (const std::string& k : m_known) {
                known = known || k == key.str();
            }
            if (!known) {
                // Thrown directly instead of through Refuse, because the place is that of the key,
                // while Refuse takes the place of a value's node.
                throw Refusal{key.source().begin, "unknown key " + Name(key.str()) + KnownText()};
            }
        }
    }

private:
    std::string KnownText() const {
        std::string text = " (known here: ";
        for (std::size_t i = 0; i < m_known.size(); ++i) {
            text += (i ? ", " : "") + m_known[i];
        }
        return text + ")";
    }

    const toml::table& m_table;
    std::string m_prefix;
    std::vector<std::string> m_known;
};

const toml::table& TableAt(const toml::node& node, const std::string& name) {
    if (!node.is_table()) {
        Refuse(node, name + " must be a table, not " + std::string(TypeName(node)));
    }
    return *node.as_table();
}

RunRules ReadRun(const toml::table& table) {
    Keys keys(table, "run.");
    RunRules r;
    ReadRunRules(keys, r);
    keys.RefuseOthers();
    return r;
}

Expectation ReadEvent(const toml::table& table, std::size_t number) {
    Keys keys(table, "event " + std::to_string(number) + ": ");
    Expectation e;
    // Both keys are asked for before either is checked. When both are missing, the message names
    // line first and points at the table, as there is no value to point at.
    const toml::node* line = keys.Find("line");
    const toml::node* to = keys.Find("to");
    if (line == nullptr || to == nullptr) {
        Refuse(table, keys.Name(line == nullptr ? "line" : "to") + " is missing");
    }
    // A value that is no string gives a null sensor too, so it gets the same message as an unknown
    // name.
    const board::Line* sensor =
        line->is_string() ? board::SensorNamed(line->as_string()->get()) : nullptr;
    if (sensor == nullptr) {
        Refuse(*line, keys.Name("line") + " must be " + SensorNames());
    }
    e.change.line = sensor;
    // The words allowed for "to" depend on the sensor, so line has to be resolved first. For the
    // word of the clear state, bitSet keeps its default.
    if (to->is_string() && to->as_string()->get() == sensor->whenSet) {
        e.change.bitSet = true;
    } else if (!(to->is_string() && to->as_string()->get() == sensor->whenClear)) {
        Refuse(*to, keys.Name("to") + " must be \"" + std::string(sensor->whenSet) + "\" or \"" +
                        std::string(sensor->whenClear) + "\" for " + std::string(sensor->name));
    }
    e.steps = keys.Integer("steps");
    // The tolerance is 0 when not given, which makes the step count exact.
    e.stepsTolerance = keys.Tolerance("steps_tolerance", "steps", e.steps.has_value()).value_or(0);
    keys.Window("after_min", "after_max", "seconds", &e.afterMin, &e.afterMax);
    keys.RefuseOthers();
    return e;
}

bool ChecksSomething(const Profile& p) {
    return !p.sequence.empty() || AnyRunRule(p.run);
}

Profile ReadProfile(const toml::table& root) {
    Keys keys(root, "");
    Profile p;
    // A profile that does not mention strict is strict: changes outside the sequence then fail.
    p.strict = keys.Bool("strict").value_or(true);
    if (const toml::node* run = keys.Find("run")) {
        p.run = ReadRun(TableAt(*run, "run"));
    }
    if (const toml::node* events = keys.Find("event")) {
        if (!events->is_array_of_tables()) {
            Refuse(*events, "event must be an array of tables ([[event]]), not " +
                                std::string(TypeName(*events)));
        }
        std::size_t number = 0;
        for (const toml::node& e : *events->as_array()) {
            // Each element is known to be a table from the check above. Events are numbered from
            // 1, as in the checker's messages.
            p.sequence.push_back(ReadEvent(*e.as_table(), ++number));
        }
    }
    keys.RefuseOthers();
    // end_after has no starting point without an expected change, and the checker would take a
    // sequence of no events as complete from the start.
    if (p.run.endAfter && p.sequence.empty()) {
        const toml::node* run = root.get("run");
        Refuse(*run->as_table()->get("end_after"),
               "run.end_after counts from the last expected change: it needs [[event]] changes");
    }
    if (!ChecksSomething(p)) {
        // The fault is in no single node, so it is reported at the start of the file.
        throw Refusal{{1, 1}, "the profile checks nothing: give [run] rules or [[event]] changes"};
    }
    return p;
}

// How deep a profile may go before the parser sees it, which walks keys and nested values by
// recursion: a profile has keys of two parts ("run.max_step_rate") and nothing nested.
constexpr std::size_t kMaxKeyParts = 16;
constexpr std::size_t kMaxNesting = 16;

// Finds the first key of more than kMaxKeyParts parts (a table header or a dotted key) or value
// nested more than kMaxNesting deep (arrays, inline tables), reading the text as TOML does:
// strings, comments and values apart from keys. A refusal at its place, or none.
std::optional<Refusal> TooDeep(std::string_view text) {
    std::uint32_t line = 1;
    std::uint32_t column = 1;
    std::size_t i = 0;
    const auto advance = [&] {
        // The cast keeps bytes above 0x7F from being negative. Bytes of the form 10xxxxxx continue
        // a UTF-8 character, so a two-byte letter moves the column by one.
        const auto c = static_cast<unsigned char>(text[i++]);
        if (c == '\n') {
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++column; // columns count characters, as the parser's do
        }
    };
    // Near the end substr returns fewer characters, so the comparison fails instead of reading
    // past the text.
    const auto at = [&](std::string_view s) { return text.substr(i, s.size()) == s; };
    // Passes over a string that starts at i; false when the text ends inside it.
    const auto skipString = [&] {
        const char quote = text[i];
        // An empty string is not mistaken for a triple quote: its two quotes do not match three,
        // so the second one closes it.
        const bool multi = at(quote == '"' ? "\"\"\"" : "'''");
        const std::string_view end = multi ? text.substr(i, 3) : text.substr(i, 1);
        for (std::size_t k = 0; k < end.size(); ++k) {
            advance();
        }
        while (i < text.size()) {
            // Only double-quoted strings have escapes. Skipping the pair keeps an escaped quote
            // from closing the string; in single quotes a backslash is an ordinary character.
            if (quote == '"' && text[i] == '\\' && i + 1 < text.size()) {
                advance();
                advance();
            } else if (at(end)) {
                for (std::size_t k = 0; k < end.size(); ++k) {
                    advance();
                }
                return;
            } else if (!multi && text[i] == '\n') {
                return; // the parser refuses it at the line's end
            } else {
                advance();
            }
        }
    };
    std::vector<char> open; // the arrays ('[') and inline tables ('{') the place is inside
    bool keyPlace = true;   // a key comes next: at a line's start, after '{' or ','
    std::size_t parts = 1;  // of the key being read
    const auto deep = [&](std::string what) {
        return Refusal{{line, column}, std::move(what)};
    };
    while (i < text.size()) {
        const char c = text[i];
        if (c == '#') {
            while (i < text.size() && text[i] != '\n') {
                advance();
            }
        } else if (c == '"' || c == '\'') {
            skipString();
        } else if (c == '\n') {
            // Inside an array or inline table a line break starts no new key, so the state is
            // reset only at the top level.
            if (open.empty()) {
                keyPlace = true;
                parts = 1;
            }
            advance();
        } else if (keyPlace && open.empty() && c == '[') {
            // A table header, [a.b] or [[a.b]]: a key to its closing bracket.
            advance();
            if (i < text.size() && text[i] == '[') {
                advance();
            }
            parts = 1;
            while (i < text.size() && text[i] != ']' && text[i] != '\n') {
                // A quoted part is passed over whole, so its dots are not counted: [a."b.c"] has
                // two parts.
                if (text[i] == '"' || text[i] == '\'') {
                    skipString();
                    continue;
                }
                // The first part has no dot before it, so parts starts at 1 and the 16th dot,
                // which opens part 17, is refused. i has not moved yet, so the place reported is
                // that dot.
                if (text[i] == '.' && ++parts > kMaxKeyParts) {
                    return deep("a table's name of more than " + std::to_string(kMaxKeyParts) +
                                " parts: not a profile's");
                }
                advance();
            }
            // The rest of the header's line holds no key; the next line break sets keyPlace again.
            keyPlace = false;
        } else if (keyPlace) {
            // Dots count only up to the equals sign, so the one in a value such as 1.5 does not
            // make a key longer.
            if (c == '=') {
                keyPlace = false;
                parts = 1;
            } else if (c == '.' && ++parts > kMaxKeyParts) {
                return deep("a key of more than " + std::to_string(kMaxKeyParts) +
                            " parts: not a profile's");
            } else if (c == '}' && !open.empty() && open.back() == '{') {
                open.pop_back(); // an empty inline table
                keyPlace = false;
            }
            advance();
        } else if (c == '[' || c == '{') {
            // Checked before the push, so open never holds more than 16 entries: the 17th bracket
            // is refused at its own place.
            if (open.size() == kMaxNesting) {
                return deep("arrays and inline tables nested more than " +
                            std::to_string(kMaxNesting) + " deep: not a profile's");
            }
            open.push_back(c);
            // An inline table begins with a key, an array with a value.
            keyPlace = c == '{';
            parts = 1;
            advance();
        } else if ((c == ']' || c == '}') && !open.empty()) {
            // Whether the bracket matches the one that was opened is not checked here; the parser
            // does that afterwards.
            open.pop_back();
            advance();
        } else if (c == ',' && !open.empty() && open.back() == '{') {
            keyPlace = true;
            parts = 1;
            advance();
        } else {
            advance();
        }
    }
    return std::nullopt;
}

} // namespace

std::string ChangeText(const Change& change) {
    // change.line must point to a line; there is no text for a change without one.
    return std::string(change.line->name) + " " + change.line->When(change.bitSet);
}

std::string ProfileError::Text() const {
    return path + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + message;
}

LoadedProfile ParseProfile(std::string_view text, const std::string& name) {
    LoadedProfile loaded;
    loaded.error.path = name;
    // Stored before anything can fail, so the text is there for the caller even when the profile
    // is refused.
    loaded.text = text;
    // Has to come before toml::parse: the recursion this limits takes place inside the parser.
    if (const std::optional<Refusal> deep = TooDeep(text)) {
        loaded.error.line = deep->where.line;
        loaded.error.column = deep->where.column;
        loaded.error.message = deep->message;
        return loaded;
    }
    try {
        const toml::table root = toml::parse(text, name);
        // Set only when the whole profile was read, so a refusal leaves no half-filled profile
        // behind.
        loaded.profile = ReadProfile(root);
    } catch (const toml::parse_error& e) {
        loaded.error.line = e.source().begin.line;
        loaded.error.column = e.source().begin.column;
        loaded.error.message = std::string(e.description());
    } catch (const Refusal& r) {
        loaded.error.line = r.where.line;
        loaded.error.column = r.where.column;
        loaded.error.message = r.message;
    }
    return loaded;
}

LoadedProfile LoadProfile(const std::string& path) {
    LoadedProfile refused;
    refused.error.path = path;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        refused.error.message = std::string("cannot read the profile: ") + std::strerror(errno);
        return refused;
    }
    std::string text;
    char buffer[1 << 16];
    int error = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal that interrupts the read is no error; the read is simply tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // Kept at once, because the close below may overwrite errno before the message is
            // made.
            error = errno;
            break;
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
        // Checked after each read, so at most one buffer of 64 KiB beyond the limit is held, even
        // for a source that never ends. A file of exactly 16 MiB is still accepted.
        if (text.size() > kMaxProfileBytes) {
            ::close(fd);
            refused.error.message = "larger than 16 MiB: not a profile";
            return refused;
        }
    }
    ::close(fd);
    // What was read before the error is dropped: the first part of a profile could parse well and
    // check less than the file asks for.
    if (error != 0) {
        refused.error.message = std::string("cannot read the profile: ") + std::strerror(error);
        return refused;
    }
    return ParseProfile(text, path);
}

} // namespace check
