/*
 * Runs a production shift board by board: each serial number leads to a live-checked recording, a
 * numbered folder of files and a database row. Prepare must succeed first, because it fills the
 * profile, its hash, the names and the store that the later steps use without testing them.
 * RunShift takes a serial number, filters it through SerialProblem and hands it to RunAttempt,
 * which claims a folder, records, judges, writes the files, stores the row and only then counts
 * the attempt. Three atomics carry requests from other threads into that loop: m_running marks a
 * recording in progress, m_abort stops it, and m_endShift stops the loop.
 */
#include "station/Station.h"

#include "run/LiveRecording.h"
#include "run/RunPage.h"

#include "check/Checker.h"
#include "check/Profile.h"
#include "files/CaptureReader.h"
#include "files/HeldFile.h"
#include "files/ReplacingOutput.h"
#include "files/Sha256.h"
#include "serial/BenchPort.h"
#include "text/Utf8.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace station {

namespace {

// The longest serial number taken: a folder's name, and a line a scanner types.
constexpr std::size_t kSerialMax = 128;

// %g drops trailing zeros, so 10.0 reads "10 s" and 0.25 reads "0.25 s".
std::string SecondsWords(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

// The buffer is zeroed and gethostname is given one byte less than its size, so the text is
// terminated even if a long name is cut. A failure or an empty name becomes "station", so the
// station id that defaults to this is not empty.
std::string HostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "station";
    }
    return name;
}

// Looks up the effective user; an account with no passwd entry, as in some containers, gives
// "unknown".
std::string LoginName() {
    if (const ::passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_name != nullptr) {
        return pw->pw_name;
    }
    return "unknown";
}

// "007": an attempt's folder.
std::string AttemptName(int attempt) {
    // The width is a minimum: 7 gives "007" and 1000 gives "1000". HighestFolder compares numbers,
    // not names, so the longer names still order correctly.
    char text[32];
    std::snprintf(text, sizeof text, "%03d", attempt);
    return text;
}

// The highest attempt whose folder exists under dir (0 for none).
int HighestFolder(const std::string& dir) {
    int highest = 0;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
        // A folder that can't be listed counts as having no attempts. NextAttemptFolder still
        // lands on a free number, because its mkdir steps over the ones that exist.
        return 0;
    }
    while (const ::dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // At most nine digits keeps std::stoi inside int (999999999 is below 2147483647), so it
        // can't throw. The digit test also drops "." and "..".
        if (name.empty() || name.size() > 9 ||
            name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        highest = std::max(highest, std::stoi(name));
    }
    ::closedir(d);
    return highest;
}

// Why a run stopped before its verdict, when it did: the board is then not judged, for a
// reason in an operator's words. Bytes, time and the verdict itself end no station's run early.
struct Cut {
    check::Reason reason = check::Reason::None;
    std::string why;
};

// Turns the way a recording ended into a reason for not judging the board, or nullopt when the
// checker's verdict stands. The port failure is looked at first: no recording ran then, and
// end.stop still holds the Bytes that RunAttempt preset, which would otherwise pass for an
// ordinary end.
std::optional<Cut> CutOf(const run::LiveEnd& end, const StationSettings& settings,
                         const std::string& portFailure) {
    const std::string after = " after " + std::to_string(end.bytes) + " bytes";
    if (!portFailure.empty()) {
        return Cut{check::Reason::Device, portFailure};
    }
    switch (end.stop) {
    case run::LiveStop::Signal:
        return Cut{check::Reason::Stopped,
                   "the operator stopped the run" + after + ", before its verdict"};
    case run::LiveStop::NoStart:
        return Cut{check::Reason::NoBoard,
                   "no byte arrived within " + SecondsWords(settings.startTimeout) +
                       ": no board is streaming (not powered, not plugged in, or dead)"};
    case run::LiveStop::Silent:
        return Cut{check::Reason::Silent, "the line went silent for more than " +
                                              SecondsWords(settings.silence) + after +
                                              ": the board stopped streaming (its power or its "
                                              "cable)"};
    case run::LiveStop::HungUp:
        return Cut{check::Reason::Device, settings.device + " hung up" + after +
                                              ": the adapter was pulled or the line closed"};
    case run::LiveStop::WriteFailed:
        return Cut{check::Reason::Io, "the capture could not be written" + after};
    case run::LiveStop::Bytes:
    case run::LiveStop::Duration:
    case run::LiveStop::Decided:
        break;
    }
    return std::nullopt;
}

