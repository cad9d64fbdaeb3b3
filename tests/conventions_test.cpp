// The conventions every command of printer-bench-cli, and printer-bench itself, keeps: help with
// its sections, the version after a command, "unknown option", "-" for standard input and
// "-o -" for standard output, and the man page naming every option. The commands are taken from
// the companion's own help, so a new command is held to them too.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <sys/wait.h>

using testsupport::ReadAll;
using testsupport::TempDir;
using testsupport::WriteAll;

namespace {

struct Ran {
    int exit = -1;
    std::string output; // standard output and standard error
};

// Runs a shell command line in dir with both programs on the PATH.
Ran Shell(const TempDir& dir, const std::string& line) {
    std::string cli = PRINTER_BENCH_CLI;
    std::string bin = PRINTER_BENCH_BIN;
    const std::string path = cli.substr(0, cli.rfind('/')) + ":" + bin.substr(0, bin.rfind('/')) +
                             ":" + std::getenv("PATH");
    const auto ran = testsupport::RunTool(
        {"/bin/sh", "-c", line},
        {.cwd = dir.Path(), .env = {{"PATH", path}}, .timeout = std::chrono::seconds(60)});
    return {ran.exit, ran.out + ran.err};
}

std::vector<std::string> Commands() {
    TempDir dir;
    const Ran help = Shell(dir, "printer-bench-cli --help");
    std::vector<std::string> commands;
    std::istringstream in(help.output);
    bool listing = false;
    for (std::string line; std::getline(in, line);) {
        if (line == "commands:") {
            listing = true;
        } else if (listing && line.empty()) {
            break;
        } else if (listing) {
            commands.push_back(line.substr(2, line.find(' ', 2) - 2));
        }
    }
    return commands;
}

// The long options a help lists.
std::set<std::string> LongOptions(const std::string& help) {
    std::set<std::string> options;
    const std::string list = help.substr(help.find("options:"), help.find("EXIT STATUS"));
    const std::regex option("--([a-z][a-z-]*)");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), option);
         it != std::sregex_iterator(); ++it) {
        options.insert((*it)[1]);
    }
    return options;
}

} // namespace

TEST(Conventions, EveryCommandHasTheSectionsTheVersionAndUnknownOption) {
    const auto commands = Commands();
    ASSERT_GE(commands.size(), 5u);
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> programs{{"printer-bench-cli", ""},
                                                              {"printer-bench", ""}};
    for (const auto& c : commands) {
        programs.emplace_back("printer-bench-cli", c);
    }
    for (const auto& [program, command] : programs) {
        const std::string name = command.empty() ? program : program + " " + command;
        const Ran help = Shell(dir, name + " --help");
        EXPECT_EQ(help.exit, 0) << name;
        const auto exit = help.output.find("\nEXIT STATUS\n");
        const auto environment = help.output.find("\nENVIRONMENT\n");
        const auto examples = help.output.find("\nEXAMPLES\n");
        EXPECT_NE(exit, std::string::npos) << name << "\n" << help.output;
        EXPECT_NE(examples, std::string::npos) << name << "\n" << help.output;
        // The environment is told where it is read: by the commands that open a port.
        const bool opensAPort =
            command.empty() || command == "record" || command == "probe" || command == "station";
        if (opensAPort) {
            EXPECT_TRUE(exit < environment && environment < examples) << name << "\n"
                                                                      << help.output;
            EXPECT_NE(help.output.find("PRINTER_BENCH_COM", environment), std::string::npos)
                << name;
        }
        if (command == "results" || command == "station") {
            // The commands that reach a database server read libpq's environment.
            EXPECT_TRUE(exit < environment && environment < examples) << name << "\n"
                                                                      << help.output;
            EXPECT_NE(help.output.find("PGPASSWORD", environment), std::string::npos) << name;
        } else if (!opensAPort) {
            EXPECT_EQ(environment, std::string::npos) << name << "\n" << help.output;
            EXPECT_LT(exit, examples) << name;
        }
        // At least one example runs this very command.
        EXPECT_NE(help.output.find("\n  " + name, examples), std::string::npos) << name << "\n"
                                                                                << help.output;
        for (const char* version : {" -V", " --version"}) {
            const Ran v = Shell(dir, name + version);
            EXPECT_EQ(v.exit, 0) << name << version;
            EXPECT_EQ(v.output, program + " " PRINTER_BENCH_VERSION "\n") << name << version;
        }
        const Ran bad = Shell(dir, name + " --frobnicate");
        EXPECT_EQ(bad.exit, 2) << name;
        EXPECT_NE(bad.output.find("unknown option '--frobnicate'"), std::string::npos)
            << name << "\n"
            << bad.output;
    }
}

