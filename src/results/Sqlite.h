#pragma once

#include "results/Store.h"

#include <chrono>
#include <memory>
#include <string>

struct sqlite3;

namespace results {

// The results in one SQLite file, shared by every station process on the machine: write-ahead
// logging, a wait for the others' writes (CommitWait), one immediate transaction an attempt,
// each commit synced.
std::unique_ptr<Store> OpenSqliteStore(const std::string& path, Access access, std::string* error);

// How a connection to a file that other stations write waits for its turn: for as long as the
// others go on committing, and until kStillFor has passed with no commit at all (a program that
// holds a transaction open, a station hung while writing); then SQLite's "database is locked".
// SQLite's own busy timeout counts every moment of the wait against one limit, however many
// attempts were committed meanwhile, and sleeps up to 100 ms between tries, so a station behind
// others that commit in turn (each waking first) was turned away on a slow disk though the file
// never stood still. Tries come every few milliseconds. Installed once a connection is open; it
// must stay where it is for as long as the connection does.
class CommitWait {
public:
    static constexpr std::chrono::milliseconds kStillFor{15000};
    void Install(sqlite3* db);

private:
    static int OnBusy(void* self, int count);
    sqlite3* m_db = nullptr;
    unsigned int m_version = 0;
    std::chrono::steady_clock::time_point m_since;
};

} // namespace results
