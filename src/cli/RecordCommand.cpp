/*
 * Records a serial line into a capture file and, on request, feeds the same bytes to a live report
 * or a live check. Record drives a Recorder through fixed steps: options, files, opening, the run,
 * the closing words, the status. The first three can refuse, leaving their status in m_status.
 * During the run LiveRecording moves the bytes and calls back for the report and the progress
 * line, while the signal handler only stores a number in g_signal. How the run ended is kept in
 * members that the last two steps read.
 */
#include "cli/Cli.h"
#include "cli/Commands.h"
#include "run/LiveRecording.h"
#include "run/VerdictRun.h"

#include "board/Board.h"
#include "cmdline/CommandFiles.h"
#include "cmdline/Formats.h"
#include "cmdline/Options.h"
#include "cmdline/StopSignals.h"
#include "cmdline/Quantities.h"
#include "files/HeldFile.h"
#include "files/LiveReport.h"
#include "files/StandardStreams.h"
#include "formats/BlockFormat.h"
#include "formats/BlockReport.h"
#include "serial/BenchPort.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <vector>

namespace cli {

namespace {

// Atomic because the handler may write it while the run reads it. It stays 0 until a stop signal
// comes; SayStop and CutOf then name the signal from it.
std::atomic<int> g_signal{0};

void OnSignal(int s) {
    g_signal.store(s);
}

using Clock = std::chrono::steady_clock;

using Stop = run::LiveStop;

// "10 s", "0.25 s"
std::string SecondsWords(double seconds) {
    char text[64];
    // %g drops needless zeros and keeps six significant digits, so 3600000 gives 3.6e+06 s.
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}
// Report lines wait for a slow reader up to this much; the reader then has this long at the end.
constexpr std::size_t kReportBound = 16 << 20;
constexpr std::chrono::milliseconds kReportStall{1000};

// "also write ...: text\n (default), csv or json, as analyze ...": the formats' names, broken
// after the first as the help's column wants.
std::string ReportHelp() {
    std::string choices = cmdline::FormatChoices(formats::BlockFormats(), "text", false);
    // Needs a blank in choices: without one find returns npos and replace throws
    // std::out_of_range. Only the first blank becomes a line break; the others stay.
    choices.replace(choices.find(' '), 1, "\n                          ");
    return "also write the analyzer's blocks to standard output as they come: " + choices +
           ", as analyze writes them for the file";
}

} // namespace

// The names here are the keys the Recorder looks up, so renaming an option means changing both.
// The default 8.dat is written again in ReadOptions, and the help text must follow it.
cmdline::Definition RecordDefinition() {
    return {
        .name = "record",
        .synopsis = "[OPTIONS]",
        .description =
            "Records the board's byte stream from the serial port into a capture file, as the\n"
            "window's \"Начать запись\" does but without its 16 MiB bound: the port is opened "
            "with\n"
            "the window's settings (115200 baud, 8 data bits, no parity, two stop bits, DTR and "
            "RTS\n"
            "off) for exclusive use, what waits is purged, and every byte received is written, in\n"
            "order, until --bytes, --duration, Ctrl+C, SIGTERM or SIGHUP (one that was set to be\n"
            "ignored, as nohup does, stays ignored), or the device hanging up. The file is synced\n"
            "every two seconds and at the end; then a summary goes to standard error: bytes,\n"
            "seconds, bytes a second, and the line's error counts where the driver keeps them.",
        .options =
            {{"device", 0, "PATH", "the serial device (default: the window's COM1)"},
             {"output", 'o', "FILE", "the capture file (default 8.dat); - for standard output"},
             {"bytes", 0, "COUNT",
              "stop when the file holds this many bytes (10k, 1Mi: as sigrok-cli)"},
             {"duration", 0, "SECONDS",
              "stop after this many seconds, or a time: 250ms, 10m, 1h, 1d"},
             {"report", 0, "[=FORMAT]", ReportHelp()},
             run::kCheckOption,
             run::kJunitOption,
             run::kNameOption,
             run::kKeepRecordingOption,
             run::kStartTimeoutOption,
             run::kSilenceOption},
        .inputs = cmdline::Inputs::Unchecked,
        .exits = {{kOk, "stopped at --bytes or --duration, or by SIGINT, SIGTERM or SIGHUP"},
                  {kIoError, "the device is not a serial port or could not be opened, the output\n"
                             "could not be opened or written (the summary counts what it holds),\n"
                             "the file was deleted or replaced during the run, or the live report\n"
                             "could not be written whole (the recording is whole)"},
                  {kUsage, "bad options, or an output that is the profile or another output"},
                  {cmdline::kHungUp,
                   "the device hung up (a USB adapter pulled, the other side of a\n"
                   "pseudo-terminal closed); every byte received is kept"}},
        .exitNote =
            "  With --check, as check: 0 PASS, 1 FAIL, 2 bad options or profile (also one\n"
            "  that does not say when the run ends, without --duration or --bytes), 3 NOT\n"
            "  JUDGED: no byte within --start-timeout, the line silent for longer than\n"
            "  --silence, the device failed or hung up, a signal before the verdict was\n"
            "  decided, the run cut short by --duration or --bytes, or any failure above;\n"
            "  every byte received is kept whatever the verdict\n",
        .environment = cmdline::kEnvironment,
        .examples =
            "  printer-bench-cli record --duration 3600 -o soak.dat\n"
            "  printer-bench-cli record --device /dev/ttyUSB0 --bytes 100000\n"
            "  printer-bench-cli record -o run.dat --report=csv > run.csv\n"
            "  printer-bench-cli record -o - | printer-bench-cli analyze --summary -\n"
            "  printer-bench-cli record --check board.toml --junit board.xml -o board.dat\n",
    };
}

namespace {

// One recording, step by step: its options read, its files declared and checked, the port and
// the capture opened, the run, what stopped it said, and its status.
class Recorder {
public:
    Recorder(const cmdline::Options& options, std::FILE* out, std::FILE* err)
        : m_options(options), m_out(out), m_err(err), m_io(options, out, err) {}

