// The results database on real SQLite files: what is stored comes back, what is not one is
// refused, several processes write one file at once, and a writer killed at any moment leaves
// every attempt whole or absent.
#include "results/Sqlite.h"
#include "results/Store.h"
#include "support/SmallDisk.h"
#include "support/SqliteQuery.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using results::Access;
using results::Attempt;
using results::CheckRow;
using results::Outcome;
using testsupport::SqliteQuery;

// Builds an attempt from just a serial, a number and a count of checks, so that a test can work
// out its rows beforehand. The id and reason are not set here. Each call draws a new uuid, so two
// calls with the same serial and number still make two different attempts.
Attempt MakeAttempt(const std::string& serial, int number, int checks) {
    Attempt a;
    a.uuid = results::NewUuid();
    a.serialNumber = serial;
    a.attempt = number;
    a.stationId = "st-1";
    a.socket = "/dev/ttyUSB0";
    a.operatorName = "Ivanova";
    a.startedAt = results::IsoUtc(std::chrono::system_clock::now());
    a.durationS = 5.75;
    // Every third attempt fails: numbers 1 and 2 pass, 3 fails, 4 and 5 pass, 6 fails.
    a.outcome = number % 3 == 0 ? Outcome::Fail : Outcome::Pass;
    a.profilePath = "board.toml";
    a.profileSha256 = std::string(64, 'a');
    a.capturePath = serial + "/" + std::to_string(number) + "/capture.dat";
    a.captureBytes = 60000;
    a.captureSha256 = std::string(64, 'b');
    a.toolVersion = "0.1.0";
    for (int i = 1; i <= checks; ++i) {
        CheckRow c;
        c.seq = i;
        c.name = "event " + std::to_string(i) + ": carriage moving";
        // The && binds before the ?:, so just the second check of a failing attempt is FAIL.
        // Attempt 3 with 12 checks gets PASS, FAIL, PASS and so on, while a failing attempt with
        // fewer than two checks has no FAIL row at all.
        c.status = i == 2 && a.outcome == Outcome::Fail ? "FAIL" : "PASS";
        c.expected = "within 0.5 s";
        c.found = "after 0.2 s";
        // Value and sample grow with the sequence number, so a row read back in the wrong place
        // shows. Check 1 has 0.2 and 1000, check 3 has 0.6 and 3000, which the first test looks
        // for in its SQL output.
        c.value = 0.2 * i;
        c.lowLimit = 0.0;
        c.highLimit = 0.5;
        c.unit = "s";
        c.sample = 1000 * i;
        a.checks.push_back(c);
    }
    return a;
}