// The attempt's outcome, in one place: the verdict's own. A board not judged is ERROR, or
// ABORTED when the operator stopped it; never a FAIL.
results::Outcome OutcomeOf(const check::Verdict& verdict) {
    switch (verdict.outcome.kind) {
    case check::Outcome::Kind::Pass:
        return results::Outcome::Pass;
    case check::Outcome::Kind::Fail:
        return results::Outcome::Fail;
    case check::Outcome::Kind::NotJudged:
        break;
    }
    // CutOf gives Stopped only for LiveStop::Signal, so an abort by the operator stays apart from
    // a dead board or a pulled adapter.
    return verdict.outcome.reason == check::Reason::Stopped ? results::Outcome::Aborted
                                                            : results::Outcome::Error;
}

// The attempt's record: who, where, when, what became of it, and the check's verdict.
std::string AttemptJson(const results::Attempt& a, const check::Verdict& verdict,
                        const check::Attempt& named) {
    // Quotes and escapes a text in one step; the numbers and the nested verdict go in without it.
    auto q = [](const std::string& s) { return "\"" + text::JsonEscaped(s) + "\""; };
    char duration[64];
    std::snprintf(duration, sizeof duration, "%.3f", a.durationS);
    std::string check = check::VerdictJson(verdict, &named);
    // The verdict's JSON is nested as the value of "check", so its trailing newlines are cut off
    // and the record ends with a single one of its own.
    while (!check.empty() && check.back() == '\n') {
        check.pop_back();
    }
    return "{\"serial_number\":" + q(a.serialNumber) + ",\"attempt\":" +
           std::to_string(a.attempt) + ",\"uuid\":" + q(a.uuid) + ",\"station_id\":" +
           q(a.stationId) + ",\"socket\":" + q(a.socket) + ",\"operator\":" + q(a.operatorName) +
           ",\"started_at\":" + q(a.startedAt) + ",\"duration_s\":" + duration +
           ",\"outcome\":" + q(std::string(results::OutcomeName(a.outcome))) +
           ",\"reason\":" + (a.reason ? q(*a.reason) : "null") + ",\"profile\":" +
           q(a.profilePath) + ",\"profile_sha256\":" + q(a.profileSha256) + ",\"capture\":" +
           q(a.capturePath) + ",\"capture_bytes\":" + std::to_string(a.captureBytes) +
           ",\"capture_sha256\":" + q(a.captureSha256) + ",\"tool_version\":" +
           q(a.toolVersion) + ",\"check\":" + check + "}\n";
}

