#pragma once

#include "check/Verdict.h"
#include "results/Store.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace check {
struct Profile;
}

namespace station {

// The production line's station: board after board, a serial number, a recording checked live,
// the attempt's folder and its row in the results database. The engine does no terminal input
// or output: it takes serial numbers from a SerialSource and tells a StationObserver what it
// does, so a terminal and a window can run the same loop (a window's beside its GUI thread:
// every observer call comes from the thread that runs the shift).

struct StationSettings {
    std::string profilePath;
    std::string device;
    std::string runs = ".";  // the folder of the attempts' folders
    std::string results;     // the database: a path, or a server's URL; default RUNS/results.sqlite
    std::string stationId;   // default: the host's name
    std::string operatorName; // default: the login name
    std::string serialPattern; // ECMAScript; empty: any serial number that makes a folder
    double startTimeout = 10; // seconds for the board's first byte
    double silence = 1;       // seconds the line may be quiet once the board streams
};

// Where the station is with the board in front of it.
enum class StationStep : std::uint8_t {
    Serial,    // waiting for the board's serial number
    Opening,   // opening the port
    Power,     // the port is open: power the board; waiting for its first byte
    Recording, // the board streams, checked live
    Writing,   // the attempt's files are written
    Storing,   // the attempt's row goes into the database
};

// What the shift has seen so far.
struct Tally {
    int tested = 0; // attempts
    int passed = 0;
    int failed = 0;
    int notJudged = 0; // ERROR and ABORTED
    int boards = 0;    // serial numbers tested in the shift
    int firstPassed = 0; // of them, those whose first attempt in the shift passed
    // Boards whose first attempt of the shift passed, of all boards of the shift, in percent;
    // nullopt before any board.
    std::optional<double> FirstPassYield() const;
};

// One finished attempt, as the operator sees it.
struct AttemptReport {
    results::Attempt row;       // as stored (row.id set)
    check::Verdict verdict;     // every check, in the verdict's order
    std::string folder;         // RUNS/SERIAL/NNN
    std::string capture;        // its capture file
};

class SerialSource {
public:
    virtual ~SerialSource() = default;
    // The next board's serial number; nullopt ends the shift. refusal: why the one given before
    // was refused ("" when the last attempt ended or at the start).
    virtual std::optional<std::string> NextSerial(const std::string& refusal) = 0;
    // After an attempt the operator stopped: whether the shift goes on.
    virtual bool GoOnAfterAbort() = 0;
};

class StationObserver {
public:
    virtual ~StationObserver() = default;
    virtual void OnStep(StationStep step, const std::string& serial, int attempt) = 0;
    // While recording, after each wait on the line (about ten times a second).
    virtual void OnProgress(double seconds, std::uint64_t bytes, std::size_t changesJudged,
                            std::size_t changesExpected) = 0;
    // The attempt is in its folder and stored.
    virtual void OnAttempt(const AttemptReport& report, const Tally& tally) = 0;
    // What the results database has to say: an attempt queued while its server is away, a
    // queue delivered.
    virtual void OnNotice(const std::string& line) { (void)line; }
};

class Station {
public:
    Station();
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Reads the profile and the serial pattern (false, status 2), makes the runs folder and
    // opens the database (false, status 1), with the message in *error.
    bool Prepare(const StationSettings& settings, std::string* error, int* status);
    const StationSettings& Settings() const { return m_settings; }
    const std::string& ResultsLocation() const;

    // Runs the shift until the source ends it or the shift is ended: 0, or 1 when an attempt
    // could not be stored (its files, its row), with the message in *error; the shift then
    // stops before the next board.
    int RunShift(SerialSource& source, StationObserver& observer, std::string* error);
    const Tally& ShiftTally() const { return m_tally; }

    // Safe from any thread and from a signal handler: the first ends the attempt running as
    // stopped by the operator (every byte kept); when no attempt runs, or a second time, it
    // ends the shift.
    void Interrupt();
    // Safe from any thread: ends the attempt running as stopped by the operator (every byte
    // kept) and nothing more; nothing when none runs. A window's second Escape, which must
    // never end the shift when the attempt has just ended by itself.
    void AbortAttempt();
    // Safe from any thread and from a signal handler: ends the shift after the attempt running.
    void EndShift();
    bool ShiftEnded() const { return m_endShift.load() != 0; }

    // Why a serial number cannot name an attempt's folder ("" when it can).
    std::string SerialProblem(const std::string& serial) const;

private:
    struct Attempting;
    // One attempt at the board: false when it could not be stored.
    bool RunAttempt(const std::string& serial, StationObserver& observer, bool* aborted,
                    std::string* error);
    bool NextAttemptFolder(const std::string& serial, int* attempt, std::string* folder,
                           std::string* error);

    StationSettings m_settings;
    std::unique_ptr<check::Profile> m_profile;
    std::string m_profileSha256;
    std::string m_hostName;
    std::optional<std::regex> m_pattern;
    std::unique_ptr<results::Store> m_store;
    Tally m_tally;
    std::vector<std::string> m_boards; // the shift's serial numbers so far
    std::atomic<int> m_abort{0};
    std::atomic<int> m_endShift{0};
    std::atomic<int> m_running{0};
};

} // namespace station
