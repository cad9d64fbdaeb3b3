#pragma once

#include "TestSupport.h"

#include <map>
#include <string>
#include <sys/types.h>

namespace testsupport {

// A PostgreSQL server of the test's own: a cluster made by the system's initdb in a fresh
// folder, started by its pg_ctl on a Unix socket in that folder (no TCP port), password
// authentication for every connection. As root the server runs as "nobody", as PostgreSQL
// refuses to run as root. A watchdog process stops the server and removes the folder when the
// object goes, and also when the test process ends any other way (a crash, a kill), so no
// server outlives its test. Without PostgreSQL here Running() is false and Why() says why:
// tests then skip with that reason (PB_NEED_POSTGRESQL), or fail where a server is required
// (PRINTER_BENCH_REQUIRE_POSTGRESQL=1, as CI sets it).
class PgServer {
public:
    static constexpr const char* kUser = "postgres";
    static constexpr const char* kPassword = "bench-secret";

    PgServer();
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    bool Running() const { return m_running; }
    const std::string& Why() const { return m_why; }
    const std::string& Folder() const { return m_folder; } // the socket's folder
    std::string Log() const;                                // the server's log so far

    // A connection URL to the database (no password in it).
    std::string Url(const std::string& database = "postgres",
                    const std::string& user = kUser) const;
    // The environment a client needs besides the URL: the password.
    std::map<std::string, std::string> Env(const std::string& password = kPassword) const;

    // Stops the server (fast shutdown: open connections are ended) and starts it again; each
    // gives up within seconds with a failure naming what it waited for.
    bool Stop();
    bool Start();

    // Runs SQL through the system's psql (unaligned, tuples only, stopped at the first error).
    Ran Psql(const std::string& sql, const std::string& database = "postgres") const;
    // Creates a database and returns its URL.
    std::string CreateDatabase(const std::string& name);

    // Whether a test must fail rather than skip when no server can be had.
    static bool Required();

private:
    std::vector<std::string> AsServerUser(std::vector<std::string> argv) const;
    Ran PgCtl(const std::vector<std::string>& args) const;

    std::string m_bin;    // the PostgreSQL programs' folder
    std::string m_folder; // the cluster, its socket and its log
    bool m_running = false;
    std::string m_why;
    int m_watchdogPipe = -1;
    pid_t m_watchdog = -1;
};

} // namespace testsupport

// Skips the test, saying why, when the server did not start; fails it instead where a server
// is required.
#define PB_NEED_POSTGRESQL(server)                                                               \
    do {                                                                                         \
        if (!(server).Running()) {                                                               \
            if (::testsupport::PgServer::Required()) {                                           \
                FAIL() << "no PostgreSQL server for this test: " << (server).Why();              \
            }                                                                                    \
            GTEST_SKIP() << "SKIPPED: no PostgreSQL server for this test: " << (server).Why();   \
        }                                                                                        \
    } while (0)
