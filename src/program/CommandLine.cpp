/*
 * Answers the help and version options itself and rejects everything else, so that only a bare
 * program name gets past it. The result is an exit status, or -1 to tell the caller to carry on.
 * Answers and complaints go to the streams passed in, not straight to the process's own.
 */
#include "program/CommandLine.h"

#include <string>

namespace program {

namespace {

constexpr const char* kHelp =
    "usage: printer-bench [-h | -V]\n"
    "\n"
    "The bench tool for a printer's controller board: a window (in Russian) that records\n"
    "the board's serial stream into 8.dat and a 16 MiB buffer, loads captures, draws them\n"
    "as an eight-line timing diagram and writes the analyzer's report. It writes its\n"
    "journal Tovrel.log and 8.dat in the current folder.\n"
    "\n"
    "options:\n"
    "  -h, --help      show this help and exit\n"
    "  -V, --version   show the version and exit\n"
    "\n"
    "EXIT STATUS\n"
    "  0  the window was closed\n"
    "  1  no display could be opened\n"
    "  2  bad options\n"
    "\n"
    "ENVIRONMENT\n"
    "  PRINTER_BENCH_COMn  the device that the port COMn stands for, for example\n"
    "                      PRINTER_BENCH_COM1=/dev/ttyUSB0; without it, /dev/ttyS<n-1>\n"
    "  DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM  where the window opens\n"
    "\n"
    "EXAMPLES\n"
    "  printer-bench\n"
    "  PRINTER_BENCH_COM1=/dev/ttyUSB0 printer-bench\n"
    "  printer-bench-cli simulate    # then PRINTER_BENCH_COM1=/dev/pts/N printer-bench\n";

} // namespace

int HandleCommandLine(int argc, char** argv, std::FILE* out, std::FILE* err) {
    if (argc < 2) {
        return -1;
    }
    const std::string first = argv[1];
    if (argc == 2 && (first == "-h" || first == "--help")) {
        std::fputs(kHelp, out);
        // The flush brings a failed write to light, on a full disk for example, and turns it into
        // status 1.
        return std::fflush(out) == 0 ? 0 : 1;
    }
    if (argc == 2 && (first == "-V" || first == "--version")) {
        std::fprintf(out, "printer-bench %s\n", PRINTER_BENCH_VERSION);
        return std::fflush(out) == 0 ? 0 : 1;
    }
    std::string bad = first;
    // A known option gets here only when more words follow it, so argv[2] exists and takes the
    // blame: for "--help foo" the message names foo.
    if (first == "-h" || first == "--help" || first == "-V" || first == "--version") {
        bad = argv[2];
    }
    // A lone "-" or an empty word counts as an argument, not as an option.
    const bool option = bad.size() > 1 && bad[0] == '-';
    std::fprintf(err, "printer-bench: %s '%s'\nTry 'printer-bench --help'.\n",
                 option ? "unknown option" : "unexpected argument", bad.c_str());
    return 2;
}

} // namespace program
