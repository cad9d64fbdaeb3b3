#pragma once

#include "results/Query.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace results {

// Which attempts the figures are of; an empty field selects all. Times are as started_at
// holds them (2026-12-31T16:46:38.123Z): since inclusive, until exclusive.
struct Filter {
    std::string since;
    std::string until;
    std::string station;
    std::string profileSha256;
};

// The attempts' outcomes, counted.
struct Verdicts {
    std::int64_t attempts = 0, pass = 0, fail = 0, error = 0, aborted = 0;
};

// Boards and their yields, for the whole selection or one group of it (an hour, a station, an
// operator). A board is a serial number; its first attempt is its lowest-numbered selected one
// (within the group), its last the highest.
struct Tally {
    std::string key;
    std::int64_t boards = 0;
    std::int64_t firstPass = 0; // boards whose first attempt passed
    std::int64_t finalPass = 0; // boards whose last attempt passed
    std::int64_t retested = 0;  // boards with more than one attempt
    std::int64_t notJudged = 0; // boards whose last attempt was not judged (ERROR, ABORTED)
};

// The first failing check of failed attempts: how many attempts it was.
struct ParetoEntry {
    std::string check;
    std::int64_t count = 0;
};

// Boards whose last attempt was not judged, counted by what became of it and why.
struct NotJudgedReason {
    std::string outcome;
    std::string reason;
    std::int64_t boards = 0;
};

// A check's measured values against its limits, over passing and failing attempts alike.
struct Capability {
    std::string name;
    std::string unit;
    std::optional<double> low, high;
    std::int64_t n = 0;
    double mean = 0, min = 0, max = 0;
    std::optional<double> sd;  // from two values on
    std::optional<double> cpk; // where sd is above zero
    std::string side;          // the limit that gives the Cpk: "low" or "high"
    // The distribution, where asked for: kBins counts over [binLow, binLow + kBins * binWidth),
    // a range that holds the values and the limits.
    std::vector<std::int64_t> bins;
    double binLow = 0, binWidth = 0;
};
inline constexpr int kBins = 24;

struct Summary {
    Verdicts verdicts;
    Tally total;
    std::vector<Tally> hours; // key: 2026-12-31T16 (UTC)
    std::vector<Tally> stations;
    std::vector<Tally> operators;
    std::int64_t failedAttempts = 0;
    std::vector<ParetoEntry> pareto;   // in count order, most first
    std::int64_t failedWithoutCheck = 0; // FAIL attempts with no failing check row
    std::vector<NotJudgedReason> notJudged;
    std::vector<Capability> capability; // by name
};

struct AttemptLine;

// The re-tested boards' attempts and the boards not judged, kept as the boards' pass of
// ComputeSummary meets them, in temporary files (one a part of the pass) rather than in memory,
// so that they are listed after the figures without another pass over the attempts.
class BoardLists {
public:
    BoardLists() = default;
    BoardLists(const BoardLists&) = delete;
    BoardLists& operator=(const BoardLists&) = delete;
    ~BoardLists();
    // As EachRetestedAttempt and EachNotJudgedBoard below give them, in the same order.
    bool EachRetested(const std::function<bool(const AttemptLine&)>& each, std::string* error) const;
    bool EachNotJudged(const std::function<bool(const AttemptLine&)>& each, std::string* error) const;

    // For the boards' pass: parts files of each list, then each line into its part's.
    bool Open(std::size_t parts, std::string* error);
    bool Keep(std::size_t part, bool retested, const AttemptLine& line);
    bool Failed() const;

private:
    bool Each(const std::vector<std::FILE*>& files,
              const std::function<bool(const AttemptLine&)>& each, std::string* error) const;
    std::vector<std::FILE*> m_retested, m_notJudged;
    std::vector<char> m_failed;
};

// Every figure except the lists, computed in the database. With distributions, each check's
// values are also counted into bins (one more pass over the checks). With lists, the re-tested
// and not judged boards are kept there as well.
bool ComputeSummary(Database& db, const Filter& filter, bool distributions, Summary* summary,
                    std::string* error, BoardLists* lists = nullptr);

struct FailedCheck {
    std::string name;
    std::string found;
    std::optional<std::int64_t> sample;
};

// One attempt as a board's history shows it.
struct AttemptLine {
    std::string serial;
    std::int64_t attempt = 0;
    std::string outcome;
    std::string reason;
    std::string startedAt;
    std::string station;
    std::string operatorName;
    std::string capturePath; // relative to the runs folder
    std::vector<FailedCheck> failed;
    // The attempt's folder, relative to the runs folder: the capture path's folder.
    std::string Folder() const;
};

// Every attempt of every board with more than one selected attempt, by serial number and
// attempt, one at a time.
bool EachRetestedAttempt(Database& db, const Filter& filter,
                         const std::function<bool(const AttemptLine&)>& each, std::string* error);
// Every board whose last selected attempt was not judged: that attempt.
bool EachNotJudgedBoard(Database& db, const Filter& filter,
                        const std::function<bool(const AttemptLine&)>& each, std::string* error);
// Every selected attempt of one board, in order, with its failed checks.
bool EachAttemptOf(Database& db, const Filter& filter, const std::string& serial,
                   const std::function<bool(const AttemptLine&)>& each, std::string* error);

// first / boards, 0 when there are no boards.
double Ratio(std::int64_t part, std::int64_t whole);
// The share as the outputs write it, "47.1 %" (one decimal); none when there is no whole
// (the text writes a hyphen, the page an en dash).
std::string Percent(std::int64_t part, std::int64_t whole, const char* none);

} // namespace results