// Stores three attempts through one store, reads them back through it, then closes it at the end
// of the inner block and looks at the file with plain SQL. A second store opened for reading comes
// last.
TEST(ResultsStore, AnAttemptIsStoredOnceWithItsChecksAndReadBackAsItWas) {
    testsupport::TempDir dir;
    const std::string path = dir.File("results.sqlite");
    std::string error;
    {
        auto store = results::OpenStore(path, Access::Write, &error);
        ASSERT_TRUE(store) << error;
        // A serial with no attempts gives 0, not an empty result. An empty optional would not
        // equal 0 here, so a failed lookup cannot pass for a new serial, and the next number is
        // simply the last plus one.
        EXPECT_EQ(store->LastAttempt("SN-1", &error), 0);

        Attempt first = MakeAttempt("SN-1", 1, 3);
        // Index 1 is the check with seq 2. Its emptied fields have to come back empty rather than
        // as zero or empty text, and the query on check_result below shows its value and sample as
        // blanks: 2|PASS||.
        first.checks[1].expected.reset();
        first.checks[1].value.reset();
        first.checks[1].sample.reset();
        first.checks[2].unit.reset();
        // An attempt without any checks is still a whole attempt: it has its row in uut_result and
        // none in check_result.
        Attempt second = MakeAttempt("SN-1", 2, 0);
        second.outcome = Outcome::Aborted;
        second.reason = "the operator stopped the run";
        Attempt other = MakeAttempt("SN-2", 1, 1);
        ASSERT_TRUE(store->Add(first, &error)) << error;
        ASSERT_TRUE(store->Add(second, &error)) << error;
        ASSERT_TRUE(store->Add(other, &error)) << error;
        EXPECT_NE(first.id, second.id);

        // A queued attempt delivered again is the same row.
        Attempt again = first;
        // The copy keeps the uuid of the first attempt and loses only its id. Add has to find the
        // stored row and put that row's id back into the copy, without adding a row or a second
        // set of checks.
        again.id = 0;
        ASSERT_TRUE(store->Add(again, &error)) << error;
        EXPECT_EQ(again.id, first.id);

        EXPECT_EQ(store->LastAttempt("SN-1", &error), 2);
        EXPECT_EQ(store->LastAttempt("SN-2", &error), 1);
        EXPECT_EQ(store->LastAttempt("SN-3", &error), 0);
        const auto back = store->Attempts("SN-1", &error);
        ASSERT_TRUE(back) << error;
        ASSERT_EQ(back->size(), 2U);
        // The comparison includes the id that Add wrote into the attempt, and the positions show
        // that attempts come back in the order of their numbers.
        EXPECT_EQ((*back)[0], first);
        EXPECT_EQ((*back)[1], second);
    }
    // Another process reads the same file: the tables, the version, the mode that lets
    // several stations share it.
    EXPECT_EQ(SqliteQuery(path, "PRAGMA user_version"), "2\n");
    EXPECT_EQ(SqliteQuery(path, "PRAGMA journal_mode"), "wal\n");
    // Add was called four times, but the repeated delivery made no row, so three remain.
    EXPECT_EQ(SqliteQuery(path, "SELECT count(*) FROM uut_result"), "3\n");
    // The attempts have 3, 0 and 1 checks, 4 in all. Checks stored again with the repeated attempt
    // would make it 7.
    EXPECT_EQ(SqliteQuery(path, "SELECT count(*) FROM check_result"), "4\n");
    EXPECT_EQ(SqliteQuery(path, "SELECT outcome, reason FROM uut_result WHERE attempt = 2"),
              "ABORTED|the operator stopped the run\n");
    // The first attempt stored in a new file has id 1, so this query depends on first being added
    // before the others.
    EXPECT_EQ(SqliteQuery(path, "SELECT seq, status, value, sample FROM check_result WHERE uut_id = 1 "
                          "ORDER BY seq"),
              "1|PASS|0.2|1000\n2|PASS||\n3|PASS|0.6|3000\n");

    auto reader = results::OpenStore(path, Access::Read, &error);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(reader->Attempts("SN-2", &error)->size(), 1U);
    Attempt late = MakeAttempt("SN-9", 1, 0);
    // A store opened for reading still has Add, which must return false with a reason instead of
    // writing.
    EXPECT_FALSE(reader->Add(late, &error));
    EXPECT_NE(error.find("only to be read"), std::string::npos) << error;
}

