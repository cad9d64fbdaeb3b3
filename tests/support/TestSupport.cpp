#include "TestSupport.h"

#include "app/AppState.h"
#include "platform/Cp1251.h"
#include "platform/Handle.h"
#include "simulator/Simulator.h"

#include <QCoreApplication>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

TempDir::TempDir() {
    char tmpl[] = "/tmp/pb-test-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = tmpl;
    m_previous = std::filesystem::current_path().string();
    std::filesystem::current_path(m_path);
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::current_path(m_previous, ec);
    std::filesystem::remove_all(m_path, ec);
}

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
    if (!current.empty()) {
        lines.push_back(platform::Cp1251ToUtf8(current));
    }
    return lines;
}

std::string JournalText(const std::string& line) {
    // The timestamp ends at the colon that follows the milliseconds.
    const auto dash = line.find('-', 12);
    const auto colon = line.find(':', dash);
    return colon == std::string::npos ? line : line.substr(colon + 1);
}

void ResetAppState() {
    for (platform::Handle h : {AppState.journalFile, AppState.portHandle, AppState.captureFile}) {
        if (h > 0) {
            platform::CloseHandle(h);
        }
    }
    std::memset(&AppState, 0, sizeof AppState);
}

bool WaitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        if (QCoreApplication::instance() != nullptr) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

Pty::Pty() : m_line(std::make_unique<simulator::PtyLine>()) {}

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

Child::Child(const std::vector<std::string>& argv, const std::string& cwd,
             const std::map<std::string, std::string>& env, bool captureOutput) {
    int out[2] = {-1, -1};
    int in[2] = {-1, -1};
    if (captureOutput) {
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
    }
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
        _exit(127);
    }
    if (captureOutput) {
        ::close(out[1]);
        ::close(in[0]);
        m_out = out[0];
        m_in = in[1];
        ::fcntl(m_out, F_SETFL, O_NONBLOCK);
    }
}

Child::~Child() {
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
        Output();
        pid_t r = ::waitpid(m_pid, &m_status, WNOHANG);
        if (r == m_pid) {
            m_reaped = true;
            break;
        }
        if (std::chrono::steady_clock::now() > end) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Output();
    return m_status;
}

bool Child::Running() {
    if (m_reaped) {
        return false;
    }
    pid_t r = ::waitpid(m_pid, &m_status, WNOHANG);
    if (r == m_pid) {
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
            return (mask >> (signal - 1)) & 1ull;
        }
    }
    return false;
}

void Child::Signal(int signal) {
    ::kill(m_pid, signal);
}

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
    WaitFor(
        [&] {
            const std::string out = Output();
            const auto nl = out.find('\n');
            if (nl == std::string::npos)
                return false;
            line = out.substr(0, nl);
            return true;
        },
        timeout);
    return line;
}

void Child::WriteInput(const std::string& bytes) {
    if (m_in >= 0) {
        [[maybe_unused]] ssize_t n = ::write(m_in, bytes.data(), bytes.size());
    }
}

} // namespace testsupport
