#include "results/Sqlite.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>
#include <utility>

namespace results {
namespace {

// The tables, as the guide gives them to those who query them.
constexpr const char* kSchema = R"sql(
CREATE TABLE uut_result (
  id             INTEGER PRIMARY KEY,
  uuid           TEXT NOT NULL UNIQUE,
  serial_number  TEXT NOT NULL,
  attempt        INTEGER NOT NULL,
  station_id     TEXT NOT NULL,
  socket         TEXT NOT NULL,
  operator       TEXT NOT NULL,
  started_at     TEXT NOT NULL,
  duration_s     REAL NOT NULL,
  outcome        TEXT NOT NULL CHECK (outcome IN ('PASS','FAIL','ERROR','ABORTED')),
  reason         TEXT,
  profile_path   TEXT NOT NULL,
  profile_sha256 TEXT NOT NULL,
  capture_path   TEXT NOT NULL,
  capture_bytes  INTEGER NOT NULL,
  capture_sha256 TEXT NOT NULL,
  tool_version   TEXT NOT NULL
);
CREATE INDEX uut_result_serial ON uut_result (serial_number, attempt);
CREATE INDEX uut_result_started ON uut_result (started_at);
CREATE TABLE check_result (
  uut_id     INTEGER NOT NULL REFERENCES uut_result (id),
  seq        INTEGER NOT NULL,
  name       TEXT NOT NULL,
  status     TEXT NOT NULL CHECK (status IN ('PASS','FAIL','SKIP')),
  expected   TEXT, found TEXT,
  value      REAL, low_limit REAL, high_limit REAL, unit TEXT,
  sample     INTEGER,
  PRIMARY KEY (uut_id, seq)
);
)sql";

// Schema 2: the checks' figures by hour, station, profile and check, kept by the database as
// each check row is stored (so every writer keeps them, whatever its code); the failed checks
// indexed apart for the Pareto, the re-tested and not judged boards for their lists. Sums are
// taken about the group's first value, so a value the same every time sums to exactly nothing.
constexpr const char* kSummarySchema = R"sql(
CREATE TABLE check_summary (
  hour           TEXT NOT NULL,
  station_id     TEXT NOT NULL,
  profile_sha256 TEXT NOT NULL,
  name           TEXT NOT NULL,
  unit           TEXT NOT NULL,
  low_limit      REAL, high_limit REAL,
  n              INTEGER NOT NULL,
  ref            REAL NOT NULL,
  sum_d          REAL NOT NULL,
  sum_d2         REAL NOT NULL,
  min_value      REAL NOT NULL,
  max_value      REAL NOT NULL
);
CREATE INDEX check_summary_key ON check_summary
  (hour, station_id, profile_sha256, name, unit, low_limit, high_limit);
CREATE INDEX check_result_failed ON check_result (uut_id, seq, sample, name) WHERE status = 'FAIL';
CREATE INDEX uut_result_retested ON uut_result (serial_number) WHERE attempt > 1;
CREATE INDEX uut_result_not_judged ON uut_result (serial_number)
  WHERE outcome IN ('ERROR', 'ABORTED');
CREATE TRIGGER check_summary_add AFTER INSERT ON check_result
WHEN NEW.value IS NOT NULL AND (NEW.low_limit IS NOT NULL OR NEW.high_limit IS NOT NULL)
BEGIN
  INSERT INTO check_summary
  SELECT substr(u.started_at, 1, 13), u.station_id, u.profile_sha256, NEW.name,
         coalesce(NEW.unit, ''), NEW.low_limit, NEW.high_limit, 0, NEW.value, 0, 0, NEW.value,
         NEW.value
  FROM uut_result u
  WHERE u.id = NEW.uut_id AND NOT EXISTS (
    SELECT 1 FROM check_summary s
    WHERE s.hour = substr(u.started_at, 1, 13) AND s.station_id = u.station_id
      AND s.profile_sha256 = u.profile_sha256 AND s.name = NEW.name
      AND s.unit = coalesce(NEW.unit, '') AND s.low_limit IS NEW.low_limit
      AND s.high_limit IS NEW.high_limit);
  UPDATE check_summary
  SET n = n + 1, sum_d = sum_d + (NEW.value - ref),
      sum_d2 = sum_d2 + (NEW.value - ref) * (NEW.value - ref),
      min_value = min(min_value, NEW.value), max_value = max(max_value, NEW.value)
  WHERE (hour, station_id, profile_sha256) =
        (SELECT substr(started_at, 1, 13), station_id, profile_sha256 FROM uut_result
         WHERE id = NEW.uut_id)
    AND name = NEW.name AND unit = coalesce(NEW.unit, '') AND low_limit IS NEW.low_limit
    AND high_limit IS NEW.high_limit;
END;
)sql";