    // The options that need more than the parser's checks. False with the status in m_status.
    bool ReadOptions();
    // The capture, the live report and the live check's files, checked as every command's are;
    // the profile loaded.
    bool DeclareFiles();
    // The device first: a device that cannot be opened leaves an earlier capture as it was.
    bool Open();
    // Records to the end with the live report and the progress line; the port closed.
    void Run();
    // What stopped the recording, and the summary lines, on the error stream.
    void SayStop();
    // The status: a failure of the files, the verdict, or how the line ended.
    int Status();

    // Meaningful after ReadOptions, DeclareFiles or Open has returned false; until then it is kOk.
    int Refused() const { return m_status; }

private:
    // With a live check, a run that fails before its verdict is a board not judged.
    int NotRun(int status, check::Reason reason, const std::string& why);
    // What ended a run before its verdict was decided: it is then not judged.
    std::optional<run::Cut> CutOf() const;
    void StartReport();

    const cmdline::Options& m_options;
    std::FILE* m_out;
    std::FILE* m_err;
    cmdline::CommandFiles m_io;
    int m_status = kOk;

    run::LiveLimits m_limits;
    std::string m_device;
    std::string m_path;
    // Null unless --report was given, and so the test for whether there is a live report at all.
    const formats::BlockFormat* m_reportFormat = nullptr;
    // A powered board never stops streaming: a line that brings nothing has no board on it, or
    // lost it.
    double m_startTimeout = run::kDefaultStartTimeout;
    double m_silence = run::kDefaultSilence;
    // Empty when there is no live check, so the other steps also use it as the test for one.
    std::optional<run::VerdictRun> m_verdict;

    platform::Handle m_port = platform::kInvalidHandle;
    files::HeldFile m_output;

    // The live report onto standard output, when asked.
    std::optional<files::LiveReport> m_live;
    // Built on m_live's stream, as m_scan is built on this report. Members are destroyed in
    // reverse order, so this order of declaration keeps what each one uses alive until it is gone.
    std::optional<formats::ReportWriter> m_report;
    std::optional<analyzer::Scanner> m_scan;
    bool m_reportEnded = false;
    bool m_showProgress = false;

