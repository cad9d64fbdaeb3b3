#pragma once

#include "results/Query.h"
#include "results/Store.h"

#include <memory>
#include <string>

namespace results {

// The results on a PostgreSQL server (libpq), for a line of stations on many PCs: the same
// tables as the SQLite file (REAL as DOUBLE PRECISION, ids BIGINT), and a table
// schema_version with the one row of the version. The URL carries no password: libpq takes it
// from PGPASSWORD, the password file (~/.pgpass, PGPASSFILE) or the service file, as psql does;
// a URL with one is refused, so it never lands in a journal, a shell's history or a message.
// TLS as libpq offers it: sslmode=require (or verify-full, with sslrootcert) in the URL.
std::unique_ptr<Store> OpenPostgresStore(const std::string& url, Access access, std::string* error);
std::unique_ptr<Database> OpenPostgresForReading(const std::string& url, std::string* error);

// Why a server's URL is refused before any connection, or empty: a password written in it.
std::string ServerUrlProblem(const std::string& url);

// The tables as a database administrator makes them once for a line (a station makes them
// itself when it may).
extern const char* const kPostgresSchema;

} // namespace results