constexpr const char* kAttemptColumns =
    "id, uuid, serial_number, attempt, station_id, socket, operator, started_at, duration_s, "
    "outcome, reason, profile_path, profile_sha256, capture_path, capture_bytes, capture_sha256, "
    "tool_version";

class Statement {
public:
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(m_stmt); }
    bool Prepare(sqlite3* db, const char* sql) {
        return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr) ==
               SQLITE_OK;
    }
    sqlite3_stmt* operator*() const { return m_stmt; }
    void Reset() {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    void Bind(int i, const std::string& text) {
        sqlite3_bind_text(m_stmt, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void Bind(int i, std::string_view text) {
        sqlite3_bind_text(m_stmt, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void Bind(int i, std::int64_t n) { sqlite3_bind_int64(m_stmt, i, n); }
    void Bind(int i, double x) { sqlite3_bind_double(m_stmt, i, x); }
    template <typename T> void Bind(int i, const std::optional<T>& v) {
        if (v) {
            Bind(i, *v);
        } else {
            sqlite3_bind_null(m_stmt, i);
        }
    }
    std::string Text(int i) const {
        const auto* p = sqlite3_column_text(m_stmt, i);
        return p ? std::string(reinterpret_cast<const char*>(p),
                               static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, i)))
                 : std::string();
    }
    bool Null(int i) const { return sqlite3_column_type(m_stmt, i) == SQLITE_NULL; }
    std::optional<std::string> OptText(int i) const {
        return Null(i) ? std::nullopt : std::optional(Text(i));
    }
    std::optional<double> OptReal(int i) const {
        return Null(i) ? std::nullopt : std::optional(sqlite3_column_double(m_stmt, i));
    }
    std::int64_t Int(int i) const { return sqlite3_column_int64(m_stmt, i); }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

class SqliteStore final : public Store {
public:
    explicit SqliteStore(std::string path) : m_path(std::move(path)) {}

    bool Open(Access access, std::string* error);

    const std::string& Location() const override { return m_path; }
    std::optional<int> LastAttempt(const std::string& serialNumber, std::string* error) override;
    bool Add(Attempt& attempt, std::string* error) override;
    std::optional<std::vector<Attempt>> Attempts(const std::string& serialNumber,
                                                 std::string* error) override;

private:
    std::string Why() const {
        std::string why = sqlite3_errmsg(m_db);
        if ((sqlite3_extended_errcode(m_db) & 0xFF) == SQLITE_BUSY) {
            why += ": another program held it for " +
                   std::to_string(CommitWait::kStillFor.count() / 1000) +
                   " s without committing (a transaction left open?)";
        }
        return why;
    }
    bool Exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    // PRAGMA user_version, or -1 when the file cannot be read as a database.
    int Version();
    bool HasTables(bool* any, bool* results);
    bool MakeTables(std::string* error);
    bool SetWal();
    bool Insert(Attempt& attempt);

    // The connection, closed after the statements below are finalized (members go in reverse).
    struct Connection {
        sqlite3* db = nullptr;
        ~Connection() { sqlite3_close_v2(db); }
    };

    std::string m_path;
    CommitWait m_wait;
    Connection m_connection;
    sqlite3*& m_db = m_connection.db;
    Statement m_insertAttempt;
    Statement m_insertCheck;
    Statement m_findUuid;
    Statement m_lastAttempt;
};

int SqliteStore::Version() {
    Statement s;
    if (!s.Prepare(m_db, "PRAGMA user_version") || sqlite3_step(*s) != SQLITE_ROW) {
        return -1;
    }
    return static_cast<int>(s.Int(0));
}

bool SqliteStore::HasTables(bool* any, bool* results) {
    Statement s;
    if (!s.Prepare(m_db, "SELECT name FROM sqlite_schema WHERE type = 'table'")) {
        return false;
    }
    *any = false;
    *results = false;
    int uut = 0;
    int rc;
    while ((rc = sqlite3_step(*s)) == SQLITE_ROW) {
        *any = true;
        const std::string name = s.Text(0);
        uut += name == "uut_result" || name == "check_result";
    }
    *results = uut == 2;
    return rc == SQLITE_DONE;
}

bool SqliteStore::SetWal() {
    // Changing the mode needs the file to itself, and SQLite does not wait for that as it waits
    // for a write lock: a station starting beside others tries again for as long.
    const auto until = std::chrono::steady_clock::now() + CommitWait::kStillFor;
    for (;;) {
        Statement mode;
        if (!mode.Prepare(m_db, "PRAGMA journal_mode = WAL")) {
            return false;
        }
        const int rc = sqlite3_step(*mode);
        if (rc == SQLITE_ROW) {
            return mode.Text(0) == "wal";
        }
        const int code = rc & 0xFF;
        if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) ||
            std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool SqliteStore::MakeTables(std::string* error) {
    // Several stations may start on a new file at once: one makes the tables, the others wait
    // for it and then find them.
    if (!Exec("BEGIN IMMEDIATE")) {
        *error = "cannot set up the results database " + m_path + ": " + Why();
        return false;
    }
    const int version = Version();
    bool any = false;
    bool tables = false;
    bool ok = version >= 0 && HasTables(&any, &tables);
    if (ok && version == 0 && !any) {
        ok = Exec(kSchema) && Exec(kSummarySchema) && Exec("PRAGMA user_version = 2");
    } else if (ok && version == 1) {
        // Another station may have upgraded it while this one waited: then version is 2.
        ok = Exec(kSummarySchema) && Exec(kSummaryFill) && Exec("PRAGMA user_version = 2");
    } else if (ok && version == 0) {
        Exec("ROLLBACK");
        *error = m_path + " is not a results database: it is a SQLite database of other tables";
        return false;
    }
    if (!ok || !Exec("COMMIT")) {
        *error = "cannot set up the results database " + m_path + ": " + Why();
        Exec("ROLLBACK");
        return false;
    }
    return true;
}

bool SqliteStore::Open(Access access, std::string* error) {
    struct stat st{};
    if (access == Access::Read && stat(m_path.c_str(), &st) != 0) {
        *error = "no results database at " + m_path;
        return false;
    }
    if (stat(m_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        *error = "cannot open the results database " + m_path + ": it is a folder";
        return false;
    }
    const int flags = access == Access::Write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                              : SQLITE_OPEN_READONLY;
    if (sqlite3_open_v2(m_path.c_str(), &m_db, flags, nullptr) !=
        SQLITE_OK) {
        *error = "cannot open the results database " + m_path + ": " +
                 (m_db ? Why() : std::string("out of memory"));
        return false;
    }
    sqlite3_extended_result_codes(m_db, 1);
    m_wait.Install(m_db);
    const int version = Version();
    if (version < 0) {
        const int code = sqlite3_errcode(m_db) & 0xFF;
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) {
            *error = m_path + " is not a results database (" + Why() + ")";
        } else {
            *error = "cannot read the results database " + m_path + ": " + Why();
        }
        return false;
    }
    if (version > kSchemaVersion) {
        *error = m_path + " holds results of a newer version (schema " + std::to_string(version) +
                 "; this printer-bench knows schema " + std::to_string(kSchemaVersion) +
                 " and older): use a newer printer-bench";
        return false;
    }
    // What the file holds is looked at before anything is changed in it.
    bool any = false;
    bool tables = false;
    if (!HasTables(&any, &tables)) {
        *error = "cannot read the results database " + m_path + ": " + Why();
        return false;
    }
    const bool fresh = version == 0 && !any;
    if (!tables && !(fresh && access == Access::Write)) {
        *error = m_path + " is not a results database: " +
                 (any ? "it is a SQLite database of other tables" : "it holds no results tables");
        return false;
    }
    if (access == Access::Write) {
        // Write-ahead logging lets readers and one writer at a time work together; the mode
        // stays with the file.
        if (!SetWal()) {
            *error = "cannot set up the results database " + m_path + ": " + Why();
            return false;
        }
        // A stored attempt is on the disk when Add says so.
        if (!Exec("PRAGMA synchronous = FULL") || !Exec("PRAGMA foreign_keys = ON")) {
            *error = "cannot set up the results database " + m_path + ": " + Why();
            return false;
        }
        // A new file gets the tables; a file of schema 1 the summary of its checks, made from
        // its rows in the same transaction that marks it schema 2.
        if ((fresh || version < kSchemaVersion) && !MakeTables(error)) {
            return false;
        }
    }
    if (!m_lastAttempt.Prepare(
            m_db, "SELECT coalesce(max(attempt), 0) FROM uut_result WHERE serial_number = ?")) {
        *error = "cannot read the results database " + m_path + ": " + Why();
        return false;
    }
    if (access == Access::Write &&
        (!m_findUuid.Prepare(m_db, "SELECT id FROM uut_result WHERE uuid = ?") ||
         !m_insertAttempt.Prepare(
             m_db, "INSERT INTO uut_result (uuid, serial_number, attempt, station_id, socket, "
                   "operator, started_at, duration_s, outcome, reason, profile_path, "
                   "profile_sha256, capture_path, capture_bytes, capture_sha256, tool_version) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)") ||
         !m_insertCheck.Prepare(
             m_db, "INSERT INTO check_result (uut_id, seq, name, status, expected, found, value, "
                   "low_limit, high_limit, unit, sample) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"))) {
        *error = "cannot use the results database " + m_path + ": " + Why();
        return false;
    }
    return true;
}

std::optional<int> SqliteStore::LastAttempt(const std::string& serialNumber, std::string* error) {
    m_lastAttempt.Reset();
    m_lastAttempt.Bind(1, serialNumber);
    if (sqlite3_step(*m_lastAttempt) != SQLITE_ROW) {
        *error = "cannot read the results database " + m_path + ": " + Why();
        m_lastAttempt.Reset();
        return std::nullopt;
    }
    const int last = static_cast<int>(m_lastAttempt.Int(0));
    m_lastAttempt.Reset();
    return last;
}

bool SqliteStore::Insert(Attempt& a) {
    m_findUuid.Reset();
    m_findUuid.Bind(1, a.uuid);
    const int found = sqlite3_step(*m_findUuid);
    if (found == SQLITE_ROW) {
        a.id = m_findUuid.Int(0);
        m_findUuid.Reset();
        return true;
    }
    m_findUuid.Reset();
    if (found != SQLITE_DONE) {
        return false;
    }
    Statement& s = m_insertAttempt;
    s.Reset();
    s.Bind(1, a.uuid);
    s.Bind(2, a.serialNumber);
    s.Bind(3, static_cast<std::int64_t>(a.attempt));
    s.Bind(4, a.stationId);
    s.Bind(5, a.socket);
    s.Bind(6, a.operatorName);
    s.Bind(7, a.startedAt);
    s.Bind(8, a.durationS);
    s.Bind(9, OutcomeName(a.outcome));
    s.Bind(10, a.reason);
    s.Bind(11, a.profilePath);
    s.Bind(12, a.profileSha256);
    s.Bind(13, a.capturePath);
    s.Bind(14, a.captureBytes);
    s.Bind(15, a.captureSha256);
    s.Bind(16, a.toolVersion);
    const bool inserted = sqlite3_step(*s) == SQLITE_DONE;
    s.Reset();
    if (!inserted) {
        return false;
    }
    a.id = sqlite3_last_insert_rowid(m_db);
    for (const CheckRow& c : a.checks) {
        Statement& k = m_insertCheck;
        k.Reset();
        k.Bind(1, a.id);
        k.Bind(2, static_cast<std::int64_t>(c.seq));
        k.Bind(3, c.name);
        k.Bind(4, c.status);
        k.Bind(5, c.expected);
        k.Bind(6, c.found);
        k.Bind(7, c.value);
        k.Bind(8, c.lowLimit);
        k.Bind(9, c.highLimit);
        k.Bind(10, c.unit);
        k.Bind(11, c.sample);
        const bool ok = sqlite3_step(*k) == SQLITE_DONE;
        k.Reset();
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool SqliteStore::Add(Attempt& attempt, std::string* error) {
    if (!m_insertAttempt.operator*()) {
        *error = "cannot store the attempt: " + m_path + " was opened only to be read";
        return false;
    }
    // Immediate: the write lock is taken (or waited for) at the start, so a transaction never
    // fails half-way because another station wrote first.
    if (!Exec("BEGIN IMMEDIATE")) {
        *error = "cannot store the attempt in " + m_path + ": " + Why();
        return false;
    }
    const std::int64_t id = attempt.id;
    if (!Insert(attempt) || !Exec("COMMIT")) {
        *error = "cannot store the attempt in " + m_path + ": " + Why();
        Exec("ROLLBACK");
        attempt.id = id;
        return false;
    }
    return true;
}

std::optional<std::vector<Attempt>> SqliteStore::Attempts(const std::string& serialNumber,
                                                          std::string* error) {
    const std::string sql = std::string("SELECT ") + kAttemptColumns +
                            " FROM uut_result WHERE serial_number = ? ORDER BY attempt, id";
    Statement s;
    Statement k;
    if (!s.Prepare(m_db, sql.c_str()) ||
        !k.Prepare(m_db, "SELECT seq, name, status, expected, found, value, low_limit, "
                         "high_limit, unit, sample FROM check_result WHERE uut_id = ? "
                         "ORDER BY seq")) {
        *error = "cannot read the results database " + m_path + ": " + Why();
        return std::nullopt;
    }
    // One read transaction: the attempts and their checks as of one moment.
    if (!Exec("BEGIN")) {
        *error = "cannot read the results database " + m_path + ": " + Why();
        return std::nullopt;
    }
    std::vector<Attempt> attempts;
    s.Bind(1, serialNumber);
    int rc;
    while ((rc = sqlite3_step(*s)) == SQLITE_ROW) {
        Attempt a;
        a.id = s.Int(0);
        a.uuid = s.Text(1);
        a.serialNumber = s.Text(2);
        a.attempt = static_cast<int>(s.Int(3));
        a.stationId = s.Text(4);
        a.socket = s.Text(5);
        a.operatorName = s.Text(6);
        a.startedAt = s.Text(7);
        a.durationS = sqlite3_column_double(*s, 8);
        a.outcome = OutcomeNamed(s.Text(9)).value_or(Outcome::Error);
        a.reason = s.OptText(10);
        a.profilePath = s.Text(11);
        a.profileSha256 = s.Text(12);
        a.capturePath = s.Text(13);
        a.captureBytes = s.Int(14);
        a.captureSha256 = s.Text(15);
        a.toolVersion = s.Text(16);
        k.Reset();
        k.Bind(1, a.id);
        int kc;
        while ((kc = sqlite3_step(*k)) == SQLITE_ROW) {
            CheckRow c;
            c.seq = static_cast<int>(k.Int(0));
            c.name = k.Text(1);
            c.status = k.Text(2);
            c.expected = k.OptText(3);
            c.found = k.OptText(4);
            c.value = k.OptReal(5);
            c.lowLimit = k.OptReal(6);
            c.highLimit = k.OptReal(7);
            c.unit = k.OptText(8);
            if (!k.Null(9)) {
                c.sample = k.Int(9);
            }
            a.checks.push_back(std::move(c));
        }
        if (kc != SQLITE_DONE) {
            rc = kc;
            break;
        }
        attempts.push_back(std::move(a));
    }
    if (rc != SQLITE_DONE) {
        *error = "cannot read the results database " + m_path + ": " + Why();
        Exec("ROLLBACK");
        return std::nullopt;
    }
    Exec("COMMIT");
    return attempts;
}

} // namespace

void CommitWait::Install(sqlite3* db) {
    m_db = db;
    sqlite3_busy_handler(db, &CommitWait::OnBusy, this);
}

int CommitWait::OnBusy(void* self, int count) {
    auto* wait = static_cast<CommitWait*>(self);
    const auto now = std::chrono::steady_clock::now();
    // The file's data version changes with every transaction another connection commits,
    // which each try of the lock looks at.
    unsigned int version = 0;
    sqlite3_file_control(wait->m_db, "main", SQLITE_FCNTL_DATA_VERSION, &version);
    if (count == 0 || version != wait->m_version) {
        wait->m_version = version;
        wait->m_since = now;
    }
    if (now - wait->m_since >= kStillFor) {
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(count < 4 ? 1 << count : 10));
    return 1;
}

std::unique_ptr<Store> OpenSqliteStore(const std::string& path, Access access, std::string* error) {
    auto store = std::make_unique<SqliteStore>(path);
    if (!store->Open(access, error)) {
        return nullptr;
    }
    return store;
}

} // namespace results
