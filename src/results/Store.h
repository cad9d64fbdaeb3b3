#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace results {

// The version of the tables below that this program writes and reads. A database says its own
// (SQLite: PRAGMA user_version; a server: the one row of schema_version); a newer one is refused.
// Version 2 added check_summary, the checks' figures by hour kept by the database itself; a
// database of version 1 is read as it is (the figures from its rows) and upgraded by a station
// that opens it for writing.
inline constexpr int kSchemaVersion = 2;

// The summary of the rows a database of version 1 already holds, as the trigger would have kept
// it (the group's first value by the order the rows were stored): the same SQL on SQLite and on
// a server.
inline constexpr const char* kSummaryFill = R"sql(
INSERT INTO check_summary
SELECT hour, station_id, profile_sha256, name, unit, low_limit, high_limit, count(*), min(ref),
       sum(value - ref), sum((value - ref) * (value - ref)), min(value), max(value)
FROM (SELECT substr(u.started_at, 1, 13) AS hour, u.station_id, u.profile_sha256, c.name,
             coalesce(c.unit, '') AS unit, c.low_limit, c.high_limit, c.value,
             first_value(c.value) OVER (PARTITION BY substr(u.started_at, 1, 13), u.station_id,
               u.profile_sha256, c.name, coalesce(c.unit, ''), c.low_limit, c.high_limit
               ORDER BY c.uut_id, c.seq) AS ref
      FROM check_result c JOIN uut_result u ON u.id = c.uut_id
      WHERE c.value IS NOT NULL AND (c.low_limit IS NOT NULL OR c.high_limit IS NOT NULL)) AS v
GROUP BY hour, station_id, profile_sha256, name, unit, low_limit, high_limit;
)sql";

// What became of an attempt. A board not judged is never a FAIL: ERROR when the test could not
// judge it (no board, a silent line, the device failed, the capture too short), ABORTED when the
// operator stopped it.
enum class Outcome : std::uint8_t { Pass, Fail, Error, Aborted };
// "PASS", "FAIL", "ERROR", "ABORTED": the words the database holds.
std::string_view OutcomeName(Outcome outcome);
std::optional<Outcome> OutcomeNamed(std::string_view name);

// One row of check_result: one check of an attempt's verdict.
struct CheckRow {
    int seq = 0;           // the verdict's order of checks, from 1
    std::string name;      // as the verdict and the JUnit file name it
    std::string status;    // "PASS", "FAIL", "SKIP"
    std::optional<std::string> expected;
    std::optional<std::string> found;
    std::optional<double> value;
    std::optional<double> lowLimit;
    std::optional<double> highLimit;
    std::optional<std::string> unit;
    std::optional<std::int64_t> sample; // the place in the capture, where there is one
    bool operator==(const CheckRow&) const = default;
};

// One row of uut_result and its checks: one attempt at one board.
struct Attempt {
    std::int64_t id = 0; // given by the database when the attempt is stored
    std::string uuid;    // the attempt's own identity: the same attempt is stored once
    std::string serialNumber;
    int attempt = 0; // 1, 2, ... per serial number, never reused
    std::string stationId;
    std::string socket; // the device
    std::string operatorName;
    std::string startedAt; // ISO 8601 UTC with milliseconds: 2026-12-31T16:46:38.123Z
    double durationS = 0;
    Outcome outcome = Outcome::Error;
    std::optional<std::string> reason; // for ERROR and ABORTED, in an operator's words
    std::string profilePath;
    std::string profileSha256;
    std::string capturePath; // relative to the runs folder: SERIAL/NNN/capture.dat
    std::int64_t captureBytes = 0;
    std::string captureSha256;
    std::string toolVersion;
    std::vector<CheckRow> checks;
    bool operator==(const Attempt&) const = default;
};

// How a store is opened: to record attempts (the database and its tables made when new), or
// only to read them (nothing made, nothing changed).
enum class Access : std::uint8_t { Write, Read };

// A results database. Every failure comes back as a reason ("cannot store the attempt in
// PATH: disk I/O error"), never printed here.
class Store {
public:
    virtual ~Store() = default;
    // The database as messages name it: the file's path, or the server's address without
    // credentials.
    virtual const std::string& Location() const = 0;
    // The highest attempt number stored for the serial number, 0 for none; nullopt with the
    // reason when the database cannot be read.
    virtual std::optional<int> LastAttempt(const std::string& serialNumber,
                                           std::string* error) = 0;
    // Stores the attempt and its checks in one transaction: all of it or nothing. An attempt
    // whose UUID is already stored is not stored again (true: it is there). Sets attempt.id.
    virtual bool Add(Attempt& attempt, std::string* error) = 0;
    // Every attempt at the serial number with its checks, in attempt order.
    virtual std::optional<std::vector<Attempt>> Attempts(const std::string& serialNumber,
                                                         std::string* error) = 0;
    // After a failure: whether it was the connection to a server that was lost (the attempt
    // may be kept and delivered later), rather than the database refusing it.
    virtual bool LostConnection() const { return false; }
    // What the store has to say to the operator since it was last asked (an attempt queued, a
    // queue delivered), a line each.
    virtual std::vector<std::string> TakeNotices() { return {}; }
    // Delivers what waits to be (a server's queue): true when nothing waits any more, false
    // with the reason otherwise (and a notice says how many wait).
    virtual bool DeliverQueued(std::string* error) {
        (void)error;
        return true;
    }
};

// A server's store that never loses an attempt to a lost connection: an attempt it cannot
// deliver is kept in a SQLite file of the same tables at queuePath (created when first
// needed) and said so; the queue is delivered, oldest first and each attempt once (its UUID
// is the key), before the next attempt, as soon as the server answers again.
std::unique_ptr<Store> WithQueue(std::unique_ptr<Store> server, const std::string& queuePath);

// True for a location that names a database server (postgresql://..., postgres://...), not a file.
bool IsServerLocation(std::string_view location);

// Opens the results database at location: a path is a SQLite file; a server's URL the server's
// database. nullptr with the reason when it cannot be opened, is not a results database, or is
// of a newer version.
std::unique_ptr<Store> OpenStore(const std::string& location, Access access, std::string* error);

// A fresh random UUID (version 4), lower-case: 8-4-4-4-12 hexadecimal digits.
std::string NewUuid();
// A time as started_at holds it: 2026-12-31T16:46:38.123Z.
std::string IsoUtc(std::chrono::system_clock::time_point time);

} // namespace results
