/*
 * Runs a shift of board tests from a terminal. StationRun turns the options into settings,
 * prepares a station::Station and lets RunShift drive it. A single Terminal object serves it in
 * two roles: it supplies the serial numbers read from standard input and shows the steps, verdicts
 * and tally. Signals reach the station through the global g_station, which is set just before the
 * handlers are installed and cleared when the shift is over. The prompt waits in short steps so
 * that it notices a shift ended by a signal.
 */
#include "cli/Cli.h"
#include "cli/Commands.h"
#include "station/Station.h"

#include "cmdline/Options.h"
#include "cmdline/StopSignals.h"
#include "cmdline/Quantities.h"
#include "files/StandardStreams.h"
#include "serial/BenchPort.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace cli {

namespace {

// Global because a signal handler gets no argument but the signal number. It points to a local of
// StationRun and has to be null again before that object goes.
std::atomic<station::Station*> g_station{nullptr};

// Ctrl+C interrupts the station and leaves the rest to it; any other caught signal, such as
// SIGTERM, ends the shift as well. Both calls run inside a signal handler, so Interrupt and
// EndShift must not allocate, lock or print. The pointer is loaded once, so the test and the calls
// use the same value.
void OnSignal(int s) {
    if (station::Station* station = g_station.load()) {
        station->Interrupt();
        if (s != SIGINT) {
            station->EndShift();
        }
    }
}

// The big letters of a verdict, five rows each.
struct Glyph {
    char letter;
    // Every row is five characters wide, blanks included. A shorter row would pull the letters
    // after it to the left in that row alone.
    const char* rows[5];
};
// Just the letters of PASS, FAIL, ERROR and ABORTED are here. A new outcome name may need more,
// because BigWord leaves out a letter that it does not find.
constexpr Glyph kGlyphs[] = {
    {'A', {" ### ", "#   #", "#####", "#   #", "#   #"}},
    {'B', {"#### ", "#   #", "#### ", "#   #", "#### "}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#### ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#### ", "#    ", "#    "}},
    {'I', {"#####", "  #  ", "  #  ", "  #  ", "#####"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#####"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#### ", "#    ", "#    "}},
    {'R', {"#### ", "#   #", "#### ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", " ### ", "    #", "#### "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  "}},
};

// Builds the word row by row, since a terminal prints downwards: row 0 of all the letters, then
// row 1, and so on. A letter takes five columns and two of space, so PASS is 30 columns wide with
// its indent, before the blanks at the end are cut.
std::string BigWord(std::string_view word) {
    std::string out;
    for (int row = 0; row < 5; ++row) {
        std::string line = "  ";
        for (const char c : word) {
            // The search goes on after a match, so a letter entered twice in the table would be
            // drawn twice.
            for (const Glyph& g : kGlyphs) {
                if (g.letter == c) {
                    line += g.rows[row];
                    line += "  ";
                }
            }
        }
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        out += line + "\n";
    }
    return out;
}

// NO_COLOR set to an empty text counts as not set. Output to a file or a pipe gets no colour codes
// whatever the variable says.
bool Coloured(std::FILE* out) {
    const char* noColor = std::getenv("NO_COLOR");
    return files::IsTerminal(out) && (noColor == nullptr || noColor[0] == '\0');
}

// The counts at the front are attempts, while the yield counts boards, so a board tested twice
// adds two to tested and one to boards.
std::string TallyText(const station::Tally& t) {
    std::string text = std::to_string(t.tested) + " tested, " +
                       std::to_string(t.passed) + " passed, " + std::to_string(t.failed) +
                       " failed, " + std::to_string(t.notJudged) + " not judged; first-pass yield ";
    // There is no yield before the first board, and a dash stands for it. The value is printed as
    // it comes, so it has to be a percentage already: 2 of 3 boards reads "66.7 % (2 of 3
    // boards)".
    if (const auto y = t.FirstPassYield()) {
        char pct[32];
        std::snprintf(pct, sizeof pct, "%.1f %%", *y);
        text += std::string(pct) + " (" + std::to_string(t.firstPassed) + " of " +
                std::to_string(t.boards) + (t.boards == 1 ? " board)" : " boards)");
    } else {
        text += "- (no board yet)";
    }
    return text;
}

// The operator at the terminal: serial numbers typed or scanned, one a line, on standard input;
// the station's steps, verdicts and tally on standard output.
class Terminal final : public station::SerialSource, public station::StationObserver {
public:
    // Output and input are asked separately, because either can be redirected alone: colour and
    // the progress line depend on out, the echo on standard input.
    Terminal(station::Station& station, std::FILE* out) : m_station(station), m_out(out) {
        m_colour = Coloured(out);
        m_progress = files::IsTerminal(out);
        m_echoed = ::isatty(STDIN_FILENO) == 1;
    }

    // A refusal is the reason why the number before was not taken, shown ahead of the new prompt.
    // nullopt means the end of the input or of the shift; an empty line comes back as an empty
    // text, so the caller can tell them apart.
    std::optional<std::string> NextSerial(const std::string& refusal) override {
        if (!refusal.empty()) {
            Say("refused: " + refusal + "; scan it again\n");
        }
        Say("serial number (an empty line ends the shift): ");
        const std::optional<std::string> line = ReadLine();
        // What a terminal echoes, said when the input is no terminal, so a log reads as a dialog.
        Say(line && !m_echoed ? *line + "\n" : line ? "" : "\n");
        return line;
    }

    bool GoOnAfterAbort() override {
        Say("go on with the next board? [Y/n] (Ctrl+C ends the shift) ");
        const std::optional<std::string> line = ReadLine();
        Say(line && !m_echoed ? *line + "\n" : line ? "" : "\n");
        // With the input at its end or the shift already ended there is nobody to answer, so that
        // counts as no.
        if (!line) {
            return false;
        }
        // Enter alone is yes, as the capital Y in the prompt says. An answer not listed here, such
        // as "n", is no.
        return line->empty() || *line == "y" || *line == "Y" || *line == "yes";
    }

    void OnStep(station::StationStep step, const std::string& serial, int attempt) override {
        switch (step) {
        case station::StationStep::Power:
            Say(serial + " attempt " + std::to_string(attempt) + ": " +
                m_station.Settings().device + " is open: power the board\n");
            break;
        // Recording is over at this step, so the progress line is closed before other text follows
        // it.
        case station::StationStep::Writing:
            EndProgress();
            break;
        default:
            break;
        }
    }

    void OnProgress(double seconds, std::uint64_t bytes, std::size_t judged,
                    std::size_t expected) override {
        // The line is drawn over itself with a carriage return, which in a file would pile up as
        // one long line, so it is left out there.
        if (!m_progress) {
            return;
        }
        std::fprintf(m_out, "\rrecording: %.1f s, %llu bytes, %zu of %zu expected changes ",
                     seconds, static_cast<unsigned long long>(bytes), judged, expected);
        std::fflush(m_out);
        // Marks that the cursor stands at the end of an open line; EndProgress relies on this.
        m_progressShown = true;
    }

    // Shows a finished attempt: the verdict in large letters, its reason, the failed checks, the
    // folder and the tally. The text is put together first and written in one go.
    void OnAttempt(const station::AttemptReport& report, const station::Tally& tally) override {
        EndProgress();
        const results::Attempt& a = report.row;
        const std::string_view word = results::OutcomeName(a.outcome);
        // Bold green for a pass, bold red for a fail and bold yellow for the other outcomes, which
        // judge no board.
        const char* colour = a.outcome == results::Outcome::Pass   ? "\033[1;32m"
                             : a.outcome == results::Outcome::Fail ? "\033[1;31m"
                                                                   : "\033[1;33m";
        std::string text = "\n";
        // The colour is reset straight after the big word, so the details below it stay in the
        // terminal's own colour.
        text += m_colour ? colour + BigWord(word) + "\033[0m" : BigWord(word);
        text += "\n" + a.serialNumber + " attempt " + std::to_string(a.attempt) + ": " +
                std::string(word);
        text += a.reason ? ": " + *a.reason + "\n" : "\n";
        // Checks with another status are left out here, so that the operator sees what went wrong
        // at once.
        for (const check::Result& r : report.verdict.results) {
            if (r.status == check::Status::Fail) {
                text += "  FAIL  " + r.name + ": " + r.Message() + "\n";
            }
        }
        text += "  in " + report.folder + "\nshift so far: " + TallyText(tally) + "\n\n";
        Say(text);
    }

    void OnNotice(const std::string& line) override {
        // A notice may come while the progress line is open, and would otherwise be written on the
        // end of it.
        EndProgress();
        Say("results: " + line + "\n");
    }

private:
    // Flushed each time because a prompt ends without a newline and could stay in the buffer while
    // the program waits for the answer.
    void Say(const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), m_out);
        std::fflush(m_out);
    }

    // Does nothing when no progress line is open, so callers need not check first, and calling it
    // twice adds no empty line.
    void EndProgress() {
        if (m_progressShown) {
            std::fputc('\n', m_out);
            m_progressShown = false;
        }
    }

    // One line of standard input without its line end and the blanks around it; nullopt at the
    // end of the input or once the shift is ended (Ctrl+C at the prompt).
    std::optional<std::string> ReadLine() {
        // Each round looks first for a whole line already kept, then at the end of the input, then
        // at the end of the shift, and waits for input only when none of these applies.
        for (;;) {
            if (const auto nl = m_pending.find('\n'); nl != std::string::npos) {
                std::string line = m_pending.substr(0, nl);
                // One read can bring several lines. From "SN1\nSN2\n" this call returns SN1 and
                // the next one finds SN2 here without reading.
                m_pending.erase(0, nl + 1);
                return Trimmed(line);
            }
            if (m_eof) {
                if (m_pending.empty()) {
                    return std::nullopt;
                }
                // A last line without a newline still counts. The swap empties m_pending, so the
                // call after it returns nullopt.
                std::string line;
                line.swap(m_pending);
                return Trimmed(line);
            }
            if (m_station.ShiftEnded()) {
                return std::nullopt;
            }
            ::pollfd p{STDIN_FILENO, POLLIN, 0};
            // A wait of at most 100 ms, so an ended shift is noticed within about that time. A
            // timeout and an interrupted wait both go round again, and read is called only when
            // there is something to read, so it does not hold up the loop.
            const int ready = ::poll(&p, 1, 100);
            if (ready <= 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            // Zero is the end of the input, and a read error not handled above is treated the same
            // way. The next round hands out what is left.
            if (n <= 0) {
                m_eof = true;
                continue;
            }
            m_pending.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // The carriage return is stripped too, so a scanner that ends its lines with CR LF gives the
    // bare number: " SN0042\r" becomes "SN0042". A line of blanks becomes empty and so counts as
    // an empty line.
    static std::string Trimmed(const std::string& line) {
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos) {
            return {};
        }
        const auto last = line.find_last_not_of(" \t\r");
        return line.substr(first, last - first + 1);
    }

    // A reference, so the station has to outlive the Terminal; StationRun declares it first.
    station::Station& m_station;
    std::FILE* m_out;
    bool m_colour = false;
    bool m_progress = false;
    bool m_progressShown = false;
    // True when standard input is a terminal, which then shows the typed characters itself.
    bool m_echoed = false;
    // Bytes read from standard input and not yet handed out, possibly several lines or part of
    // one.
    std::string m_pending;
    // Once set, standard input is not read again; what m_pending still holds is handed out first.
    bool m_eof = false;
};

} // namespace

cmdline::Definition StationDefinition() {
    return {
        .name = "station",
        .synopsis = "--profile P [OPTIONS]",
        .description =
            "The production line's station: board after board, it asks for the board's serial\n"
            "number (a line on standard input, as a barcode scanner types it; an empty line or "
            "the\n"
            "end of the input ends the shift), opens the port, says \"power the board\", waits "
            "for\n"
            "its first byte, records while checking it live against the profile, and stops at "
            "the\n"
            "verdict: PASS, FAIL, or not judged with its reason (ERROR: no board, a silent line,\n"
            "the device failed; ABORTED: the operator pressed Ctrl+C, which keeps every byte and\n"
            "asks whether to go on; a second Ctrl+C ends the shift). Each attempt gets a folder\n"
            "RUNS/SERIAL/NNN (its attempt number for that serial, never reused) with capture.dat,\n"
            "verdict.json, junit.xml and report.html, all written whole, then its row in the\n"
            "results database, before the next board. The verdict is shown in large letters\n"
            "(coloured on a terminal unless NO_COLOR is set), with the failed checks and their\n"
            "places and the shift's tally: attempts tested, passed, failed, not judged, first-pass\n"
            "yield. Several fixtures at once: one station a port, all writing one database.",
        .options =
            {{"profile", 0, "P", "the good board's profile, as check --profile takes it"},
             {"device", 0, "PATH", "the serial device (default: the window's COM1)"},
             {"results", 0, "DB",
              "the results database: a SQLite file (default RUNS/results.sqlite),\n"
              "                          or a postgresql:// URL; what cannot reach the server\n"
              "                          waits in RUNS/queue.sqlite until it answers again"},
             {"runs", 0, "DIR", "the folder of the attempts' folders (default: the current one)"},
             {"station", 0, "ID", "the station's name in the results (default: the host's name)"},
             {"operator", 0, "NAME", "the operator's name in the results (default: the login)"},
             {"serial-pattern", 0, "REGEX",
              "refuse a serial number the whole of which this regular expression\n"
              "                          (ECMAScript) does not match, and ask again"},
             {"start-timeout", 0, "SECONDS",
              "how long to wait for the board's first byte (default 10 s)"},
             {"silence", 0, "SECONDS",
              "how long the line may be quiet once the board streams (default 1 s)"}},
        .exits = {{kOk, "the shift ran, whatever the boards did"},
                  {kIoError, "results could not be stored: the runs folder or the database could\n"
                             "not be made, opened or written (a file that is no results\n"
                             "database, or one of a newer version); the station stops before\n"
                             "the next board, and every attempt it reported is stored"},
                  {kUsage, "bad options (also a --device that is a file or a folder, never a\n"
                           "port), or a profile that cannot be read or is refused"}},
        .environment = std::string(cmdline::kEnvironment) +
                       "  NO_COLOR            when set and not empty, the verdict is not coloured\n"
                       "  PGPASSWORD, PGPASSFILE, PGSERVICE, PGSSLMODE, ...\n"
                       "                      read by the PostgreSQL client library for a\n"
                       "                      postgresql:// database, as psql reads them\n",
        .examples = "  printer-bench-cli station --profile board.toml --device /dev/ttyUSB0\n"
                    "  PGPASSFILE=/etc/line/pgpass printer-bench-cli station --profile board.toml \\\n"
                    "      --results postgresql://station@db.line/line --station bench-3\n"
                    "  printer-bench-cli station --profile board.toml --runs /srv/line \\\n"
                    "      --station bench-2 --operator ivanova --serial-pattern 'PB-[0-9]{6}'\n",
    };
}

int StationRun(const cmdline::Options& options, std::FILE* out, std::FILE* err) {
    if (!options.Has("profile") || options.Value("profile").empty()) {
        return options.Usage(err, "takes --profile P, the good board's profile");
    }
    station::StationSettings settings;
    settings.profilePath = options.Value("profile");
    settings.device = options.Value("device", serial::DefaultDevice());
    settings.runs = options.Value("runs", ".");
    settings.results = options.Value("results");
    settings.stationId = options.Value("station");
    settings.operatorName = options.Value("operator");
    settings.serialPattern = options.Value("serial-pattern");
    // An option left out has its default, but one given with an empty value, as from an unset
    // shell variable, is refused rather than passed on.
    for (const char* name : {"runs", "results", "station", "operator", "device"}) {
        if (options.Has(name) && options.Value(name).empty()) {
            return options.Usage(err, std::string("--") + name + " takes a value, not an empty one");
        }
    }
    // ParseDuration writes straight into the setting, so an option left out keeps the default of
    // StationSettings. 250ms gives 0.25, and more than a million seconds, about eleven and a half
    // days, is refused.
    for (auto [name, value] : {std::pair{"start-timeout", &settings.startTimeout},
                               std::pair{"silence", &settings.silence}}) {
        if (options.Has(name) &&
            (!cmdline::ParseDuration(options.Value(name), value) || *value > 1e6)) {
            return options.Usage(err, std::string("--") + name +
                                          " takes a number of seconds above 0, or a time such "
                                          "as 250ms, 1m");
        }
    }
    station::Station station;
    std::string error;
    int status = 0;
    // Prepare chooses the exit status itself, as a refused profile and a database that cannot be
    // opened end differently, so the message is printed here and its status returned.
    if (!station.Prepare(settings, &error, &status)) {
        std::fprintf(err, "printer-bench-cli station: %s\n", error.c_str());
        return status;
    }
    // The station's name and device are taken from the prepared station, not from the local
    // settings, because --station may have been left out.
    std::fprintf(out, "station %s on %s: profile %s, results in %s, attempts under %s\n",
                 station.Settings().stationId.c_str(), station.Settings().device.c_str(),
                 settings.profilePath.c_str(), station.ResultsLocation().c_str(),
                 settings.runs.c_str());
    std::fflush(out);
    // Stored before the handlers are installed, so the first signal that OnSignal gets already
    // finds the station.
    g_station.store(&station);
    cmdline::CatchStopSignals(OnSignal);
    Terminal terminal(station, out);
    // The terminal is passed twice, once as the source of serial numbers and once as the observer.
    // The call returns when the shift is over.
    const int code = station.RunShift(terminal, terminal, &error);
    // A signal from here on finds null and does nothing, so it cannot reach the station once this
    // function has returned.
    g_station.store(nullptr);
    // Printed before the code is looked at, so the operator gets the tally even when the shift
    // broke off because results could not be stored.
    std::fprintf(out, "shift ended: %s\n", TallyText(station.ShiftTally()).c_str());
    std::fflush(out);
    if (code != 0) {
        return options.Fail(err, error + "; the station stops");
    }
    return kOk;
}

} // namespace cli
