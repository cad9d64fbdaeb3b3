/*
 * Turns the window's command line into StationOptions and decides whether the program goes on. A
 * getopt_long scan collects the values and stops at the first bad option; checks that need the
 * whole line, such as a missing profile or a repeated device, follow after it. The result is -1 to
 * go on, otherwise an exit status: 0 or 1 after printing the help or version, 2 for a usage error.
 * Each call starts from fresh options, though getopt's own state is global, so two threads must
 * not parse at once.
 */
#include "station_ui/CommandLine.h"

#include "cmdline/Quantities.h"

#include <getopt.h>

#include <string>

namespace station_ui {

namespace {

constexpr const char* kName = "printer-bench-station";

// The limits in this text are typed by hand: the 9 fixtures repeat kMaxFixtures, so a change there
// has to be made here too.
constexpr const char* kHelp =
    "usage: printer-bench-station --profile PROFILE [--device PATH]... [OPTIONS]\n"
    "\n"
    "The operator's window of the production line's station (in Russian): one panel a\n"
    "fixture, side by side. The operator scans a board's serial number into its panel,\n"
    "powers the board, and the panel shows the verdict across the room: ГОДЕН on green,\n"
    "БРАК on red, НЕ ОЦЕНЕНО on amber with its reason. Each fixture runs the same station\n"
    "as 'printer-bench-cli station': the same attempts, folders and results database.\n"
    "\n"
    "options:\n"
    "  --profile PATH          the good board's profile (check --learn makes one)\n"
    "  --device PATH           a fixture's serial device; once a fixture, at most 9\n"
    "                          (default: one fixture on the window's COM1)\n"
    "  --results DB            the results database: a SQLite file, or a server's\n"
    "                          postgresql:// URL (default: RUNS/results.sqlite)\n"
    "  --runs DIR              the attempts' folders RUNS/SERIAL/NNN/ (default: the current\n"
    "                          folder)\n"
    "  --station ID            the station's name in the database (default: the host name)\n"
    "  --operator NAME         the operator's name in the database (default: the user's)\n"
    "  --serial-pattern REGEX  refuse a serial number that the whole of REGEX (ECMAScript)\n"
    "                          does not match; the panel says so and waits for the next\n"
    "  --start-timeout SECONDS how long to wait for the board's first byte (default 10 s)\n"
    "  --silence SECONDS       how long the line may be quiet once the board streams\n"
    "                          (default 1 s)\n"
    "  --no-beep               no beep on БРАК and НЕ ОЦЕНЕНО\n"
    "  -h, --help              show this help and exit\n"
    "  -V, --version           show the version and exit\n"
    "\n"
    "keys:\n"
    "  serial number, Enter    the board in the panel that has the keyboard\n"
    "  Alt+1 ... Alt+9         the keyboard to fixture 1 ... 9\n"
    "  Esc Esc                 end the running attempt of the panel as aborted\n"
    "  F5                      open the attempt's report.html in the browser\n"
    "  F8                      the shift's attempts (Enter opens one's report)\n"
    "  F10                     end the shift\n"
    "\n"
    "EXIT STATUS\n"
    "  0  the shift ended and every attempt was stored\n"
    "  1  no display could be opened, or an attempt could not be stored\n"
    "  2  bad options or profile\n"
    "\n"
    "ENVIRONMENT\n"
    "  PRINTER_BENCH_COMn  the device that the port COMn stands for\n"
    "  DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM  where the window opens\n"
    "\n"
    "EXAMPLES\n"
    "  printer-bench-station --profile good.toml --device /dev/ttyUSB0\n"
    "  printer-bench-station --profile good.toml --device /dev/ttyUSB0 --device /dev/ttyUSB1 \\\n"
    "      --station line-2 --operator ivanova --serial-pattern 'PB-[0-9]{6}'\n";

// Also the number of Alt+digit keys the help promises, one a fixture.
constexpr int kMaxFixtures = 9;

// Returns the exit status for bad options, so a caller can report and leave in one statement.
int Usage(std::FILE* err, const std::string& message) {
    std::fprintf(err, "%s: %s\nTry '%s --help'.\n", kName, message.c_str(), kName);
    return 2;
}

} // namespace

// The text has static storage: it stays valid for the whole run and is not to be freed.
const char* HelpText() {
    return kHelp;
}

// Fills *o as it scans, so after any result but -1 the options may be half set and should not be
// used.
int ParseCommandLine(int argc, char** argv, StationOptions* o, std::FILE* out, std::FILE* err) {
    enum : int {
        // Options without a short form are numbered from 256, above any character, so they can't
        // collide with 'h', 'V' or the ':' and '?' that getopt_long returns for errors.
        kProfile = 256,
        kDevice,
        kResults,
        kRuns,
        kStation,
        kOperator,
        kPattern,
        kNoBeep,
        kStartTimeout,
        kSilence
    };
    static const option kLong[] = {
        {"profile", required_argument, nullptr, kProfile},
        {"device", required_argument, nullptr, kDevice},
        {"results", required_argument, nullptr, kResults},
        {"runs", required_argument, nullptr, kRuns},
        {"station", required_argument, nullptr, kStation},
        {"operator", required_argument, nullptr, kOperator},
        {"serial-pattern", required_argument, nullptr, kPattern},
        {"no-beep", no_argument, nullptr, kNoBeep},
        {"start-timeout", required_argument, nullptr, kStartTimeout},
        {"silence", required_argument, nullptr, kSilence},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    *o = StationOptions();
    // Help and version are only noted during the scan and acted on after it, so a bad option on
    // the same line is still reported.
    bool help = false;
    bool version = false;
    std::vector<int> given;
    ::opterr = 0;
    ::optind = 0; // a fresh scan, also when called more than once
    // Takes an option that may appear once: a second one is an error, where plain getopt code
    // would silently let the last win. It returns -1 when all is well and 2 after a repeat, in
    // which case *into is left untouched. An option without a value passes nullptr.
    auto once = [&](int id, const char* name, std::optional<std::string>* into) {
        for (int g : given) {
            if (g == id) {
                return Usage(err, std::string("--") + name + " given twice");
            }
        }
        given.push_back(id);
        if (into != nullptr) {
            *into = ::optarg;
        }
        return -1;
    };
    for (;;) {
        const int previous = ::optind;
        // The leading "+" stops the scan at the first word that is no option, leaving it for the
        // check after the loop. The ":" makes a missing value come back as ':' and not as an
        // unknown option. Unique beginnings of long names are accepted too, so --prof means
        // --profile.
        const int c = ::getopt_long(argc, argv, "+:hV", kLong, nullptr);
        if (c == -1) {
            break;
        }
        int code = -1;
        switch (c) {
        case 'h':
            help = true;
            break;
        case 'V':
            version = true;
            break;
        case kProfile: {
            // The profile is a plain string in the options, so it passes through an optional;
            // after a repeat p is empty and the first value stays.
            std::optional<std::string> p;
            code = once(c, "profile", &p);
            if (p) {
                o->profile = *p;
            }
            break;
        }
        // The one option with a value that may repeat, once a fixture, so it bypasses once();
        // number and duplicates are checked after the scan.
        case kDevice:
            o->devices.emplace_back(::optarg);
            break;
        case kResults:
            code = once(c, "results", &o->results);
            break;
        case kRuns:
            code = once(c, "runs", &o->runs);
            break;
        case kStation:
            code = once(c, "station", &o->station);
            break;
        case kOperator:
            code = once(c, "operator", &o->operatorName);
            break;
        case kPattern:
            code = once(c, "serial-pattern", &o->serialPattern);
            break;
        case kNoBeep:
            code = once(c, "no-beep", nullptr);
            o->beep = false;
            break;
        case kStartTimeout:
        case kSilence: {
            // Both time options share this code; start picks the name for the messages and the
            // field to set.
            const bool start = c == kStartTimeout;
            const char* name = start ? "start-timeout" : "silence";
            std::optional<std::string> text;
            code = once(c, name, &text);
            double seconds = 0;
            // code is tested first because after a repeat text holds nothing and must not be
            // dereferenced. The upper bound of a million seconds is about eleven and a half days.
            if (code < 0 && (!cmdline::ParseDuration(*text, &seconds) || seconds > 1e6)) {
                code = Usage(err, std::string("--") + name +
                                      " takes a number of seconds above 0, or a time such as "
                                      "250ms, 1m");
            }
            (start ? o->startTimeout : o->silence) = seconds;
            break;
        }
        case ':':
            // A value can be missing only at the end of the line, where optind has already moved
            // past the option, so the element before it is the one to name.
            return Usage(err, std::string("option '") + argv[::optind - 1] + "' needs a value");
        default:
            return Usage(err, std::string("unknown option '") + argv[previous] + "'");
        }
        // Any status ends the parse at once, so only the first mistake is reported.
        if (code >= 0) {
            return code;
        }
    }
    // Whatever stopped the scan early is left at optind: in "--no-beep extra" that is "extra".
    // Words after "--" end up here as well.
    if (::optind < argc) {
        return Usage(err, std::string("unexpected argument '") + argv[::optind] + "'");
    }
    // Answered before the required options are checked, so --help works without a profile; with
    // both given, help wins over version.
    if (help) {
        std::fputs(kHelp, out);
        // Flushing here brings out a write error, such as a full disk, while the exit status can
        // still report it.
        return std::fflush(out) == 0 ? 0 : 1;
    }
    if (version) {
        std::fprintf(out, "%s %s\n", kName, PRINTER_BENCH_VERSION);
        return std::fflush(out) == 0 ? 0 : 1;
    }
    // An option not given is fine, but an empty value is refused: Station::Prepare reads an empty
    // database, station or operator as a wish for the default, which would hide an unset shell
    // variable. The serial pattern is not in this list because an empty one has a meaning, any
    // serial number.
    for (auto [name, value] : {std::pair{"runs", &o->runs}, std::pair{"results", &o->results},
                               std::pair{"station", &o->station},
                               std::pair{"operator", &o->operatorName}}) {
        if (*value && (*value)->empty()) {
            return Usage(err, std::string("--") + name + " takes a value, not an empty one");
        }
    }
    // Catches both a missing --profile and one with an empty value.
    if (o->profile.empty()) {
        return Usage(err, "--profile is needed: the good board's profile");
    }
    // Having no device at all passes, since the help promises one fixture on COM1 then.
    if (o->devices.size() > kMaxFixtures) {
        return Usage(err, "at most " + std::to_string(kMaxFixtures) + " fixtures (--device)");
    }
    for (std::size_t i = 0; i < o->devices.size(); ++i) {
        if (o->devices[i].empty()) {
            return Usage(err, "--device needs a path");
        }
        // Compares with the earlier devices only, so each pair is looked at once and the message
        // names the later of the two.
        for (std::size_t j = 0; j < i; ++j) {
            if (o->devices[j] == o->devices[i]) {
                return Usage(err, "--device " + o->devices[i] + " given twice: one fixture a port");
            }
        }
    }
    // Nothing was printed and no exit status is due: the caller goes on with the options.
    return -1;
}

} // namespace station_ui