namespace {

// troff writes a hyphen in a name as "\-".
std::string Troff(std::string text) {
    for (std::size_t at = 0; (at = text.find('-', at)) != std::string::npos; at += 2)
        text.replace(at, 1, "\\-");
    return text;
}

// A man page's part from its heading to the next heading of its level (a command's .SS ends at
// the next .SS or .SH); empty when the page has no such heading.
std::string ManSection(const std::string& page, const std::string& heading) {
    const auto at = page.find(heading);
    if (at == std::string::npos)
        return {};
    const auto end = page.find(heading.starts_with(".SH") ? "\n.SH" : "\n.S", at + 1);
    return page.substr(at, end - at);
}

// A command's section of the companion's man page.
std::string CommandSection(const std::string& page, const std::string& command) {
    return ManSection(page, ".SS \"" + Troff(command) + " ");
}

} // namespace

TEST(Conventions, TheManPagesNameEveryCommandAndOption) {
    const std::string page = ReadAll(PRINTER_BENCH_SOURCE "/data/man/printer-bench-cli.1");
    TempDir dir;
    for (const auto& command : Commands()) {
        const std::string text = CommandSection(page, command);
        ASSERT_FALSE(text.empty()) << command;
        for (const auto& option :
             LongOptions(Shell(dir, "printer-bench-cli " + command + " --help").output)) {
            if (option == "help" || option == "version")
                continue;
            EXPECT_NE(text.find("\\-\\-" + Troff(option)), std::string::npos)
                << command << " --" << option;
        }
    }
    const std::string window = ReadAll(PRINTER_BENCH_SOURCE "/data/man/printer-bench.1");
    for (const char* part : {".SH EXIT STATUS", ".SH ENVIRONMENT", ".SH EXAMPLES"}) {
        EXPECT_NE(page.find(part), std::string::npos) << part;
        EXPECT_NE(window.find(part), std::string::npos) << part;
    }
}

namespace {

// The statuses a command's help lists: the numbers at the head of its EXIT STATUS rows.
std::set<int> ExitStatuses(const std::string& help) {
    std::set<int> codes;
    const auto from = help.find("EXIT STATUS\n");
    const std::string table = help.substr(from, help.find("\n\n", from) - from);
    const std::regex row("\n  ([0-9]+)  ");
    for (auto it = std::sregex_iterator(table.begin(), table.end(), row);
         it != std::sregex_iterator(); ++it)
        codes.insert(std::stoi((*it)[1]));
    return codes;
}

} // namespace

// The man page is written by hand while the help's statuses come from each command's table: a
// status a command gains must reach its section of the page, and the page's EXIT STATUS must
// send the reader there.
TEST(Conventions, TheManPageGivesEveryStatusACommandsHelpLists) {
    const std::string page = ReadAll(PRINTER_BENCH_SOURCE "/data/man/printer-bench-cli.1");
    const std::string statuses = ManSection(page, ".SH EXIT STATUS");
    ASSERT_FALSE(statuses.empty());
    for (const char* common : {"\n.B 0\n", "\n.B 1\n", "\n.B 2\n"})
        EXPECT_NE(statuses.find(common), std::string::npos) << common;
    TempDir dir;
    for (const auto& command : Commands()) {
        const std::string help = Shell(dir, "printer-bench-cli " + command + " --help").output;
        const std::set<int> codes = ExitStatuses(help);
        EXPECT_TRUE(codes.count(0) && codes.count(2)) << command << "\n" << help;
        std::set<int> further;
        for (int code : codes)
            if (code > 2)
                further.insert(code);
        if (further.empty())
            continue;
        const std::string name = Troff(command);
        const std::string text = CommandSection(page, command);
        ASSERT_FALSE(text.empty()) << command;
        const auto said = text.find("Exit status");
        ASSERT_NE(said, std::string::npos) << command << " lists " << further.size()
                                           << " further statuses; its section gives none";
        for (int code : further) {
            const std::regex number("(^|[^0-9.])" + std::to_string(code) + "([^0-9]|$)");
            EXPECT_TRUE(std::regex_search(text.substr(said), number))
                << command << ": status " << code << " is in its help, not in its man section";
        }
        EXPECT_TRUE(statuses.find("\n.B " + name + "\n") != std::string::npos ||
                    statuses.find("\n.BR " + name + " ") != std::string::npos)
            << command << " is not named among the commands with further statuses";
    }
}

struct LineCase {
    const char* line; // run by sh in a folder holding c.bin
    int exit;
    const char* shows; // in the output, or in out.bin when it starts with "out.bin:"
};

