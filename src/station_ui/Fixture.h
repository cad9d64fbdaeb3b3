#pragma once

#include "station/Station.h"
#include "station_ui/PanelState.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace station_ui {

class StationWindow;

// One fixture: the terminal station's own engine (station::Station) run on a thread of its own, fed
// the serial numbers its panel takes and telling the panel, through queued calls onto the GUI
// thread, what it does. The window never waits on it; its port, disk and database are waited
// on here.
class Fixture : public station::SerialSource, public station::StationObserver {
public:
    // number: the panel's, 1, 2, ...
    explicit Fixture(int number);
    ~Fixture() override;
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    // Reads the profile and the pattern, makes the runs folder and opens the database, before
    // the window shows: false with the message and the status to end with.
    bool Prepare(const station::StationSettings& settings, std::string* error, int* status);
    // The shift begins on the fixture's own thread, shown in the window's panel.
    void Start(StationWindow* window);

    // From the GUI thread. The board in front of the fixture has this serial number; one at a
    // time: a second one before the station asked again is not taken.
    void Serial(const std::string& serial);
    // The operator ends the running attempt as aborted (every byte kept).
    void Abort();
    // The shift ends: no new board; an attempt running ends as aborted.
    void End();
    // Waits for the thread: the shift's status (0, or 1 when an attempt could not be stored).
    int Join();

    // station::SerialSource and station::StationObserver: on the fixture's thread.
    std::optional<std::string> NextSerial(const std::string& refusal) override;
    bool GoOnAfterAbort() override { return true; }
    void OnStep(station::StationStep step, const std::string& serial, int attempt) override;
    void OnProgress(double seconds, std::uint64_t bytes, std::size_t changesJudged,
                    std::size_t changesExpected) override;
    void OnAttempt(const station::AttemptReport& report, const station::Tally& tally) override;
    void OnNotice(const std::string& line) override;

private:
    void Post();
    void Shift();

    const int m_number;
    StationWindow* m_window = nullptr;
    station::Station m_station;
    std::thread m_thread;
    int m_status = 0;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<std::string> m_pending; // the serial typed, not yet taken
    bool m_ended = false;

    // The fixture's thread's own: what the panel shows.
    PanelState m_state;
    double m_shownSeconds = -1; // the progress last shown, tenths of a second apart
};

} // namespace station_ui
