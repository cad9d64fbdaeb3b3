/*
 * Runs one station's shift on its own thread and links it to the GUI thread. Serial numbers go in
 * through a one-place slot guarded by a mutex, where NextSerial waits for them. Reports come back
 * through the observer calls, which build up a panel state belonging to the fixture's thread and
 * queue copies of it to the window. Prepare comes before Start, and End before Join, or the join
 * could wait for a board for ever.
 */
#include "station_ui/Fixture.h"

#include "station_ui/StationWindow.h"

#include <QMetaObject>
#include <QString>

#include <ctime>
#include <filesystem>

namespace station_ui {

namespace {

// The progress is shown at most this often (seconds of the run).
constexpr double kProgressEvery = 0.25;

// Error and Aborted both become NotJudged: the board was neither passed nor failed.
Verdict VerdictOf(results::Outcome outcome) {
    switch (outcome) {
    case results::Outcome::Pass:
        return Verdict::Pass;
    case results::Outcome::Fail:
        return Verdict::Fail;
    case results::Outcome::Error:
    case results::Outcome::Aborted:
        break;
    }
    return Verdict::NotJudged;
}

// Fixtures call this from several threads, hence localtime_r with a local buffer. The text needs 9
// of the 16 bytes, its closing zero included.
std::string LocalClock() {
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

} // namespace

Fixture::Fixture(int number) : m_number(number) {}

// Destroying a std::thread that is still joinable ends the process, so the thread is woken and
// joined before the members go.
Fixture::~Fixture() {
    End();
    Join();
}

bool Fixture::Prepare(const station::StationSettings& settings, std::string* error, int* status) {
    return m_station.Prepare(settings, error, status);
}

void Fixture::Start(StationWindow* window) {
    // Set before the thread exists, so the shift can use the window without a lock.
    m_window = window;
    m_thread = std::thread([this] { Shift(); });
}

void Fixture::Shift() {
    std::string error;
    // Written on the fixture's thread and read by Join after the thread has ended, so it needs no
    // lock.
    m_status = m_station.RunShift(*this, *this, &error);
    if (m_status == 0) {
        return;
    }
    // The fixture stops before the next board and says why; the others go on.
    m_state.problem = error;
    Post();
    // An error that mentions the results location is also reported to the window as a store
    // problem, with the fixture's number in front.
    const bool store = error.find(m_station.ResultsLocation()) != std::string::npos;
    QMetaObject::invokeMethod(
        m_window,
        [window = m_window, number = m_number, error, store] {
            if (store) {
                window->StoreProblem(QString::fromUtf8("место %1: ").arg(number) +
                                     QString::fromStdString(error));
            }
        },
        Qt::QueuedConnection);
}

void Fixture::Serial(const std::string& serial) {
    {
        const std::lock_guard lock(m_mutex);
        // A number still waiting is kept and the newer one dropped: with "A1" in the slot, "A2" is
        // ignored. The slot is free again once NextSerial has taken its number.
        if (m_pending || m_ended) {
            return;
        }
        m_pending = serial;
    }
    m_wake.notify_all();
}

void Fixture::Abort() {
    m_station.AbortAttempt();
}

void Fixture::End() {
    {
        // The flag changes under the mutex, so NextSerial cannot miss it between testing its
        // condition and going to sleep. Being set before the abort, it is already there when the
        // station asks for another board.
        const std::lock_guard lock(m_mutex);
        m_ended = true;
    }
    m_station.EndShift();
    m_station.AbortAttempt();
    m_wake.notify_all();
}

int Fixture::Join() {
    // False before Start and after a first Join, so the destructor may call this again; without a
    // thread the status is 0.
    if (m_thread.joinable()) {
        m_thread.join();
    }
    return m_status;
}

std::optional<std::string> Fixture::NextSerial(const std::string& refusal) {
    m_state.refusal = refusal;
    // Posts the refusal together with the step that OnStep(Serial) set without posting.
    Post();
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [this] { return m_pending.has_value() || m_ended; });
    // The end of the shift wins over a number typed but not yet taken; nullopt tells the station
    // that no board follows.
    if (m_ended) {
        return std::nullopt;
    }
    return std::exchange(m_pending, std::nullopt);
}

void Fixture::OnStep(station::StationStep step, const std::string& serial, int attempt) {
    switch (step) {
    case station::StationStep::Serial:
        // The last verdict stays in view until the next board is on its way.
        m_state.step = m_state.verdict ? Step::Verdict : Step::Serial;
        return; // shown once the station asks
    case station::StationStep::Opening:
    case station::StationStep::Power:
        // A new board starts from an empty state, which clears the last verdict, failures and
        // refusal.
        m_state = PanelState();
        m_state.step = Step::Power;
        break;
    case station::StationStep::Recording:
    case station::StationStep::Writing:
    case station::StationStep::Storing:
        m_state.step = Step::Running;
        break;
    }
    m_state.serial = serial;
    m_state.attempt = attempt;
    // A negative value lets the next OnProgress post at once, whatever its time.
    m_shownSeconds = -1;
    Post();
}

void Fixture::OnProgress(double seconds, std::uint64_t bytes, std::size_t changesJudged,
                         std::size_t changesExpected) {
    m_state.progress = {seconds, bytes, changesJudged, changesExpected};
    // After a post at 0.0 s, reports at 0.1 and 0.2 are held back and one at 0.3 is posted. Those
    // held back are still in m_state, so a Post for another reason carries them.
    if (m_shownSeconds < 0 || seconds - m_shownSeconds >= kProgressEvery) {
        m_shownSeconds = seconds;
        Post();
    }
}

void Fixture::OnAttempt(const station::AttemptReport& report, const station::Tally&) {
    const results::Attempt& row = report.row;
    m_state.step = Step::Verdict;
    m_state.verdict = VerdictOf(row.outcome);
    m_state.reason = OperatorReason(report.verdict.outcome.reason, row.reason.value_or(""));
    m_state.serial = row.serialNumber;
    m_state.attempt = row.attempt;
    // The stored row's duration and byte count replace the last progress figures; the change
    // counts stay as OnProgress left them.
    m_state.progress.seconds = row.durationS;
    m_state.progress.bytes = static_cast<std::uint64_t>(row.captureBytes);
    m_state.failed.clear();
    for (const check::Result& r : report.verdict.results) {
        if (r.status != check::Status::Fail) {
            continue;
        }
        m_state.failed.push_back({r.name, "expected " + r.expected + "; found " + r.found,
                                  r.index ? check::PlaceText(*r.index) : std::string()});
    }
    std::error_code ignored;
    // With an error code the call does not throw: on failure the path is empty, and the panel then
    // hides its report button.
    m_state.report = std::filesystem::absolute(report.folder + "/report.html", ignored).string();
    Post();
    AttemptRow attempt;
    attempt.time = LocalClock();
    attempt.fixture = m_number;
    attempt.serial = row.serialNumber;
    attempt.attempt = row.attempt;
    attempt.verdict = *m_state.verdict;
    attempt.reason = m_state.reason;
    attempt.report = m_state.report;
    // Queued after Post from the same thread to the same window, so the panel shows the verdict
    // before the attempt's row is added.
    QMetaObject::invokeMethod(
        m_window, [window = m_window, attempt] { window->Attempted(attempt); },
        Qt::QueuedConnection);
}

void Fixture::OnNotice(const std::string& line) {
    // The results database's queue: the banner says it for every fixture.
    QMetaObject::invokeMethod(
        m_window,
        [window = m_window, notice = QString::fromStdString(line)] { window->StoreNotice(notice); },
        Qt::QueuedConnection);
}

// The lambda holds a copy of the state, so the GUI thread never reads m_state and this thread may
// go on changing it.
void Fixture::Post() {
    QMetaObject::invokeMethod(
        m_window, [window = m_window, number = m_number, state = m_state] {
            window->Update(number, state);
        },
        Qt::QueuedConnection);
}

} // namespace station_ui
