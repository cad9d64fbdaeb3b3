#include "simulator/Simulator.h"

#include "simulator/BoardModel.h"

#include "platform/Handle.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace simulator {

PtyLine::PtyLine() {
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        throw std::runtime_error(std::string("cannot open a pseudo-terminal: ") +
                                 std::strerror(errno));
    }
    m_path = ptsname(m_master);
    m_slave = ::open(m_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_slave < 0) {
        throw std::runtime_error("cannot open " + m_path + ": " + std::strerror(errno));
    }
    termios t{};
    tcgetattr(m_slave, &t);
    cfmakeraw(&t);
    tcsetattr(m_slave, TCSANOW, &t);
}

PtyLine::~PtyLine() {
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

std::size_t PtyLine::Unread() const {
    int n = 0;
    if (::ioctl(m_slave, FIONREAD, &n) != 0) {
        return 0;
    }
    return static_cast<std::size_t>(n);
}

bool PtyLine::Held() const {
    struct stat st{};
    if (::fstat(m_slave, &st) != 0) {
        return false;
    }
    // Lines such as "1: FLOCK  ADVISORY  WRITE 4242 00:19:3 0 EOF": the device of the file
    // system in hexadecimal, then the inode.
    char id[64];
    std::snprintf(id, sizeof id, " %02x:%02x:%llu ", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::FILE* locks = std::fopen("/proc/locks", "re");
    if (locks == nullptr) {
        return false;
    }
    bool held = false;
    char line[256];
    while (!held && std::fgets(line, sizeof line, locks) != nullptr) {
        held = std::strstr(line, id) != nullptr;
    }
    std::fclose(locks);
    return held;
}

namespace {

class Source {
public:
    // A capture file is opened here, once the line exists: a FIFO's open waits for its writer.
    explicit Source(const StreamOptions& o) : m_board(o.seed) {
        if (!o.file) {
            return;
        }
        m_fd = ::open(o.file->c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (m_fd >= 0 && ::fstat(m_fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(m_fd);
            m_fd = -1;
            errno = EISDIR;
        }
        if (m_fd < 0) {
            throw std::runtime_error("cannot read " + *o.file + ": " + std::strerror(errno));
        }
        m_path = *o.file;
    }
    ~Source() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // Fills up to n bytes; fewer only at the end of a file.
    std::size_t Fill(std::uint8_t* out, std::size_t n) {
        if (m_fd < 0) {
            m_board.Fill(out, n);
            return n;
        }
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = ::read(m_fd, out + got, n - got);
            if (r > 0) {
                got += static_cast<std::size_t>(r);
            } else if (r == 0) {
                break;
            } else if (errno != EINTR) {
                throw std::runtime_error("cannot read " + m_path + ": " + std::strerror(errno));
            }
        }
        return got;
    }

private:
    BoardModel m_board;
    int m_fd = -1;
    std::string m_path;
};

using Clock = std::chrono::steady_clock;

} // namespace

StreamTotals Stream(PtyLine& line, const StreamOptions& o, const std::atomic<bool>& stop,
                    const std::function<void(const StreamTotals&)>& progress) {
    Source source(o);
    StreamTotals t;
    std::vector<std::uint8_t> buf(65536);
    // The count is of bytes sent: what the line loses does not count towards it.
    const std::uint64_t limit = o.bytes.value_or(UINT64_MAX);
    std::uint64_t produced = 0;
    const auto start = Clock::now();
    auto nextProgress = start;
    bool ended = false;
    while (!stop.load() && !ended && t.sent < limit) {
        std::size_t want = buf.size();
        if (!o.flood) {
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            const auto due = static_cast<std::uint64_t>(std::floor(elapsed * o.rate));
            want = static_cast<std::size_t>(
                std::min<std::uint64_t>(due > produced ? due - produced : 0, buf.size()));
        }
        want = static_cast<std::size_t>(std::min<std::uint64_t>(want, limit - t.sent));
        if (want > 0) {
            const std::size_t n = source.Fill(buf.data(), want);
            ended = n < want;
            produced += n;
            std::size_t done = 0;
            bool full = false;
            // A real line does not wait for the receiver; a flood waits, a while at a time so
            // that a stop is seen.
            while (done < n && !stop.load()) {
                std::size_t put = 0;
                const int reason = platform::WriteAll(line.Master(), buf.data() + done, n - done,
                                                      &put, o.flood ? 50 : 0);
                done += put;
                if (reason != 0 && !o.flood) {
                    full = true;
                    break;
                }
                if (reason != 0 && reason != EAGAIN) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
            }
            t.sent += done;
            if (full) {
                t.lost += n - done;
            }
        }
        if (progress && Clock::now() >= nextProgress) {
            progress(t);
            nextProgress = Clock::now() + std::chrono::milliseconds(500);
        }
        if (!o.flood) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Let the receiver take what is still in the line before the line goes away (closing it
    // drops that): a few seconds at the line's pace; while flooding, as long as it takes, so
    // that nothing is lost unless the simulator is stopped first. Written bytes reach the
    // terminal's queue a moment later, so the queue must stay empty for a while before the
    // line counts as drained.
    const auto lingerEnd =
        o.flood ? Clock::time_point::max() : Clock::now() + std::chrono::seconds(5);
    auto emptySince = Clock::now();
    while (!stop.load() && Clock::now() < lingerEnd) {
        if (line.Unread() > 0) {
            emptySince = Clock::now();
        } else if (Clock::now() - emptySince >= std::chrono::milliseconds(200)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // What the line still holds goes with it: sent, but never received. Once the receiver has
    // closed its port (the window closed), it was sent to nobody, and no receiver lost it.
    const auto left = std::min<std::uint64_t>(line.Unread(), t.sent);
    t.sent -= left;
    if (line.Held()) {
        t.lost += left;
    }
    if (progress) {
        progress(t);
    }
    return t;
}

} // namespace simulator
