// The station against simulated boards on pseudo-terminals: a shift's folders, rows and tally,
// serial numbers refused, what cannot be stored, Ctrl+C, several stations on one database, and
// a station killed at any moment.
#include "support/PgServer.h"
#include "support/RecordRun.h"
#include "support/ScriptedShift.h"
#include "support/SmallDisk.h"
#include "support/SqliteQuery.h"
#include "support/TestSupport.h"

#include "board/Board.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <sys/mount.h>
#include <thread>

namespace {

using testsupport::SqliteQuery;

namespace fs = std::filesystem;
using testsupport::Child;
using testsupport::TempDir;

const std::string kSource = PRINTER_BENCH_SOURCE;
const std::string kProfile = kSource + "/samples/printer-run.toml";
const std::string kGood = kSource + "/samples/printer-run.dat";
// Boards play faster than the line's pace: verdicts count samples, not seconds.
const std::string kRate = "200000";


// Counts matches from each following character on, so overlapping ones count too: "aa" is in "aaa"
// twice. The tests use it as a clock: they count a phrase in the station's growing output, act,
// and wait until the count has risen.
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// The bad boards, made from the good one. A board that sends nothing, one that stops half-way,
// and one whose carriage sticks (FAIL at the carriage's first expected stop).
enum class Kind { Good, Stuck, Dead, Cut };

// Gives the path of the recording a simulator plays for this kind of board, deriving the bad ones
// in the test's folder on first use. Good and Dead share the good recording: a dead board is one
// whose simulator is never told to go, so it needs no file of its own.
std::string BoardFile(const TempDir& dir, Kind kind) {
    // Made once a test, whichever station's thread asks first.
    static std::mutex making;
    // Held over both the look for the file and the writing of it. Without that, a second station's
    // thread could find the file there while it is still half written and play a shorter board.
    const std::lock_guard<std::mutex> lock(making);
    const std::string good = testsupport::ReadAll(kGood);
    switch (kind) {
    case Kind::Good:
    case Kind::Dead:
        return kGood;
    case Kind::Cut: {
        const std::string path = dir.File("cut.dat");
        if (!fs::exists(path)) {
            testsupport::WriteAll(path, good.substr(0, 30000));
        }
        return path;
    }
    case Kind::Stuck: {
        const std::string path = dir.File("stuck.dat");
        if (fs::exists(path)) {
            return path;
        }
        std::string stuck = good;
        // From the carriage's first move on, its sensor never says parked again.
        std::size_t moving = 0;
        // Passes over the leading samples in which the carriage bit is set, so the board still
        // starts parked. With the bit running 1, 1, 0, 1 the loop stops at index 2, and the
        // clearing below makes it 1, 1, 0, 0. If the bit never drops, nothing is changed.
        while (moving < stuck.size() && (stuck[moving] & board::kCarriage) != 0) {
            ++moving;
        }
        for (std::size_t i = moving; i < stuck.size(); ++i) {
            // The other bits of the sample stay as recorded, so the carriage is the one signal
            // that goes wrong. The bitwise operation works on an integer wider than char, hence
            // the cast back.
            stuck[i] = static_cast<char>(stuck[i] & ~board::kCarriage);
        }
        testsupport::WriteAll(path, stuck);
        return path;
    }
    }
    return kGood;
}

// A station process and the boards it meets: each board its own simulator, the station's
// device a link pointed at that simulator's line before its serial number is typed.
class Line {
public:
    // Starts the station on a link of its own and not on a simulator's terminal, so that one
    // running station can meet a new simulator for each board. `name` is both the station's id and
    // the stem of the link, `extra` is put after the usual options, and an empty `runs` means the
    // folder `runs` in the test's directory. `dir` is kept by reference and has to outlive the
    // Line.
    Line(const TempDir& dir, const std::string& name, std::vector<std::string> extra = {},
         const std::string& runs = "")
        : m_dir(dir), m_link(dir.File(name + ".port")) {
        std::vector<std::string> argv{PRINTER_BENCH_CLI, "station", "--profile", kProfile,
                                      "--device",        m_link,    "--runs",
                                      runs.empty() ? dir.File("runs") : runs,
                                      "--station",       name,      "--operator", "tester",
                                      "--start-timeout", "1s",      "--silence", "0.3s"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        // A station that has ended makes a write to its input fail, not end the test.
        std::signal(SIGPIPE, SIG_IGN);
        // The link exists before the station starts, as a plugged-in adapter does.
        PointAt("/dev/null");
        m_station = std::make_unique<Child>(argv, dir.Path(), std::map<std::string, std::string>{},
                                            true);
    }

    // Plays one board: its serial number typed, its run streamed once the station says to power
    // it. Returns the station's words about the attempt (empty when none came in time).
    std::string Board(const std::string& serial, Kind kind) {
        // The simulator is held in a local until the verdict has been read; were it let go
        // earlier, the line could close in the middle of the run.
        auto sim = Begin(serial, kind);
        return sim ? Verdict(serial) : std::string();
    }

    // The board's serial number typed and, once the station asks for power, its run streaming:
    // the simulator, held until the attempt ends (nullptr when the station never asked).
    std::unique_ptr<testsupport::Simulator> Begin(const std::string& serial, Kind kind,
                                                  const std::string& rate = kRate) {
        auto sim = std::make_unique<testsupport::Simulator>(
            m_dir, std::vector<std::string>{"--file", BoardFile(m_dir, kind), "--rate", rate});
        // The link has to lead to the new line before the serial number is typed, because after
        // that the station may open its device at any time.
        PointAt(sim->device);
        // Both counts are taken before the serial number is written. Taken after it, a quick
        // answer could already be in them, and the wait for one more would run its full 20 seconds
        // and fail.
        const std::size_t before = Count(m_station->Output(), "power the board");
        m_done = Count(m_station->Output(), "shift so far:");
        m_station->WriteInput(serial + "\n");
        if (!testsupport::WaitFor(
                [&] { return Count(m_station->Output(), "power the board") > before; },
                std::chrono::seconds(20))) {
            // Records the failure without ending the test, since this function has to return
            // something; callers see the null pointer and go no further with this board.
            ADD_FAILURE() << "the station never asked to power " << serial << ":\n"
                          << m_station->Output();
            return nullptr;
        }
        // A dead board has its simulator and its open line but gets no start signal, so the
        // station hears nothing and its start timeout of 1 s decides.
        if (kind != Kind::Dead) {
            sim->Go();
        }
        return sim;
    }

    // The station's words about the attempt begun last, once they have come.
    std::string Verdict(const std::string& serial) {
        // Waits for one more tally than there was when Begin was called, so Begin has to come
        // first: with `m_done` at 3, the fourth "shift so far:" is the one that counts and the
        // three before it cannot end the wait.
        if (!testsupport::WaitFor(
                [&] { return Count(m_station->Output(), "shift so far:") > m_done; },
                std::chrono::seconds(20))) {
            ADD_FAILURE() << "the station gave no verdict on " << serial << ":\n"
                          << m_station->Output();
            return {};
        }
        // One copy of the output is searched and cut, so the positions found stay right even while
        // the station goes on printing.
        const std::string out = m_station->Output();
        std::size_t at = 0;
        for (std::size_t k = 0; k <= m_done; ++k) {
            at = out.find(serial + " attempt", at + 1);
        }
        return out.substr(at == std::string::npos ? 0 : at);
    }

    // Ends the shift with an empty line; the station's exit status.
    int End() {
        // The exit is waited for as well, so after End the output is complete and no station is
        // still writing to the database.
        m_station->WriteInput("\n");
        return testsupport::Exit(*m_station);
    }
    Child& Station() { return *m_station; }

    // The station's device, from now on the simulator's line.
    void PointAt(const std::string& device) {
        // The new link is made under a second name and renamed over the old one. A rename replaces
        // its target in one step, so a station opening the device meets the old line or the new
        // one and never a missing file.
        const std::string next = m_link + ".next";
        // Making a symlink fails when the name is taken, so a leftover from an interrupted switch
        // is cleared first; removing a name that is not there is no error.
        fs::remove(next);
        fs::create_symlink(device, next);
        fs::rename(next, m_link);
    }

private:
    const TempDir& m_dir;
    std::string m_link;
    // Made in the constructor's body and not in its initializer list, because the link has to
    // exist before the process starts.
    std::unique_ptr<Child> m_station;
    std::size_t m_done = 0; // verdicts given before the attempt begun last
};

// A query the user guide gives: the indented block that starts with "-- NAME".
std::string GuideQuery(const std::string& name) {
    std::istringstream guide(testsupport::ReadAll(kSource + "/docs/USER_GUIDE.md"));
    std::string sql;
    bool in = false;
    for (std::string line; std::getline(guide, line);) {
        // The line that names the query is kept in the text. It begins with two dashes, which SQL
        // reads as a comment, so the block can be run as it stands.
        if (line == "    -- " + name) {
            in = true;
        } else if (in && line.rfind("    ", 0) != 0) {
            // The first line without the four-space indent ends the query, and that includes an
            // empty line: a query in the guide has to be one unbroken block to be read whole.
            break;
        }
        if (in) {
            sql += line.substr(4) + "\n";
        }
    }
    // An EXPECT and not an ASSERT, as a fatal assertion cannot be used in a function that returns
    // a value. The caller then goes on with an empty query and fails on its result too.
    EXPECT_FALSE(sql.empty()) << "the guide has no query '" << name << "'";
    return sql;
}

// Every attempt's row has its folder with its four files, the capture's size and SHA-256 as
// the row says.
void ExpectEveryRowHasItsFiles(const std::string& runs) {
    // The answer comes as text, one row a line with bars between the columns, and is read back
    // line by line below. An empty table gives no lines and passes, so the number of rows has to
    // be checked apart from this.
    const std::string rows = SqliteQuery(runs + "/results.sqlite",
                                   "SELECT capture_path, capture_bytes, capture_sha256 FROM "
                                   "uut_result ORDER BY id");
    // An answer that starts with "error" is a message and not a row; stopping here keeps it from
    // being split into a path, a size and a hash. The ASSERT leaves this function, while the test
    // that called it goes on.
    ASSERT_EQ(rows.rfind("error", 0), std::string::npos) << rows;
    std::istringstream lines(rows);
    for (std::string line; std::getline(lines, line);) {
        // Cuts the row at its first two bars. For "x|12|ab" they are at 1 and 4, so the path is
        // "x", the size is the two characters from 2, and the hash is what follows from 5.
        const auto a = line.find('|');
        const auto b = line.find('|', a + 1);
        const std::string capture = runs + "/" + line.substr(0, a);
        // The folder is taken from the row's own path, so the check also shows that `capture_path`
        // is relative to the runs folder and leads to the attempt's other files.
        const std::string folder = fs::path(capture).parent_path();
        for (const char* f : {"capture.dat", "verdict.json", "junit.xml", "report.html"}) {
            EXPECT_TRUE(fs::is_regular_file(folder + "/" + f)) << folder << " has no " << f;
        }
        EXPECT_EQ(std::to_string(fs::file_size(capture)), line.substr(a + 1, b - a - 1))
            << capture;
        const testsupport::Ran sum = testsupport::RunTool({"/usr/bin/sha256sum", capture});
        // sha256sum prints the hash as 64 hexadecimal digits and then the file's name, so the
        // first 64 characters are what the row has to match. It reads the file anew, which also
        // finds a capture that was changed after the hash was taken.
        EXPECT_EQ(sum.out.substr(0, 64), line.substr(b + 1)) << capture;
    }
}

TEST(Station, AShiftOfGoodAndBadBoardsIsFoldedRecordedAndTallied) {
    TempDir dir;
    Line line(dir, "bench-1");
    struct Play {
        std::string serial;
        Kind kind;
        std::string outcome;
        std::string words; // what the station says of it
    };
    // Four boards in six attempts: PB-0002 and PB-0003 come back after a failure and an error.
    // Their return is what tells attempts from boards in the numbering, the tally and the yields
    // further down.
    const std::vector<Play> shift = {
        {"PB-0001", Kind::Good, "PASS", "PB-0001 attempt 1: PASS"},
        {"PB-0002", Kind::Stuck, "FAIL", "FAIL  longest pause in a move"},
        {"PB-0003", Kind::Dead, "ERROR", "PB-0003 attempt 1: ERROR: no byte arrived within 1 s"},
        {"PB-0004", Kind::Cut, "ERROR", "PB-0004 attempt 1: ERROR: "},
        {"PB-0002", Kind::Good, "PASS", "PB-0002 attempt 2: PASS"},
        {"PB-0003", Kind::Good, "PASS", "PB-0003 attempt 2: PASS"},
    };
    for (const Play& p : shift) {
        const std::string said = line.Board(p.serial, p.kind);
        EXPECT_NE(said.find(p.words), std::string::npos) << p.serial << " got:\n" << said;
    }
    EXPECT_EQ(line.End(), 0) << line.Station().Output();
    const std::string out = line.Station().Output();
    // The tally counts attempts, but the yield counts boards by their first attempt. PB-0001 alone
    // passed at once, so it is 1 of 4, or 25.0 %, although three of the six attempts passed.
    EXPECT_NE(out.find("shift ended: 6 tested, 3 passed, 1 failed, 2 not judged; first-pass "
                       "yield 25.0 % (1 of 4 boards)"),
              std::string::npos)
        << out;

    const std::string runs = dir.File("runs");
    const std::string db = runs + "/results.sqlite";
    // The sixth column is 1 for the two ERROR rows alone: a reason is stored when a board could
    // not be judged, while a FAIL is explained by its checks. The folder's number follows the
    // attempt, so PB-0002's second try is in 002.
    EXPECT_EQ(SqliteQuery(db, "SELECT serial_number, attempt, outcome, station_id, operator, "
                        "reason IS NOT NULL, capture_path FROM uut_result ORDER BY id"),
              "PB-0001|1|PASS|bench-1|tester|0|PB-0001/001/capture.dat\n"
              "PB-0002|1|FAIL|bench-1|tester|0|PB-0002/001/capture.dat\n"
              "PB-0003|1|ERROR|bench-1|tester|1|PB-0003/001/capture.dat\n"
              "PB-0004|1|ERROR|bench-1|tester|1|PB-0004/001/capture.dat\n"
              "PB-0002|2|PASS|bench-1|tester|0|PB-0002/002/capture.dat\n"
              "PB-0003|2|PASS|bench-1|tester|0|PB-0003/002/capture.dat\n");
    // The first failing check of the failed attempt: the lowest sample, then the lowest seq.
    EXPECT_EQ(SqliteQuery(db, "SELECT c.name FROM check_result c JOIN uut_result u ON u.id = c.uut_id "
                        "WHERE u.outcome = 'FAIL' AND c.status = 'FAIL' ORDER BY c.sample IS "
                        "NULL, c.sample, c.seq LIMIT 1"),
              "longest pause in a move\n");
    // A board not judged has no failed check: what was not decided is SKIP.
    EXPECT_EQ(SqliteQuery(db, "SELECT count(*) FROM check_result c JOIN uut_result u ON u.id = c.uut_id "
                        "WHERE u.outcome = 'ERROR' AND c.status = 'FAIL'"),
              "0\n");
    // A board that sent nothing still has its row and its capture file, with a size of 0, and the
    // check of the files below covers it like the others.
    EXPECT_EQ(SqliteQuery(db, "SELECT capture_bytes FROM uut_result WHERE serial_number = 'PB-0003' "
                        "AND attempt = 1"),
              "0\n");
    ExpectEveryRowHasItsFiles(runs);
    // The guide's queries give the shift's figures: four boards, one passed first time, three
    // passed at last; one failure, at its first failing check.
    EXPECT_EQ(SqliteQuery(db, GuideQuery("first-pass yield and final yield")), "4|25.0|75.0\n");
    EXPECT_EQ(SqliteQuery(db, GuideQuery("failure Pareto")), "longest pause in a move|1|100.0|100.0\n");
    // The last column gives a board's outcomes in the order of its attempts. PB-0003 is listed
    // although it never failed, because an attempt that ended in ERROR also makes the next one a
    // re-test.
    EXPECT_EQ(SqliteQuery(db, GuideQuery("re-tested boards")), "PB-0002|2|FAIL PASS\nPB-0003|2|ERROR PASS\n");
    const std::string record = testsupport::ReadAll(runs + "/PB-0004/001/verdict.json");
    EXPECT_NE(record.find("\"outcome\":\"ERROR\""), std::string::npos) << record;
    EXPECT_NE(record.find("\"serial_number\":\"PB-0004\""), std::string::npos) << record;
}

TEST(Station, SerialNumbersThatCannotNameAFolderAreRefusedAndAskedAgain) {
    TempDir dir;
    Line line(dir, "bench-1", {"--serial-pattern", "PB-[0-9]{4}"});
    // The three reasons share no wording. The loop looks for each in the whole output so far, so a
    // phrase common to two of them would let an earlier refusal pass for a later one.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"PB-12", "does not match --serial-pattern PB-[0-9]{4}"},
        {"../../PB-0001", "holds '/'"},
        {"..", "names no folder of its own"},
    };
    for (const auto& [serial, why] : refused) {
        line.Station().WriteInput(serial + "\n");
        // Fatal, because the next serial number makes sense only once the station has answered
        // this one and asks again.
        ASSERT_TRUE(testsupport::WaitFor(
            [&] { return line.Station().Output().find(why) != std::string::npos; }))
            << serial << ":\n"
            << line.Station().Output();
    }
    // The good board gets attempt 1, so the refusals before it used up no number and left the
    // station ready for a serial number.
    const std::string said = line.Board("PB-0001", Kind::Good);
    EXPECT_NE(said.find("PB-0001 attempt 1: PASS"), std::string::npos) << said;
    EXPECT_EQ(line.End(), 0);
    EXPECT_EQ(Count(line.Station().Output(), "refused: "), refused.size());
    // Nothing was made outside the runs folder, and only the good serial's folder inside it.
    std::vector<std::string> made;
    // The walk covers the test's whole folder and not just `runs`, so a folder made beside it is
    // seen as well. Plain files and the device's link are passed over.
    for (const auto& e : fs::recursive_directory_iterator(dir.Path())) {
        if (e.is_directory()) {
            made.push_back(fs::relative(e.path(), dir.Path()).string());
        }
    }
    // A directory is walked in no promised order, so the names are sorted before they are compared
    // with a fixed list.
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"runs", "runs/PB-0001", "runs/PB-0001/001"}));
}

