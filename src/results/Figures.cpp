#include "results/Figures.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cmath>
#include <limits>
#include <map>
#include <thread>

namespace results {

namespace {

// The selection's conditions on uut_result (under alias, "" for none), its parameters appended.
std::string Conditions(const Filter& f, std::vector<std::string>* params, const std::string& alias) {
    const std::string a = alias.empty() ? "" : alias + ".";
    std::string where;
    auto add = [&](const std::string& column, const char* op, const std::string& value) {
        params->push_back(value);
        where += (where.empty() ? "" : " AND ") + a + column + " " + op + " $" +
                 std::to_string(params->size());
    };
    if (!f.since.empty()) {
        add("started_at", ">=", f.since);
    }
    if (!f.until.empty()) {
        add("started_at", "<", f.until);
    }
    if (!f.station.empty()) {
        add("station_id", "=", f.station);
    }
    if (!f.profileSha256.empty()) {
        add("profile_sha256", "=", f.profileSha256);
    }
    return where;
}

std::string Where(const Filter& f, std::vector<std::string>* params, const std::string& alias = "") {
    const std::string c = Conditions(f, params, alias);
    return c.empty() ? "" : " WHERE " + c;
}

bool Selected(const Filter& f) {
    return !f.since.empty() || !f.until.empty() || !f.station.empty() || !f.profileSha256.empty();
}

// A long query split among threads by a table's key (a SQLite file's rowid, the attempts' id),
// each part on a connection of its own, for work that a database does on one thread a query
// (SQLite's every query, a server's lookup a row): part(database, k, rows) takes the rows whose
// key is in the k-th range (rows: a condition to add to its query) into its own k-th result.
// Where no other connection can be had, the parts run one after the other on db.
std::size_t Parts() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
}

using Part = std::function<bool(Database&, std::size_t, const std::string&, std::string*)>;

bool InParts(Database& db, const std::string& table, const std::string& key, std::size_t parts,
             const Part& part, std::string* error) {
    if (parts == 1) {
        return part(db, 0, "", error);
    }
    std::int64_t first = 0, last = -1;
    if (!db.Query("SELECT min(" + key + "), max(" + key + ") FROM " + table, {},
                  [&](const Row& r) {
                      if (!r.Null(0)) {
                          first = r.Integer(0);
                          last = r.Integer(1);
                      }
                      return false;
                  },
                  error)) {
        return false;
    }
    const std::int64_t span = last < first ? 0 : (last - first) / static_cast<std::int64_t>(parts) + 1;
    auto rows = [&](std::size_t k) {
        const std::int64_t low = first + span * static_cast<std::int64_t>(k);
        const std::int64_t high = k + 1 == parts ? last : low + span - 1;
        return " " + key + " BETWEEN " + std::to_string(low) + " AND " + std::to_string(high);
    };
    std::vector<std::unique_ptr<Database>> own;
    for (std::size_t k = 0; k < parts && span > 0; ++k) {
        std::string why;
        auto another = db.Another(&why);
        if (!another) {
            own.clear();
            break;
        }
        own.push_back(std::move(another));
    }
    if (own.size() != parts) {
        for (std::size_t k = 0; k < parts; ++k) {
            if (span > 0 && !part(db, k, rows(k), error)) {
                return false;
            }
        }
        return true;
    }
    std::vector<std::string> errors(parts);
    std::vector<char> done(parts, 0);
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < parts; ++k) {
        threads.emplace_back([&, k] { done[k] = part(*own[k], k, rows(k), &errors[k]) ? 1 : 0; });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (std::size_t k = 0; k < parts; ++k) {
        if (!done[k]) {
            *error = errors[k];
            return false;
        }
    }
    return true;
}

AttemptLine LineOf(const Row& r) {
    AttemptLine a;
    a.serial = r.Text(0);
    a.attempt = r.Integer(1);
    a.outcome = r.Text(2);
    a.reason = r.Text(3);
    a.startedAt = r.Text(4);
    a.station = r.Text(5);
    a.operatorName = r.Text(6);
    a.capturePath = r.Text(7);
    return a;
}

// Every selected attempt, a board at a time (its attempts in order): one pass in the order of
// the uut_result_serial index, so nothing is sorted, one board's few attempts held at a time.
bool EachBoard(Database& db, const Filter& filter,
               const std::function<bool(const std::vector<AttemptLine>&)>& each,
               std::string* error) {
    std::vector<std::string> params;
    const std::string sql =
        "SELECT serial_number, attempt, outcome, coalesce(reason, ''), started_at, station_id, "
        "operator, capture_path FROM uut_result" +
        Where(filter, &params) + " ORDER BY serial_number, attempt";
    std::vector<AttemptLine> rows;
    bool go = true;
    if (!db.Query(sql, params,
                  [&](const Row& r) {
                      if (!rows.empty() && r.View(0) != rows.front().serial) {
                          go = each(rows);
                          rows.clear();
                          if (!go) {
                              return false;
                          }
                      }
                      rows.push_back(LineOf(r));
                      return true;
                  },
                  error, Database::Answer::Long)) {
        return false;
    }
    if (go && !rows.empty()) {
        each(rows);
    }
    return true;
}

bool NotJudged(const AttemptLine& a) {
    return a.outcome == "ERROR" || a.outcome == "ABORTED";
}

void Count(Tally& t, const AttemptLine& first, const AttemptLine& last, std::size_t attempts) {
    ++t.boards;
    t.firstPass += first.outcome == "PASS";
    t.finalPass += last.outcome == "PASS";
    t.retested += attempts > 1;
    t.notJudged += NotJudged(last);
}

// The board's attempts (in attempt order) counted once in each group of its attempts by part:
// its first and last attempt there.
template <typename Part>
void CountWithin(std::map<std::string, Tally>& groups, const std::vector<AttemptLine>& rows,
                 Part part) {
    std::map<std::string, std::array<std::size_t, 3>> seen; // first, last, count
    for (std::size_t k = 0; k < rows.size(); ++k) {
        auto [at, fresh] = seen.try_emplace(part(rows[k]), std::array<std::size_t, 3>{k, k, 0});
        at->second[1] = k;
        ++at->second[2];
    }
    for (const auto& [key, range] : seen) {
        Count(groups[key], rows[range[0]], rows[range[1]], range[2]);
    }
}

std::vector<Tally> Listed(std::map<std::string, Tally>& groups) {
    std::vector<Tally> out;
    for (auto& [key, t] : groups) {
        t.key = key;
        out.push_back(t);
    }
    return out;
}

// Boards and their yields, overall, by hour, station and operator, and why boards were not
// judged.
bool Tallies(Database& db, const Filter& filter, Summary* s, std::string* error) {
    std::map<std::string, Tally> hours, stations, operators;
    std::map<std::pair<std::string, std::string>, std::int64_t> reasons;
    if (!EachBoard(db, filter,
                   [&](const std::vector<AttemptLine>& rows) {
                       for (const AttemptLine& a : rows) {
                           ++s->verdicts.attempts;
                           (a.outcome == "PASS"    ? s->verdicts.pass
                            : a.outcome == "FAIL"  ? s->verdicts.fail
                            : a.outcome == "ERROR" ? s->verdicts.error
                                                   : s->verdicts.aborted) += 1;
                       }
                       const AttemptLine& first = rows.front();
                       const AttemptLine& last = rows.back();
                       Count(s->total, first, last, rows.size());
                       Count(hours[first.startedAt.substr(0, 13)], first, last, rows.size());
                       CountWithin(stations, rows, [](const AttemptLine& r) { return r.station; });
                       CountWithin(operators, rows,
                                   [](const AttemptLine& r) { return r.operatorName; });
                       if (NotJudged(last)) {
                           ++reasons[{last.outcome, last.reason}];
                       }
                       return true;
                   },
                   error)) {
        return false;
    }
    s->hours = Listed(hours);
    s->stations = Listed(stations);
    s->operators = Listed(operators);
    for (const auto& [why, n] : reasons) {
        s->notJudged.push_back({why.first, why.second, n});
    }
    std::stable_sort(s->notJudged.begin(), s->notJudged.end(),
                     [](const NotJudgedReason& a, const NotJudgedReason& b) { return a.boards > b.boards; });
    return true;
}

// Where the capability's rows come from: every check with a value and a limit, of the selection.
std::string CheckValues(const Filter& filter, std::vector<std::string>* params) {
    std::string sql = " FROM check_result WHERE value IS NOT NULL AND "
                      "(low_limit IS NOT NULL OR high_limit IS NOT NULL)";
    if (Selected(filter)) {
        sql += " AND uut_id IN (SELECT id FROM uut_result" + Where(filter, params) + ")";
    }
    return sql;
}

std::optional<double> Maybe(const Row& r, int column) {
    return r.Null(column) ? std::nullopt : std::optional<double>(r.Real(column));
}

void Finish(Capability& c) {
    // Values all the same deviate by nothing, whatever the rounding of the sums made of them
    // (PostgreSQL's stddev_samp of a repeated 0.1663 is not quite 0): no Cpk.
    if (c.sd && c.n >= 2 && c.min == c.max) {
        c.sd = 0.0;
    }
    if (!c.sd || *c.sd <= 0) {
        return;
    }
    std::optional<double> upper, lower;
    if (c.high) {
        upper = (*c.high - c.mean) / (3 * *c.sd);
    }
    if (c.low) {
        lower = (c.mean - *c.low) / (3 * *c.sd);
    }
    if (upper && (!lower || *upper <= *lower)) {
        c.cpk = upper;
        c.side = "high";
    } else if (lower) {
        c.cpk = lower;
        c.side = "low";
    }
}

bool SameKey(const Capability& c, std::string_view name, std::string_view unit,
             std::optional<double> low, std::optional<double> high) {
    return c.name == name && c.unit == unit && c.low == low && c.high == high;
}

// Each check's n, mean, deviation, least and greatest value.
bool Capabilities(Database& db, const Filter& filter, std::vector<Capability>* out,
                  std::string* error) {
    std::vector<std::string> params;
    if (!db.GroupsBySorting()) {
        const std::string sql =
            "SELECT name, coalesce(unit, ''), low_limit, high_limit, count(*), avg(value), "
            "stddev_samp(value), min(value), max(value)" +
            CheckValues(filter, &params) +
            " GROUP BY name, coalesce(unit, ''), low_limit, high_limit";
        if (!db.Query(sql, params,
                      [&](const Row& r) {
                          Capability c;
                          c.name = r.Text(0);
                          c.unit = r.Text(1);
                          c.low = Maybe(r, 2);
                          c.high = Maybe(r, 3);
                          c.n = r.Integer(4);
                          c.mean = r.Real(5);
                          c.sd = Maybe(r, 6);
                          c.min = r.Real(7);
                          c.max = r.Real(8);
                          out->push_back(std::move(c));
                          return true;
                      },
                      error)) {
            return false;
        }
    } else {
        // One scan, in parts each on a thread of its own, the groups kept here (a few dozen):
        // Welford's running mean and sum of squared deviations, the parts' sums then joined.
        // The group of the row before at the same place in the verdict is tried first, as an
        // attempt's checks come in the same order as the one before's.
        struct Running {
            Capability c;
            double m2 = 0;
        };
        std::vector<std::vector<Running>> parts(Selected(filter) ? 1 : Parts());
        const std::string sql = "SELECT seq, name, unit, low_limit, high_limit, value" +
                                CheckValues(filter, &params);
        auto scan = [&](Database& d, std::size_t k, const std::string& rows, std::string* why) {
            std::vector<Running>& groups = parts[k];
            std::vector<std::size_t> bySeq;
            return d.Query(sql + (rows.empty() ? "" : " AND" + rows), params,
                           [&](const Row& r) {
                               const auto seq = static_cast<std::size_t>(
                                   std::clamp<std::int64_t>(r.Integer(0), 0, 4096));
                               const std::string_view name = r.View(1);
                               const std::string_view unit = r.View(2);
                               const std::optional<double> low = Maybe(r, 3), high = Maybe(r, 4);
                               std::size_t g = seq < bySeq.size() ? bySeq[seq] : groups.size();
                               if (g >= groups.size() || !SameKey(groups[g].c, name, unit, low, high)) {
                                   g = 0;
                                   while (g < groups.size() &&
                                          !SameKey(groups[g].c, name, unit, low, high)) {
                                       ++g;
                                   }
                                   if (g == groups.size()) {
                                       Running fresh;
                                       fresh.c.name = name;
                                       fresh.c.unit = unit;
                                       fresh.c.low = low;
                                       fresh.c.high = high;
                                       fresh.c.min = std::numeric_limits<double>::infinity();
                                       fresh.c.max = -std::numeric_limits<double>::infinity();
                                       groups.push_back(std::move(fresh));
                                   }
                                   if (seq >= bySeq.size()) {
                                       bySeq.resize(seq + 1, std::size_t(-1));
                                   }
                                   bySeq[seq] = g;
                               }
                               Running& run = groups[g];
                               const double v = r.Real(5);
                               ++run.c.n;
                               const double delta = v - run.c.mean;
                               run.c.mean += delta / static_cast<double>(run.c.n);
                               run.m2 += delta * (v - run.c.mean);
                               run.c.min = std::min(run.c.min, v);
                               run.c.max = std::max(run.c.max, v);
                               return true;
                           },
                           why);
        };
        if (!InParts(db, "check_result", "rowid", parts.size(), scan, error)) {
            return false;
        }
        // The parts joined (Chan's pairwise sums: the deviations of each part from the
        // joined mean).
        std::vector<Running> groups;
        for (const auto& part : parts) {
            for (const Running& from : part) {
                auto into = std::find_if(groups.begin(), groups.end(), [&](const Running& g) {
                    return SameKey(g.c, from.c.name, from.c.unit, from.c.low, from.c.high);
                });
                if (into == groups.end()) {
                    groups.push_back(from);
                    continue;
                }
                const double na = static_cast<double>(into->c.n), nb = static_cast<double>(from.c.n);
                const double delta = from.c.mean - into->c.mean;
                into->c.n += from.c.n;
                into->c.mean += delta * nb / (na + nb);
                into->m2 += from.m2 + delta * delta * na * nb / (na + nb);
                into->c.min = std::min(into->c.min, from.c.min);
                into->c.max = std::max(into->c.max, from.c.max);
            }
        }
        for (Running& run : groups) {
            if (run.c.n >= 2) {
                run.c.sd = std::sqrt(run.m2 / static_cast<double>(run.c.n - 1));
            }
            out->push_back(std::move(run.c));
        }
    }
    for (Capability& c : *out) {
        Finish(c);
    }
    std::sort(out->begin(), out->end(), [](const Capability& a, const Capability& b) {
        return std::tie(a.name, a.unit, a.low, a.high) < std::tie(b.name, b.unit, b.low, b.high);
    });
    return true;
}

// Each check's values counted into bins spanning the values and the limits.
bool Distributions(Database& db, const Filter& filter, std::vector<Capability>* caps,
                   std::string* error) {
    for (Capability& c : *caps) {
        double lo = c.min, hi = c.max;
        for (const auto& limit : {c.low, c.high}) {
            if (limit) {
                lo = std::min(lo, *limit);
                hi = std::max(hi, *limit);
            }
        }
        const double span = hi > lo ? hi - lo : std::max(std::abs(lo), 1.0);
        c.binLow = lo - span * 0.04;
        c.binWidth = span * 1.08 / kBins;
        c.bins.assign(kBins, 0);
    }
    std::vector<std::string> params;
    const std::string sql =
        "SELECT name, coalesce(unit, ''), low_limit, high_limit, value" + CheckValues(filter, &params);
    std::size_t last = 0;
    return db.Query(sql, params,
                    [&](const Row& r) {
                        const std::string_view name = r.View(0), unit = r.View(1);
                        const std::optional<double> low = Maybe(r, 2), high = Maybe(r, 3);
                        if (last >= caps->size() || !SameKey((*caps)[last], name, unit, low, high)) {
                            last = 0;
                            while (last < caps->size() &&
                                   !SameKey((*caps)[last], name, unit, low, high)) {
                                ++last;
                            }
                            if (last == caps->size()) {
                                return true; // stored since the figures were made
                            }
                        }
                        Capability& c = (*caps)[last];
                        const double at = (r.Real(4) - c.binLow) / c.binWidth;
                        const int bin = std::clamp(static_cast<int>(std::floor(at)), 0, kBins - 1);
                        ++c.bins[static_cast<std::size_t>(bin)];
                        return true;
                    },
                    error, Database::Answer::Long);
}

constexpr const char* kLineColumns =
    "serial_number, attempt, outcome, coalesce(reason, ''), started_at, station_id, operator, "
    "capture_path";

} // namespace

