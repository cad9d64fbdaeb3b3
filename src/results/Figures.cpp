#include "results/Figures.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <thread>
#include <tuple>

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

// count more connections to db's database, or none where any of them cannot be had.
std::vector<std::unique_ptr<Database>> Others(Database& db, std::size_t count) {
    std::vector<std::unique_ptr<Database>> own;
    for (std::size_t k = 0; k < count; ++k) {
        std::string ignored;
        auto another = db.Another(&ignored);
        if (!another) {
            return {};
        }
        own.push_back(std::move(another));
    }
    return own;
}

// Runs part(k, error) for k in [0, parts) side by side, each on a thread of its own but the
// first, which runs on this one; the first failure's reason in error.
bool SideBySide(std::size_t parts, const std::function<bool(std::size_t, std::string*)>& part,
                std::string* error) {
    std::vector<std::string> errors(parts);
    std::vector<char> done(parts, 0);
    std::vector<std::thread> threads;
    for (std::size_t k = 1; k < parts; ++k) {
        threads.emplace_back([&, k] { done[k] = part(k, &errors[k]) ? 1 : 0; });
    }
    if (parts > 0) {
        done[0] = part(0, &errors[0]) ? 1 : 0;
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
    if (span > 0) {
        own = Others(db, parts);
    }
    if (own.size() != parts) {
        for (std::size_t k = 0; k < parts; ++k) {
            if (span > 0 && !part(db, k, rows(k), error)) {
                return false;
            }
        }
        return true;
    }
    return SideBySide(
        parts, [&](std::size_t k, std::string* why) { return part(*own[k], k, rows(k), why); },
        error);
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
// more: a further condition on the attempts (of whole boards), with its parameters, which
// follow the selection's.
bool EachBoard(Database& db, const Filter& filter,
               const std::function<bool(const std::vector<AttemptLine>&)>& each,
               std::string* error, const std::string& more = "",
               const std::vector<std::string>& moreParams = {}) {
    std::vector<std::string> params;
    std::string where = Where(filter, &params);
    if (!more.empty()) {
        std::string condition = more;
        // The further condition's $1, $2... after the selection's own.
        std::string renumbered;
        for (std::size_t at = 0; at < condition.size(); ++at) {
            if (condition[at] != '$' || at + 1 >= condition.size() ||
                !std::isdigit(static_cast<unsigned char>(condition[at + 1]))) {
                renumbered += condition[at];
                continue;
            }
            std::size_t end = at + 1;
            while (end < condition.size() && std::isdigit(static_cast<unsigned char>(condition[end]))) {
                ++end;
            }
            renumbered += "$" + std::to_string(std::stoul(condition.substr(at + 1, end - at - 1)) +
                                               params.size());
            at = end - 1;
        }
        condition = renumbered;
        where += (where.empty() ? " WHERE " : " AND ") + condition;
        params.insert(params.end(), moreParams.begin(), moreParams.end());
    }
    // A time's selection is found by the time's index and sorted: SQLite, which keeps no
    // statistics, would rather walk the whole serial numbers' index than sort, unless the order
    // is of an expression.
    const bool byTime = db.GroupsBySorting() && (!filter.since.empty() || !filter.until.empty());
    const std::string sql =
        "SELECT serial_number, attempt, outcome, coalesce(reason, ''), started_at, station_id, "
        "operator, capture_path FROM uut_result" + where +
        (byTime ? " ORDER BY serial_number || '', attempt" : " ORDER BY serial_number, attempt");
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

void Add(Tally& into, const Tally& t) {
    into.boards += t.boards;
    into.firstPass += t.firstPass;
    into.finalPass += t.finalPass;
    into.retested += t.retested;
    into.notJudged += t.notJudged;
}

// The board's attempts (in attempt order) counted once in each group of its attempts by part:
// its first and last attempt there.
template <typename Part>
void CountWithin(std::map<std::string, Tally>& groups, const std::vector<AttemptLine>& rows,
                 Part part) {
    if (rows.size() == 1) {
        Count(groups[part(rows.front())], rows.front(), rows.front(), 1);
        return;
    }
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

// The boards' figures of some of the boards (a range of serial numbers).
struct Boards {
    Verdicts verdicts;
    Tally total;
    std::map<std::string, Tally> hours, stations, operators;
    std::map<std::pair<std::string, std::string>, std::int64_t> reasons;

    void Take(const std::vector<AttemptLine>& rows) {
        for (const AttemptLine& a : rows) {
            ++verdicts.attempts;
            (a.outcome == "PASS"    ? verdicts.pass
             : a.outcome == "FAIL"  ? verdicts.fail
             : a.outcome == "ERROR" ? verdicts.error
                                    : verdicts.aborted) += 1;
        }
        const AttemptLine& first = rows.front();
        const AttemptLine& last = rows.back();
        Count(total, first, last, rows.size());
        Count(hours[first.startedAt.substr(0, 13)], first, last, rows.size());
        CountWithin(stations, rows, [](const AttemptLine& r) -> const std::string& { return r.station; });
        CountWithin(operators, rows, [](const AttemptLine& r) -> const std::string& { return r.operatorName; });
        if (NotJudged(last)) {
            ++reasons[{last.outcome, last.reason}];
        }
    }
    void Join(const Boards& o) {
        verdicts.attempts += o.verdicts.attempts;
        verdicts.pass += o.verdicts.pass;
        verdicts.fail += o.verdicts.fail;
        verdicts.error += o.verdicts.error;
        verdicts.aborted += o.verdicts.aborted;
        Add(total, o.total);
        for (auto [mine, theirs] : {std::pair{&hours, &o.hours}, std::pair{&stations, &o.stations},
                                    std::pair{&operators, &o.operators}}) {
            for (const auto& [key, t] : *theirs) {
                Add((*mine)[key], t);
            }
        }
        for (const auto& [why, n] : o.reasons) {
            reasons[why] += n;
        }
    }
};


// Serial numbers that split the attempts into about equal parts by the uut_result_serial
// index: part k is from bounds[k - 1] (the first from the start) to before bounds[k] (the last
// to the end). Boards are never split, as a board's attempts share its serial number. Each
// bound is found on a connection of its own (on[k - 1]), side by side, where there are as many.
bool SerialBounds(Database& db, std::size_t parts, const std::vector<std::unique_ptr<Database>>& on,
                  std::vector<std::string>* bounds, std::string* error) {
    std::int64_t rows = 0;
    if (!db.Query("SELECT count(*) FROM uut_result", {},
                  [&](const Row& r) {
                      rows = r.Integer(0);
                      return false;
                  },
                  error)) {
        return false;
    }
    if (rows == 0 || parts < 2) {
        return true;
    }
    bounds->assign(parts - 1, std::string());
    auto bound = [&](std::size_t k, std::string* why) {
        Database& d = on.size() + 1 >= parts ? *on[k] : db;
        const auto at = rows * static_cast<std::int64_t>(k + 1) / static_cast<std::int64_t>(parts);
        return d.Query("SELECT serial_number FROM uut_result ORDER BY serial_number LIMIT 1 OFFSET " +
                           std::to_string(at),
                       {},
                       [&](const Row& r) {
                           (*bounds)[k] = r.Text(0);
                           return false;
                       },
                       why);
    };
    if (on.size() + 1 >= parts) {
        return SideBySide(parts - 1, bound, error);
    }
    for (std::size_t k = 0; k + 1 < parts; ++k) {
        if (!bound(k, error)) {
            return false;
        }
    }
    return true;
}

// Boards and their yields, overall, by hour, station and operator, and why boards were not
// judged: the boards split by serial number among threads, a connection each, where the
// database gives more than one connection.
bool Tallies(Database& db, const Filter& filter, Summary* s, BoardLists* lists,
             std::string* error) {
    // A selection's attempts are found through its conditions (a shift's, by the time's
    // index), not by parts of the serial numbers' index.
    const std::size_t wanted = Selected(filter) ? 1 : Parts();
    std::vector<std::unique_ptr<Database>> own = Others(db, wanted - 1);
    std::vector<std::string> bounds;
    if (wanted > 1 && !SerialBounds(db, wanted, own, &bounds, error)) {
        return false;
    }
    const std::size_t parts = bounds.size() + 1;
    if (lists != nullptr && !lists->Open(parts, error)) {
        return false;
    }
    std::vector<Boards> boards(parts);
    auto pass = [&](Database& d, std::size_t k, std::string* why) {
        std::string more;
        std::vector<std::string> params;
        if (k > 0) {
            params.push_back(bounds[k - 1]);
            more = "serial_number >= $1";
        }
        if (k + 1 < parts) {
            params.push_back(bounds[k]);
            more += (more.empty() ? "" : " AND ") + std::string("serial_number < $") +
                    std::to_string(params.size());
        }
        return EachBoard(d, filter,
                         [&](const std::vector<AttemptLine>& rows) {
                             boards[k].Take(rows);
                             if (lists == nullptr) {
                                 return true;
                             }
                             for (std::size_t a = 0; rows.size() > 1 && a < rows.size(); ++a) {
                                 lists->Keep(k, true, rows[a]);
                             }
                             if (NotJudged(rows.back())) {
                                 lists->Keep(k, false, rows.back());
                             }
                             return true;
                         },
                         why, more, params);
    };
    if (own.size() + 1 < parts) {
        for (std::size_t k = 0; k < parts; ++k) {
            if (!pass(db, k, error)) {
                return false;
            }
        }
    } else if (!SideBySide(parts,
                           [&](std::size_t k, std::string* why) {
                               return pass(k == 0 ? db : *own[k - 1], k, why);
                           },
                           error)) {
        return false;
    }
    if (lists != nullptr && lists->Failed()) {
        *error = std::string("cannot keep the boards' lists in a temporary file: ") +
                 std::strerror(errno);
        return false;
    }
    for (std::size_t k = 1; k < parts; ++k) {
        boards[0].Join(boards[k]);
    }
    Boards& all = boards[0];
    s->verdicts = all.verdicts;
    s->total = all.total;
    s->hours = Listed(all.hours);
    s->stations = Listed(all.stations);
    s->operators = Listed(all.operators);
    for (const auto& [why, n] : all.reasons) {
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

// A check's values summed about a value of their own (the first one met), so that values all
// the same sum to exactly nothing: the figures check_summary keeps by hour, and those of rows
// read one by one, joined.
struct Sums {
    std::int64_t n = 0;
    double ref = 0, d = 0, d2 = 0; // the sums of (value - ref) and of its square
    double min = 0, max = 0;
    void Add(double v) {
        if (n == 0) {
            ref = min = max = v;
        }
        ++n;
        d += v - ref;
        d2 += (v - ref) * (v - ref);
        min = std::min(min, v);
        max = std::max(max, v);
    }
    void Join(const Sums& o) {
        if (o.n == 0) {
            return;
        }
        if (n == 0) {
            *this = o;
            return;
        }
        // The other's sums moved to this one's reference.
        const double shift = o.ref - ref;
        const auto on = static_cast<double>(o.n);
        d += o.d + on * shift;
        d2 += o.d2 + 2 * shift * o.d + on * shift * shift;
        n += o.n;
        min = std::min(min, o.min);
        max = std::max(max, o.max);
    }
};

using CapabilityKey = std::tuple<std::string, std::string, std::optional<double>, std::optional<double>>;

// The hour of started_at (2026-12-31T16) and where an hour's times end: ';' follows ':'.
std::string HourOf(const std::string& time) { return time.substr(0, 13); }

// Each check's figures from check_summary for the hours wholly inside the selection, and from
// the rows for the part-hours at its edges: exact for any --since and --until.
bool CapabilitiesFromSummary(Database& db, const Filter& filter, std::vector<Capability>* out,
                             std::string* error) {
    std::map<CapabilityKey, Sums> groups;
    // The whole hours: from since's (or the next, where since is not on the hour) to until's,
    // which is left out.
    std::vector<std::string> params;
    std::string where;
    auto add = [&](const std::string& condition, const std::string& value) {
        params.push_back(value);
        where += (where.empty() ? " WHERE " : " AND ") + condition + " $" + std::to_string(params.size());
    };
    const bool sinceOnHour = filter.since.empty() || filter.since == HourOf(filter.since) + ":00:00.000Z";
    if (!filter.since.empty()) {
        add(sinceOnHour ? "hour >=" : "hour >", HourOf(filter.since));
    }
    if (!filter.until.empty()) {
        add("hour <", HourOf(filter.until));
    }
    if (!filter.station.empty()) {
        add("station_id =", filter.station);
    }
    if (!filter.profileSha256.empty()) {
        add("profile_sha256 =", filter.profileSha256);
    }
    auto maybe = [](const Row& r, int column) {
        return r.Null(column) ? std::nullopt : std::optional<double>(r.Real(column));
    };
    if (!db.Query("SELECT name, unit, low_limit, high_limit, n, ref, sum_d, sum_d2, min_value, "
                  "max_value FROM check_summary" + where,
                  params,
                  [&](const Row& r) {
                      Sums s;
                      s.n = r.Integer(4);
                      s.ref = r.Real(5);
                      s.d = r.Real(6);
                      s.d2 = r.Real(7);
                      s.min = r.Real(8);
                      s.max = r.Real(9);
                      groups[{r.Text(0), r.Text(1), maybe(r, 2), maybe(r, 3)}].Join(s);
                      return true;
                  },
                  error, Database::Answer::Long)) {
        return false;
    }
    // The part-hours, from the rows: since's hour from since on, until's hour up to until.
    std::vector<Filter> edges;
    if (!sinceOnHour) {
        Filter f = filter;
        const std::string end = HourOf(filter.since) + ";";
        if (f.until.empty() || end < f.until) {
            f.until = end;
        }
        edges.push_back(f);
    }
    if (!filter.until.empty() && (sinceOnHour || HourOf(filter.until) != HourOf(filter.since))) {
        Filter f = filter;
        if (f.since.empty() || f.since < HourOf(filter.until)) {
            f.since = HourOf(filter.until);
        }
        edges.push_back(f);
    }
    for (const Filter& edge : edges) {
        std::vector<std::string> p;
        const std::string sql =
            "SELECT c.name, coalesce(c.unit, ''), c.low_limit, c.high_limit, c.value FROM "
            "uut_result u JOIN check_result c ON c.uut_id = u.id WHERE " +
            Conditions(edge, &p, "u") +
            " AND c.value IS NOT NULL AND (c.low_limit IS NOT NULL OR c.high_limit IS NOT NULL)";
        if (!db.Query(sql, p,
                      [&](const Row& r) {
                          groups[{r.Text(0), r.Text(1), maybe(r, 2), maybe(r, 3)}].Add(r.Real(4));
                          return true;
                      },
                      error, Database::Answer::Long)) {
            return false;
        }
    }
    for (const auto& [key, sums] : groups) {
        Capability c;
        std::tie(c.name, c.unit, c.low, c.high) = key;
        c.n = sums.n;
        const auto n = static_cast<double>(sums.n);
        c.mean = sums.ref + sums.d / n;
        c.min = sums.min;
        c.max = sums.max;
        if (sums.n >= 2) {
            c.sd = std::sqrt(std::max(0.0, sums.d2 - sums.d * sums.d / n) / (n - 1));
        }
        out->push_back(std::move(c));
    }
    return true;
}

// Each check's n, mean, deviation, least and greatest value.
bool Capabilities(Database& db, const Filter& filter, std::vector<Capability>* out,
                  std::string* error) {
    std::vector<std::string> params;
    if (db.SchemaVersion() >= 2) {
        if (!CapabilitiesFromSummary(db, filter, out, error)) {
            return false;
        }
    } else if (!db.GroupsBySorting()) {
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

namespace {

// A line of a list in its file: the attempt's number, then each text as its length and bytes.
bool Put(std::FILE* f, const AttemptLine& a) {
    bool ok = std::fwrite(&a.attempt, sizeof a.attempt, 1, f) == 1;
    for (const std::string* t : {&a.serial, &a.outcome, &a.reason, &a.startedAt, &a.station,
                                 &a.operatorName, &a.capturePath}) {
        const auto n = static_cast<std::uint32_t>(t->size());
        ok = ok && std::fwrite(&n, sizeof n, 1, f) == 1 && std::fwrite(t->data(), 1, n, f) == n;
    }
    return ok;
}

// The next line, false at the end (or a short file: then ferror or a partial line).
bool Get(std::FILE* f, AttemptLine* a) {
    if (std::fread(&a->attempt, sizeof a->attempt, 1, f) != 1) {
        return false;
    }
    for (std::string* t : {&a->serial, &a->outcome, &a->reason, &a->startedAt, &a->station,
                           &a->operatorName, &a->capturePath}) {
        std::uint32_t n = 0;
        if (std::fread(&n, sizeof n, 1, f) != 1) {
            return false;
        }
        t->resize(n);
        if (n > 0 && std::fread(t->data(), 1, n, f) != n) {
            return false;
        }
    }
    return true;
}

} // namespace

BoardLists::~BoardLists() {
    for (auto* files : {&m_retested, &m_notJudged}) {
        for (std::FILE* f : *files) {
            if (f != nullptr) {
                std::fclose(f);
            }
        }
    }
}

bool BoardLists::Open(std::size_t parts, std::string* error) {
    for (auto* files : {&m_retested, &m_notJudged}) {
        while (files->size() < parts) {
            // Unlinked at once: gone with the program, however it ends.
            std::FILE* f = std::tmpfile();
            if (f == nullptr) {
                *error = std::string("cannot make a temporary file for the boards' lists: ") +
                         std::strerror(errno);
                return false;
            }
            files->push_back(f);
        }
    }
    m_failed.assign(parts, 0);
    return true;
}

bool BoardLists::Keep(std::size_t part, bool retested, const AttemptLine& line) {
    if (!Put((retested ? m_retested : m_notJudged)[part], line)) {
        m_failed[part] = 1;
        return false;
    }
    return true;
}

bool BoardLists::Failed() const {
    return std::find(m_failed.begin(), m_failed.end(), 1) != m_failed.end();
}

bool BoardLists::Each(const std::vector<std::FILE*>& files,
                      const std::function<bool(const AttemptLine&)>& each, std::string* error) const {
    AttemptLine a;
    for (std::FILE* f : files) {
        if (std::fflush(f) != 0 || std::fseek(f, 0, SEEK_SET) != 0) {
            *error = std::string("cannot read the boards' lists back: ") + std::strerror(errno);
            return false;
        }
        while (Get(f, &a)) {
            if (!each(a)) {
                return true;
            }
        }
        if (std::ferror(f) != 0) {
            *error = std::string("cannot read the boards' lists back: ") + std::strerror(errno);
            return false;
        }
    }
    return true;
}

bool BoardLists::EachRetested(const std::function<bool(const AttemptLine&)>& each,
                              std::string* error) const {
    return Each(m_retested, each, error);
}

bool BoardLists::EachNotJudged(const std::function<bool(const AttemptLine&)>& each,
                               std::string* error) const {
    return Each(m_notJudged, each, error);
}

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

namespace {

// The failure Pareto's counts: each failed attempt's first failing check.
bool ParetoCounts(Database& db, const Filter& filter, std::map<std::string, std::int64_t>* counts,
                  std::string* error) {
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
    const bool failedIndex = db.SchemaVersion() >= 2 && !Selected(filter);
    std::vector<std::map<std::string, std::int64_t>> parts(
        Selected(filter) || failedIndex ? 1 : Parts());
    if (failedIndex) {
        // The failed checks have an index of their own: one pass over it in the attempts'
        // order, each failed attempt's first failing check kept. (A selection's failed
        // attempts are fewer: a lookup each, below.)
        std::int64_t attempt = -1;
        std::string first;
        std::optional<std::int64_t> firstSample;
        std::int64_t firstSeq = 0;
        auto& into = parts[0];
        if (!db.Query("SELECT c.uut_id, c.name, c.sample, c.seq FROM check_result c JOIN "
                      "uut_result u ON u.id = c.uut_id WHERE c.status = 'FAIL' AND "
                      "u.outcome = 'FAIL' ORDER BY c.uut_id",
                      {},
                      [&](const Row& r) {
                          const std::int64_t id = r.Integer(0);
                          const std::optional<std::int64_t> sample =
                              r.Null(2) ? std::nullopt : std::optional(r.Integer(2));
                          const std::int64_t seq = r.Integer(3);
                          if (id != attempt) {
                              if (attempt >= 0) {
                                  ++into[first];
                              }
                              attempt = id;
                          } else if (!(sample && (!firstSample || *sample < *firstSample ||
                                                  (*sample == *firstSample && seq < firstSeq))) &&
                                     !(!sample && !firstSample && seq < firstSeq)) {
                              return true;
                          }
                          first = r.Text(1);
                          firstSample = sample;
                          firstSeq = seq;
                          return true;
                      },
                      error, Database::Answer::Long)) {
            return false;
        }
        if (attempt >= 0) {
            ++into[first];
        }
    } else if (!InParts(db, "uut_result", "id", parts.size(),
                 [&](Database& d, std::size_t k, const std::string& rows, std::string* why) {
                     return pareto(d, rows, &parts[k], why);
                 },
                 error)) {
        return false;
    }
    for (const auto& part : parts) {
        for (const auto& [name, n] : part) {
            (*counts)[name] += n;
        }
    }
    return true;
}

} // namespace

bool ComputeSummary(Database& db, const Filter& filter, bool distributions, Summary* s,
                    std::string* error, BoardLists* lists) {
    *s = Summary{};
    // The Pareto and the capability on a connection of their own, beside the boards' pass (in
    // which the attempts by outcome are counted, as it reads each of them).
    std::map<std::string, std::int64_t> counts;
    std::vector<Capability> capability;
    auto checks = [&](Database& d, std::string* why) {
        return ParetoCounts(d, filter, &counts, why) && Capabilities(d, filter, &capability, why) &&
               (!distributions || Distributions(d, filter, &capability, why));
    };
    std::string ignored;
    std::unique_ptr<Database> side = db.Another(&ignored);
    if (side) {
        std::string why;
        bool checked = false;
        std::thread beside([&] { checked = checks(*side, &why); });
        const bool tallied = Tallies(db, filter, s, lists, error);
        beside.join();
        if (!tallied) {
            return false;
        }
        if (!checked) {
            *error = why;
            return false;
        }
    } else if (!Tallies(db, filter, s, lists, error) || !checks(db, error)) {
        return false;
    }
    s->capability = std::move(capability);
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

    return true;
}

bool EachRetestedAttempt(Database& db, const Filter& filter,
                         const std::function<bool(const AttemptLine&)>& each, std::string* error) {
    // Only boards with a later attempt than their first among the selected: a board with two
    // selected attempts has one. The others are never read.
    std::vector<std::string> params;
    const std::string c = Conditions(filter, &params, "");
    return EachBoard(db, filter,
                     [&](const std::vector<AttemptLine>& rows) {
                         for (std::size_t k = 0; rows.size() > 1 && k < rows.size(); ++k) {
                             if (!each(rows[k])) {
                                 return false;
                             }
                         }
                         return true;
                     },
                     error,
                     "serial_number IN (SELECT serial_number FROM uut_result WHERE attempt > 1" +
                         (c.empty() ? std::string() : " AND " + c) + ")",
                     params);
}

bool EachNotJudgedBoard(Database& db, const Filter& filter,
                        const std::function<bool(const AttemptLine&)>& each, std::string* error) {
    // Only boards with an attempt not judged among the selected: the last is one of them.
    std::vector<std::string> params;
    const std::string c = Conditions(filter, &params, "");
    return EachBoard(db, filter,
                     [&](const std::vector<AttemptLine>& rows) {
                         return !NotJudged(rows.back()) || each(rows.back());
                     },
                     error,
                     "serial_number IN (SELECT serial_number FROM uut_result WHERE outcome IN "
                     "('ERROR', 'ABORTED')" +
                         (c.empty() ? std::string() : " AND " + c) + ")",
                     params);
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
