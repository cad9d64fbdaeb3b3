// The command lines every command refuses before it touches a file or a port: numbers out of
// their range are never wrapped into another value ("no limit"), and an option given twice is
// refused, since which of the two was meant cannot be told.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testsupport;

namespace {

struct Case {
    std::vector<std::string> args;
    const char* says;
};

// Runs each case (in a folder that holds a small capture, c.dat) and expects status 2, the
// message, and no new file; a command that went on with a wrong value would run (simulate,
// record) or write, and is ended within seconds.
void ExpectRefused(const std::vector<Case>& cases) {
    TempDir dir;
    WriteAll(dir.File("c.dat"), std::string(1000, '\x55'));
    for (const auto& c : cases) {
        std::vector<std::string> argv{PRINTER_BENCH_CLI};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string line;
        for (const auto& a : c.args) {
            line += a + " ";
        }
        RunOptions o;
        o.cwd = dir.Path();
        o.timeout = std::chrono::seconds(10);
        const Ran r = RunTool(argv, o);
        EXPECT_EQ(r.exit, 2) << line << "\n" << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << line << "\n" << r.err;
        EXPECT_NE(r.err.find("Try 'printer-bench-cli "), std::string::npos) << line;
        EXPECT_TRUE(r.out.empty()) << line << "\n" << r.out;
        EXPECT_FALSE(Exists(dir.File("8.dat")) || Exists(dir.File("c.sr")) ||
                     Exists(dir.File("x.png")) || Exists(dir.File("x.vcd")))
            << line;
    }
}

} // namespace

TEST(CommandLine, NumbersOutOfRangeAreRefused) {
    ExpectRefused({
        {{"record", "--device", "/dev/null", "--bytes", "18446744073709551616"}, "--bytes takes"},
        {{"record", "--device", "/dev/null", "--bytes", "99999999999999999999999"},
         "--bytes takes"},
        {{"record", "--device", "/dev/null", "--bytes", "18446744073709551615k"}, "--bytes takes"},
        {{"record", "--device", "/dev/null", "--duration", "1e10"}, "--duration takes"},
        {{"simulate", "--bytes", "18446744073709551616"}, "--bytes takes"},
        {{"simulate", "--seed", "18446744073709551616"}, "--seed takes"},
        {{"simulate", "--rate", "1e10"}, "--rate takes"},
        {{"probe", "--device", "/dev/null", "--seconds", "86401"}, "--seconds takes"},
        {{"analyze", "--sample-rate", "1e13", "c.dat"}, "--sample-rate takes"},
        {{"export-vcd", "--sample-rate", "1e12", "c.dat", "-o", "x.vcd"}, "--sample-rate takes"},
        {{"export-sr", "--sample-rate", "0.4", "c.dat"}, "--sample-rate takes"},
        {{"render", "c.dat", "--position", "18446744073709551616", "-o", "x.png"},
         "--position takes"},
        {{"render", "c.dat", "--overview", "--from", "18446744073709551616", "-o", "x.png"},
         "--from takes"},
        {{"render", "c.dat", "--overview", "--to", "18446744073709551617", "-o", "x.png"},
         "--to takes"},
        {{"render", "c.dat", "--overview", "--size", "16385x480", "-o", "x.png"},
         "--size takes at most"},
        {{"check", "--learn", "c.dat", "-o", "p.toml", "--time-margin", "1001"},
         "--time-margin takes"},
    });
}

TEST(CommandLine, AnOptionGivenTwiceIsRefused) {
    ExpectRefused({
        {{"record", "--device", "/dev/null", "--bytes", "5", "--bytes", "6"},
         "option '--bytes' is given more than once"},
        {{"analyze", "--format", "csv", "--format", "json", "c.dat"},
         "option '--format' is given more than once"},
        {{"export-vcd", "c.dat", "-o", "x.vcd", "--output", "y.vcd"},
         "option '--output' is given more than once"},
        {{"export-sr", "c.dat", "-o", "a.sr", "-o", "b.sr"},
         "option '--output' is given more than once"},
        {{"render", "c.dat", "--overview", "--overview", "-o", "x.png"},
         "option '--overview' is given more than once"},
        {{"simulate", "--flood", "--flood"}, "option '--flood' is given more than once"},
    });
    // Asking for the help twice is still asking for it.
    TempDir dir;
    const Ran r = RunTool({PRINTER_BENCH_CLI, "analyze", "--help", "-h"}, {.cwd = dir.Path()});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find("EXIT STATUS"), std::string::npos);
}
