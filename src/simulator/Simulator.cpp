#include "simulator/Simulator.h"

#include "simulator/BoardModel.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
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

namespace {

class Source {
public:
    explicit Source(const StreamOptions& o) : m_board(o.seed) {
        if (o.file) {
            m_file.open(*o.file, std::ios::binary);
            if (!m_file) {
                throw std::runtime_error("cannot read " + *o.file);
            }
            m_fromFile = true;
        }
    }
    // Fills up to n bytes; fewer only at the end of a file.
    std::size_t Fill(std::uint8_t* out, std::size_t n) {
        if (!m_fromFile) {
            m_board.Fill(out, n);
            return n;
        }
        m_file.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
        return static_cast<std::size_t>(m_file.gcount());
    }

private:
    BoardModel m_board;
    std::ifstream m_file;
    bool m_fromFile = false;
};

using Clock = std::chrono::steady_clock;

} // namespace

StreamTotals Stream(PtyLine& line, const StreamOptions& o, const std::atomic<bool>& stop,
                    const std::function<void(const StreamTotals&)>& progress) {
    Source source(o);
    StreamTotals t;
    std::vector<std::uint8_t> buf(65536);
    const std::uint64_t limit = o.bytes.value_or(UINT64_MAX);
    std::uint64_t produced = 0;
    const auto start = Clock::now();
    auto nextProgress = start;
    bool ended = false;
    while (!stop.load() && !ended && produced < limit) {
        std::size_t want = buf.size();
        if (!o.flood) {
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            const auto due = static_cast<std::uint64_t>(std::floor(elapsed * o.rate));
            want = static_cast<std::size_t>(std::min<std::uint64_t>(due - produced, buf.size()));
        }
        want = static_cast<std::size_t>(std::min<std::uint64_t>(want, limit - produced));
        if (want > 0) {
            const std::size_t n = source.Fill(buf.data(), want);
            ended = n < want;
            produced += n;
            std::size_t done = 0;
            while (done < n && !stop.load()) {
                const ssize_t w = ::write(line.Master(), buf.data() + done, n - done);
                if (w > 0) {
                    done += static_cast<std::size_t>(w);
                    continue;
                }
                if (w < 0 && errno == EINTR) {
                    continue;
                }
                if (!o.flood) {
                    break; // a real line does not wait for the receiver
                }
                pollfd p{line.Master(), POLLOUT, 0};
                ::poll(&p, 1, 50);
            }
            t.sent += done;
            t.lost += n - done;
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
    // would drop that). Written bytes reach the terminal's queue a moment later, so the queue
    // must stay empty for a while before the line counts as drained.
    const auto lingerEnd = Clock::now() + std::chrono::seconds(5);
    auto emptySince = Clock::now();
    while (!stop.load() && Clock::now() < lingerEnd) {
        if (line.Unread() > 0) {
            emptySince = Clock::now();
        } else if (Clock::now() - emptySince >= std::chrono::milliseconds(200)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (progress) {
        progress(t);
    }
    return t;
}

} // namespace simulator