// Puts files of several wrong kinds in one folder, tries to open each, and compares the contents
// of the folder before and after. A refusal must come before anything is written, because the path
// may name somebody's other file.
TEST(ResultsStore, WhatIsNotAResultsDatabaseOfThisVersionIsRefusedAndLeftAsItWas) {
    testsupport::TempDir dir;
    const std::string newer = dir.File("newer.sqlite");
    {
        sqlite3* db = nullptr;
        sqlite3_open(newer.c_str(), &db);
        // The table has a name that the results database uses, so the version number alone marks
        // this file as foreign: 3, where the store writes 2.
        sqlite3_exec(db, "CREATE TABLE uut_result (id INTEGER); PRAGMA user_version = 3", nullptr,
                     nullptr, nullptr);
        sqlite3_close(db);
    }
    const std::string other = dir.File("other.sqlite");
    {
        sqlite3* db = nullptr;
        sqlite3_open(other.c_str(), &db);
        // No version is set here, so SQLite reports 0, the same as for a new empty file. The
        // tables already present are what tells the two apart, and such a file must not be set up
        // as a results database.
        sqlite3_exec(db, "CREATE TABLE customers (name TEXT)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    testsupport::WriteAll(dir.File("notes.txt"),
                          "serial;outcome\nSN-1;PASS\n" + std::string(4000, 'x'));
    testsupport::WriteAll(dir.File("capture.dat"), testsupport::RandomBytes(70000, 3));
    std::filesystem::create_directory(dir.File("folder"));

    struct Case {
        std::string path;
        Access access;
        std::string message;
    };
    // Each message is searched for as a part of the error, not compared whole. The entries that
    // start with a space leave out the path, and those that end in an open bracket leave the
    // reason inside it unchecked.
    const std::vector<Case> cases = {
        {newer, Access::Write, newer + " holds results of a newer version (schema 3;"},
        {newer, Access::Read, newer + " holds results of a newer version (schema 3;"},
        {other, Access::Write, other + " is not a results database: it is a SQLite database of "
                                       "other tables"},
        {other, Access::Read, " is not a results database: it is a SQLite database of other"},
        {dir.File("notes.txt"), Access::Write,
         dir.File("notes.txt") + " is not a results database (file is not a database)"},
        {dir.File("capture.dat"), Access::Write, " is not a results database ("},
        {dir.File("capture.dat"), Access::Read, " is not a results database ("},
        {dir.File("folder"), Access::Write, "cannot open the results database " +
                                                dir.File("folder") + ": it is a folder"},
        {dir.File("missing.sqlite"), Access::Read, "no results database at " +
                                                       dir.File("missing.sqlite")},
        {dir.File("no/such/folder.sqlite"), Access::Write,
         "cannot open the results database " + dir.File("no/such/folder.sqlite") +
             ": unable to open database file"},
        {"postgresql://line-db/results", Access::Write,
         "cannot connect to the results database postgresql://line-db/results"},
        {"", Access::Write, "no results database named"},
    };
    // Only regular files directly in the folder are read, so the empty subfolder is left out of
    // both maps.
    std::map<std::string, std::string> before;
    for (const auto& p : std::filesystem::directory_iterator(dir.Path())) {
        if (p.is_regular_file()) {
            before[p.path().string()] = testsupport::ReadAll(p.path().string());
        }
    }
    for (const Case& c : cases) {
        std::string error;
        // These are EXPECT checks, so one wrong case does not hide the ones after it. The error
        // string is new for each case, so no message can carry over from the one before.
        EXPECT_FALSE(results::OpenStore(c.path, c.access, &error)) << c.path;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.path << ": " << error;
    }
    std::map<std::string, std::string> after;
    for (const auto& p : std::filesystem::directory_iterator(dir.Path())) {
        if (p.is_regular_file()) {
            after[p.path().string()] = testsupport::ReadAll(p.path().string());
        }
    }
    // The sizes have to be compared before the loop below, because after[name] adds an empty entry
    // for a name that is gone. Such an entry then differs from the file's earlier bytes, so a
    // deleted file is noticed too.
    EXPECT_EQ(after.size(), before.size()) << "a file was made";
    for (const auto& [name, bytes] : before) {
        EXPECT_TRUE(after[name] == bytes) << name << " was changed";
    }
}

// A child process that opens the file itself and stores attempts: its exit status says
// whether each was stored (0) or not (1, its reason on stderr).
pid_t StoreInChild(const std::string& path, const std::string& serial, int attempts,
                   int checks) {
    // The parent gets the pid back at once and has to wait for it. The child opens its store after
    // the fork, since an SQLite connection must not be carried from one process into another.
    const pid_t pid = fork();
    if (pid != 0) {
        return pid;
    }
    std::string error;
    auto store = results::OpenStore(path, Access::Write, &error);
    if (!store) {
        std::fprintf(stderr, "open: %s\n", error.c_str());
        // The child leaves by _exit here and below, so it never returns into the test it was
        // forked from. A return would run the destructors of the parent's objects, such as its
        // temporary folder, a second time.
        _exit(1);
    }
    for (int i = 1; i <= attempts; ++i) {
        // Reading the last number and storing the next are two separate steps. No number is taken
        // twice because the processes that run at the same time are each given a serial of their
        // own.
        const auto last = store->LastAttempt(serial, &error);
        // The -1 only fills the argument when the lookup failed. The next line tests last first,
        // so an attempt with that number is never passed to Add.
        Attempt a = MakeAttempt(serial, last ? *last + 1 : -1, checks);
        if (!last || !store->Add(a, &error)) {
            std::fprintf(stderr, "attempt %d: %s\n", i, error.c_str());
            _exit(1);
        }
    }
    _exit(0);
}

// The file does not exist when the children start, so they compete for its set-up as well as for
// each commit afterwards.
TEST(ResultsStore, FourProcessesStoreIntoOneNewFileAtOnceAndNoneIsLockedOut) {
    testsupport::TempDir dir;
    const std::string path = dir.File("line.sqlite");
    constexpr int kProcesses = 4;
    constexpr int kAttempts = 60;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        children.push_back(StoreInChild(path, "SN-" + std::to_string(p), kAttempts, 12));
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A child that was ended by a signal has no exit status of its own, so WIFEXITED is asked
        // first and a crash also counts as a failure.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "a station process could not store its attempts (see its message above)";
    }
    // Four processes with 60 attempts each make 240 rows, and as many different uuids show that no
    // two processes drew the same one.
    EXPECT_EQ(SqliteQuery(path, "SELECT count(*), count(DISTINCT uuid) FROM uut_result"), "240|240\n");
    EXPECT_EQ(SqliteQuery(path, "SELECT count(*) FROM check_result"), std::to_string(240 * 12) + "\n");
    // For each serial the count, the count of different numbers and the highest number are all 60,
    // which together with numbering from 1 leaves no gap and no repeat.
    EXPECT_EQ(SqliteQuery(path, "SELECT serial_number, count(*), count(DISTINCT attempt), max(attempt) "
                          "FROM uut_result GROUP BY serial_number ORDER BY 1"),
              "SN-0|60|60|60\nSN-1|60|60|60\nSN-2|60|60|60\nSN-3|60|60|60\n");
    EXPECT_EQ(SqliteQuery(path, "PRAGMA integrity_check"), "ok\n");
}

