/*
 * Answers one query over the results database as text, CSV or JSON figures, an HTML page, or one
 * board's history. Options are checked first and the times become the ISO strings that the filter
 * holds; then the outputs are compared with the database's own files. The database is opened only
 * after that, and the outputs are created once it has opened. Rows read from the database go
 * through callbacks straight to the report writers, so the lists are not gathered here. Commit
 * comes last, after every report has been ended.
 */
#include "cli/Commands.h"
#include "formats/ResultsReport.h"

#include "cmdline/CommandFiles.h"
#include "cmdline/ExitCodes.h"
#include "cmdline/Formats.h"
#include "cmdline/Options.h"
#include "cmdline/Quantities.h"
#include "files/OutputPath.h"
#include "files/StandardStreams.h"
#include "report/YieldPage.h"
#include "results/Figures.h"
#include "results/Query.h"
#include "results/Store.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>
#include <sys/stat.h>

namespace cli {

namespace {

// A time as started_at holds it, of seconds since the epoch.
std::string IsoOf(double seconds) {
    // Floor, not a cast, keeps the remainder at zero or above for times before 1970 too: -0.5
    // becomes whole second -1 and 500 ms.
    const auto whole = static_cast<std::time_t>(std::floor(seconds));
    const int millis = static_cast<int>(std::lround((seconds - static_cast<double>(whole)) * 1000));
    std::tm utc{};
    gmtime_r(&whole, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    char out[64];
    // Rounding can give 1000: a fraction of 0.9996 rounds up to it. Held to 999, the field keeps
    // three digits and the whole seconds need no carry.
    std::snprintf(out, sizeof out, "%s.%03dZ", text, std::min(millis, 999));
    return out;
}

// A time of --since or --until: 2026-12-31, 2026-12-31T16:00, 2026-12-31 16:00:05.250, each
// in local time or with Z or an offset (+01:00); or a length of time before now (8h, 30m, 2d).
std::optional<double> ParseTime(const std::string& text, double now) {
    double ago = 0;
    // The last character tells the two forms apart. "8h" ends in a unit and gives now - 28800;
    // "2026-12-31" ends in a digit and a zoned time may end in Z, so both go on to the date form.
    // A bare "30" fits neither and is refused.
    if (!text.empty() && !std::isdigit(static_cast<unsigned char>(text.back())) &&
        text.back() != 'Z' && cmdline::ParseDuration(text, &ago)) {
        return now - ago;
    }
    // Static, so the expression is compiled once. Groups 1 to 3 are the date, 4 to 6 the time, 7
    // the digits of the fraction and 8 the zone. The time and the zone are optional apart from
    // each other, so a zone may follow a date alone.
    static const std::regex form(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,9}))?)?)?(Z|[+-]\d{2}:?\d{2})?$)");
    std::smatch m;
    if (!std::regex_match(text, m, form)) {
        return std::nullopt;
    }
    // A part left out counts as 0, so a date alone means midnight. The form allows four digits at
    // most in the groups read here, so stoi cannot overflow.
    auto number = [&](int k) { return m[k].matched ? std::stoi(m[k].str()) : 0; };
    std::tm t{};
    t.tm_year = number(1) - 1900;
    t.tm_mon = number(2) - 1;
    t.tm_mday = number(3);
    t.tm_hour = number(4);
    t.tm_min = number(5);
    t.tm_sec = number(6);
    // The form bounds the number of digits, not their values, so month 13 or hour 25 is caught
    // here. Second 60 is let through to the conversion, which carries it into the next minute.
    if (t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday < 1 || t.tm_mday > 31 || t.tm_hour > 23 ||
        t.tm_min > 59 || t.tm_sec > 60) {
        return std::nullopt;
    }
    // Kept because timegm and mktime rewrite t in place: 2026-02-30 turns into March 2. The check
    // after the conversion needs the day and month as they were typed.
    const std::tm asked = t;
    std::time_t seconds = 0;
    if (m[8].matched) {
        seconds = timegm(&t);
        const std::string zone = m[8].str();
        if (zone != "Z") {
            const int sign = zone[0] == '-' ? -1 : 1;
            // Without the colon "+01:00" and "+0100" both leave "0100": the first two digits are
            // the hours and the rest the minutes.
            const std::string digits = std::regex_replace(zone.substr(1), std::regex(":"), "");
            const int hours = std::stoi(digits.substr(0, 2)), minutes = std::stoi(digits.substr(2));
            if (hours > 23 || minutes > 59) {
                return std::nullopt;
            }
            // The offset is taken away to reach UTC: 06:00+01:00 is 05:00 UTC, and 06:00-05:00 is
            // 11:00 UTC. It changes seconds and not t, so the day check below still sees the day
            // in the zone that was written.
            seconds -= sign * (hours * 3600 + minutes * 60);
        }
    } else {
        // -1 leaves it to mktime to find out whether daylight saving time holds on that date. With
        // 0, a summer time in a zone that has it would come out an hour off.
        t.tm_isdst = -1;
        seconds = std::mktime(&t);
    }
    // A day that the month does not have (2026-02-30) comes back as another day.
    if (t.tm_mday != asked.tm_mday || t.tm_mon != asked.tm_mon) {
        return std::nullopt;
    }
    double fraction = 0;
    if (m[7].matched) {
        // The digits are read behind "0." because their place counts: "25" after the point is 0.25
        // s and "025" is 0.025 s.
        fraction = std::stod("0." + m[7].str());
    }
    return static_cast<double>(seconds) + fraction;
}

