/*
 * Takes one judged run from the options to an exit status. Prepare loads the profile into a
 * checker, the caller feeds that checker with the capture, and Deliver writes the verdict and
 * turns it into the status. Prepare has to succeed first, because Deliver uses the checker, the
 * format and the io pointer stored there, so io must outlive the last Deliver. Started and
 * Captured fill in the attempt's details in between. PrepareLiveCheck wraps Prepare for a
 * recording and adds the rules that hold only while the capture is being made.
 */
#include "run/VerdictRun.h"

#include "cmdline/ExitCodes.h"
#include "cmdline/Formats.h"
#include "files/OutputPath.h"
#include "files/Sha256.h"

#include <ctime>
#include <unistd.h>

namespace run {

const cmdline::OptionDefinition kFormatOption = {
    "format", 0, "NAME",
    "the verdict as " + cmdline::FormatChoices(check::kVerdictFormats, "text")};
const cmdline::OptionDefinition kJunitOption = {
    "junit", 0, "FILE",
    "also the verdict as JUnit XML, a test case a check: written whole, for\n"
    "                          every outcome once the profile is read"};
const cmdline::OptionDefinition kNameOption = {
    "name", 0, "NAME",
    "the board's name in the JUnit file and the JSON verdict (default: the\n"
    "                          capture's file name)"};
cmdline::ExitTable CheckExits() {
    return {{kBoardPassed, "PASS: the board does what the profile says"},
            {kBoardFailed, "FAIL: the board is bad (the failed checks say what, and where)"},
            {cmdline::kUsage, "bad options, a bad profile (its file:line:column says where), or an\n"
                              "output that would land on the capture, the profile or another output"},
            {kCheckNotRun, "NOT JUDGED, with the reason on the verdict's last line: the capture "
                           "is empty,\nends before the run does or could not be read, or the "
                           "verdict or the JUnit\nfile could not be written"}};
}
const cmdline::OptionDefinition kCheckOption = {
    "check", 0, "PROFILE",
    "judge the board while recording, as check does: stop at the first\n"
    "                          FAIL or at the run's end (end_after past the last expected\n"
    "                          change); the verdict on standard output"};
const cmdline::OptionDefinition kKeepRecordingOption = {
    "keep-recording", 0, nullptr,
    "with --check: record on to --bytes, --duration or a signal after\n"
    "                          the verdict is known"};
const cmdline::OptionDefinition kStartTimeoutOption = {
    "start-timeout", 0, "SECONDS",
    "with --check: no byte in this long means no board on the line, not\n"
    "                          judged (default 10 s; 250ms, 1m)"};
const cmdline::OptionDefinition kSilenceOption = {
    "silence", 0, "SECONDS",
    "with --check: the line quiet for longer than this means the board\n"
    "                          stopped streaming, not judged (default 1 s)"};

bool VerdictRun::Prepare(const cmdline::Options& options, const std::string& profilePath,
                         cmdline::CommandFiles& io) {
    // An unknown name leaves m_format null, and Records reads through it, so a run whose Prepare
    // returned false must not be asked.
    m_format = cmdline::FormatNamed(check::kVerdictFormats, options.Value("format", "text"));
    if (m_format == nullptr) {
        io.Usage("--format takes " + cmdline::FormatNames(check::kVerdictFormats));
        return false;
    }
    const std::string junit = options.Value("junit");
    if (options.Has("junit") && (junit.empty() || junit == "-")) {
        io.Usage("--junit takes a file name; the verdict itself goes to standard output");
        return false;
    }
    // Record takes an empty m_name for an option that was not given, so an empty name given on
    // purpose is refused here.
    if (options.Has("name") && options.Value("name").empty()) {
        io.Usage("--name takes the board's name");
        return false;
    }
    m_name = options.Value("name");
    // The files are declared before Check so that it can compare them all, and the profile is read
    // only after they have passed.
    io.Input("profile", profilePath);
    io.Output("", "-");
    if (options.Has("junit")) {
        // The index of the JUnit stream within io; without --junit it stays unset, which is how
        // Deliver knows to write no XML.
        m_junit = io.Output("--junit", junit);
    }
    if (!io.Check()) {
        return false;
    }
    const check::LoadedProfile loaded = check::LoadProfile(profilePath);
    if (!loaded.profile) {
        io.RefuseInput(loaded.error.Text());
        return false;
    }
    m_checker = std::make_unique<check::Checker>(*loaded.profile);
    // The hash covers the text that LoadProfile returned, not a second read of the file, so it
    // belongs to the profile the checker was built from even if the file is edited meanwhile.
    files::Sha256 hash;
    hash.Feed(std::span(reinterpret_cast<const std::uint8_t*>(loaded.text.data()),
                        loaded.text.size()));
    m_profileSha256 = hash.Hex();
    // The JUnit file is made now, so that every outcome from here on is recorded in it.
    io.FailWith(kCheckNotRun);
    m_io = &io;
    return io.Create();
}

// True with *run left as it was means a plain recording without a check, so after a true the
// caller still has to look whether *run holds one.
bool PrepareLiveCheck(const cmdline::Options& options, const std::string& capture, bool reporting,
                      cmdline::CommandFiles& io, std::optional<VerdictRun>* run) {
    if (!options.Has("check")) {
        if (options.Has("junit") || options.Has("keep-recording") || options.Has("name") ||
            options.Has("start-timeout") || options.Has("silence")) {
            io.Usage("--junit, --keep-recording, --name, --start-timeout and --silence "
                      "go with --check");
            return false;
        }
        io.Held("-o", capture);
        if (reporting) {
            io.Output("", "-"); // the live report
        }
        return io.Check();
    }
    if (capture == "-" || reporting) {
        io.Usage("--check writes its verdict to standard output: -o must name a file, "
                  "and --report cannot go with it");
        return false;
    }
    io.Held("-o", capture);
    // Prepare works on the object in place, so it is made before anything can fail; the returned
    // bool tells whether it may be used.
    run->emplace();
    if (!(*run)->Prepare(options, options.Value("check"), io)) {
        return false;
    }
    (*run)->Checker().StopAtFirstFailure();
    // Asked only now, because the answer comes from the loaded profile. Either option is enough to
    // end a run whose profile gives no end.
    if (!(*run)->Checker().KnowsRunEnd() && !options.Has("duration") && !options.Has("bytes")) {
        io.Usage(options.Value("check") +
                  " does not say when the run ends: give --duration or --bytes, "
                  "or end_after\n(check --learn writes it) or length_min in its [run]");
        run->reset();
        return false;
    }
    return true;
}

// Two clocks are read: the system clock for the UTC timestamp, and the steady clock for the
// duration, which a change of the system time must not stretch or shorten.
void VerdictRun::Started() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch())
                        .count() %
                    1000;
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[64];
    // The format gives 19 characters for a four-digit year, so n is 19 and the milliseconds
    // overwrite the terminator: a remainder of 42 makes the text end in ".042Z".
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(ms));
    m_timestamp = text;
    m_start = std::chrono::steady_clock::now();
}

