// printer-bench-station's command line, run as the real program: what it refuses and why, with
// its documented statuses, before any window opens.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using testsupport::RunTool;
using testsupport::TempDir;

namespace {

// Puts the station's program in front of the given arguments and runs it in the test's own folder,
// so what it writes to relative paths goes there. `args` is taken by value, so the insert leaves
// the caller's table of cases as it was.
testsupport::Ran Station(const TempDir& dir, std::vector<std::string> args,
                         std::map<std::string, std::string> env = {}) {
    args.insert(args.begin(), PRINTER_BENCH_STATION);
    return RunTool(args, {.cwd = dir.Path(), .env = env});
}

constexpr const char* kProfile = PRINTER_BENCH_SOURCE "/samples/printer-run.toml";

} // namespace

TEST(StationProgram, HelpAndVersionSayWhatItIsAndEndAtOnce) {
    TempDir dir;
    const auto help = Station(dir, {"--help"});
    EXPECT_EQ(help.exit, 0);
    for (const char* part : {"usage: printer-bench-station --profile", "--device PATH",
                             "--results DB", "--runs DIR", "--station ID", "--operator NAME",
                             "--serial-pattern REGEX", "--no-beep", "--start-timeout", "--silence", "EXIT STATUS", "ENVIRONMENT",
                             "EXAMPLES", "Esc Esc", "F5"}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }
    const auto version = Station(dir, {"-V"});
    EXPECT_EQ(version.exit, 0);
    EXPECT_EQ(version.out, std::string("printer-bench-station ") + PRINTER_BENCH_VERSION + "\n");
}

TEST(StationProgram, BadCommandLinesAreRefusedWithTheirReasonAndStatusTwo) {
    TempDir dir;
    // The unknown key stands at the start of the second line, which is why the case for this
    // profile expects `bad.toml:2:1`.
    testsupport::WriteAll(dir.File("bad.toml"), "[run]\nno_such_key = 1\n");
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{}, "--profile is needed"},
        {{"--device", "/dev/pts/1"}, "--profile is needed"},
        {{"--profile", kProfile, "--frobnicate"}, "unknown option '--frobnicate'"},
        {{"--profile", kProfile, "extra"}, "unexpected argument 'extra'"},
        {{"--profile"}, "option '--profile' needs a value"},
        {{"--profile", kProfile, "--profile", kProfile}, "--profile given twice"},
        {{"--profile", kProfile, "--station", "a", "--station", "b"}, "--station given twice"},
        {{"--profile", kProfile, "--device", "/dev/pts/1", "--device", "/dev/pts/1"},
         "--device /dev/pts/1 given twice"},
        {{"--profile", kProfile, "--serial-pattern", "PB-[0-9"}, "--serial-pattern"},
        {{"--profile", kProfile, "--start-timeout", "0"}, "--start-timeout takes a number"},
        {{"--profile", kProfile, "--silence", "soon"}, "--silence takes a number"},
        {{"--profile", kProfile, "--runs", ""}, "--runs takes a value, not an empty one"},
        {{"--profile", dir.File("bad.toml")}, "bad.toml:2:1"},
        {{"--profile", dir.File("missing.toml")}, "missing.toml:1:1"},
    };
    for (const auto& c : cases) {
        // With both variables empty, a command line let through by mistake would go on to the
        // display; status 2 shows that the refusal comes from the arguments.
        const auto ran = Station(dir, c.args, {{"DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
        EXPECT_EQ(ran.exit, 2) << c.says << ": " << ran.err;
        EXPECT_NE(ran.err.find(c.says), std::string::npos) << ran.err;
        // `rfind` with position 0 can match at the very start and nowhere else, so this asks for
        // the message to begin with the program's name.
        EXPECT_EQ(ran.err.rfind("printer-bench-station: ", 0), 0u) << ran.err;
    }
    // Ten different paths, one above the limit of nine. Were they the same path, the refusal of a
    // device given twice could answer instead.
    std::vector<std::string> ten = {"--profile", kProfile};
    for (int i = 0; i < 10; ++i) {
        ten.push_back("--device");
        ten.push_back("/dev/pts/" + std::to_string(i));
    }
    const auto ran = Station(dir, ten);
    EXPECT_EQ(ran.exit, 2);
    EXPECT_NE(ran.err.find("at most 9 fixtures"), std::string::npos) << ran.err;
}

TEST(StationProgram, WithoutADisplayItSaysWhatToSetAndEndsWithStatusOne) {
    TempDir dir;
    // The arguments are good here, so the run gets as far as the display. Status 1 keeps this
    // failure of the surroundings apart from the status 2 of a refused command line.
    const auto ran = Station(dir, {"--profile", kProfile, "--device", "/dev/null"},
                             {{"DISPLAY", ":99999"}, {"QT_QPA_PLATFORM", "xcb"}});
    EXPECT_EQ(ran.exit, 1) << ran.err;
    EXPECT_NE(ran.err.find("printer-bench-station: cannot open the display :99999"),
              std::string::npos)
        << ran.err;
}
