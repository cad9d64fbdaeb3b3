#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace simulator {
class PtyLine;
}

namespace testsupport {

// A fresh directory that becomes the working directory for the test's life.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
    std::string m_previous;
};

std::string ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);

// n bytes of noise, the same for the same seed: each byte the low one of a 32-bit Mersenne
// Twister's draw.
std::string RandomBytes(std::size_t n, unsigned seed);

// The process's resident memory, from the kernel's own account.
std::size_t ResidentBytes();

// The journal file's lines: split at each byte 13 that ends a line, converted to UTF-8. A line
// with an error suffix keeps its own carriage return.
std::vector<std::string> JournalLines(const std::string& cp1251);
// The text of a journal line after its timestamp.
std::string JournalText(const std::string& line);
// The texts of every line of the journal file at the path.
std::vector<std::string> JournalTexts(const std::string& journalPath);

// Closes every handle the program state holds and zeroes it, as at process start.
void ResetAppState();

// Polls the predicate, processing Qt events when an application exists, until it holds or the
// time runs out. Callers say what they waited for in their assertion.
bool WaitFor(const std::function<bool()>& predicate,
             std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A pseudo-terminal: the test holds the master side, as the simulated board does; the slave's
// path names the port.
class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    int Master() const;
    const std::string& SlavePath() const;
    // Writes every byte, waiting as the line discipline takes them.
    void Write(const std::string& bytes);
    void Write(const std::vector<std::uint8_t>& bytes);

private:
    std::unique_ptr<simulator::PtyLine> m_line;
};

// How a program run to its end leaves: its exit status (-1 when a signal ended it or it ran
// out of time), and what it wrote on standard output (when captured) and standard error.
struct Ran {
    int exit = -1;
    std::string out;
    std::string err;
};

struct RunOptions {
    // Where standard output goes: captured (the default), a file created or appended to, the
    // full device, or nowhere (closed).
    enum class Stdout { kCapture, kFile, kAppendTo, kDevFull, kClosed } stdoutTo = Stdout::kCapture;
    std::string stdoutPath = {};
    std::string cwd = "/";
    std::map<std::string, std::string> env = {}; // added to the test's own
    std::string input = {};                      // standard input
    // Past it the program is killed and the test fails, naming the command line.
    std::chrono::milliseconds timeout = std::chrono::seconds(20);
};

// Runs a program with these arguments, no shell between, to its end.
Ran RunTool(const std::vector<std::string>& argv, const RunOptions& options = {});

// Runs a shell command line (for its redirections and pipes) to its end; its exit status, or -1
// when a signal or the time ended it (the test then fails, naming the line).
int Shell(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// A child process of the test, ended (SIGKILL) if still running when the object goes.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::string& cwd,
          const std::map<std::string, std::string>& env = {}, bool captureOutput = false);
    ~Child();
    pid_t Pid() const { return m_pid; }
    // Waits for the exit; returns the exit status as waitpid reports it, or -1 on time-out
    // (the test then fails, naming the command line and what it printed).
    int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool Running();
    // Whether the process has installed a handler for the signal.
    bool Catches(int signal);
    void Signal(int signal);
    std::string Output(); // stdout and stderr so far, when captured
    // The first line the child prints (the simulator's device path), once it has come; empty
    // when none came in time (the test then fails, naming the command line).
    std::string FirstLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void WriteInput(const std::string& bytes);

private:
    std::string m_what; // the command line, for the messages
    pid_t m_pid = -1;
    int m_out = -1;
    int m_in = -1;
    std::string m_collected;
    bool m_reaped = false;
    int m_status = 0;
};

} // namespace testsupport