TEST(Station, WithoutAPatternOnlyNamesThatEscapeOrHideTheFolderAreRefused) {
    TempDir dir;
    Line line(dir, "bench-1");
    // The last name holds the control character 1. Its literal is in two pieces because a
    // hexadecimal escape takes in as many digits as follow: written as one, `\x017` would be the
    // single character 0x17.
    for (const std::string& serial : std::vector<std::string>{"a/b", "..", ".", "PB\x01" "7"}) {
        // Every refusal here is looked for by the same word, so the count before typing is needed
        // to tell this answer from the earlier ones.
        const std::size_t before = Count(line.Station().Output(), "refused: ");
        line.Station().WriteInput(serial + "\n");
        EXPECT_TRUE(testsupport::WaitFor(
            [&] { return Count(line.Station().Output(), "refused: ") > before; }))
            << "not refused: " << serial << "\n"
            << line.Station().Output();
    }
    EXPECT_EQ(line.End(), 0);
    // The results database is made even when no board was tested, so the folder must not be empty;
    // without this check the loop below could pass by having nothing to look at.
    EXPECT_EQ(fs::directory_iterator(dir.File("runs")) == fs::directory_iterator(), false);
    for (const auto& e : fs::directory_iterator(dir.File("runs"))) {
        EXPECT_EQ(e.path().filename(), "results.sqlite") << "made: " << e.path();
    }
}