// Flattens the verdict into database rows in the verdict's own order, numbered from 1, so that seq
// can restore that order later.
std::vector<results::CheckRow> CheckRows(const check::Verdict& verdict) {
    std::vector<results::CheckRow> rows;
    int seq = 0;
    for (const check::Result& r : verdict.results) {
        results::CheckRow row;
        row.seq = ++seq;
        row.name = r.name;
        row.status = std::string(check::StatusName(r.status));
        row.expected = r.expected;
        row.found = r.found;
        row.value = r.value;
        row.lowLimit = r.low;
        row.highLimit = r.high;
        // An empty unit leaves row.unit as it was constructed, and likewise a result without an
        // index leaves row.sample alone.
        if (!r.unit.empty()) {
            row.unit = std::string(r.unit);
        }
        if (r.index) {
            row.sample = static_cast<std::int64_t>(*r.index);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace

// The 100.0 makes the division a floating one: 9 first passes of 12 boards give 75. The zero test
// keeps a shift without boards from dividing by zero.
std::optional<double> Tally::FirstPassYield() const {
    if (boards == 0) {
        return std::nullopt;
    }
    return 100.0 * firstPassed / boards;
}

// Both are defined here and not in the header because m_profile is a unique_ptr to a type the
// header only declares; destroying it needs the full check::Profile.
Station::Station() = default;
Station::~Station() = default;

// Dereferences the store, so it may be called only after Prepare has returned true.
const std::string& Station::ResultsLocation() const {
    return m_store->Location();
}

// The status is set ahead of the steps it covers: 2 while the options are examined, 1 from the
// runs folder on. It stays 1 on success too, so it means something only when the result is false.
// All option checks come before the first change on disk, so a bad option leaves no runs folder
// behind.
bool Station::Prepare(const StationSettings& settings, std::string* error, int* status) {
    m_settings = settings;
    *status = 2;
    const check::LoadedProfile loaded = check::LoadProfile(settings.profilePath);
    if (!loaded.profile) {
        *error = loaded.error.Text();
        return false;
    }
    m_profile = std::make_unique<check::Profile>(*loaded.profile);
    std::uint64_t ignored = 0;
    // The hash goes into each attempt's row and record, to tell which content of the profile
    // judged the board. The byte count is not needed.
    if (!files::FileSha256(settings.profilePath, &m_profileSha256, &ignored, error)) {
        return false;
    }
    // Compiled once for the shift. An empty pattern leaves m_pattern unset, and SerialProblem then
    // skips the match.
    if (!settings.serialPattern.empty()) {
        try {
            m_pattern.emplace(settings.serialPattern, std::regex::ECMAScript);
        } catch (const std::regex_error& e) {
            *error = "--serial-pattern is not a regular expression: " + settings.serialPattern +
                     " (" + e.what() + ")";
            return false;
        }
    }
    // A device that can never be a port is a wrong option; one not there yet is an adapter to
    // plug in, which each attempt says until it is.
    if (*error = serial::NeverAPort(settings.device); !error->empty()) {
        return false;
    }
    // Kept apart from the station id: the record's hostname stays the machine's own even when the
    // settings name the station.
    m_hostName = HostName();
    if (m_settings.stationId.empty()) {
        m_settings.stationId = m_hostName;
    }
    if (m_settings.operatorName.empty()) {
        m_settings.operatorName = LoginName();
    }
    *status = 1;
    std::error_code ec;
    // Makes missing parents too, and a folder that already exists is no error. The stat below
    // follows links, so a link to a folder will do as the runs folder.
    std::filesystem::create_directories(settings.runs, ec);
    struct stat st {};
    if (ec || ::stat(settings.runs.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = "cannot make the runs folder " + settings.runs + ": " +
                 (ec ? ec.message() : std::string("it is not a folder"));
        return false;
    }
    // Making entries in a folder takes both write and search permission. Asking now stops the
    // station before the first board, not after it.
    if (::access(settings.runs.c_str(), W_OK | X_OK) != 0) {
        *error = "cannot write in the runs folder " + settings.runs + ": " + std::strerror(errno);
        return false;
    }
    if (m_settings.results.empty()) {
        m_settings.results = settings.runs + "/results.sqlite";
    }
    // On failure the store is null and the message is already in *error; the null test below also
    // keeps WithQueue from wrapping nothing.
    m_store = results::OpenStore(m_settings.results, results::Access::Write, error);
    if (m_store != nullptr && results::IsServerLocation(m_settings.results)) {
        // A server lost mid-shift loses no attempt: its row waits in the runs folder.
        m_store = results::WithQueue(std::move(m_store), settings.runs + "/queue.sqlite");
    }
    return m_store != nullptr;
}

// The serial number becomes one path component under the runs folder, so each test here keeps it a
// plain, printable name of its own. It returns the first problem found, worded for the operator,
// and an empty string when there is none.
std::string Station::SerialProblem(const std::string& serial) const {
    if (serial.empty()) {
        return "the serial number is empty";
    }
    if (serial.size() > kSerialMax) {
        return "the serial number is longer than " + std::to_string(kSerialMax) + " characters";
    }
    for (const char c : serial) {
        // Where char is signed, the bytes of non-ASCII UTF-8 letters are negative and would count
        // as below 0x20; the cast keeps such letters allowed.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            return "the serial number holds a control character";
        }
        if (c == '/' || c == '\\') {
            return std::string("the serial number holds '") + c +
                   "': it names the board's folder in the runs folder";
        }
    }
    // These two pass the character tests but would stand for the runs folder itself and its
    // parent.
    if (serial == "." || serial == "..") {
        return "the serial number '" + serial + "' names no folder of its own";
    }
    if (text::Valid(serial) != serial) {
        return "the serial number is not valid UTF-8 text";
    }
    // regex_match must cover the whole text: PB-[0-9]{6} takes PB-000123 and refuses PB-0001234.
    if (m_pattern && !std::regex_match(serial, *m_pattern)) {
        return "the serial number " + serial + " does not match --serial-pattern " +
               m_settings.serialPattern;
    }
    // lstat does not follow links, so a link under this name is refused and not written through. A
    // name that does not exist yet is fine, since NextAttemptFolder makes the folder.
    struct stat st {};
    const std::string dir = m_settings.runs + "/" + serial;
    if (::lstat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        return dir + " is there and is not a board's folder";
    }
    return {};
}

// While a recording runs, the first call finds m_abort at 0 and sets only that; a second finds it
// at 1 and ends the shift too. Outside a recording, which includes opening the port and writing
// the files, one call ends the shift. Only atomic loads and stores happen here, as a signal
// handler requires.
void Station::Interrupt() {
    if (m_running.load() != 0 && m_abort.load() == 0) {
        m_abort.store(1);
    } else {
        m_endShift.store(1);
        m_abort.store(1);
    }
}

void Station::AbortAttempt() {
    if (m_running.load() != 0) {
        m_abort.store(1);
    }
}

void Station::EndShift() {
    m_endShift.store(1);
}

// Starts one above the larger of the database's last attempt and the highest folder, so a number
// known to either is not used again. With 4 in the database and folders up to 006 it tries 007; if
// another station makes that first, mkdir reports EEXIST and 008 is next.
bool Station::NextAttemptFolder(const std::string& serial, int* attempt, std::string* folder,
                                std::string* error) {
    const std::string dir = m_settings.runs + "/" + serial;
    // The board's folder is there already for any later attempt, so EEXIST is the normal case.
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        *error = "cannot make the board's folder " + dir + ": " + std::strerror(errno);
        return false;
    }
    // nullopt is a failed lookup, not a new board; going on without the number could repeat one
    // that is stored.
    const std::optional<int> stored = m_store->LastAttempt(serial, error);
    if (!stored) {
        return false;
    }
    // The folder is the attempt's claim: made at once or not at all, so two stations (or a
    // station started again after a crash) never share a number.
    for (int n = std::max(*stored, HighestFolder(dir)) + 1;; ++n) {
        const std::string path = dir + "/" + AttemptName(n);
        if (::mkdir(path.c_str(), 0777) == 0) {
            *attempt = n;
            *folder = path;
            return true;
        }
        // Only a taken number is worth another try. Any other error, such as a full disk, would
        // come back for each number and keep the loop going.
        if (errno != EEXIST) {
            *error = "cannot make the attempt's folder " + path + ": " + std::strerror(errno);
            return false;
        }
    }
}

// Returns true for any attempt that was stored, also one that failed or was not judged; false
// means its files or row could not be kept. A false return leaves the claimed folder in place, so
// its number stays taken.
bool Station::RunAttempt(const std::string& serial, StationObserver& observer, bool* aborted,
                         std::string* error) {
    *aborted = false;
    int number = 0;
    std::string folder;
    if (!NextAttemptFolder(serial, &number, &folder, error)) {
        return false;
    }
    // The wall clock gives the start time on record; the steady clock measures the duration, so a
    // clock adjustment during the attempt can't distort it.
    const auto wall = std::chrono::system_clock::now();
    const auto start = std::chrono::steady_clock::now();
    const std::string capturePath = folder + "/capture.dat";

    observer.OnStep(StationStep::Opening, serial, number);
    std::string portFailure;
    // A port that does not open does not end the attempt here: it goes on with an empty capture
    // and is stored as not judged, with portFailure as the reason.
    const platform::Handle port = serial::OpenBenchPort(m_settings.device, &portFailure);
    files::HeldFile capture;
    std::string reason;
    if (!capture.Open(capturePath, &reason)) {
        // The handle is a plain value with no owner, so this early return has to close it.
        if (port != platform::kInvalidHandle) {
            platform::CloseHandle(port);
        }
        *error = "cannot create " + capturePath + ": " + reason;
        return false;
    }
    check::Checker checker(*m_profile);
    checker.StopAtFirstFailure();
    run::LiveEnd end;
    // Preset for the case where the port did not open and Run never replaces it: anything but
    // WriteFailed lets the empty capture be kept, and CutOf then puts the port's failure ahead of
    // it.
    end.stop = run::LiveStop::Bytes;
    if (port != platform::kInvalidHandle) {
        // Clears what an earlier attempt left behind, before m_running goes up. In the other
        // order, an abort arriving between the two stores would be wiped out.
        m_abort.store(0);
        m_running.store(1);
        serial::DirectLine line;
        line.Start(port);
        // Announced after the line has started, so the operator is not asked to power the board
        // before the station is listening.
        observer.OnStep(StationStep::Power, serial, number);
        run::LiveRecording recording(line, capture);
        recording.Check(&checker, false);
        // Progress is reported again and again, but the Recording step is announced once, at the
        // first report with any bytes.
        bool streaming = false;
        recording.progress = [&](std::uint64_t bytes, double seconds) {
            if (!streaming && bytes > 0) {
                streaming = true;
                observer.OnStep(StationStep::Recording, serial, number);
            }
            observer.OnProgress(seconds, bytes, checker.ChangesJudged(), checker.ChangesExpected());
        };
        run::LiveLimits limits;
        limits.startTimeout = m_settings.startTimeout;
        limits.silence = m_settings.silence;
        end = recording.Run(limits, m_abort);
        // Lowered as soon as the recording ends, so a late AbortAttempt does nothing and a late
        // Interrupt ends the shift.
        m_running.store(0);
        platform::CloseHandle(port);
    }
    // The order matters: the capture is synced and closed before it is hashed and read back below,
    // so the hash and the page describe the finished file.
    const bool kept = end.stop != run::LiveStop::WriteFailed && capture.Sync() && capture.Close();
    if (!kept) {
        *error = "cannot write " + capturePath + ": " + std::strerror(capture.Error());
        return false;
    }
    observer.OnStep(StationStep::Writing, serial, number);

    check::Verdict verdict =
        checker.Finish(end.stop == run::LiveStop::Bytes || end.stop == run::LiveStop::Duration);
    // Laid over the checker's verdict after Finish, so a board whose cable came out halfway is
    // recorded as not judged and not as failed.
    if (const std::optional<Cut> cut = CutOf(end, m_settings, portFailure)) {
        verdict.NotJudged(cut->reason, cut->why);
    }
    const results::Outcome outcome = OutcomeOf(verdict);
    *aborted = outcome == results::Outcome::Aborted;

    results::Attempt row;
    row.uuid = results::NewUuid();
    row.serialNumber = serial;
    row.attempt = number;
    row.stationId = m_settings.stationId;
    row.socket = m_settings.device;
    row.operatorName = m_settings.operatorName;
    row.startedAt = results::IsoUtc(wall);
    row.outcome = outcome;
    // Pass and Fail leave the reason unset, which AttemptJson writes as null.
    if (verdict.outcome.kind == check::Outcome::Kind::NotJudged) {
        row.reason = verdict.outcome.why;
    }
    row.profilePath = m_settings.profilePath;
    row.profileSha256 = m_profileSha256;
    // Relative to the runs folder, for instance PB-000123/007/capture.dat, so the row stays right
    // if the whole folder moves.
    row.capturePath = serial + "/" + AttemptName(number) + "/capture.dat";
    row.toolVersion = PRINTER_BENCH_VERSION;
    std::uint64_t bytes = 0;
    if (!files::FileSha256(capturePath, &row.captureSha256, &bytes, error)) {
        return false;
    }
    row.captureBytes = static_cast<std::int64_t>(bytes);
    row.checks = CheckRows(verdict);

    // The page reads the capture back as report would; every file is finished before any is
    // put in place, so an attempt's folder holds all of them or none.
    files::ReplacingOutput json;
    files::ReplacingOutput junit;
    files::ReplacingOutput page;
    files::CaptureReader reader;
    // The chain stops at the first failure, so the first non-empty error below belongs to the step
    // that failed; when the three outputs have none, it was the reader.
    if (!json.Create(folder + "/verdict.json") || !junit.Create(folder + "/junit.xml") ||
        !page.Create(folder + "/report.html") || !reader.Open(capturePath)) {
        *error = !json.Error().empty()    ? json.Error()
                 : !junit.Error().empty() ? junit.Error()
                 : !page.Error().empty()  ? page.Error()
                                          : reader.Error();
        return false;
    }
    {
        // The block ends the page writer's life before the page's output is finished further down.
        run::RunPage writer(page.Stream(), row.capturePath, reader.Expected());
        for (auto piece = reader.Next(); !piece.empty(); piece = reader.Next()) {
            writer.Feed(piece);
        }
        // An empty piece ends the loop both at the end of the capture and on a read error; only
        // this test tells them apart.
        if (reader.Failed()) {
            *error = reader.Error();
            return false;
        }
        const report::ShownVerdict shown = run::PageVerdict(verdict, m_settings.profilePath);
        writer.Finish(&shown);
    }
    // Taken after the page is built and before the two texts that quote it, so it covers the port,
    // the recording and the page but not the database.
    row.durationS =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    check::Attempt named;
    named.name = serial;
    named.timestamp = row.startedAt;
    named.seconds = row.durationS;
    named.hostname = m_hostName;
    named.profileSha256 = row.profileSha256;
    named.captureSha256 = row.captureSha256;
    named.captureBytes = bytes;
    named.toolVersion = row.toolVersion;
    const std::string record = AttemptJson(row, verdict, named);
    std::fwrite(record.data(), 1, record.size(), json.Stream());
    const std::string xml = check::VerdictJunit(verdict, named);
    std::fwrite(xml.data(), 1, xml.size(), junit.Stream());
    // Finishing and publishing are separate passes: if any output can't be finished, none has been
    // published yet.
    for (files::ReplacingOutput* f : {&json, &junit, &page}) {
        if (!f->Finish()) {
            *error = f->Error();
            return false;
        }
    }
    for (files::ReplacingOutput* f : {&json, &junit, &page}) {
        if (!f->Publish()) {
            *error = f->Error();
            return false;
        }
    }

    observer.OnStep(StationStep::Storing, serial, number);
    // The row is added after the files are published, so it does not point to a folder still being
    // filled. The notices are passed on before the result is tested, so the operator sees them on
    // failure too.
    const bool stored = m_store->Add(row, error);
    for (const std::string& notice : m_store->TakeNotices()) {
        observer.OnNotice(notice);
    }
    if (!stored) {
        *error = "the attempt's files are in " + folder + ", but " + *error;
        return false;
    }

    // Counted only once stored. Each comparison adds 0 or 1, and OutcomeOf yields just these four
    // outcomes, so passed, failed and notJudged add up to tested.
    ++m_tally.tested;
    m_tally.passed += row.outcome == results::Outcome::Pass;
    m_tally.failed += row.outcome == results::Outcome::Fail;
    m_tally.notJudged +=
        row.outcome == results::Outcome::Error || row.outcome == results::Outcome::Aborted;
    // Only a board's first attempt in the shift counts towards the yield. A board that fails and
    // then passes gives tested 2, failed 1, passed 1, boards 1 and firstPassed 0; a first attempt
    // that was aborted also leaves firstPassed alone.
    if (std::find(m_boards.begin(), m_boards.end(), serial) == m_boards.end()) {
        m_boards.push_back(serial);
        ++m_tally.boards;
        m_tally.firstPassed += row.outcome == results::Outcome::Pass;
    }
    AttemptReport report{std::move(row), std::move(verdict), folder, capturePath};
    observer.OnAttempt(report, m_tally);
    return true;
}

// Returns 0 however the shift is ended, by the source or by a request; 1 is only for an attempt
// that could not be kept, with RunAttempt's message in *error.
int Station::RunShift(SerialSource& source, StationObserver& observer, std::string* error) {
    std::string refusal;
    while (!ShiftEnded()) {
        observer.OnStep(StationStep::Serial, "", 0);
        const std::optional<std::string> serial = source.NextSerial(refusal);
        // Cleared once the source has had it, so a refusal is shown for one prompt only.
        refusal.clear();
        // The shift is tested again because it may have been ended while the source was waiting; a
        // serial number that arrives then is dropped. An empty one ends the shift just as nullopt
        // does.
        if (!serial || serial->empty() || ShiftEnded()) {
            break;
        }
        if (const std::string problem = SerialProblem(*serial); !problem.empty()) {
            refusal = problem;
            // A refused serial number costs nothing: no folder, no row, no count.
            continue;
        }
        bool aborted = false;
        if (!RunAttempt(*serial, observer, &aborted, error)) {
            return 1;
        }
        // The source is asked only when the shift has not been ended already, so a second
        // Interrupt brings up no further question.
        if (aborted && (ShiftEnded() || !source.GoOnAfterAbort())) {
            break;
        }
    }
    // Attempts kept while the server was away are delivered before the station goes, where
    // it answers; otherwise they wait, kept, for the next station that stores one.
    std::string why;
    // The result does not change the exit status: the attempts are kept either way, and what the
    // store has to say reaches the operator as notices.
    m_store->DeliverQueued(&why);
    for (const std::string& notice : m_store->TakeNotices()) {
        observer.OnNotice(notice);
    }
    return 0;
}

} // namespace station