    // How the run ended.
    run::LiveEnd m_ended;
    // Fetched while the port is open, printed after it is closed.
    std::string m_lineErrors;
    // This and the next two start false and are set by Run; Status looks at them in the order
    // kept, named, reported.
    bool m_named = false;
    bool m_kept = false;
    bool m_reported = false;
    std::string m_reportFailure;
};

// The order matters in places: m_path is settled before --report compares it with "-". The first
// fault found ends the reading with its message.
bool Recorder::ReadOptions() {
    const cmdline::Options& options = m_options;
    if (!options.Positional().empty()) {
        const std::string& word = options.Positional().front();
        if (options.Has("report") && options.Value("report").empty() &&
            formats::BlockFormatNamed(word) != nullptr) {
            // --report's format is optional, so it is joined: a word after a blank is no format.
            m_status = options.Usage(m_err, "unexpected argument '" + word +
                                                "': the report's format "
                                                "is joined with '=': --report=" +
                                                word);
            return false;
        }
        m_status = options.Usage(m_err, "unexpected argument '" + word + "'");
        return false;
    }
    if (int code = 0; !cmdline::ByteCountOption(options, "bytes", &m_limits.bytes, m_err, &code)) {
        m_status = code;
        return false;
    }
    if (options.Has("duration")) {
        double s = 0;
        // s is a local so that m_limits.duration stays unset until the value has passed both
        // tests.
        if (!cmdline::ParseDuration(options.Value("duration"), &s) || s > 1e9) {
            m_status = options.Usage(m_err, "--duration takes a number of seconds above 0, or a "
                                            "time such as 250ms, 10m, 1h");
            return false;
        }
        m_limits.duration = s;
    }
    m_device = options.Value("device", serial::DefaultDevice());
    m_path = options.Value("output", "8.dat");
    if (m_path.empty()) {
        m_status = options.Usage(m_err, "-o takes a file name, or - for standard output");
        return false;
    }
    if (m_path == "-" && files::IsTerminal(m_out)) {
        m_status = options.Usage(m_err, "-o - would write the capture's bytes onto the terminal; "
                                        "redirect standard output, or name a file");
        return false;
    }
    if (options.Has("report")) {
        // A bare --report has an empty value and takes the first format in the list; --report=csv
        // looks up csv, and an unknown name is refused.
        const formats::BlockFormat* f = formats::BlockFormats().front();
        const std::string name = options.Value("report");
        if (!name.empty() && (f = formats::BlockFormatNamed(name)) == nullptr) {
            m_status = options.Usage(
                m_err, "--report takes " + cmdline::FormatNames(formats::BlockFormats()));
            return false;
        }
        if (m_path == "-") {
            m_status = options.Usage(m_err,
                                     "--report writes to standard output, so -o must name a file");
            return false;
        }
        m_reportFormat = f;
    }
    // Parses straight into the members, which keep their defaults when the option is absent.
    for (auto [name, value] :
         {std::pair{"start-timeout", &m_startTimeout}, {"silence", &m_silence}}) {
        if (options.Has(name) &&
            (!cmdline::ParseDuration(options.Value(name), value) || *value > 1e9)) {
            m_status = options.Usage(m_err, std::string("--") + name +
                                                " takes a number of seconds above 0, or a time "
                                                "such as 250ms, 1m");
            return false;
        }
    }
    return true;
}

bool Recorder::DeclareFiles() {
    // A live check: its verdict goes to standard output, and a run that cannot end is no test.
    if (!run::PrepareLiveCheck(m_options, m_path, m_reportFormat != nullptr, m_io, &m_verdict)) {
        m_status = m_io.Status();
        return false;
    }
    // Only with a live check are the two timeouts passed on; for a plain recording their values
    // are parsed but not used.
    if (m_verdict) {
        m_limits.startTimeout = m_startTimeout;
        m_limits.silence = m_silence;
    }
    return true;
}

// Without a live check this returns status unchanged; with one, the verdict's delivery supplies
// it. Where a caller passes m_io.Fail, that call is made in both cases, as arguments are evaluated
// first.
int Recorder::NotRun(int status, check::Reason reason, const std::string& why) {
    return m_verdict ? m_verdict->Deliver(m_out, m_path, run::Cut{reason, why}) : status;
}

bool Recorder::Open() {
    m_port = serial::OpenBenchPort(m_device, "record", m_err);
    if (m_port == platform::kInvalidHandle) {
        m_status = NotRun(kIoError, check::Reason::Device,
                          m_device + " could not be opened as a serial port");
        return false;
    }
    std::string reason;
    // The port is already open at this point, so it has to be closed here when the file cannot be
    // created; Run, which closes it otherwise, is not reached.
    if (!m_output.Open(m_path, &reason)) {
        platform::CloseHandle(m_port);
        const std::string why = "cannot create " + m_path + ": " + reason;
        m_status = NotRun(m_io.Fail(why), check::Reason::Io, why);
        return false;
    }
    if (m_verdict) {
        // Hashing must be switched on before the first byte is written, since Status later takes
        // the hash of the whole capture.
        if (m_verdict->Records()) {
            m_output.HashAsWritten();
        }
        m_verdict->Started();
    }
    return true;
}

// Builds the chain that Run feeds: scanner to report writer to LiveReport. LiveReport is given the
// descriptor beneath m_out, so what m_out still buffers is flushed first to stay ahead of the
// rows.
void Recorder::StartReport() {
    std::fflush(m_out);
    m_live.emplace(files::StreamDescriptor(m_out), kReportBound);
    m_report.emplace(m_live->Stream(), *m_reportFormat, board::kLinePace);
    m_scan.emplace(*m_report);
}

void Recorder::Run() {
    // From here a caught stop signal no longer ends the process but sets g_signal, which the run
    // is given to watch.
    cmdline::CatchStopSignals(OnSignal);
    platform::LineErrorCounts before;
    const bool counted = platform::GetLineErrorCounts(m_port, &before);
    serial::DirectLine line;
    line.Start(m_port);
    std::fprintf(m_err, "recording %s into %s; Ctrl+C stops\n", m_device.c_str(),
                 m_output.Name().c_str());
    std::fflush(m_err);
    // A report onto the terminal that shows the progress line would get it mixed into its rows.
    m_showProgress = files::IsTerminal(m_err) && !(m_reportFormat && files::IsTerminal(m_out));
    auto nextProgress = Clock::now();
    if (m_reportFormat) {
        StartReport();
    }
    // The callbacks set below capture locals of Run by reference, so recording has to stay within
    // this function.
    run::LiveRecording recording(line, m_output);
    if (m_verdict) {
        recording.Check(&m_verdict->Checker(), m_options.Has("keep-recording"));
    }
    if (m_scan) {
        recording.also = [&](std::span<const std::uint8_t> piece) {
            if (m_reportEnded) {
                return;
            }
            m_scan->Feed(piece);
            // Flushed after each piece so that rows can reach the reader as they come, not when a
            // buffer fills.
            m_report->Flush();
            if (m_live->Overflowed()) {
                m_reportEnded = true;
                // The newline first leaves the progress line, which ends without one. kReportBound
                // is 16 << 20 = 16777216 bytes, shifted back to 16 for the message.
                std::fprintf(m_err,
                             "%sprinter-bench-cli record: the live report's reader fell "
                             "behind by %zu MiB: the report ends here, the recording goes on\n",
                             m_showProgress ? "\n" : "", kReportBound >> 20);
            }
        };
    }
    if (m_showProgress) {
        recording.progress = [&](std::uint64_t total, double s) {
            // Limits the line to about two updates a second; the carriage return below writes each
            // one over the last.
            if (Clock::now() < nextProgress) {
                return;
            }
            std::fprintf(m_err, "\rrecording: %llu bytes, %.0f bytes a second, %.0f s ",
                         static_cast<unsigned long long>(total), s > 0 ? total / s : 0.0, s);
            std::fflush(m_err);
            nextProgress = Clock::now() + std::chrono::milliseconds(500);
        };
    }
    m_ended = recording.Run(m_limits, g_signal);
    // The error counts need the open port, so they are read before it is closed.
    m_lineErrors = serial::DescribeLineErrors(m_port, counted, before);
    platform::CloseHandle(m_port);
    m_named = m_output.StillNamed();
    // After a failed write neither Sync nor Close is tried, and Close also needs Sync to succeed.
    // A false result makes Status report the error m_output holds.
    m_kept = m_ended.stop != Stop::WriteFailed && m_output.Sync() && m_output.Close();
    // No report counts as reported. Otherwise the writer finishes first, and only if that succeeds
    // does LiveReport give the reader up to 1000 ms.
    m_reported =
        !m_report || (m_report->Finish() && m_live->Finish(kReportStall, &m_reportFailure));
    if (m_showProgress) {
        std::fputc('\n', m_err);
    }
}

void Recorder::SayStop() {
    const std::uint64_t total = m_ended.bytes;
    switch (m_ended.stop) {
    case Stop::Bytes:
        std::fprintf(m_err, "stopped: %llu bytes recorded, as --bytes asked\n",
                     static_cast<unsigned long long>(total));
        break;
    case Stop::Duration: {
        // "0.6 seconds", or the time as it was given with its unit ("1h").
        const std::string& given = m_options.Value("duration");
        // 3600 and 1e3 hold only number characters and get the word seconds; 1h holds a unit and
        // is shown as given.
        const bool plain = given.find_first_not_of("0123456789.eE+") == std::string::npos;
        std::fprintf(m_err, "stopped: %s%s passed, as --duration asked\n", given.c_str(),
                     plain ? " seconds" : "");
        break;
    }
    case Stop::Signal:
        // With both limits set, the duration is the one named.
        std::fprintf(m_err, "stopped: %s%s\n", strsignal(g_signal.load()),
                     m_limits.duration ? ", before --duration's end"
                     : m_limits.bytes  ? ", before --bytes was reached"
                                       : "");
        break;
    case Stop::HungUp:
        std::fprintf(m_err, "stopped: %s hung up%s; every byte received is kept\n",
                     m_device.c_str(),
                     m_limits.bytes || m_limits.duration ? " before the run's end was reached"
                                                         : "");
        break;
    // Nothing is said here because Status reports the failed write, with the system's reason.
    case Stop::WriteFailed:
        break;
    case Stop::NoStart:
        std::fprintf(m_err, "stopped: no byte arrived within %s of the start (--start-timeout)\n",
                     SecondsWords(m_startTimeout).c_str());
        break;
    case Stop::Silent:
        std::fprintf(m_err, "stopped: the line was silent for more than %s (--silence)\n",
                     SecondsWords(m_silence).c_str());
        break;
    case Stop::Decided:
        // Relies on Decided coming only from a run with a live check, as m_verdict is dereferenced
        // untested.
        std::fprintf(m_err, "stopped: %s\n",
                     m_verdict->Checker().FailureKnown() ? "the board failed the check"
                                                         : "the run's end is recorded");
        break;
    }
    const double seconds = m_ended.seconds;
    std::fprintf(m_err, "recorded %llu bytes in %.3f s, %.0f bytes a second, into %s\n",
                 static_cast<unsigned long long>(total), seconds,
                 seconds > 0 ? static_cast<double>(total) / seconds : 0.0,
                 m_output.Name().c_str());
    std::fprintf(m_err, "line errors: %s\n", m_lineErrors.c_str());
}

// Empty for the stops that are no cut: a limit reached or a verdict decided. WriteFailed also
// lands in the default, but Status has returned by then because m_kept is false.
std::optional<run::Cut> Recorder::CutOf() const {
    const std::string after = " after " + std::to_string(m_ended.bytes) + " bytes";
    switch (m_ended.stop) {
    case Stop::HungUp:
        return run::Cut{check::Reason::Device, m_device + " hung up" + after};
    case Stop::Signal:
        return run::Cut{check::Reason::Stopped, std::string("the run was stopped by a signal (") +
                                                    strsignal(g_signal.load()) + ")" + after +
                                                    ", before its verdict"};
    case Stop::NoStart:
        return run::Cut{check::Reason::NoBoard, "no byte arrived within " +
                                                    SecondsWords(m_startTimeout) +
                                                    " of the start: no board is streaming on " +
                                                    m_device};
    case Stop::Silent:
        return run::Cut{check::Reason::Silent, "the line was silent for more than " +
                                                   SecondsWords(m_silence) + after +
                                                   ": the board stopped streaming (its power or "
                                                   "its cable)"};
    default:
        return std::nullopt;
    }
}

// The first failure found decides the status: a capture not fully written, then one no longer
// under its name, then an incomplete report. Only after these are the verdict or the way the line
// ended considered.
int Recorder::Status() {
    if (!m_kept) {
        const std::string why =
            "cannot write " + m_output.Name() + ": " + std::strerror(m_output.Error());
        return NotRun(m_io.Fail(why), check::Reason::Io, why);
    }
    if (!m_named) {
        const std::string why = m_output.Name() + " was deleted, moved or replaced during the "
                                                  "run: the recording is not there";
        return NotRun(m_io.Fail(why), check::Reason::Io, why);
    }
    if (!m_reported) {
        return m_io.Fail("the live report on standard output is not whole: " +
                         (m_reportFailure.empty() ? "a write failed" : m_reportFailure));
    }
    if (m_verdict) {
        // The capture's hash and size are handed over before the verdict is delivered. Deliver's
        // last argument says that --bytes or --duration ended the run.
        m_verdict->Captured(m_output.Sha256Hex(), m_output.Written());
        return m_verdict->Deliver(m_out, m_output.Name(), CutOf(),
                                  m_ended.stop == Stop::Bytes || m_ended.stop == Stop::Duration);
    }
    // Nothing else to finish: the capture is written in place, the live report is whole.
    if (const int status = m_io.Commit(true); status != kOk) {
        return status;
    }
    // A hang-up has its own status even though the bytes received before it are kept.
    return m_ended.stop == Stop::HungUp ? cmdline::kHungUp : kOk;
}

} // namespace

int Record(const cmdline::Options& options, std::FILE* out, std::FILE* err) {
    Recorder recorder(options, out, err);
    // The || stops at the first step that fails, so the device is not opened when the options or
    // files are refused.
    if (!recorder.ReadOptions() || !recorder.DeclareFiles() || !recorder.Open()) {
        return recorder.Refused();
    }
    recorder.Run();
    recorder.SayStop();
    return recorder.Status();
}

} // namespace cli
