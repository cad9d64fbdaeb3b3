/*
 * Gives tests their surroundings: a temporary working directory, whole-file access, decoded
 * journal lines, a pseudo-terminal and ways to run other programs. RunTool carries a program from
 * start to end in one call, and Shell goes through it; Child leaves the program running so that
 * the test can poll, signal and feed it in between. Child's methods share the reaped flag, the
 * status and the collected output, so an exit status is fetched from the kernel once and output
 * already read is kept. A program that exceeds its time is reported as a non-fatal gtest failure,
 * not an exception. The working directory and AppState belong to the whole process, so tests using
 * them cannot overlap within it.
 */
#include "TestSupport.h"

#include "app/AppState.h"
#include "platform/Cp1251.h"
#include "platform/Handle.h"
#include "simulator/Simulator.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

// Joins with spaces and no quoting, which is enough for failure messages; the result is not fed
// back to a shell.
std::string CommandLine(const std::vector<std::string>& argv) {
    std::string line;
    for (const auto& a : argv)
        line += (line.empty() ? "" : " ") + a;
    return line;
}

// Cuts to tenths without rounding: 1250 ms gives 1 and 250 / 100 = 2, so "1.2 s".
std::string Seconds(std::chrono::milliseconds t) {
    return std::to_string(t.count() / 1000) + "." + std::to_string(t.count() % 1000 / 100) + " s";
}

} // namespace

TempDir::TempDir() {
    // A writable array, because mkdtemp replaces the six X's in place; m_path then takes the
    // finished name.
    char tmpl[] = "/tmp/pb-test-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = tmpl;
    // Remembered so that the destructor can go back. With nested objects the inner one must go
    // first, or the outer directory is removed while the process returns to it.
    m_previous = std::filesystem::current_path().string();
    std::filesystem::current_path(m_path);
}

TempDir::~TempDir() {
    // The error_code overloads keep a failed step from throwing out of the destructor. Leaving the
    // directory comes before removing it, so the process does not stay in a deleted one.
    std::error_code ec;
    std::filesystem::current_path(m_previous, ec);
    std::filesystem::remove_all(m_path, ec);
}

// Copies the stream until its end without asking for a size, which is what lets it read /proc
// files, whose reported size is zero. A file that cannot be opened gives an empty string, the same
// as an empty file.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

std::string RandomBytes(std::size_t n, unsigned seed) {
    // The C++ standard fixes this generator's sequence, so expected values built on a seed hold
    // with any standard library.
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) {
        c = static_cast<char>(gen());
    }
    return s;
}

std::size_t ResidentBytes() {
    const std::string status = ReadAll("/proc/self/status");
    const auto at = status.find("VmRSS:");
    // Skips the six characters of the label; stoul passes over the blanks and stops at the unit.
    // The kernel counts in kB: "VmRSS: 2048 kB" gives 2097152. Without the label the result is 0.
    return at == std::string::npos ? 0 : std::stoul(status.substr(at + 6)) * 1024;
}

// For "a\r\rb\r" the first return sees a second one behind it, keeps one and skips the other,
// giving "a\r" and then "b". Splitting happens on the raw bytes, and each finished line is
// converted on its own.
std::vector<std::string> JournalLines(const std::string& cp1251) {
    std::vector<std::string> lines;
    std::string current;
    for (std::size_t i = 0; i < cp1251.size(); ++i) {
        if (cp1251[i] == '\r') {
            // A suffix's own carriage return is followed by the terminator.
            if (i + 1 < cp1251.size() && cp1251[i + 1] == '\r') {
                current += '\r';
                ++i;
            }
            lines.push_back(platform::Cp1251ToUtf8(current));
            current.clear();
        } else {
            current += cp1251[i];
        }
    }
    // Text after the last terminator still counts as a line, while a file ending in a terminator
    // adds no empty one.
    if (!current.empty()) {
        lines.push_back(platform::Cp1251ToUtf8(current));
    }
    return lines;
}

