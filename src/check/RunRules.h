#pragma once

#include "check/Learn.h"
#include "check/Profile.h"
#include "check/ProfileText.h"
#include "check/Verdict.h"
#include "check/Watch.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The rules over the whole run ([run] in a profile), each one row of a table: how it is read
// from the profile, written back, learned from a golden capture and judged on what a watch has
// seen. The profile's reader and writer, the learner and the checker go through the table in
// its order, which is the order of the keys in a profile and of the results in a verdict.
namespace check {

// The keys of one profile table as a rule reads them: each looked up once, refused at its
// place (the profile's whole reading then fails there) when it is of the wrong type or range.
class RuleKeys {
public:
    virtual std::optional<bool> Bool(std::string_view key) = 0;
    // A whole number of steps.
    virtual std::optional<std::int64_t> Integer(std::string_view key) = 0;
    // 0 or more steps, and only beside the key "of" (ofGiven: that key was given).
    virtual std::optional<std::int64_t> Tolerance(std::string_view key, std::string_view of,
                                                  bool ofGiven) = 0;
    // Seconds or steps a second: at least 0, above 0 when positive is asked.
    virtual std::optional<double> Number(std::string_view key, std::string_view unit,
                                         bool positive) = 0;
    // A lower and an upper bound, the lower not above the upper.
    virtual void Window(std::string_view minKey, std::string_view maxKey, std::string_view unit,
                        std::optional<double>* min, std::optional<double>* max) = 0;

protected:
    ~RuleKeys() = default;
};

// Where a rule writes its keys into a profile's text, each below the comment that explains it.
class RuleWriter {
public:
    RuleWriter(std::string& out, const Profile& profile, const ProfileNotes& notes)
        : m_out(out), m_profile(profile), m_notes(notes) {}
    const Profile& Written() const { return m_profile; }

    // Each line of the text as a comment.
    void Comment(std::string_view text);
    // The learner's note on this key, as a comment, when it left one.
    void Note(std::string_view key);
    void Bool(std::string_view key, bool value);
    void Integer(std::string_view key, std::int64_t value);
    void Number(std::string_view key, double value);

private:
    std::string& m_out;
    const Profile& m_profile;
    const ProfileNotes& m_notes;
};

// What the learner saw of a golden capture, for a rule to learn its limit from.
struct Golden {
    const Watch& watch;
    LearnMargins margins;
    std::optional<std::uint64_t> lastChange; // the sample of its last change, when it has one
};

// One rule of the run. Every hook but the reading and the writing may be left out.
struct RunRule {
    std::string_view key; // its first key in [run]; a learner's note on it is kept under it
    // Reads the rule's keys into the rules.
    void (*read)(RuleKeys& keys, RunRules& rules);
    // Writes its keys (or a comment that tells what leaving them out means).
    void (*write)(const RunRules& rules, RuleWriter& out);
    // Sets its limit from a golden capture; a note for the learned file, when it has one.
    void (*learn)(const Golden& golden, RunRules& rules, std::string* note);
    // Whether the profile asks for the rule: only then is it judged. A rule without it is a
    // setting of the run, never a check (end_after).
    bool (*given)(const RunRules& rules);
    // The rule judged on what the watch has seen: failed, or held so far (reachedEnd: on the
    // whole run).
    Result (*judge)(const RunRules& rules, const Watch& watch, bool reachedEnd);
    // Whether it has failed already, where more samples can only break it: a live check stops
    // there. Asked only of a rule given.
    bool (*decidedEarly)(const RunRules& rules, const Watch& watch);
    // What it asks the watch to look for, so that the place it first fails is known.
    void (*limits)(const RunRules& rules, WatchLimits& limits);
};

// The run's rules from the [run] table's keys, and written back, each rule in turn.
void ReadRunRules(RuleKeys& keys, RunRules& rules);
void WriteRunRules(const RunRules& rules, RuleWriter& out);
// The run's rules learned from a golden capture; each rule's note into notes, when given.
void LearnRunRules(const Golden& golden, RunRules& rules, ProfileNotes* notes);
// Whether the profile asks for any rule of the run.
bool AnyRunRule(const RunRules& rules);

// The limits of the run's rules in samples, as the watch looks for them.
WatchLimits LimitsOf(const RunRules& rules);
// The run's rules, judged on what the watch has seen, in the profile's order. A rule that has
// failed is FAIL; one that holds is PASS only once the capture reached the run's end
// (reachedEnd), else SKIP with the words given.
std::vector<Result> JudgeRun(const RunRules& rules, const Watch& watch, bool reachedEnd,
                             const std::string& notJudged);
// Whether a rule that more samples can only break (no unpowered step, the highest step rate,
// the longest pause, the longest capture) has failed already: a live check stops there.
bool RunFailureKnown(const RunRules& rules, const Watch& watch);

} // namespace check