void VerdictRun::Captured(std::string sha256, std::uint64_t bytes) {
    m_captureSha256 = std::move(sha256);
    m_captureBytes = bytes;
}

// The seconds run up to this call, so it belongs at the end of the run. Without an earlier
// Captured the capture's hash is empty and its size 0.
check::Attempt VerdictRun::Record(std::string_view suite) const {
    check::Attempt a;
    a.name = m_name.empty() ? files::NameOf(std::string(suite)) : m_name;
    a.timestamp = m_timestamp;
    a.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    // The zeroed buffer and the size less one keep a terminator at the end even when a long host
    // name is cut.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) {
        a.hostname = host;
    }
    a.profileSha256 = m_profileSha256;
    a.captureSha256 = m_captureSha256;
    a.captureBytes = m_captureBytes;
    a.toolVersion = PRINTER_BENCH_VERSION;
    return a;
}

int VerdictRun::Deliver(std::FILE* out, std::string_view suite, const std::optional<Cut>& cut,
                        bool recordingEnded) {
    // Read before Finish, while it still tells whether the verdict was known when the capture
    // stopped; the second branch below depends on that.
    const bool decided = m_checker->Decided();
    check::Verdict verdict = m_checker->Finish(recordingEnded);
    if (cut && cut->reason == check::Reason::Io) {
        // A capture that could not be read or kept whole: no verdict stands on it.
        verdict.outcome = check::Outcome::NotJudged(cut->reason, cut->why);
    } else if (cut && !decided) {
        // A cut that comes after the decision changes nothing: a board that had already failed
        // stays failed when the operator then stops the recording.
        verdict.NotJudged(cut->reason, cut->why);
    }
    // One record serves both outputs, so the verdict and the JUnit file agree on the timestamp and
    // the seconds.
    const check::Attempt attempt = Record(suite);
    const std::string text = m_format->write(verdict, &attempt);
    std::fwrite(text.data(), 1, text.size(), out);
    // A lost standard output is said once, by the program's end, which keeps this status.
    bool delivered = std::fflush(out) == 0 && !std::ferror(out);
    if (m_junit) {
        const std::string xml = check::VerdictJunit(verdict, attempt);
        std::fwrite(xml.data(), 1, xml.size(), m_io->Stream(*m_junit));
    }
    // Runs even when standard output has failed, so that the JUnit file is not given up with it.
    if (m_io->Commit(true) != cmdline::kOk) {
        delivered = false;
    }
    // A lost output outranks the verdict: a board that passed still ends with kCheckNotRun when
    // the commit fails.
    if (!delivered) {
        return kCheckNotRun;
    }
    return verdict.Passed() ? kBoardPassed : verdict.Failed() ? kBoardFailed : kCheckNotRun;
}

} // namespace run
