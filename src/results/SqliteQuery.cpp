/*
 * Opens a SQLite results file read-only and hands the rows of a query to a callback.
 * OpenSqliteForReading refuses a file unless it is a regular one holding both result tables at a
 * readable schema version, then returns a SqliteDatabase that owns the connection. Query prepares,
 * binds and steps one statement, showing the callback a single SqliteRow. Another opens a second
 * connection to the same path, carrying over the schema version already found.
 */
#include "results/Query.h"
#include "results/Store.h"

#include <sqlite3.h>

#include <sys/stat.h>

namespace results {

namespace {

// Borrows the statement and holds no data of its own: the same object shows the next row after
// each step, so it is of use only inside the callback.
class SqliteRow final : public Row {
public:
    explicit SqliteRow(sqlite3_stmt* statement) : m_statement(statement) {}
    bool Null(int column) const override {
        return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
    }
    // The text is fetched before its length, because the fetch may convert a number and
    // sqlite3_column_bytes then counts the converted bytes. NULL comes back as an empty string;
    // Null tells the two apart.
    std::string Text(int column) const override {
        const unsigned char* text = sqlite3_column_text(m_statement, column);
        return text == nullptr ? std::string()
                               : std::string(reinterpret_cast<const char*>(text),
                                             static_cast<std::size_t>(
                                                 sqlite3_column_bytes(m_statement, column)));
    }
    // Nothing is copied: the bytes belong to SQLite and last until the next step, the finalize or
    // a type conversion of the column. A value kept past the callback needs Text.
    std::string_view View(int column) const override {
        const unsigned char* text = sqlite3_column_text(m_statement, column);
        return text == nullptr ? std::string_view()
                               : std::string_view(reinterpret_cast<const char*>(text),
                                                  static_cast<std::size_t>(
                                                      sqlite3_column_bytes(m_statement, column)));
    }
    double Real(int column) const override { return sqlite3_column_double(m_statement, column); }
    std::int64_t Integer(int column) const override {
        return sqlite3_column_int64(m_statement, column);
    }

private:
    sqlite3_stmt* m_statement;
};

class SqliteDatabase final : public Database {
public:
    SqliteDatabase(sqlite3* db, std::string path, int version = kSchemaVersion)
        : m_db(db), m_path(std::move(path)), m_version(version) {}
    ~SqliteDatabase() override { sqlite3_close_v2(m_db); }
    const std::string& Location() const override { return m_path; }
    bool GroupsBySorting() const override { return true; }
    int SchemaVersion() const override { return m_version; }
    void SetSchemaVersion(int version) { m_version = version; }

    bool Query(const std::string& sql, const std::vector<std::string>& parameters,
               const std::function<bool(const Row&)>& each, std::string* error,
               Answer /*answer: SQLite steps row by row either way*/ = Answer::Short) override {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &statement,
                               nullptr) != SQLITE_OK) {
            return Failed(error);
        }
        // parameters[0] goes to $1, parameters[1] to $2. A name the SQL does not use has index 0
        // and is passed over. Values are bound as text, so a numeric comparison depends on the
        // column's affinity or a cast.
        for (std::size_t k = 0; k < parameters.size(); ++k) {
            const std::string name = "$" + std::to_string(k + 1);
            const int index = sqlite3_bind_parameter_index(statement, name.c_str());
            if (index > 0 &&
                sqlite3_bind_text(statement, index, parameters[k].data(),
                                  static_cast<int>(parameters[k].size()),
                                  SQLITE_TRANSIENT) != SQLITE_OK) {
                sqlite3_finalize(statement);
                return Failed(error);
            }
        }
        const SqliteRow row(statement);
        for (;;) {
            const int step = sqlite3_step(statement);
            if (step == SQLITE_DONE) {
                break;
            }
            if (step != SQLITE_ROW) {
                // The message is taken before the finalize, since sqlite3_errmsg speaks of the
                // connection's latest call.
                const bool ok = Failed(error);
                sqlite3_finalize(statement);
                return ok;
            }
            // A false from the callback ends the reading early and still counts as success.
            if (!each(row)) {
                break;
            }
        }
        sqlite3_finalize(statement);
        return true;
    }

    std::unique_ptr<Database> Another(std::string* error) override {
        sqlite3* db = nullptr;
        // NOMUTEX leaves out SQLite's own locking of the connection, so two threads must not use
        // one at the same time.
        if (sqlite3_open_v2(m_path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            *error = "cannot open " + m_path + ": " + (db != nullptr ? sqlite3_errmsg(db) : "no memory");
            sqlite3_close_v2(db);
            return nullptr;
        }
        sqlite3_busy_timeout(db, 5000);
        return std::make_unique<SqliteDatabase>(db, m_path, m_version);
    }

private:
    bool Failed(std::string* error) const {
        if (error != nullptr) {
            *error = "cannot read " + m_path + ": " + sqlite3_errmsg(m_db);
        }
        return false;
    }

    sqlite3* m_db;
    std::string m_path;
    int m_version;
};

} // namespace

std::unique_ptr<Database> OpenSqliteForReading(const std::string& path, std::string* error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        *error = "no results database at " + path;
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = path + " is not a results database (not a regular file)";
        return nullptr;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        *error = "cannot open " + path + ": " + (db != nullptr ? sqlite3_errmsg(db) : "no memory");
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 5000);
    auto database = std::make_unique<SqliteDatabase>(db, path);
    std::int64_t version = -1;
    std::string failure;
    if (!database->Query("PRAGMA user_version", {},
                         [&](const Row& r) {
                             version = r.Integer(0);
                             return false;
                         },
                         &failure)) {
        // "file is not a database" is SQLite's word for a file of anything else.
        *error = path + " is not a results database: " +
                 std::string(sqlite3_errmsg(db));
        return nullptr;
    }
    bool hasTables = false;
    // Both tables must exist for a count of 2. The return value is not looked at: a failed query
    // leaves hasTables false, and the checks below then refuse the file.
    database->Query("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                    "('uut_result', 'check_result')",
                    {},
                    [&](const Row& r) {
                        hasTables = r.Integer(0) == 2;
                        return false;
                    },
                    &failure);
    if (version == 0 && !hasTables) {
        *error = path + " is not a results database (it has no uut_result and check_result "
                        "tables)";
        return nullptr;
    }
    // With kSchemaVersion at 2, versions 1 and 2 pass and 3 is refused.
    if (version < 1 || version > kSchemaVersion || !hasTables) {
        *error = path + " is a results database of schema version " + std::to_string(version) +
                 "; this program reads version " + std::to_string(kSchemaVersion) + " and older";
        return nullptr;
    }
    // The constructor took the current version by default; a version 1 file must report 1, as it
    // has no check_summary.
    database->SetSchemaVersion(static_cast<int>(version));
    return database;
}

} // namespace results