// Seconds with their fraction on the same scale as ParseTime's result, so the two can be compared
// and subtracted.
double Now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Whether writing path would land on the file at st (the database being read).
bool Lands(const std::string& path, const struct stat& st) {
    // Device and inode identify a file whatever name leads to it, so another spelling of the path
    // or a hard link still matches. An output that does not exist yet cannot be the database.
    const files::OutputPath out = files::ResolveOutput(path);
    return out.exists && out.device == static_cast<std::uint64_t>(st.st_dev) &&
           out.inode == static_cast<std::uint64_t>(st.st_ino);
}

} // namespace

// The format choices come from formats::ResultsFormats(), the list whose first entry Results takes
// as its default, so a new format appears in the synopsis and the help without an edit here.
cmdline::Definition ResultsDefinition() {
    return {
        .name = "results",
        .synopsis = "[--results DB] [--since TIME] [--until TIME] [--station ID]\n"
                    "       [--profile-sha256 H] [--format " +
                    cmdline::FormatAlternatives(formats::ResultsFormats()) +
                    "] [-o FILE] [--html FILE]\n"
                    "       [--serial SN]",
        .description =
            "The line's view of the results database that the stations write: the attempts'\n"
            "outcomes; boards tested, first-pass yield (boards whose first attempt passed),\n"
            "final yield (boards whose last attempt passed), the re-test rate and the boards\n"
            "re-tested with each attempt's outcome; the boards not judged and why; the failure\n"
            "Pareto (the first failing check of each failed attempt: count, share, running\n"
            "share); the process capability of every check with a value and limits (n, mean,\n"
            "standard deviation, Cpk and the limit that gives it, over passing and failing\n"
            "attempts alike); boards and first-pass yield by hour (UTC), by station and by\n"
            "operator. A board is a serial number: its first attempt is its lowest-numbered\n"
            "attempt in the selection, its last the highest. With --serial, one board's\n"
            "history instead: every attempt, its outcome, reason, failed checks and folder.\n"
            "With --html, one page of it all that opens in any browser with no network; the\n"
            "re-tested boards link to each attempt's report.html under RUNS.\n"
            "The figures are computed in the database, the lists read a row at a time: memory\n"
            "stays small however many attempts it holds. Nothing is written to the database.",
        .options =
            {{"results", 0, "DB",
              "the results database: a SQLite file (default RUNS/results.sqlite)\n"
              "                          or a PostgreSQL URL, postgresql://USER@HOST/DBNAME\n"
              "                          (the password from PGPASSWORD or ~/.pgpass, never\n"
              "                          in the URL; TLS by ?sslmode=require)"},
             {"runs", 0, "RUNS",
              "the attempts' folders, as the station's --runs (default: the\n"
              "                          current one)"},
             {"since", 0, "TIME",
              "attempts started at TIME or later: 2026-12-31, 2026-12-31T06:00,\n"
              "                          with Z or an offset (+01:00), else local time; or a\n"
              "                          length of time ago: 8h, 30m, 2d"},
             {"until", 0, "TIME", "attempts started before TIME (as --since)"},
             {"station", 0, "ID", "only the attempts of the station ID"},
             {"profile-sha256", 0, "H", "only the attempts judged by the profile of SHA-256 H"},
             {"serial", 0, "SN", "one board's history instead of the figures"},
             {"format", 0, "F",
              cmdline::FormatChoices(formats::ResultsFormats(), "text", true, "(the default)")},
             {"output", 'o', "FILE", "write the figures to FILE instead of standard output"},
             {"html", 0, "FILE", "write the page of the figures to FILE"}},
        .exits = {{cmdline::kOk, "the figures were written"},
                  {cmdline::kIoError,
                   "the database could not be read (no such file, not a results database or\n"
                   "one of another schema version, the server unreachable or the login\n"
                   "refused), or an output could not be written"},
                  {cmdline::kUsage,
                   "bad options: a malformed time, --since in the future or not before\n"
                   "--until, an unknown format, an output onto the database"}},
        .exitNote = "  (nothing is written when the status is not 0)\n",
        .environment =
            "  PGPASSWORD, PGPASSFILE, PGSERVICE, PGSERVICEFILE, PGSSLMODE, PGHOST, PGUSER...\n"
            "        read by the PostgreSQL client library for a postgresql:// database, as\n"
            "        psql reads them\n"
            "  TZ    the time zone of --since and --until without a zone\n",
        .examples = "  printer-bench-cli results --runs /srv/line/runs --since 8h\n"
                    "  printer-bench-cli results --results runs/results.sqlite --format json -o "
                    "shift.json\n"
                    "  printer-bench-cli results --since 2026-12-31T06:00 --until "
                    "2026-12-31T14:00 --html shift.html\n"
                    "  printer-bench-cli results --serial SN0042\n"
                    "  PGPASSFILE=~/.pgpass printer-bench-cli results --results "
                    "postgresql://viewer@db.line/bench --station st1\n",
    };
}

