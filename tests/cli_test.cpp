// printer-bench-cli as a technician's scripts call it: help, version, and the simulator's
// options and output.
#include "simulator/BoardModel.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace testsupport;

namespace {

int Exit(Child& c) {
    const int status = c.Wait(std::chrono::seconds(60));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

struct CliCase {
    std::vector<std::string> args;
    int exit;
    const char* shows; // a text the output must hold
};

TEST(Cli, HelpVersionAndBadCommandLines) {
    TempDir dir;
    WriteAll(dir.File("c.bin"), "x");
    const CliCase cases[] = {
        {{"--help"}, 0, "usage: printer-bench-cli COMMAND"},
        {{"--version"}, 0, "printer-bench-cli " PRINTER_BENCH_VERSION},
        {{}, 2, "usage:"},
        {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
        {{"simulate", "--help"}, 0, "--wait-for-enter"},
        {{"simulate", "--rate", "0"}, 2, "--rate"},
        {{"simulate", "--rate", "fast"}, 2, "--rate"},
        {{"simulate", "--bytes", "-5"}, 2, "--bytes"},
        {{"simulate", "--seed", "x"}, 2, "--seed"},
        {{"simulate", "--file", dir.File("missing.bin")}, 2, "cannot read"},
        {{"simulate", "--bogus"}, 2, "unknown option '--bogus'"},
        {{"simulate", "--rate"}, 2, "needs a value"},
        {{"simulate", "extra"}, 2, "unexpected argument 'extra'"},
        {{"analyze", "--help"}, 0, "--encoding"},
        {{"render", "--help"}, 0, "--position"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{PRINTER_BENCH_CLI};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Child child(argv, dir.Path(), {}, true);
        EXPECT_EQ(Exit(child), c.exit)
            << (c.args.empty() ? "" : c.args[0]) << " " << child.Output();
        EXPECT_NE(child.Output().find(c.shows), std::string::npos) << child.Output();
    }
}

TEST(Simulate, StreamsTheBoardRunAndReportsWhatWasSent) {
    TempDir dir;
    Child sim({PRINTER_BENCH_CLI, "simulate", "--seed", "3", "--bytes", "5000", "--flood",
               "--wait-for-enter"},
              dir.Path(), {}, true);
    const std::string device = sim.FirstLine();
    ASSERT_FALSE(device.empty()) << "the simulator printed no device";
    const int fd = ::open(device.c_str(), O_RDONLY | O_NOCTTY);
    ASSERT_GE(fd, 0) << device;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    sim.WriteInput("\n");
    std::string got;
    char buf[4096];
    while (got.size() < 5000) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    EXPECT_EQ(Exit(sim), 0);
    const auto expected = simulator::BoardModel(3).Take(5000);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == std::string(expected.begin(), expected.end()));
    EXPECT_NE(sim.Output().find("sent 5000 bytes, lost 0 bytes"), std::string::npos)
        << sim.Output();
}

TEST(Simulate, BytesNobodyTakesAtLinePaceAreCountedLost) {
    TempDir dir;
    // Nobody reads the line: once the terminal's buffer is full, a real line loses the rest.
    Child sim({PRINTER_BENCH_CLI, "simulate", "--rate", "400000", "--bytes", "200000"}, dir.Path(),
              {}, true);
    EXPECT_EQ(Exit(sim), 0);
    const std::string out = sim.Output();
    const auto at = out.find("sent ");
    ASSERT_NE(at, std::string::npos) << out;
    unsigned long long sent = 0, lost = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "sent %llu bytes, lost %llu bytes", &sent, &lost), 2);
    EXPECT_EQ(sent + lost, 200000u);
    EXPECT_GT(lost, 0u);
}

TEST(BoardModel, IsDeterministicAndPrinterLike) {
    const auto a = simulator::BoardModel(11).Take(200000);
    EXPECT_EQ(a, simulator::BoardModel(11).Take(200000));
    EXPECT_NE(a, simulator::BoardModel(12).Take(200000));
    int up = 0, down = 0, powerChanges = 0, carriageChanges = 0;
    for (std::size_t i = 1; i < a.size(); ++i) {
        if ((a[i] & 1) && !(a[i - 1] & 1))
            ((a[i] & 2) ? down : up)++;
        powerChanges += ((a[i] ^ a[i - 1]) & 0x80) != 0;
        carriageChanges += ((a[i] ^ a[i - 1]) & 0x40) != 0;
        // Steps only while the carriage moves.
        if ((a[i] & 1)) {
            ASSERT_EQ(a[i] & 0x40, 0) << i;
        }
    }
    EXPECT_GT(up, 100);
    EXPECT_GT(down, 100);
    EXPECT_GT(powerChanges, 1);
    EXPECT_GT(carriageChanges, 4);
}