TEST(ResultsStore, StationsStartingTogetherOnANewFileAllOpenIt) {
    // The first open of a new file sets it up and turns on write-ahead logging, which needs the
    // file to itself: the others wait for that, and none is turned away as locked.
    for (int round = 0; round < 60; ++round) {
        // Each round needs a new folder, because only the first open of a file does the set-up
        // that the eight children compete for. One attempt with one check keeps the rest of their
        // work short.
        testsupport::TempDir dir;
        const std::string path = dir.File("new.sqlite");
        std::vector<pid_t> children;
        for (int p = 0; p < 8; ++p) {
            children.push_back(StoreInChild(path, "SN-" + std::to_string(p), 1, 1));
        }
        for (const pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "round " << round << ": a station could not open the new file (above)";
        }
        EXPECT_EQ(SqliteQuery(path, "SELECT count(*) FROM uut_result"), "8\n");
    }
}

// A child process that writes the file in transactions back to back, each held for 40 ms (as
// a loaded disk holds a commit) and taken again as soon as the last one is committed, until
// `seconds` have passed: other stations that commit in turn.
pid_t CommitForSecondsInChild(const std::string& path, int seconds) {
    const pid_t pid = fork();
    if (pid != 0) {
        return pid;
    }
    // The writer uses SQLite directly, not the store, so that it can keep a transaction open for a
    // chosen time.
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        _exit(1);
    }
    // The writer has to wait for the lock too when the station behind it gets its turn. Without a
    // timeout SQLite would report busy at once and the child would exit with 1.
    sqlite3_busy_timeout(db, 60000);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        // The values are given by position, 17 of them, with NULL first so that SQLite picks the
        // id. A column added to uut_result makes this statement fail until a value is added here.
        // Serial and attempt repeat in every row; only the uuid is new.
        const std::string sql = "INSERT INTO uut_result VALUES (NULL, '" + results::NewUuid() +
                                "', 'SN-W', 1, 'st-2', 'p', 'o', 't', 1, 'PASS', NULL, 'p', "
                                "'s', 'c', 0, 's', 'v')";
        // BEGIN IMMEDIATE takes the write lock at the start instead of at the first write, so the
        // lock is held through the insert and the sleep up to the commit.
        if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK ||
            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "writer: %s\n", sqlite3_errmsg(db));
            _exit(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            _exit(1);
        }
    }
    _exit(0);
}