int Results(const cmdline::Options& options, std::FILE* out, std::FILE* err) {
    // Without --format the first entry of the list is used. The help calls text the default, so
    // text has to stay first in that list.
    const formats::ResultsFormat* format = formats::ResultsFormats().front();
    if (options.Has("format") &&
        (format = formats::ResultsFormatNamed(options.Value("format"))) == nullptr) {
        return options.Usage(err,
                             "--format takes " + cmdline::FormatNames(formats::ResultsFormats()));
    }
    const std::string runs = options.Value("runs", ".");
    // The default follows --runs: /srv/line/runs gives /srv/line/runs/results.sqlite. It cannot be
    // empty, so the check below catches just a --results given with an empty value.
    const std::string location = options.Value("results", runs + "/results.sqlite");
    if (location.empty()) {
        return options.Usage(err, "--results takes a database: a file or a postgresql:// URL");
    }
    results::Filter filter;
    // Read once, so that both options, the test for the future and the time put in the report
    // share one moment: --since 8h --until 1h spans exactly seven hours.
    const double now = Now();
    std::optional<double> since, until;
    if (options.Has("since")) {
        since = ParseTime(options.Value("since"), now);
        if (!since) {
            return options.Usage(err, "--since takes a time such as 2026-12-31T06:00 or 8h, not '" +
                                          options.Value("since") + "'");
        }
        // The message shows the time as it was understood, in UTC, which makes a mistaken zone
        // visible. An --until in the future is accepted.
        if (*since > now) {
            return options.Usage(err, "--since " + options.Value("since") + " (" + IsoOf(*since) +
                                          ") is in the future: no attempt can have started then");
        }
        // In this form, of fixed width and in UTC, the order of the texts is the order of the
        // times, down to the millisecond.
        filter.since = IsoOf(*since);
    }
    if (options.Has("until")) {
        until = ParseTime(options.Value("until"), now);
        if (!until) {
            return options.Usage(err, "--until takes a time such as 2026-12-31T14:00 or 1h, not '" +
                                          options.Value("until") + "'");
        }
        filter.until = IsoOf(*until);
    }
    // Equal times are refused as well: --until leaves its own moment out, so nothing could lie
    // between them.
    if (since && until && *since >= *until) {
        return options.Usage(err, "--since (" + filter.since + ") must be before --until (" +
                                      filter.until + ")");
    }
    filter.station = options.Value("station", "");
    filter.profileSha256 = options.Value("profile-sha256", "");
    // "-o -" means standard output and leaves outputPath empty. The path comparison below then
    // skips it, and the test by descriptor covers it instead.
    const bool toFile = options.Has("output") && options.Value("output") != "-";
    const std::string outputPath = toFile ? options.Value("output") : "";
    const std::string htmlPath = options.Value("html", "");
    // Has is asked as well as the value, because an option left out also leaves an empty text here
    // and is no error.
    if (options.Has("output") && options.Value("output").empty()) {
        return options.Usage(err, "-o takes a file name (- for standard output)");
    }
    if (options.Has("html") && htmlPath.empty()) {
        return options.Usage(err, "--html takes a file name");
    }
    if (options.Has("html") && htmlPath == "-") {
        return options.Usage(err, "--html takes a file name; the page is not written to "
                                  "standard output");
    }
    if (options.Has("html") && options.Has("serial")) {
        return options.Usage(err, "--html shows the line's figures; --serial one board's "
                                  "history as text, csv or json");
    }
    // The figures go to standard output unless the page is all that was asked for.
    const bool figures = !options.Has("html") || options.Has("output") || options.Has("format");
    // The outputs are only named and checked at this stage. Create is called after the database
    // has opened, so a wrong --results returns before it.
    cmdline::CommandFiles io(options, out, err);
    // Each index stays empty when its output was not asked for. With --html alone figuresAt is
    // empty; adding -o or --format brings the figures back beside the page.
    std::optional<std::size_t> figuresAt, pageAt;
    if (figures) {
        figuresAt = io.Output(options.Has("output") ? "-o" : "", toFile ? outputPath : "-");
    }
    if (!htmlPath.empty()) {
        pageAt = io.Output("--html", htmlPath);
    }
    if (!io.Check()) {
        return io.Status();
    }
    // A database on a server has no local file that an output could overwrite, so the comparison
    // is for SQLite files.
    const bool server = results::IsServerLocation(location);
    if (!server) {
        // Nothing lands on the database or its journal files.
        for (const std::string suffix : {"", "-wal", "-shm", "-journal"}) {
            struct stat st {};
            // A file that is not there is skipped: the -wal, -shm and -journal files exist just at
            // times, and a missing database is left for the opening below to report.
            if (::stat((location + suffix).c_str(), &st) != 0) {
                continue;
            }
            // Each path is paired with its option so that the message can name the one at fault.
            // An output that is not in use has an empty path and is passed over.
            for (const auto& [option, path] :
                 {std::pair{std::string("-o"), figures ? outputPath : std::string()},
                  std::pair{std::string("--html"), htmlPath}}) {
                if (!path.empty() && Lands(path, st)) {
                    return options.Usage(err, option + " " + path +
                                                  " would write onto the results database");
                }
            }
            // With "> results.sqlite" the shell has opened the file and the program has no path to
            // compare, so the open descriptor is asked. Pipes and terminals are not regular files
            // and pass.
            struct stat so {};
            if (figures && !toFile && ::fstat(files::StreamDescriptor(out), &so) == 0 &&
                S_ISREG(so.st_mode) && so.st_dev == st.st_dev && so.st_ino == st.st_ino) {
                return options.Usage(err, "standard output is the results database");
            }
        }
    }

    std::string error;
    std::unique_ptr<results::Database> db = results::OpenForReading(location, &error);
    if (!db) {
        return io.Fail(error);
    }
    if (!io.Create()) {
        return io.Status();
    }
    // Null when only the page was asked for; the sink then drops what it is given.
    std::FILE* stream = figuresAt ? io.Stream(*figuresAt) : nullptr;
    // Every figure is computed before the first byte is written; the lists then stream.
    auto sink = [&](const std::string& text) {
        if (stream != nullptr) {
            std::fwrite(text.data(), 1, text.size(), stream);
        }
    };

    if (options.Has("serial")) {
        formats::HistoryReport writer(*format, sink, options.Value("serial"), db->Location());
        // Tells a board without attempts from a failed reading. Finding none is not an error: the
        // report is still ended and committed, and a note goes to err.
        bool any = false;
        if (!results::EachAttemptOf(*db, filter, options.Value("serial"),
                                    [&](const results::AttemptLine& a) {
                                        any = true;
                                        writer.Attempt(a);
                                        return true;
                                    },
                                    &error)) {
            return io.Fail(error);
        }
        writer.End();
        if (!any) {
            // The ending is added when at least one filter is set, since the board may then have
            // attempts that the filter left out.
            options.Note(err, "no attempt at " + options.Value("serial") + " in " +
                                  db->Location() + (filter.since.empty() && filter.until.empty() &&
                                                            filter.station.empty() &&
                                                            filter.profileSha256.empty()
                                                        ? std::string()
                                                        : std::string(" in the selection")));
        }
    } else {
        results::Summary summary;
        // Filled along with the summary and read further down, once the summary has been handed to
        // the reports.
        results::BoardLists lists;
        if (!results::ComputeSummary(*db, filter, !htmlPath.empty(), &summary, &error, &lists)) {
            return io.Fail(error);
        }
        // The figures and the page take the same calls, each its own file.
        formats::FiguresOf of{db->Location(), filter, IsoOf(now),
                              cmdline::VersionLine().substr(0, cmdline::VersionLine().size() - 1),
                              htmlPath.empty() ? std::string()
                                               : report::RelativeRuns(htmlPath, runs)};
        // One report for each output asked for. There is at least one, since figures is false just
        // when --html was given, and an empty page name has been refused by now.
        std::vector<std::unique_ptr<formats::FiguresReport>> reports;
        if (figures) {
            reports.push_back(std::make_unique<formats::FiguresReport>(*format, sink, of));
        }
        if (!htmlPath.empty()) {
            // pageAt holds an index here because both depend on htmlPath not being empty. The
            // lambda copies the pointer: page ends with this block, while the report calls the
            // lambda until End.
            std::FILE* page = io.Stream(*pageAt);
            reports.push_back(std::make_unique<formats::FiguresReport>(
                formats::kPageResults,
                [page](const std::string& text) { std::fwrite(text.data(), 1, text.size(), page); },
                of));
        }
        // Reports take their calls in one order: the summary, the re-tested rows, BeginNotJudged,
        // the rows not judged, then End. Each list is read once and every row goes to all reports,
        // so the figures and the page show the same rows.
        for (const auto& r : reports) {
            r->Summary(summary);
        }
        if (!lists.EachRetested(
                [&](const results::AttemptLine& a) {
                    for (const auto& r : reports) {
                        r->Retested(a);
                    }
                    return true;
                },
                &error)) {
            return io.Fail(error);
        }
        // Called even when no row follows, so a report can close the re-tested list and begin the
        // next one.
        for (const auto& r : reports) {
            r->BeginNotJudged();
        }
        if (!lists.EachNotJudged(
                [&](const results::AttemptLine& a) {
                    for (const auto& r : reports) {
                        r->NotJudged(a);
                    }
                    return true;
                },
                &error)) {
            return io.Fail(error);
        }
        for (const auto& r : reports) {
            r->End();
        }
    }
    // Both files are finished before either replaces its target. A failed write to standard
    // output is reported with its reason once it is closed.
    return io.Commit(true);
}

} // namespace cli
