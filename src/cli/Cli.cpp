#include "cli/Cli.h"
#include "cli/Commands.h"

#include <cstring>

namespace cli {

namespace {

constexpr const char* kUsageText =
    "usage: printer-bench-cli COMMAND [OPTIONS]\n"
    "\n"
    "The command-line companion of printer-bench.\n"
    "\n"
    "commands:\n"
    "  simulate       simulate the controller board on a pseudo-terminal\n"
    "  record         record the board's stream from the serial port, without a size bound\n"
    "  probe          check the serial port: opens, settings, bytes arriving\n"
    "  analyze        write the analyzer's report of a capture\n"
    "  export-vcd     write a capture as a Value Change Dump\n"
    "  export-sr      write a capture as a sigrok session file\n"
    "  render         draw a capture's timing diagram into a PNG file\n"
    "\n"
    "Run 'printer-bench-cli COMMAND --help' for a command's options.\n"
    "\n"
    "options:\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n";

} // namespace

int Run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    if (args.empty()) {
        std::fputs(kUsageText, err);
        return kUsage;
    }
    const std::string& command = args[0];
    if (command == "-h" || command == "--help" || command == "help") {
        std::fputs(kUsageText, out);
        return kOk;
    }
    if (command == "--version") {
        std::fprintf(out, "printer-bench-cli %s\n", PRINTER_BENCH_VERSION);
        return kOk;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "simulate") {
        return Simulate(rest, out, err);
    }
    if (command == "record") {
        return Record(rest, out, err);
    }
    if (command == "probe") {
        return Probe(rest, out, err);
    }
    if (command == "analyze") {
        return Analyze(rest, out, err);
    }
    if (command == "export-vcd") {
        return ExportVcd(rest, out, err);
    }
    if (command == "export-sr") {
        return ExportSr(rest, out, err);
    }
    if (command == "render") {
        return RenderInHelper(rest, err);
    }
    std::fprintf(err, "printer-bench-cli: unknown command '%s'\n\n%s", command.c_str(), kUsageText);
    return kUsage;
}

} // namespace cli