// A station waits its turn for as long as the others commit, however long that is: a writer
// that takes the lock again at once, committing for longer than the wait's limit, keeps a
// station behind it waiting, not locked out. A file that nobody commits to while a program
// holds its lock stops a station at the limit, saying why.
TEST(ResultsStore, AStationWaitsWhileOthersCommitAndStopsOnlyWhenNobodyDoes) {
    testsupport::TempDir dir;
    const std::string busy = dir.File("busy.sqlite");
    const std::string held = dir.File("held.sqlite");
    std::string error;
    // Both files get their tables first, and each store is closed at the end of its turn. The
    // writer inserts straight into uut_result and would fail on a file without it.
    for (const auto& path : {busy, held}) {
        auto store = results::OpenStore(path, Access::Write, &error);
        ASSERT_TRUE(store) << error;
    }
    // The held file's write lock, taken by another program and never committed.
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(held.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    // The writer goes on for two seconds longer than the limit: with the 15 s named in the message
    // below, 17 s. A station that counted its whole waiting time, and not the time since the last
    // commit, would give up before the writer ends.
    const int seconds = static_cast<int>(results::CommitWait::kStillFor.count() / 1000) + 2;
    const pid_t writer = CommitForSecondsInChild(busy, seconds);
    // The writer is at work before the station behind it asks.
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return SqliteQuery(busy, "SELECT count(*) > 0 FROM uut_result") == "1\n"; },
        std::chrono::seconds(30)))
        << "the writer stored nothing in 30 s";
    const pid_t behind = StoreInChild(busy, "SN-B", 1, 12);

    // The clock starts before the fork and is read after the child has ended, so the measured time
    // includes all of the child's wait. Only a lower bound is checked, since a slow machine can
    // add to it.
    const auto start = std::chrono::steady_clock::now();
    const pid_t stopped = fork();
    if (stopped == 0) {
        auto store = results::OpenStore(held, Access::Write, &error);
        Attempt a = MakeAttempt("SN-H", 1, 3);
        // Opening must succeed although the lock is held, and only Add is to be stopped. Status 2
        // means that the open failed or the attempt was stored, 1 that the reason was a different
        // one, and 0 that all was as expected.
        if (!store || store->Add(a, &error)) {
            _exit(2);
        }
        const bool said = error.find("cannot store the attempt in " + held +
                                     ": database is locked: another program held it for 15 s "
                                     "without committing") != std::string::npos;
        if (!said) {
            std::fprintf(stderr, "%s\n", error.c_str());
        }
        _exit(said ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(stopped, &status, 0), stopped);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the station behind an open transaction was not stopped with its reason (above)";
    EXPECT_GE(waited, results::CommitWait::kStillFor);
    // The lock is let go only after the child has ended; released earlier, it would let the
    // child's Add go through.
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(SqliteQuery(held, "SELECT count(*) FROM uut_result"), "0\n");

    for (const pid_t pid : {writer, behind}) {
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (pid == writer ? "the writer" : "the station behind it")
            << " could not store its attempts (see its message above)";
    }
    EXPECT_EQ(SqliteQuery(busy, "SELECT count(*) FROM uut_result WHERE serial_number = 'SN-B'"), "1\n");
    EXPECT_EQ(SqliteQuery(busy, "PRAGMA integrity_check"), "ok\n");
}

// Eight writers follow one another on the same file and serial, each killed in the middle of its
// work. Every round checks what the dead writer left, and the next writer has to carry on from
// there.
TEST(ResultsStore, AWriterKilledAtAnyMomentLeavesEveryAttemptWholeOrAbsent) {
    testsupport::TempDir dir;
    const std::string path = dir.File("results.sqlite");
    constexpr int kChecks = 40;
    int before = 0;
    for (int round = 0; round < 8; ++round) {
        // So many attempts are asked for that the writer is still busy when the kill comes.
        const pid_t pid = StoreInChild(path, "SN-K", 100000, kChecks);
        // Let it store some attempts (the first round waits for its tables, however slow the
        // machine: a new file's set-up and first attempt are several synced writes, which a disk
        // shared with busy builds can take seconds over), then kill it wherever it is: inside a
        // transaction or not.
        if (round == 0) {
            EXPECT_TRUE(testsupport::WaitFor(
                [&] { return SqliteQuery(path, "SELECT count(*) > 0 FROM uut_result") == "1\n"; },
                std::chrono::seconds(30)))
                << "the first writer stored nothing in 30 s";
        }
        // The delay grows by 17 ms a round, from 40 ms to 159 ms in the last, so the kills fall at
        // different points of the writer's work.
        std::this_thread::sleep_for(std::chrono::milliseconds(40 + 17 * round));
        kill(pid, SIGKILL);
        int status = 0;
        // The wait makes sure that the writer is gone, and its locks with it, before the file is
        // examined.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended before it was killed";
        EXPECT_EQ(SqliteQuery(path, "PRAGMA integrity_check"), "ok\n");
        // Counts the attempts whose number of checks is not 40. An attempt and its checks must be
        // committed together, so even one with 39 is an error.
        EXPECT_EQ(SqliteQuery(path, "SELECT count(*) FROM uut_result u WHERE (SELECT count(*) FROM "
                              "check_result c WHERE c.uut_id = u.id) <> " +
                                  std::to_string(kChecks)),
                  "0\n")
            << "an attempt without all its checks";
        // The opposite case: checks whose attempt is absent, which the query above cannot see
        // because it starts from the attempts.
        EXPECT_EQ(SqliteQuery(path, "SELECT count(*) FROM check_result WHERE uut_id NOT IN (SELECT id "
                              "FROM uut_result)"),
                  "0\n");
        const int now = std::stoi(SqliteQuery(path, "SELECT count(*) FROM uut_result"));
        // What an earlier round found committed must still be there, so the count may grow or stay
        // but not fall.
        EXPECT_GE(now, before);
        // Numbers that are all different and whose highest equals their count run from 1 without a
        // gap. With five rows numbered 1, 2, 3, 4 and 6 the highest would be 6 and the comparison
        // would fail.
        EXPECT_EQ(SqliteQuery(path, "SELECT count(DISTINCT attempt) = count(*) AND max(attempt) = "
                              "count(*) FROM uut_result"),
                  now ? "1\n" : "|\n")
            << "attempt numbers not continued";
        before = now;
    }
    EXPECT_GT(before, 0) << "no writer stored anything before it was killed";
}

