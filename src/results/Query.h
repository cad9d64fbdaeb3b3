#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace results {

// One row of a query's answer, valid only inside the callback that is given it. Columns are
// counted from 0.
class Row {
public:
    virtual ~Row() = default;
    virtual bool Null(int column) const = 0;
    virtual std::string Text(int column) const = 0;
    // The text without a copy, valid until the next row.
    virtual std::string_view View(int column) const = 0;
    virtual double Real(int column) const = 0;
    virtual std::int64_t Integer(int column) const = 0;
};

// A results database read with SQL that both SQLite and PostgreSQL take: parameters are
// written $1, $2, ... and given as text. Rows come one at a time, as the database makes them,
// so an answer of any length takes no more memory than a row. Every failure comes back as a
// reason that names the database by its Location (never with a password), never printed here.
class Database {
public:
    virtual ~Database() = default;
    virtual const std::string& Location() const = 0;
    // Whether GROUP BY sorts its rows (SQLite) rather than hashing them (PostgreSQL): a
    // grouping of millions of rows into a few groups is then better done by the caller over
    // one plain scan.
    virtual bool GroupsBySorting() const = 0;
    // The schema's version: from 2 on, the checks' figures are also kept by hour in
    // check_summary and the failed checks indexed apart.
    virtual int SchemaVersion() const = 0;
    // Runs the query, calling each for every row until it returns false. False with the
    // reason when the query failed. An answer of many rows (a row an attempt or a check) says
    // so: a server then sends it in batches, where a short answer (figures by group) comes
    // whole and the server may compute it in parallel.
    enum class Answer { Short, Long };
    // Another connection to the same database, so that a long scan may be split among threads
    // (SQLite runs a query on one thread); nullptr where the database parallelises a query
    // itself (a server) or no other connection can be had. The reason, if any, in error.
    virtual std::unique_ptr<Database> Another(std::string* /*error*/) { return nullptr; }
    virtual bool Query(const std::string& sql, const std::vector<std::string>& parameters,
                       const std::function<bool(const Row&)>& each, std::string* error,
                       Answer answer = Answer::Short) = 0;
};

// Opens the results database at location for reading only (a path: a SQLite file; a
// postgresql:// or postgres:// URL: that server's database), checked to be a results database
// of the version this program reads. nullptr with the reason otherwise.
std::unique_ptr<Database> OpenForReading(const std::string& location, std::string* error);

std::unique_ptr<Database> OpenSqliteForReading(const std::string& path, std::string* error);

// The location as messages may show it: a URL's password, if one is written in it, masked.
std::string MaskedLocation(std::string_view location);

} // namespace results