std::string JournalText(const std::string& line) {
    // The timestamp ends at the colon that follows the milliseconds.
    const auto dash = line.find('-', 12);
    // Colons before the dash are passed over. With no dash at or after index 12, this search
    // starts at npos and finds nothing, so the line is returned whole.
    const auto colon = line.find(':', dash);
    return colon == std::string::npos ? line : line.substr(colon + 1);
}

std::vector<std::string> JournalTexts(const std::string& journalPath) {
    std::vector<std::string> texts;
    for (const auto& line : JournalLines(ReadAll(journalPath))) {
        texts.push_back(JournalText(line));
    }
    return texts;
}

void ResetAppState() {
    for (platform::Handle h : {AppState.journalFile, AppState.portHandle, AppState.captureFile}) {
        // Zero means no handle, as the memset below leaves it, so a second reset in a row closes
        // nothing. Closing must come first, since zeroing loses the handle values.
        if (h > 0) {
            platform::CloseHandle(h);
        }
    }
    std::memset(&AppState, 0, sizeof AppState);
}

// The predicate runs on the calling thread and is tried before the clock is looked at, so even a
// zero timeout gives it one chance.
bool WaitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        if (QCoreApplication::instance() != nullptr) {
            // Without this, timers and socket notifiers of the calling thread would not fire while
            // it waits, and a predicate depending on them could not come true.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

Pty::Pty() : m_line(std::make_unique<simulator::PtyLine>()) {}

// Defaulted in this file because the header only forward-declares PtyLine, and unique_ptr needs
// the complete type to delete it.
Pty::~Pty() = default;

int Pty::Master() const {
    return m_line->Master();
}

const std::string& Pty::SlavePath() const {
    return m_line->DevicePath();
}

void Pty::Write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(Master(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EAGAIN) {
                // The terminal's buffer is full: wait up to 100 ms for room. The poll's result is
                // not needed, because the write is tried again either way and reports a real error
                // itself.
                pollfd p{Master(), POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error(std::string("pty write: ") + std::strerror(errno));
        }
        done += static_cast<std::size_t>(n);
    }
}

void Pty::Write(const std::vector<std::uint8_t>& bytes) {
    Write(std::string(bytes.begin(), bytes.end()));
}

Ran RunTool(const std::vector<std::string>& argv, const RunOptions& o) {
    using Stdout = RunOptions::Stdout;
    // Close-on-exec keeps these ends out of the program, and dup2 clears the flag on the copies it
    // makes as 0, 1 and 2. A stray write end left open would hold back the end of file that the
    // read loop waits for.
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    int in[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 ||
        ::pipe2(in, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    switch (o.stdoutTo) {
    case Stdout::kCapture:
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        break;
    case Stdout::kFile:
        posix_spawn_file_actions_addopen(&fa, 1, o.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        break;
    case Stdout::kAppendTo:
        // No O_CREAT: the file must already exist, otherwise the spawn fails.
        posix_spawn_file_actions_addopen(&fa, 1, o.stdoutPath.c_str(), O_WRONLY | O_APPEND, 0);
        break;
    case Stdout::kDevFull:
        // This device opens normally and fails each write with ENOSPC, as a full disk would.
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/full", O_WRONLY, 0);
        break;
    case Stdout::kClosed:
        posix_spawn_file_actions_addclose(&fa, 1);
        break;
    }
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    // File actions run in the order added, so a relative stdoutPath is resolved against the test's
    // own directory, and only then does the program move to cwd.
    posix_spawn_file_actions_addchdir_np(&fa, o.cwd.c_str());
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        // Drops an inherited variable that the options set anew, so that each of their names
        // appears once in the result.
        if (o.env.count(entry.substr(0, entry.find('='))) == 0) {
            env.push_back(entry);
        }
    }
    for (const auto& [k, v] : o.env) {
        env.push_back(k + "=" + v);
    }
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    // Pointers are taken only after env is complete; a later push_back could move the strings and
    // leave them dangling.
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    // Its own process group: a run given up on is ended whole, a shell's pipeline with it.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    // No PATH search, so argv[0] must be a path. The error number is the return value rather than
    // errno, and a failed start leaves exit at -1 with the reason in err.
    const int spawned = posix_spawn(&pid, args[0], &fa, &attr, args.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    ::close(err[1]);
    ::close(in[0]);
    Ran r;
    if (spawned != 0) {
        ::close(out[0]);
        ::close(err[0]);
        ::close(in[1]);
        r.err = std::string("cannot run ") + args[0] + ": " + std::strerror(spawned);
        return r;
    }
    // The input is small: written whole before the output is read. A program that does not read
    // it must not end the test with SIGPIPE.
    if (!o.input.empty()) {
        // Set after the spawn on purpose: an ignored signal stays ignored across exec, so the
        // program would otherwise start without the normal SIGPIPE. While ignored, a write to a
        // closed pipe returns an error and ends the loop.
        struct sigaction ignore {
        }, previous{};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &previous);
        for (std::size_t done = 0; done < o.input.size();) {
            const ssize_t n = ::write(in[1], o.input.data() + done, o.input.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        ::sigaction(SIGPIPE, &previous, nullptr);
    }
    ::close(in[1]);
    // One deadline covers both reading the output and waiting for the exit; the time spent writing
    // the input is not counted.
    const auto end = std::chrono::steady_clock::now() + o.timeout;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&r.out, &r.err};
    bool timedOut = false;
    // Both pipes are watched together, since a program blocked on a full one would never finish
    // the other. A finished pipe gets descriptor -1, which poll skips. When standard output goes
    // elsewhere, its pipe has no writer left and ends at once.
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            break;
        }
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd >= 0 && fds[k].revents != 0) {
                char buf[65536];
                const ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
                if (n > 0) {
                    into[k]->append(buf, static_cast<std::size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    ::close(fds[k].fd);
                    fds[k].fd = -1;
                }
            }
        }
    }
    for (const pollfd& f : fds) {
        if (f.fd >= 0) {
            ::close(f.fd);
        }
    }
    // A program may close its output and go on: its end is waited for within the same time.
    int status = 0;
    for (pid_t w = 0; !timedOut && w != pid;) {
        w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid || (w < 0 && errno != EINTR)) {
            break;
        }
        if (std::chrono::steady_clock::now() > end) {
            timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The negative pid signals the whole group set up above, so children of a shell die too. The
    // waitpid after it blocks, but only until the killed program is collected.
    if (timedOut) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "gave up after " << Seconds(o.timeout) << " waiting for `"
                      << CommandLine(argv) << "` to end; its standard error so far:\n"
                      << r.err;
    }
    r.exit = !timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

int Shell(const std::string& line, std::chrono::milliseconds timeout) {
    // The options leave cwd at its default, "/", so relative paths in the line do not refer to the
    // test's directory. What the line prints on standard output is captured and dropped.
    return RunTool({"/bin/sh", "-c", line}, {.timeout = timeout}).exit;
}

Child::Child(const std::vector<std::string>& argv, const std::string& cwd,
             const std::map<std::string, std::string>& env, bool captureOutput)
    : m_what(CommandLine(argv)) {
    int out[2] = {-1, -1};
    int in[2] = {-1, -1};
    if (captureOutput) {
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
    }
    // Descriptors without close-on-exec pass through to the program; Xserver relies on this to
    // hand its server a pipe by number.
    m_pid = ::fork();
    if (m_pid == 0) {
        if (captureOutput) {
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            ::dup2(in[0], 0);
        }
        if (::chdir(cwd.c_str()) != 0) {
            _exit(127);
        }
        for (const auto& [k, v] : env) {
            ::setenv(k.c_str(), v.c_str(), 1);
        }
        std::vector<char*> args;
        for (const auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        // Reached only when execv fails. _exit avoids running the parent's exit handlers and
        // flushing its copied stdio buffers in the child; Wait then returns the raw status 127 *
        // 256 = 32512.
        _exit(127);
    }
    if (captureOutput) {
        ::close(out[1]);
        ::close(in[0]);
        // The parent has just closed its copies of the child's ends, so end of file can arrive
        // once the child is gone. The read end is made non-blocking because Output reads until
        // nothing is left.
        m_out = out[0];
        m_in = in[1];
        ::fcntl(m_out, F_SETFL, O_NONBLOCK);
    }
}

Child::~Child() {
    // Once reaped, the pid may belong to another process, and a failed fork leaves -1, which kill
    // would take as every process it may signal.
    if (!m_reaped && m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0)
        ::close(m_out);
    if (m_in >= 0)
        ::close(m_in);
}

int Child::Wait(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!m_reaped) {
        // Draining on each round keeps a talkative child from blocking on a full pipe and so never
        // exiting.
        Output();
        pid_t r = ::waitpid(m_pid, &m_status, WNOHANG);
        if (r == m_pid) {
            m_reaped = true;
            break;
        }
        if (std::chrono::steady_clock::now() > end) {
            ADD_FAILURE() << "gave up after " << Seconds(timeout) << " waiting for `" << m_what
                          << "` to exit; its output so far:\n"
                          << m_collected;
            // The child is left running after a time-out; the test may wait again, or the
            // destructor ends it.
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Picks up what the child wrote between the last drain and its exit. The status is in
    // waitpid's raw form: exit code 3 comes back as 768.
    Output();
    return m_status;
}

bool Child::Running() {
    if (m_reaped) {
        return false;
    }
    pid_t r = ::waitpid(m_pid, &m_status, WNOHANG);
    if (r == m_pid) {
        // The status is stored along with the flag, so a later Wait returns it without calling
        // waitpid again.
        m_reaped = true;
    }
    return !m_reaped;
}

bool Child::Catches(int signal) {
    std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) == 0) {
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            // Signal n is bit n - 1 of the hexadecimal mask: for SIGTERM, 15, bit 14 is tested,
            // 0x4000. If the status file cannot be read, the answer is false.
            return (mask >> (signal - 1)) & 1ull;
        }
    }
    return false;
}

void Child::Signal(int signal) {
    ::kill(m_pid, signal);
}

// Returns everything collected since the start, not just what is new. Reading stops at end of file
// or when the non-blocking pipe is empty for now; without capture the string stays empty.
std::string Child::Output() {
    if (m_out >= 0) {
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(m_out, buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            m_collected.append(buf, static_cast<std::size_t>(n));
        }
    }
    return m_collected;
}

std::string Child::FirstLine(std::chrono::milliseconds timeout) {
    std::string line;
    const bool came = WaitFor(
        [&] {
            const std::string out = Output();
            const auto nl = out.find('\n');
            if (nl == std::string::npos)
                return false;
            // Taken from a copy of the collected text, so the line is not consumed and later
            // Output calls still contain it. "ready\nmore" gives "ready".
            line = out.substr(0, nl);
            return true;
        },
        timeout);
    if (!came) {
        ADD_FAILURE() << "gave up after " << Seconds(timeout) << " waiting for the first line of `"
                      << m_what << "`; its output so far:\n"
                      << m_collected;
    }
    return line;
}

void Child::WriteInput(const std::string& bytes) {
    // Does nothing unless output was captured, as only then is there an input pipe. That pipe
    // stays open until the destructor, so the child sees no end of input before then.
    if (m_in >= 0) {
        [[maybe_unused]] ssize_t n = ::write(m_in, bytes.data(), bytes.size());
    }
}

} // namespace testsupport
