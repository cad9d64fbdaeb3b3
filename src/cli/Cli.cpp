/*
 * Turns one command line into the run of one command and its exit code. A table ties each
 * command's name to its summary, to a function that gives its definition and to its work. Run
 * looks the first argument up in it and leaves the rest to cmdline::RunCommand, and the top-level
 * help walks the same table. A row added there therefore appears in the lookup and in the help
 * together.
 */
#include "cli/Cli.h"
#include "cli/Commands.h"
#include "cmdline/Options.h"
#include "exporter/Export.h"


namespace cli {

namespace {

// The table of commands: the top-level help lists them in this order.
struct Command {
    const char* name;
    std::string summary;
    // A function rather than a finished definition, so that the option tables and help texts of a
    // command are built only when it is the one called.
    cmdline::Definition (
        *definition)(); // nullptr: the command line goes to the program that runs it
    cmdline::Work work;
};

const Command kCommands[] = {
    {"simulate", "simulate the controller board on a pseudo-terminal", SimulateDefinition,
     Simulate},
    {"record", "record the board's stream from the serial port, without a size bound",
     RecordDefinition, Record},
    {"probe", "check the serial port: opens, settings, bytes arriving", ProbeDefinition, Probe},
    {"analyze", "write the analyzer's report of a capture", AnalyzeDefinition, Analyze},
    {"export-vcd", exporter::ExportSummary(exporter::kVcdDump), ExportVcdDefinition, ExportVcd},
    {"export-sr", exporter::ExportSummary(exporter::kSigrokSession), ExportSrDefinition, ExportSr},
    {"check", "judge a capture against a good board's profile: PASS or FAIL", CheckDefinition,
     Check},
    {"station", "the production line's station: serial number, live check, records, tally",
     StationDefinition, StationRun},
    {"report", "write a run report of a capture: one HTML page to look at", ReportDefinition,
     Report},
    {"results", "the line's yields, failure Pareto, re-tests and capability from the results",
     ResultsDefinition, Results},
    {"render", "draw a capture's timing diagram, or an overview of all of it", nullptr, nullptr},
};

std::string UsageText() {
    std::string text = "usage: printer-bench-cli COMMAND [OPTIONS]\n"
                       "\n"
                       "The command-line companion of printer-bench.\n"
                       "\n"
                       "commands:\n";
    for (const Command& c : kCommands) {
        std::string left = std::string("  ") + c.name;
        // Pads the name to a column of 16, so the summaries line up: "  check" is 7 characters and
        // gets 9 spaces. resize also cuts, so a name longer than 14 characters would lose its end.
        left.resize(16, ' ');
        text += left + c.summary + "\n";
    }
    text += "\n"
            "Run 'printer-bench-cli COMMAND --help' for a command's options. A capture named -\n"
            "is read from standard input, and -o - writes to standard output, wherever a\n"
            "command can stream.\n"
            "\n"
            "options:\n"
            "  -h, --help      show this help and exit\n"
            "  -V, --version   show the version and exit\n"
            "\n"
            "EXIT STATUS\n";
    text += cmdline::ExitStatusText(cmdline::DefaultExits());
    text += "\nENVIRONMENT\n";
    text += cmdline::kEnvironment;
    text += "\n"
            "EXAMPLES\n"
            "  printer-bench-cli analyze 8.dat\n"
            "  printer-bench-cli export-vcd 8.dat -o 8.vcd --gtkw 8.gtkw\n"
            "  printer-bench-cli render 8.dat --overview -o 8.png\n";
    return text;
}

} // namespace

int Run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    // The same text serves two cases: with no command it is an error and goes to err with kUsage,
    // while help that was asked for goes to out with kOk.
    if (args.empty()) {
        std::fputs(UsageText().c_str(), err);
        return kUsage;
    }
    const std::string& command = args[0];
    if (command == "-h" || command == "--help" || command == "help") {
        std::fputs(UsageText().c_str(), out);
        return kOk;
    }
    if (command == "-V" || command == "--version") {
        std::fputs(cmdline::VersionLine().c_str(), out);
        return kOk;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    for (const Command& c : kCommands) {
        if (command == c.name) {
            // A row without a definition is run by the helper program with its arguments unparsed.
            // RenderInHelper comes back only on failure, so its value is the exit code for that.
            return c.definition == nullptr
                       ? RenderInHelper(rest, err)
                       : cmdline::RunCommand(c.definition(), c.work, rest, out, err);
        }
    }
    // Only picks the word for the message: "-x" is called an unknown option, while a lone "-"
    // counts as a command.
    const bool option = command.size() > 1 && command[0] == '-';
    std::fprintf(err, "printer-bench-cli: unknown %s '%s'\nTry 'printer-bench-cli --help'.\n",
                 option ? "option" : "command", command.c_str());
    return kUsage;
}

} // namespace cli