TEST(Station, WhatCannotBeStoredStopsTheStationBeforeTheFirstBoard) {
    TempDir dir;
    // Text under a database's name. It serves as results file, runs folder and device in the cases
    // below, each time as something that exists but is of the wrong kind.
    testsupport::WriteAll(dir.File("notes.sqlite"), "serial,outcome\nPB-1,PASS\n");
    testsupport::WriteAll(dir.File("bad.toml"), "[run]\nmax_step_rate = \"fast\"\n");
    {
        sqlite3* db = nullptr;
        // A real database with a table of the expected name, so that its `user_version` of 9 is
        // what the station has to notice. It is closed before a station is started on it.
        sqlite3_open(dir.File("newer.sqlite").c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE uut_result (id INTEGER); PRAGMA user_version = 9", nullptr,
                     nullptr, nullptr);
        sqlite3_close(db);
    }
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // The status tells two kinds of failure apart: 1 when a well-formed option names a place that
    // cannot be used for results, 2 when the command line itself is wrong. The host under
    // `.invalid` is sure not to resolve, as that ending is reserved for this.
    const std::vector<Case> cases = {
        {{"--results", dir.File("notes.sqlite")}, 1, "is not a results database"},
        {{"--results", dir.File("newer.sqlite")}, 1, "holds results of a newer version"},
        {{"--runs", dir.File("notes.sqlite")}, 1, "cannot make the runs folder"},
        {{"--results", "postgresql:///results?host=" + dir.File("no-server")}, 1,
         "cannot connect to the results database"},
        {{"--results", "postgresql://station@no-such-host.invalid/line"}, 1,
         "could not translate host name \"no-such-host.invalid\""},
        {{"--serial-pattern", "PB-[0-9"}, 2, "--serial-pattern is not a regular expression"},
        {{"--start-timeout", "soon"}, 2, "--start-timeout takes"},
        {{"--runs", ""}, 2, "--runs takes a value"},
        {{"--device", dir.File("notes.sqlite")}, 2, "is a regular file, not a serial port"},
    };
    // Taken before the cases run and compared after them: a station that refuses a file must not
    // have written a header, a table or anything else into it.
    const std::string notes = testsupport::ReadAll(dir.File("notes.sqlite"));
    for (const Case& c : cases) {
        std::vector<std::string> argv{PRINTER_BENCH_CLI, "station", "--profile", kProfile};
        // The usual device is left out when the case brings its own, so that the station's
        // complaint is about that one device.
        if (c.args[0] != "--device") {
            argv.insert(argv.end(), {"--device", "/dev/null"});
        }
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        testsupport::RunOptions o;
        o.cwd = dir.Path();
        // A serial number is waiting on standard input, so a station that got past its checks
        // would ask to power the board, and the search for those words would find it.
        o.input = "PB-0001\n";
        const testsupport::Ran ran = testsupport::RunTool(argv, o);
        EXPECT_EQ(ran.exit, c.status) << c.args[0] << ": " << ran.err;
        EXPECT_NE(ran.err.find(c.message), std::string::npos) << c.args[0] << ": " << ran.err;
        EXPECT_EQ(ran.out.find("power the board"), std::string::npos) << ran.out;
    }
    EXPECT_EQ(testsupport::ReadAll(dir.File("notes.sqlite")), notes);
    // A profile that is wrong and one that is missing are reported alike, with status 2 and the
    // profile's path followed by a colon, so the operator sees which file is meant.
    for (const auto& profile : {dir.File("bad.toml"), dir.File("missing.toml")}) {
        testsupport::RunOptions o;
        o.cwd = dir.Path();
        const testsupport::Ran ran =
            testsupport::RunTool({PRINTER_BENCH_CLI, "station", "--profile", profile}, o);
        EXPECT_EQ(ran.exit, 2) << ran.err;
        EXPECT_NE(ran.err.find(profile + ":"), std::string::npos) << ran.err;
    }
    const testsupport::Ran none = testsupport::RunTool({PRINTER_BENCH_CLI, "station"});
    EXPECT_EQ(none.exit, 2);
    EXPECT_NE(none.err.find("takes --profile P"), std::string::npos) << none.err;
}