double Ratio(std::int64_t part, std::int64_t whole) {
    return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

std::string Percent(std::int64_t part, std::int64_t whole, const char* none) {
    if (whole == 0) {
        return none;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", 100.0 * Ratio(part, whole));
    return text;
}

std::string AttemptLine::Folder() const {
    const auto slash = capturePath.rfind('/');
    return slash == std::string::npos ? std::string() : capturePath.substr(0, slash);
}

bool ComputeSummary(Database& db, const Filter& filter, bool distributions, Summary* s,
                    std::string* error) {
    *s = Summary{};
    // The attempts by outcome are counted in the boards' pass, which reads each of them.
    if (!Tallies(db, filter, s, error)) {
        return false;
    }

    std::vector<std::string> params;
    const std::string conditions = Conditions(filter, &params, "");
    const std::string failed =
        "SELECT id FROM uut_result WHERE outcome = 'FAIL'" +
        (conditions.empty() ? std::string() : " AND " + conditions);
    // Each failed attempt's first failing check, looked up by the check table's key.
    auto pareto = [&](Database& d, const std::string& rows, std::map<std::string, std::int64_t>* counts,
                      std::string* why) {
        return d.Query("SELECT first_check, count(*) AS n FROM (SELECT (SELECT c.name FROM "
                       "check_result c WHERE c.uut_id = u.id AND c.status = 'FAIL' ORDER BY CASE "
                       "WHEN c.sample IS NULL THEN 1 ELSE 0 END, c.sample, c.seq LIMIT 1) AS "
                       "first_check FROM (" + failed + (rows.empty() ? "" : " AND" + rows) +
                           ") u) f GROUP BY first_check",
                       params,
                       [&](const Row& r) {
                           // Failed attempts with no failing check are counted apart.
                           if (!r.Null(0)) {
                               (*counts)[r.Text(0)] += r.Integer(1);
                           }
                           return true;
                       },
                       why);
    };
    // A lookup a failed attempt: one process's work on a server too, so in parts there as
    // well. A selection's attempts are found through its conditions, not by their ids.
    std::map<std::string, std::int64_t> counts;
    std::vector<std::map<std::string, std::int64_t>> parts(Selected(filter) ? 1 : Parts());
    if (!InParts(db, "uut_result", "id", parts.size(),
                 [&](Database& d, std::size_t k, const std::string& rows, std::string* why) {
                     return pareto(d, rows, &parts[k], why);
                 },
                 error)) {
        return false;
    }
    for (const auto& part : parts) {
        for (const auto& [name, n] : part) {
            counts[name] += n;
        }
    }
    for (const auto& [name, n] : counts) {
        s->pareto.push_back({name, n});
    }
    // Ties by name as bytes compare, whatever the server's collation.
    std::stable_sort(s->pareto.begin(), s->pareto.end(), [](const ParetoEntry& a, const ParetoEntry& b) {
        return a.count != b.count ? a.count > b.count : a.check < b.check;
    });
    s->failedAttempts = s->verdicts.fail;
    std::int64_t counted = 0;
    for (const ParetoEntry& e : s->pareto) {
        counted += e.count;
    }
    s->failedWithoutCheck = s->failedAttempts - counted;

    if (!Capabilities(db, filter, &s->capability, error)) {
        return false;
    }
    return !distributions || Distributions(db, filter, &s->capability, error);
}

bool EachRetestedAttempt(Database& db, const Filter& filter,
                         const std::function<bool(const AttemptLine&)>& each, std::string* error) {
    return EachBoard(db, filter,
                     [&](const std::vector<AttemptLine>& rows) {
                         for (std::size_t k = 0; rows.size() > 1 && k < rows.size(); ++k) {
                             if (!each(rows[k])) {
                                 return false;
                             }
                         }
                         return true;
                     },
                     error);
}

bool EachNotJudgedBoard(Database& db, const Filter& filter,
                        const std::function<bool(const AttemptLine&)>& each, std::string* error) {
    return EachBoard(db, filter,
                     [&](const std::vector<AttemptLine>& rows) {
                         return !NotJudged(rows.back()) || each(rows.back());
                     },
                     error);
}

bool EachAttemptOf(Database& db, const Filter& filter, const std::string& serial,
                   const std::function<bool(const AttemptLine&)>& each, std::string* error) {
    std::vector<std::string> params;
    std::string conditions = Conditions(filter, &params, "u");
    params.push_back(serial);
    conditions += (conditions.empty() ? "" : " AND ") + std::string("u.serial_number = $") +
                  std::to_string(params.size());
    // One row a failed check (or one with none for an attempt without): the attempt is passed
    // on when the next one starts.
    std::optional<AttemptLine> pending;
    std::int64_t pendingId = -1;
    bool go = true;
    const bool ok = db.Query(
        "SELECT u.serial_number, u.attempt, u.outcome, coalesce(u.reason, ''), u.started_at, "
        "u.station_id, u.operator, u.capture_path, u.id, c.name, coalesce(c.found, ''), c.sample "
        "FROM uut_result u LEFT JOIN check_result c ON c.uut_id = u.id AND c.status = 'FAIL' "
        "WHERE " + conditions + " ORDER BY u.attempt, c.seq",
        params,
        [&](const Row& r) {
            const std::int64_t id = r.Integer(8);
            if (id != pendingId) {
                if (pending && !(go = each(*pending))) {
                    return false;
                }
                pending = LineOf(r);
                pendingId = id;
            }
            if (!r.Null(9)) {
                pending->failed.push_back({r.Text(9), r.Text(10),
                                           r.Null(11) ? std::nullopt
                                                      : std::optional<std::int64_t>(r.Integer(11))});
            }
            return true;
        },
        error, Database::Answer::Long);
    if (ok && go && pending) {
        each(*pending);
    }
    return ok;
}

} // namespace results