TEST(ResultsStore, ADiskThatIsFullRefusesTheAttemptAndKeepsTheEarlierOnes) {
    testsupport::TempDir dir;
    // The disk is declared before the stores, so it is destroyed after them and no store still has
    // a file open on it by then.
    testsupport::SmallDisk disk(dir.File("disk"), 256 * 1024);
    if (!disk.Mounted()) {
        GTEST_SKIP() << disk.Why();
    }
    const std::string path = disk.File("results.sqlite");
    std::string error;
    auto store = results::OpenStore(path, Access::Write, &error);
    ASSERT_TRUE(store) << error;
    Attempt first = MakeAttempt("SN-F", 1, 5);
    ASSERT_TRUE(store->Add(first, &error)) << error;
    disk.FillLeaving(0);
    bool refused = false;
    // An attempt may still fit into room that the database files already hold, so the loop goes on
    // to the first refusal, within 198 tries. The 200 checks in each attempt use such room up
    // quickly.
    for (int i = 2; i < 200 && !refused; ++i) {
        Attempt big = MakeAttempt("SN-F", i, 200);
        refused = !store->Add(big, &error);
    }
    ASSERT_TRUE(refused) << "a full disk took every attempt";
    EXPECT_NE(error.find("cannot store the attempt in " + path + ": "), std::string::npos)
        << error;
    EXPECT_NE(error.find("full"), std::string::npos) << error;
    // The room is given back before the store closes, because closing the last connection in
    // write-ahead mode copies the log into the database file and may need space.
    disk.Free();
    store.reset();
    auto again = results::OpenStore(path, Access::Write, &error);
    ASSERT_TRUE(again) << error;
    const auto kept = again->Attempts("SN-F", &error);
    ASSERT_TRUE(kept) << error;
    ASSERT_FALSE(kept->empty());
    // Some of the large attempts may have been stored before the refusal, so only the first one is
    // compared and the total is not fixed.
    EXPECT_EQ(kept->front(), first);
    EXPECT_EQ(SqliteQuery(path, "PRAGMA integrity_check"), "ok\n");
}

TEST(ResultsStore, TimesAndIdentitiesAreWrittenAsTheTablesSay) {
    using namespace std::chrono;
    const auto t = sys_days(year(2026) / 12 / 31) + hours(16) + minutes(46) + seconds(38) +
                   milliseconds(123);
    EXPECT_EQ(results::IsoUtc(t), "2026-12-31T16:46:38.123Z");
    // A time in whole days still gets its three digits of milliseconds, so all the texts have one
    // length and sort in order of time.
    EXPECT_EQ(results::IsoUtc(sys_days(year(1970) / 1 / 1)), "1970-01-01T00:00:00.000Z");
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string u = results::NewUuid();
        // This is an ASSERT because the next lines index into the string. The 36 characters are 32
        // hex digits and 4 hyphens.
        ASSERT_EQ(u.size(), 36U);
        // Position 14 holds the version digit, 4 for a random uuid, and position 19 the variant,
        // which can be 8, 9, a or b.
        EXPECT_EQ(u[14], '4');
        EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos) << u;
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 1000U);
    for (const Outcome o : {Outcome::Pass, Outcome::Fail, Outcome::Error, Outcome::Aborted}) {
        // Every outcome has to survive the way to its name and back, since the tables hold the
        // name as text. A name that is none of these gives an empty result, not a default outcome.
        EXPECT_EQ(results::OutcomeNamed(results::OutcomeName(o)), o);
    }
    EXPECT_FALSE(results::OutcomeNamed("TIMEOUT"));
}

} // namespace