TEST(Station, ARunsFolderThatIsReadOnlyOrFullStopsTheStationAndKeepsEveryStoredAttempt) {
    TempDir dir;
    // A disk of 512 KiB, or 524288 bytes, for the runs folder alone. Where such a disk cannot be
    // mounted the test is skipped with the reason and does not fail.
    testsupport::SmallDisk disk(dir.File("disk"), 512 << 10);
    if (!disk.Mounted()) {
        GTEST_SKIP() << disk.Why();
    }
    {
        Line line(dir, "bench-1", {}, disk.File("runs"));
        EXPECT_NE(line.Board("PB-0001", Kind::Good).find("PASS"), std::string::npos);
        // Leaves 64 KiB, or 65536 bytes, after one attempt has been stored in full, so the
        // shortage meets a station that is already at work.
        disk.FillLeaving(64 << 10);
        // Typed directly and not through Begin: the station may stop before it asks for power, and
        // Begin would record that as a failure although it is the outcome wanted here.
        line.Station().WriteInput("PB-0002\n");
        EXPECT_EQ(testsupport::Exit(line.Station()), 1) << line.Station().Output();
        const std::string out = line.Station().Output();
        EXPECT_NE(out.find("printer-bench-cli station: "), std::string::npos) << out;
        EXPECT_NE(out.find("; the station stops"), std::string::npos) << out;
        EXPECT_EQ(out.find("PB-0002 attempt 1: "), std::string::npos)
            << "an attempt reported that was not stored:\n"
            << out;
    }
    // The room is given back once the station has ended. What the queries then find is what it had
    // stored while the disk was full, not something it could still finish later.
    disk.Free();
    EXPECT_EQ(SqliteQuery(disk.File("runs/results.sqlite"), "SELECT serial_number, outcome FROM "
                                                      "uut_result"),
              "PB-0001|PASS\n");
    EXPECT_EQ(SqliteQuery(disk.File("runs/results.sqlite"), "PRAGMA integrity_check"), "ok\n");
    ExpectEveryRowHasItsFiles(disk.File("runs"));

    // Read-only: refused before any board, the stored attempts as they were.
    ASSERT_EQ(::mount("tmpfs", disk.Path().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    // This station is started on the same folder after the remount, which changes how the disk may
    // be used and leaves its files in place.
    testsupport::RunOptions o;
    o.cwd = dir.Path();
    o.input = "PB-0003\n";
    const testsupport::Ran ran = testsupport::RunTool(
        {PRINTER_BENCH_CLI, "station", "--profile", kProfile, "--device", "/dev/null", "--runs",
         disk.File("runs")},
        o);
    EXPECT_EQ(ran.exit, 1) << ran.err;
    EXPECT_NE(ran.err.find("cannot write in the runs folder " + disk.File("runs") +
                           ": Read-only file system"),
              std::string::npos)
        << ran.err;
    // Reading still works on a read-only disk, so the count can be taken: the one attempt from
    // before, and no trace of PB-0003.
    EXPECT_EQ(SqliteQuery(disk.File("runs/results.sqlite"), "SELECT count(*) FROM uut_result"), "1\n");
}

} // namespace

namespace {

TEST(Station, CtrlCEndsTheAttemptAsAbortedKeepingItsBytesAndASecondEndsTheShift) {
    TempDir dir;
    Line line(dir, "bench-1");
    {
        // At the line's pace the run takes six seconds: Ctrl+C comes in the middle of it.
        auto sim = line.Begin("PB-0001", Kind::Good, "10472");
        // Without a running simulator there is no attempt to interrupt, and a signal would meet
        // the station at its prompt, which is a different case.
        ASSERT_TRUE(sim);
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        line.Station().Signal(SIGINT);
        const std::string said = line.Verdict("PB-0001");
        EXPECT_NE(said.find("PB-0001 attempt 1: ABORTED: the operator stopped the run"),
                  std::string::npos)
            << said;
        // The question has to be on the screen before it is answered, so the test knows that the
        // first Ctrl+C stopped the attempt and not the shift.
        ASSERT_TRUE(testsupport::WaitFor([&] {
            return line.Station().Output().find("go on with the next board?") != std::string::npos;
        })) << line.Station().Output();
    }
    // Answers the question first; otherwise the serial number that Board types next would be the
    // line the station reads as its answer.
    line.Station().WriteInput("y\n");
    EXPECT_NE(line.Board("PB-0001", Kind::Good).find("PB-0001 attempt 2: PASS"),
              std::string::npos);
    {
        // Twice: the attempt is stopped and the shift ends.
        auto sim = line.Begin("PB-0002", Kind::Good, "10472");
        ASSERT_TRUE(sim);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        line.Station().Signal(SIGINT);
        // Two signals at once are one to the kernel: the operator's second press comes later.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        line.Station().Signal(SIGINT);
        EXPECT_EQ(testsupport::Exit(line.Station()), 0) << line.Station().Output();
    }
    const std::string out = line.Station().Output();
    // Both stopped attempts count as tested and as not judged, never as failed: 2 aborted and 1
    // passed make the 3.
    EXPECT_NE(out.find("shift ended: 3 tested, 1 passed, 0 failed, 2 not judged"),
              std::string::npos)
        << out;
    const std::string db = dir.File("runs/results.sqlite");
    EXPECT_EQ(SqliteQuery(db, "SELECT serial_number, attempt, outcome FROM uut_result ORDER BY id"),
              "PB-0001|1|ABORTED\nPB-0001|2|PASS\nPB-0002|1|ABORTED\n");
    // Every byte the board sent before the stop is in the capture, and the row says so.
    for (const std::string a : {"PB-0001/001", "PB-0002/001"}) {
        const std::string capture = testsupport::ReadAll(dir.File("runs/" + a + "/capture.dat"));
        // A floor against a capture that is empty or nearly so, which the comparison below would
        // accept. At 10472 samples a second, one byte each, the shorter wait of 500 ms gives about
        // 5200 bytes, so 2000 leaves room for a slow start.
        EXPECT_GT(capture.size(), 2000U) << a;
        // The good recording is cut to the capture's own length, since how far the board got
        // differs from run to run. What was kept must then agree from the first byte on, with
        // nothing lost, added or swapped.
        EXPECT_EQ(capture, testsupport::ReadAll(kGood).substr(0, capture.size())) << a;
    }
    ExpectEveryRowHasItsFiles(dir.File("runs"));
}

TEST(Station, FourStationsOnFourPortsShareOneDatabaseWithoutLosingOrMixingARow) {
    TempDir dir;
    constexpr int kStations = 4;
    constexpr int kBoards = 25;
    std::vector<std::unique_ptr<Line>> lines;
    for (int s = 0; s < kStations; ++s) {
        lines.push_back(std::make_unique<Line>(
            dir, "bench-" + std::to_string(s + 1),
            std::vector<std::string>{"--results", dir.File("line.sqlite")}));
    }
    std::vector<std::thread> threads;
    // Each thread writes its own element and the main thread reads them after the joins, so no
    // lock is needed. The -1 stays where a station's end was never reached.
    std::vector<int> exits(kStations, -1);
    for (int s = 0; s < kStations; ++s) {
        // `s` is captured by value because the loop changes it while the threads run; the rest is
        // shared by reference and lives until they have been joined.
        threads.emplace_back([&, s] {
            for (int b = 0; b < kBoards; ++b) {
                // Every fifth board fails; boards of one station share serial numbers with no
                // other station, except SHARED, which each tests: its attempts interleave.
                const std::string serial =
                    b == 0 ? "SHARED" : "S" + std::to_string(s + 1) + "-" + std::to_string(b);
                // The remainder is 4 for b = 4, 9, 14, 19 and 24, so each station has 5 failures
                // and 20 passes among its 25 boards. The shared board, at b = 0, is a good one.
                lines[s]->Board(serial, b % 5 == 4 ? Kind::Stuck : Kind::Good);
            }
            exits[s] = lines[s]->End();
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (int s = 0; s < kStations; ++s) {
        EXPECT_EQ(exits[s], 0) << lines[s]->Station().Output();
        // SQLite lets one connection write at a time and tells the others that the database is
        // locked. Four stations have to wait that out themselves; the word must not reach the
        // operator.
        EXPECT_EQ(lines[s]->Station().Output().find("locked"), std::string::npos)
            << lines[s]->Station().Output();
    }
    const std::string db = dir.File("line.sqlite");
    // Four stations with 25 boards make 100 rows. Fewer would mean a lost attempt, and fewer
    // distinct uuids than rows would mean two attempts sharing an identity.
    EXPECT_EQ(SqliteQuery(db, "SELECT count(*), count(DISTINCT uuid) FROM uut_result"), "100|100\n");
    // A comparison is 1 or 0 in SQLite, so its sum counts the rows that match. The second query
    // runs for the failure message and lists the rows whose outcome does not fit their serial
    // number: those ending in -4, -9, -14, -19 or -24 should be the failed ones.
    EXPECT_EQ(SqliteQuery(db, "SELECT station_id, count(*), sum(outcome = 'PASS'), sum(outcome = "
                        "'FAIL') FROM uut_result GROUP BY station_id ORDER BY 1"),
              "bench-1|25|20|5\nbench-2|25|20|5\nbench-3|25|20|5\nbench-4|25|20|5\n")
        << SqliteQuery(db, "SELECT serial_number, outcome, reason FROM uut_result WHERE outcome NOT "
                     "IN ('PASS', 'FAIL') OR (outcome = 'FAIL') <> (serial_number LIKE '%-4' OR "
                     "serial_number LIKE '%-9' OR serial_number LIKE '%-14' OR serial_number "
                     "LIKE '%-19' OR serial_number LIKE '%-24')");
    // The shared board's four attempts are numbered 1 to 4, whoever came first.
    EXPECT_EQ(SqliteQuery(db, "SELECT group_concat(attempt) FROM (SELECT attempt FROM uut_result WHERE "
                        "serial_number = 'SHARED' ORDER BY attempt)"),
              "1,2,3,4\n");
    // No row carries another station's socket.
    EXPECT_EQ(SqliteQuery(db, "SELECT count(*) FROM uut_result WHERE socket <> '" + dir.File("") +
                            "' || station_id || '.port'"),
              "0\n");
    EXPECT_EQ(SqliteQuery(db, "PRAGMA integrity_check"), "ok\n");
    const std::string runs = dir.File("runs");
    const std::string rows = SqliteQuery(db, "SELECT capture_path FROM uut_result");
    // Each row ends with a newline, so this counts the rows again and makes sure that the loop
    // below has 100 folders to look into.
    EXPECT_EQ(Count(rows, "\n"), 100U);
    std::istringstream lines100(rows);
    for (std::string capture; std::getline(lines100, capture);) {
        for (const char* f : {"capture.dat", "verdict.json", "junit.xml", "report.html"}) {
            EXPECT_TRUE(fs::is_regular_file(fs::path(runs + "/" + capture).parent_path() / f))
                << capture << " has no " << f;
        }
    }
}

} // namespace

namespace {

TEST(Station, AStationKilledAtAnyMomentLeavesEveryEarlierAttemptWholeAndIsContinued) {
    TempDir dir;
    const std::string runs = dir.File("runs");
    const std::string db = runs + "/results.sqlite";
    // The fixed seed gives the same delays in each run of the test. Where a kill lands still
    // depends on the machine, which is why eight rounds are played.
    std::mt19937 random(7);
    // The rows stored up to the end of the last round; the difference from the new count is what
    // one round added.
    int rows = 0;
    for (int round = 0; round < 8; ++round) {
        // A new station in each round on the same runs folder, so from the second round on it
        // starts with what a killed one left behind.
        Line line(dir, "bench-1");
        // Boards that fail at once spend their time in the files and the commit, where the kill
        // then often lands; the slower good ones are killed while recording.
        const Kind kind = round % 2 == 0 ? Kind::Stuck : Kind::Good;
        // The clock starts once the station has opened its database, however slow the start.
        ASSERT_TRUE(testsupport::WaitFor([&] {
            return line.Station().Output().find("results in") != std::string::npos;
        })) << line.Station().Output();
        std::atomic<bool> killed{false};
        // Between 300 and 1499 ms. It is drawn here and not in the thread, so the generator is
        // used by the main thread alone.
        const auto after = std::chrono::milliseconds(300 + random() % 1200);
        std::thread killer([&] {
            std::this_thread::sleep_for(after);
            // Set before the signal is sent. The other way round, the loop could meet a dead
            // station while `killed` is still false, and would type to it and wait for an answer
            // that cannot come.
            killed = true;
            line.Station().Signal(SIGKILL);
        });
        while (!killed) {
            // The steps of Line::Begin are repeated here because Begin records a failure when the
            // station does not answer, and in this test a station that falls silent is expected.
            auto sim = std::make_unique<testsupport::Simulator>(
                dir, std::vector<std::string>{"--file", BoardFile(dir, kind), "--rate", kRate});
            line.PointAt(sim->device);
            const std::size_t asked = Count(line.Station().Output(), "power the board");
            line.Station().WriteInput("PB-K\n");
            if (testsupport::WaitFor([&] {
                    return killed || Count(line.Station().Output(), "power the board") > asked;
                })) {
                sim->Go();
            }
            const std::size_t done = Count(line.Station().Output(), "shift so far:");
            // The result is not looked at: the wait ends with a verdict or with the kill, and the
            // loop's condition then tells which.
            testsupport::WaitFor(
                [&] { return killed || Count(line.Station().Output(), "shift so far:") > done; });
        }
        // The thread works on `line` by reference, so it has to be over before the round ends and
        // the Line goes.
        killer.join();
        // Waits until the killed process is really gone, so that it holds no lock and writes
        // nothing while the database is examined.
        line.Station().Wait();
        EXPECT_EQ(SqliteQuery(db, "PRAGMA integrity_check"), "ok\n") << "round " << round;
        const std::string count = SqliteQuery(db, "SELECT count(*) FROM uut_result");
        // An error text in place of a number would make `stoi` throw; this check fails with the
        // text itself.
        ASSERT_EQ(count.find_first_not_of("0123456789\n"), std::string::npos) << count;
        const int now = std::stoi(count);
        // What the station reported is stored; at most the attempt being committed is not
        // reported yet.
        const int reported = static_cast<int>(Count(line.Station().Output(), "shift so far:"));
        // With 5 rows before the round, 9 now and 3 verdicts printed, 4 were stored: not fewer
        // than reported, and one more at most. The extra one was committed just before the kill,
        // ahead of its message. A lower count would mean that the operator saw a verdict which is
        // not in the database.
        EXPECT_GE(now - rows, reported) << "an attempt reported but not stored";
        EXPECT_LE(now - rows, reported + 1);
        rows = now;
        ExpectEveryRowHasItsFiles(runs);
        // A check without its attempt would mean that the two were not committed together and the
        // kill fell in between.
        EXPECT_EQ(SqliteQuery(db, "SELECT count(*) FROM check_result WHERE uut_id NOT IN (SELECT id FROM "
                            "uut_result)"),
                  "0\n");
    }
    // The next start goes on after every attempt made, stored or not.
    int highest = 0;
    // Folder names are numbers with leading zeros, so "003" reads as 3. The folders and not the
    // rows are asked, because a killed attempt may have left its folder without a row, and that
    // number must not be used again.
    for (const auto& e : fs::directory_iterator(runs + "/PB-K")) {
        highest = std::max(highest, std::stoi(e.path().filename().string()));
    }
    Line line(dir, "bench-1");
    char expected[64];
    std::snprintf(expected, sizeof expected, "PB-K attempt %d: PASS", highest + 1);
    EXPECT_NE(line.Board("PB-K", Kind::Good).find(expected), std::string::npos)
        << line.Station().Output();
    EXPECT_EQ(line.End(), 0);
    // Numbers may be missing where an attempt was never stored, but no number may occur twice. The
    // table holds this one serial number alone, so the attempts can be compared without grouping.
    EXPECT_EQ(SqliteQuery(db, "SELECT count(*) = count(DISTINCT attempt) FROM uut_result"), "1\n");
    // Guards against a test that proves nothing: if each kill had come before the first commit,
    // the comparisons above would hold with no rows at all.
    EXPECT_GT(rows, 0) << "no station stored anything before it was killed";
}

} // namespace

namespace {

// Four stations on four ports writing one PostgreSQL database; its server stopped for ten
// seconds mid-shift and started again. Every attempt's row is there once: none lost to the
// outage (each kept in the runs folder's queue meanwhile), none stored twice when the queue is
// delivered.
TEST(Station, FourStationsOnOnePostgreSQLKeepEveryRowOnceThroughATenSecondOutage) {
    testsupport::PgServer server;
    PB_NEED_POSTGRESQL(server);
    TempDir dir;
    const std::string url = server.CreateDatabase("line");
    ::setenv("PGPASSWORD", testsupport::PgServer::kPassword, 1);
    constexpr int kStations = 4;
    constexpr int kBoards = 25;
    // The stations are started after PGPASSWORD has been set, because a process gets its
    // environment when it starts. The PostgreSQL client library reads the password from there.
    std::vector<std::unique_ptr<Line>> lines;
    for (int s = 0; s < kStations; ++s) {
        lines.push_back(std::make_unique<Line>(dir, "bench-" + std::to_string(s + 1),
                                               std::vector<std::string>{"--results", url}));
    }
    // Counts the boards over all four threads; the main thread uses it to time the outage and to
    // see that testing went on.
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    std::vector<int> exits(kStations, -1);
    for (int s = 0; s < kStations; ++s) {
        threads.emplace_back([&, s] {
            // Stops when the station has ended. Otherwise each remaining board would wait its full
            // 20 seconds for a station that is no longer there.
            for (int b = 0; b < kBoards && lines[s]->Station().Running(); ++b) {
                const std::string serial =
                    b == 0 ? "SHARED" : "S" + std::to_string(s + 1) + "-" + std::to_string(b);
                lines[s]->Board(serial, b % 5 == 4 ? Kind::Stuck : Kind::Good);
                ++done;
                // The stations keep testing through the outage, a board at a time.
                if (b >= 5 && b < 20) {
                    // Fifteen boards wait 300 ms each, which adds 4.5 s to every station's shift
                    // and spreads its work over the time when the server is away.
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                }
            }
            exits[s] = lines[s]->End();
        });
    }
    // The server goes once a fifth of the boards are stored, for ten seconds.
    ASSERT_TRUE(testsupport::WaitFor([&] { return done.load() >= 20; }, std::chrono::seconds(120)));
    ASSERT_TRUE(server.Stop());
    // Read after the server has stopped, so boards finished while it was shutting down are not
    // counted as tested during the outage.
    const int before = done.load();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const int during = done.load() - before;
    ASSERT_TRUE(server.Start());
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_GE(during, 4) << "the stations stopped testing while the server was away";
    // Gathered over the stations, since it is enough that one of them met the outage and later
    // delivered its queue. The exit status and the absence of the password from the output are
    // asked of each.
    bool queued = false, delivered = false;
    for (int s = 0; s < kStations; ++s) {
        const std::string out = lines[s]->Station().Output();
        EXPECT_EQ(exits[s], 0) << out;
        queued = queued || out.find("cannot be reached") != std::string::npos;
        delivered = delivered || out.find("queued attempt") != std::string::npos;
        EXPECT_EQ(out.find(testsupport::PgServer::kPassword), std::string::npos);
    }
    EXPECT_TRUE(queued) << lines[0]->Station().Output();
    EXPECT_TRUE(delivered) << lines[0]->Station().Output();
    // The total finds a row lost in the outage or delivered a second time; the distinct uuids find
    // two attempts under one identity. Both have to be 4 times 25.
    EXPECT_EQ(server.Psql("SELECT count(*), count(DISTINCT uuid) FROM uut_result", "line").out,
              "100|100\n");
    // PostgreSQL does not add up truth values as SQLite does, so the passes are counted by way of
    // a CASE.
    EXPECT_EQ(server.Psql("SELECT station_id, count(*), sum(CASE WHEN outcome = 'PASS' THEN 1 "
                          "ELSE 0 END) FROM uut_result GROUP BY station_id ORDER BY 1",
                          "line")
                  .out,
              "bench-1|25|20\nbench-2|25|20\nbench-3|25|20\nbench-4|25|20\n");
    // Each attempt's checks are there once, with it.
    EXPECT_EQ(server.Psql("SELECT count(*) FROM uut_result u WHERE NOT EXISTS (SELECT 1 FROM "
                          "check_result c WHERE c.uut_id = u.id)",
                          "line")
                  .out,
              "0\n");
    // The queue is empty, and every row has its files.
    EXPECT_EQ(SqliteQuery(dir.File("runs/queue.sqlite"), "SELECT count(*) FROM uut_result"), "0\n");
    // The paths come from the server, but the files are in the local runs folder: an attempt
    // delivered from the queue has to lead to its capture just as one stored directly does.
    const std::string rows =
        server.Psql("SELECT capture_path FROM uut_result ORDER BY capture_path", "line").out;
    std::istringstream each(rows);
    for (std::string capture; std::getline(each, capture);) {
        EXPECT_TRUE(fs::is_regular_file(dir.File("runs/" + capture))) << capture;
    }
    // The shared board's attempts are numbered 1 to 4, whoever came first.
    EXPECT_EQ(server.Psql("SELECT string_agg(attempt::text, ',' ORDER BY attempt) FROM uut_result "
                          "WHERE serial_number = 'SHARED'",
                          "line")
                  .out,
              "1,2,3,4\n");
}

// A scripted shift: the simulator plays one board a port opening, the serial numbers come on
// standard input all at once, nobody at the keyboard.
TEST(Station, AScriptedShiftOfTwentyBoardsGetsEachFaultsOutcomeAndTheGuidesYields) {
    TempDir dir;
    using testsupport::Play;
    const std::vector<Play> shift = testsupport::ScriptedShift();
    const std::string boards = testsupport::ShiftBoards(shift);
    const std::string serials = testsupport::ShiftSerials(shift);
    // One simulator serves the whole shift here, with no link to move between boards as in Line.
    Child sim({PRINTER_BENCH_CLI, "simulate", "--boards", boards, "--rate", kRate}, dir.Path(), {},
              true);
    // The simulator's first line of output is the path of its terminal. Waiting for it also makes
    // sure that the terminal exists before the station is told to open it.
    const std::string device = sim.FirstLine();
    testsupport::RunOptions o;
    o.cwd = dir.Path();
    o.input = serials;
    o.timeout = std::chrono::seconds(120);
    const std::string runs = dir.File("runs");
    const testsupport::Ran ran = testsupport::RunTool(
        {PRINTER_BENCH_CLI, "station", "--profile", kProfile, "--device", device, "--runs", runs,
         "--station", "line-1", "--start-timeout", "1s", "--silence", "0.3s"},
        o);
    // Fatal, since every check below reads what this run stored or printed.
    ASSERT_EQ(ran.exit, 0) << ran.out << ran.err;
    EXPECT_EQ(testsupport::Exit(sim), 0) << "the simulator did not end after the last board:\n"
                                         << sim.Output();

    // The rows in order: each attempt's number for its serial, its outcome, its first failure.
    const std::string db = runs + "/results.sqlite";
    std::string expected;
    std::map<std::string, int> attempts;
    std::map<std::string, std::pair<std::string, std::string>> firstAndLast;
    std::map<std::string, int> pareto;
    int passed = 0, failed = 0, errors = 0;
    for (const Play& p : shift) {
        // A serial number not seen before starts at 0 in the map, so its first attempt is numbered
        // 1, as the station does it.
        const int n = ++attempts[p.serial];
        expected += p.serial + "|" + std::to_string(n) + "|" + p.outcome + "|" + p.firstFailure +
                    "\n";
        // Names bound to the pair in the map, so assigning to them changes the map. `first` is set
        // once and `last` at each attempt: a board that fails and then passes ends as FAIL and
        // PASS, which counts for the final yield but not for the first-pass one.
        auto& [first, last] = firstAndLast[p.serial];
        if (n == 1) {
            first = p.outcome;
        }
        last = p.outcome;
        passed += p.outcome == "PASS";
        failed += p.outcome == "FAIL";
        errors += p.outcome == "ERROR";
        // Attempts without a failing check stay out of the Pareto, which would otherwise get an
        // entry with an empty name.
        if (!p.firstFailure.empty()) {
            ++pareto[p.firstFailure];
        }
    }
    // The inner query picks one failing check an attempt. A NULL sorts first in SQLite, so
    // `c.sample IS NULL` comes ahead of the sample, being 0 for checks with a place in the run and
    // 1 for those without, and puts the latter last. An attempt with no failed check gives an
    // empty text.
    EXPECT_EQ(SqliteQuery(db, "SELECT serial_number, attempt, outcome, coalesce((SELECT name FROM "
                        "check_result c WHERE c.uut_id = u.id AND c.status = 'FAIL' ORDER BY "
                        "c.sample IS NULL, c.sample, c.seq LIMIT 1), '') FROM uut_result u "
                        "ORDER BY id"),
              expected);
    // The two conditions have to agree in each row, so this counts mismatches both ways: an error
    // without a reason, and a reason given for something that is no error.
    EXPECT_EQ(SqliteQuery(db, "SELECT count(*) FROM uut_result WHERE (outcome = 'ERROR') <> (reason "
                        "IS NOT NULL)"),
              "0\n");
    ExpectEveryRowHasItsFiles(runs);
    // The operator sees each failed board's first failing check with its place in the run.
    for (const Play& p : shift) {
        if (p.firstFailure.empty()) {
            continue;
        }
        const auto at = ran.out.find("  FAIL  " + p.firstFailure + ": expected ");
        ASSERT_NE(at, std::string::npos) << p.serial << ":\n" << ran.out;
        // Cut at the end of the line, so that " at sample " has to be in this very message and
        // cannot be found in a later one.
        const std::string line = ran.out.substr(at, ran.out.find('\n', at) - at);
        EXPECT_NE(line.find(" at sample "), std::string::npos) << line;
    }

    // The yields and the Pareto, by hand from the table, and by the guide's queries.
    int firstPass = 0, finalPass = 0;
    for (const auto& [serial, fl] : firstAndLast) {
        firstPass += fl.first == "PASS";
        finalPass += fl.second == "PASS";
    }
    // Boards and not attempts: the map has one entry for each serial number, and both yields are
    // shares of that number.
    const int n = static_cast<int>(firstAndLast.size());
    char yields[128];
    std::snprintf(yields, sizeof yields, "%d|%.1f|%.1f\n", n, 100.0 * firstPass / n,
                  100.0 * finalPass / n);
    EXPECT_EQ(SqliteQuery(db, GuideQuery("first-pass yield and final yield")), yields);
    std::vector<std::pair<int, std::string>> ranked;
    int total = 0;
    for (const auto& [name, count] : pareto) {
        // The count is stored negated so that an ordinary ascending sort puts the most frequent
        // failure first, with equal counts in the order of their names: 3 for "b", 3 for "a" and 1
        // for "c" come out as a, b, c.
        ranked.push_back({-count, name});
        total += count;
    }
    std::sort(ranked.begin(), ranked.end());
    std::string paretoRows;
    int running = 0;
    for (const auto& [negative, name] : ranked) {
        // Subtracting a negated count adds it. With counts of 3 and 2 the total is 5, and the rows
        // end in 60.0|60.0 and 40.0|100.0: each failure's own share, then the share of all down to
        // it.
        running -= negative;
        char row[256];
        std::snprintf(row, sizeof row, "%s|%d|%.1f|%.1f\n", name.c_str(), -negative,
                      100.0 * -negative / total, 100.0 * running / total);
        paretoRows += row;
    }
    EXPECT_EQ(SqliteQuery(db, GuideQuery("failure Pareto")), paretoRows);
    // Three different totals meet in this line: attempts in the first figure, outcomes in the next
    // three, where an ERROR is "not judged", and boards in the yield.
    char tally[256];
    std::snprintf(tally, sizeof tally,
                  "shift ended: %zu tested, %d passed, %d failed, %d not judged; first-pass "
                  "yield %.1f %% (%d of %d boards)",
                  shift.size(), passed, failed, errors, 100.0 * firstPass / n, firstPass, n);
    EXPECT_NE(ran.out.find(tally), std::string::npos) << ran.out;
}

} // namespace

namespace {

TEST(Station, TheVerdictIsColouredOnATerminalOnlyAndPlainWithNoColor) {
    TempDir dir;
    testsupport::WriteAll(dir.File("serials.txt"), "PB-01\nPB-02\n");
    // An empty NO_COLOR counts as not set, so the first round expects colour and the second, with
    // "1", expects none.
    for (const std::string noColor : {"", "1"}) {
        // One board that passes and one that fails, so both colours have a reason to appear. The
        // simulator ends after its last board, hence a new one each round.
        Child sim({PRINTER_BENCH_CLI, "simulate", "--boards", "good,missing-step", "--rate", kRate},
                  dir.Path(), {}, true);
        const std::string device = sim.FirstLine();
        // script(1) gives the station a terminal for its standard output.
        const std::string line = std::string("'") + PRINTER_BENCH_CLI +
                                 "' station --profile '" + kProfile + "' --device " + device +
                                 " --runs runs" + noColor + " < serials.txt";
        testsupport::RunOptions o;
        o.cwd = dir.Path();
        o.env = {{"NO_COLOR", noColor}};
        // With its options -q, -e and -c, script prints no notices of its own, returns the
        // command's exit status and runs the given line in a shell. The typescript file goes to
        // /dev/null, as the output is taken from script itself.
        const testsupport::Ran ran =
            testsupport::RunTool({"/usr/bin/script", "-qec", line, "/dev/null"}, o);
        EXPECT_EQ(ran.exit, 0) << ran.out;
        const bool coloured = noColor.empty();
        // The escape sequences for bold green and, below, bold red. Comparing with `coloured`
        // checks both directions: they are there in the first round and absent in the second.
        EXPECT_EQ(ran.out.find("\033[1;32m") != std::string::npos, coloured) << ran.out;
        EXPECT_EQ(ran.out.find("\033[1;31m") != std::string::npos, coloured) << ran.out;
        // Attempt 1 in both rounds, as each has a runs folder of its own, `runs` and `runs1`. In a
        // shared folder the second round's board would be at attempt 2.
        EXPECT_NE(ran.out.find("PB-02 attempt 1: FAIL"), std::string::npos) << ran.out;
    }
    // Into a file: plain.
    Child sim({PRINTER_BENCH_CLI, "simulate", "--boards", "good", "--rate", kRate}, dir.Path(), {},
              true);
    // NO_COLOR is not given here, so it is the missing terminal that has to keep the output plain.
    testsupport::RunOptions o;
    o.cwd = dir.Path();
    o.input = "PB-03\n";
    const testsupport::Ran ran = testsupport::RunTool(
        {PRINTER_BENCH_CLI, "station", "--profile", kProfile, "--device", sim.FirstLine(),
         "--runs", dir.File("runs")},
        o);
    EXPECT_EQ(ran.exit, 0) << ran.err;
    EXPECT_EQ(ran.out.find('\033'), std::string::npos) << ran.out;
    // The drawing in # signs is printed as on a terminal; plain output loses its colours and not
    // its contents.
    EXPECT_NE(ran.out.find("  ####    ###    ####   ####\n"), std::string::npos) << ran.out;
}

} // namespace

namespace {

TEST(Station, ADatabaseThatFillsUpMidShiftStopsTheStationWithTheAttemptsFilesKept) {
    TempDir dir;
    // This small disk of 1 MiB holds the database alone, while the runs folder stays in the test's
    // directory. A failure to store the row is thus kept apart from a failure to write the files.
    testsupport::SmallDisk disk(dir.File("db"), 1 << 20);
    if (!disk.Mounted()) {
        GTEST_SKIP() << disk.Why();
    }
    const std::string db = disk.File("results.sqlite");
    {
        Line line(dir, "bench-1", {"--results", db});
        // The first attempt is stored while there is room, so the database is known to be open and
        // working before its disk fills up.
        EXPECT_NE(line.Board("PB-0001", Kind::Good).find("PB-0001 attempt 1: PASS"),
                  std::string::npos);
        // The database's disk fills up under the running station; the runs folder has room.
        disk.FillLeaving(0);
        // Begin and not Board: the station asks for power and records as usual but stops without a
        // tally, and Board would wait for that and record a failure. The simulator is held until
        // the station has ended.
        auto sim = line.Begin("PB-0002", Kind::Good);
        ASSERT_TRUE(sim);
        EXPECT_EQ(testsupport::Exit(line.Station()), 1) << line.Station().Output();
        const std::string out = line.Station().Output();
        // The message has to name both places, the folder where the attempt's files are and the
        // database that could not take it, so that the result can still be found by hand.
        EXPECT_NE(out.find("printer-bench-cli station: the attempt's files are in " +
                           dir.File("runs/PB-0002/001") + ", but cannot store the attempt in " +
                           db + ": "),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find("PB-0002 attempt 1: PASS"), std::string::npos)
            << "an attempt shown that was not stored:\n"
            << out;
    }
    disk.Free();
    // The interrupted attempt has left no row, not even a partial one, while the earlier one is
    // still there.
    EXPECT_EQ(SqliteQuery(db, "SELECT serial_number, attempt FROM uut_result"), "PB-0001|1\n");
    EXPECT_EQ(SqliteQuery(db, "PRAGMA integrity_check"), "ok\n");
    // The files were written before the row was tried, so all four are complete enough to exist
    // although the database knows nothing of PB-0002.
    for (const char* f : {"capture.dat", "verdict.json", "junit.xml", "report.html"}) {
        EXPECT_TRUE(fs::is_regular_file(dir.File("runs/PB-0002/001/") + f)) << f;
    }
}

} // namespace

namespace {

TEST(Station, AnAdapterNotPluggedInIsAnErrorWithWhatToDoAndTheShiftGoesOn) {
    TempDir dir;
    testsupport::RunOptions o;
    o.cwd = dir.Path();
    // No empty line closes the shift here; the end of the input does that after the second serial
    // number.
    o.input = "PB-01\nPB-02\n";
    // A name in the test's own folder that nothing creates, so the port is missing on any machine,
    // whatever is plugged in.
    const std::string missing = dir.File("ttyUSB7");
    const testsupport::Ran ran = testsupport::RunTool(
        {PRINTER_BENCH_CLI, "station", "--profile", kProfile, "--device", missing, "--runs",
         dir.File("runs")},
        o);
    // The status is 0 although neither board could be tested: it tells how the shift ended and not
    // how the boards did.
    EXPECT_EQ(ran.exit, 0) << ran.err;
    EXPECT_NE(ran.out.find("PB-01 attempt 1: ERROR: cannot open " + missing +
                           ": No such file or directory (no such device; name the port"),
              std::string::npos)
        << ran.out;
    EXPECT_NE(ran.out.find("shift ended: 2 tested, 0 passed, 0 failed, 2 not judged"),
              std::string::npos)
        << ran.out;
    // An attempt whose port could not be opened is still stored, with a capture of 0 bytes, so the
    // shift's record has a row for each serial number typed.
    EXPECT_EQ(SqliteQuery(dir.File("runs/results.sqlite"),
                    "SELECT serial_number, outcome, capture_bytes FROM uut_result ORDER BY id"),
              "PB-01|ERROR|0\nPB-02|ERROR|0\n");
    ExpectEveryRowHasItsFiles(dir.File("runs"));
}

} // namespace

namespace {

// The indented block of the user guide after the paragraph that ends with `after`, without its
// indent.
std::string GuideBlock(const std::string& after) {
    std::istringstream guide(testsupport::ReadAll(kSource + "/docs/USER_GUIDE.md"));
    std::string block;
    bool next = false;
    for (std::string line; std::getline(guide, line);) {
        const bool indented = line.rfind("    ", 0) == 0;
        // The length is compared first because the subtraction is unsigned: for a line shorter
        // than `after` it would wrap to a huge position and `compare` would throw. Once the
        // paragraph has been found, its ending is no longer looked for.
        if (!next && line.size() >= after.size() &&
            line.compare(line.size() - after.size(), after.size(), after) == 0) {
            next = true;
        } else if (next && indented) {
            block += line.substr(4) + "\n";
        } else if (!block.empty()) {
            // Reached at the first line without an indent once the block has begun. Before that
            // such lines are passed over, which lets an empty line stand between the paragraph and
            // its block.
            break;
        }
    }
    EXPECT_FALSE(block.empty()) << "the guide has no block after '" << after << "'";
    return block;
}

// The guide's scripted shift, typed as a new user would, from a folder with the samples: it
// prints what the guide says it prints.
TEST(Station, TheGuidesScriptedShiftPrintsWhatTheGuideShows) {
    TempDir dir;
    // The guide's commands name the samples by a relative path, so a link in the working folder
    // lets them run unchanged.
    fs::create_directory_symlink(kSource + "/samples", dir.File("samples"));
    const std::string script =
        GuideBlock("tested again, is good the second time:");
    const std::string shown = GuideBlock("then the rows:");
    testsupport::RunOptions o;
    o.cwd = dir.Path();
    // The tool's own folder comes first in the search path, so the guide's commands find the
    // program under test by its bare name and not an installed one.
    o.env = {{"PATH", fs::path(PRINTER_BENCH_CLI).parent_path().string() + ":/usr/bin:/bin"}};
    o.timeout = std::chrono::seconds(60);
    const testsupport::Ran ran = testsupport::RunTool({"/bin/bash", "-c", script}, o);
    EXPECT_EQ(ran.exit, 0) << ran.err;
    // Compared as a whole, so any change to what the station prints in this shift has to be made
    // in the guide too.
    EXPECT_EQ(ran.out, shown) << ran.err;
}

} // namespace

namespace {

// The guide's tables of the columns are a contract for those who query the file: each table's
// columns, named and in order, are the ones the station's database has.
TEST(Station, TheResultsTablesHaveTheColumnsTheGuideGivesThem) {
    TempDir dir;
    testsupport::RunOptions o;
    o.cwd = dir.Path();
    // A station that is given no serial number ends with status 0 and has still made its database,
    // so the tables can be examined without any board.
    const testsupport::Ran ran = testsupport::RunTool(
        {PRINTER_BENCH_CLI, "station", "--profile", kProfile, "--device", "/dev/null", "--runs",
         dir.File("runs")},
        o);
    ASSERT_EQ(ran.exit, 0) << ran.err;
    const std::string db = dir.File("runs/results.sqlite");
    std::istringstream guide(testsupport::ReadAll(kSource + "/docs/USER_GUIDE.md"));
    // Each table's column names in the guide's order, one a line, which is the form in which the
    // query at the end returns them.
    std::map<std::string, std::string> documented;
    std::string table;
    for (std::string line; std::getline(guide, line);) {
        for (const std::string name : {"uut_result", "check_result"}) {
            if (line.rfind("`" + name + "`, one row", 0) == 0) {
                table = name;
            }
        }
        if (table.empty()) {
            continue;
        }
        if (line.rfind("| `", 0) != 0) {
            // A line that is no row of names ends the table, but only once names have been
            // collected. Until then it is passed over, which covers the text, the column headings
            // and the rule between the heading and the first row.
            if (!documented[table].empty()) {
                table.clear();
            }
            continue;
        }
        // The first cell: one name or several, each in backticks.
        const std::string cell = line.substr(2, line.find(" |", 2) - 2);
        for (auto a = cell.find('`'); a != std::string::npos; a = cell.find('`', a + 1)) {
            const auto b = cell.find('`', a + 1);
            documented[table] += cell.substr(a + 1, b - a - 1) + "\n";
            // Goes on from the closing backtick, so that the next search finds an opening one. For
            // "`a`, `b`" the loop takes a, then b; without this step the closing mark of a would
            // be taken for an opening one and ", " for a name.
            a = b;
        }
    }
    // If the guide's wording changed, nothing would be collected and the loop below would compare
    // nothing, so both tables have to have been found.
    ASSERT_EQ(documented.size(), 2U) << "the guide's tables of the columns were not found";
    for (const auto& [name, columns] : documented) {
        // `cid` is the column's position in the table, so a column that was moved fails here just
        // like one that was renamed, added or dropped.
        EXPECT_EQ(SqliteQuery(db, "SELECT name FROM pragma_table_info('" + name + "') ORDER BY cid"),
                  columns)
            << name;
    }
}

} // namespace
