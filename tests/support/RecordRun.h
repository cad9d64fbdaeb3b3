#pragma once

// record runs in the background against the simulated board or a pseudo-terminal of the test's.
#include "simulator/BoardModel.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace testsupport {

// The exit status of a run that ends by itself (-1 past the time: Wait fails the test, naming it).
inline int Exit(Child& c, std::chrono::seconds timeout = std::chrono::seconds(20)) {
    const int status = c.Wait(timeout);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string Board(std::uint64_t seed, std::size_t n) {
    const auto bytes = simulator::BoardModel(seed).Take(n);
    return std::string(bytes.begin(), bytes.end());
}

// The simulator, started and waiting for the go; its device path.
struct Simulator {
    explicit Simulator(const TempDir& dir, std::vector<std::string> args)
        : child(
              [&] {
                  std::vector<std::string> argv{PRINTER_BENCH_CLI, "simulate", "--wait-for-enter"};
                  argv.insert(argv.end(), args.begin(), args.end());
                  return argv;
              }(),
              dir.Path(), {}, true),
          device(child.FirstLine()) {}
    void Go() { child.WriteInput("\n"); }
    Child child;
    std::string device;
};

// Whether the record run (its output captured) has said it started: the start line comes once the
// port is open and purged. Callers say what never started in their assertion.
inline bool Started(Child& record) {
    return WaitFor([&] { return record.Output().find("Ctrl+C stops") != std::string::npos; });
}

// A record run in the background; its stdout (the report) goes to a file of its own. The shell
// runs `before` first (a trap that sets a signal to be ignored, as nohup does).
struct Recorder {
    Recorder(const TempDir& dir, const std::vector<std::string>& args,
             const std::string& reportFile = "/dev/null", const std::string& before = "")
        : child(
              [&] {
                  std::string cmd = before + "exec '" PRINTER_BENCH_CLI "' record";
                  for (const auto& a : args)
                      cmd += " '" + a + "'";
                  return std::vector<std::string>{"/bin/sh", "-c",
                                                  cmd + " 2>&1 >'" + reportFile + "'"};
              }(),
              dir.Path(), {}, true) {}
    bool Started() {
        const bool started = testsupport::Started(child);
        EXPECT_TRUE(started) << "record never said it had started; its output:\n"
                             << child.Output();
        return started;
    }
    Child child;
};

} // namespace testsupport