TEST(Conventions, CommandLinesAndWhatTheyAnswer) {
    TempDir dir;
    WriteAll(dir.File("c.bin"), ReadAll(PRINTER_BENCH_SOURCE "/samples/printer-run.dat"));
    const LineCase cases[] = {
        {"printer-bench-cli --frobnicate", 2, "printer-bench-cli: unknown option '--frobnicate'"},
        {"printer-bench-cli frobnicate", 2, "printer-bench-cli: unknown command 'frobnicate'"},
        {"printer-bench --frobnicate", 2, "printer-bench: unknown option '--frobnicate'"},
        {"printer-bench extra", 2, "printer-bench: unexpected argument 'extra'"},
        {"printer-bench-cli analyze -V", 0, "printer-bench-cli " PRINTER_BENCH_VERSION},
        {"printer-bench-cli analyze - < c.bin", 0, "Двигатель"},
        {"printer-bench-cli export-vcd - < c.bin", 0, "$timescale 10 us $end"},
        {"printer-bench-cli export-vcd c.bin -o - > out.bin", 0,
         "out.bin:$version printer-bench-cli"},
        {"printer-bench-cli export-sr - -o - < c.bin > out.bin", 0, "out.bin:PK"},
        {"printer-bench-cli export-sr -", 2, "name it with -o"},
        {"printer-bench-cli render - --overview -o - < c.bin > out.bin", 0, "out.bin:\x89PNG"},
        {"printer-bench-cli render c.bin --position 9 -o - > out.bin", 0, "out.bin:\x89PNG"},
        {"printer-bench-cli simulate --file - --flood < c.bin | { read -r d; "
         "printer-bench-cli record --device \"$d\" --bytes 60000 -o out.bin 2>/dev/null; }",
         0, "sent 60000 bytes, lost 0 bytes"},
        {"printer-bench-cli simulate --file - < /dev/null", 0, "sent 0 bytes, lost 0 bytes"},
        {"printer-bench-cli simulate --file - --wait-for-enter", 2, "both read standard input"},
        // A terminal is no place for binary data: script(1) gives the command one.
        {"script -qec 'printer-bench-cli render c.bin --overview -o -' /dev/null", 2,
         "redirect standard output"},
        {"script -qec 'printer-bench-cli export-sr c.bin -o -' /dev/null", 2,
         "redirect standard output"},
        {"printer-bench-cli export-vcd c.bin --timescale 1ms", 2, "longer than a sample"},
        {"printer-bench-cli render c.bin --position 60000 -o x.png", 2,
         "the capture holds 60000 samples"},
        {"printer-bench-cli render c.bin --position 0 -o x.gif", 2, "name it .png, .jpg"},
        {"printer-bench-cli render c.bin --position 0 --size 16385x10 -o x.png", 2,
         "at most 16384x16384"},
    };
    for (const auto& c : cases) {
        const Ran r = Shell(dir, c.line);
        EXPECT_EQ(r.exit, c.exit) << c.line << "\n" << r.output;
        const std::string shows = c.shows;
        if (shows.rfind("out.bin:", 0) == 0) {
            EXPECT_EQ(ReadAll(dir.File("out.bin")).rfind(shows.substr(8), 0), 0u) << c.line;
        } else {
            EXPECT_NE(r.output.find(shows), std::string::npos) << c.line << "\n" << r.output;
        }
        // "-" is never a file name.
        EXPECT_FALSE(testsupport::Exists(dir.File("-"))) << c.line;
    }
}

TEST(Conventions, ProgressBarsEndAtOneHundredPercent) {
    TempDir dir;
    // Bars show for captures of 4 MiB or more, on a terminal: script(1) gives the command one.
    std::string capture(5u << 20, '\0');
    for (std::size_t i = 0; i < capture.size(); ++i)
        capture[i] = static_cast<char>((i / 3) & 1 ? 0xD1 : 0xD0);
    WriteAll(dir.File("c.bin"), capture);
    for (const char* command : {"export-sr c.bin -o c.sr", "export-vcd c.bin -o c.vcd"}) {
        const Ran r =
            Shell(dir, std::string("script -qec 'printer-bench-cli ") + command + "' /dev/null");
        EXPECT_EQ(r.exit, 0) << command << "\n" << r.output;
        const auto last = r.output.rfind('%');
        ASSERT_NE(last, std::string::npos) << command << "\n" << r.output;
        EXPECT_EQ(r.output.substr(last - 3, 4), "100%") << command << "\n" << r.output;
        EXPECT_EQ(r.output.find("100%"), last - 3) << command << ": one bar at 100 %";
    }
}
