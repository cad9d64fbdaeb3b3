#include "simulator/Simulator.h"

#include "simulator/BoardModel.h"

#include "platform/Handle.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/inotify.h>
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
    struct stat st {};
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

std::uint64_t PtyLine::Drain() {
    std::uint64_t taken = 0;
    unsigned char buf[4096];
    for (;;) {
        const ssize_t n = ::read(m_slave, buf, sizeof buf);
        if (n > 0) {
            taken += static_cast<std::uint64_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // The queue is empty; bytes written before may still be on their way into it, which
        // takes the kernel a moment once the queue has room.
        pollfd p{m_slave, POLLIN, 0};
        if (::poll(&p, 1, 30) <= 0 || (p.revents & POLLIN) == 0) {
            return taken;
        }
    }
}

void PtyLine::AllowOpeners() {
    ::ioctl(m_slave, TIOCNXCL);
}

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A receiver that neither locks nor purges (cat) is taken to read this long after its open.
constexpr auto kPlainOpenGrace = 100ms;
// A line whose queue stays empty this long holds nothing more on its way.
constexpr auto kQuiet = 200ms;
// How long the end waits for the receiver to take the line's last bytes at the line's pace,
// and after a stop.
constexpr auto kPaceLinger = 5s;
constexpr auto kStopLinger = 1s;

} // namespace

Receivers::Receivers(PtyLine& line) : m_line(line) {
    int on = 1;
    if (::ioctl(line.Master(), TIOCPKT, &on) != 0) {
        throw std::runtime_error("cannot watch the pseudo-terminal's purges: " +
                                 std::string(std::strerror(errno)));
    }
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0 ||
        ::inotify_add_watch(m_inotify, line.DevicePath().c_str(), IN_OPEN | IN_CLOSE) < 0) {
        const int error = errno;
        if (m_inotify >= 0) {
            ::close(m_inotify);
        }
        throw std::runtime_error("cannot watch " + line.DevicePath() +
                                 " for opens: " + std::strerror(error));
    }
}

Receivers::~Receivers() {
    ::close(m_inotify);
}

void Receivers::Update(std::chrono::milliseconds wait) {
    if (wait.count() > 0) {
        pollfd fds[2] = {{m_inotify, POLLIN, 0}, {m_line.Master(), POLLIN | POLLPRI, 0}};
        ::poll(fds, 2, static_cast<int>(wait.count()));
    }
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = ::read(m_inotify, events, sizeof events)) > 0;) {
        for (char* at = events; at < events + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(at);
            if ((e->mask & IN_OPEN) != 0 && m_open++ == 0) {
                ++m_opening;
                m_openedAt = Clock::now();
                m_purged = m_locked = m_ready = false;
            }
            if ((e->mask & IN_CLOSE) != 0 && m_open > 0 && --m_open == 0) {
                ++m_closings;
                m_ready = false;
                m_line.AllowOpeners(); // at once: the next receiver may be opening already
            }
            at += sizeof(inotify_event) + e->len;
        }
    }
    // In packet mode the master reads a status byte for each purge of the receiver's side,
    // and what the receiver writes (nothing the board takes) after a data byte.
    unsigned char packet[4096];
    for (ssize_t n; (n = ::read(m_line.Master(), packet, sizeof packet)) > 0;) {
        if (packet[0] != TIOCPKT_DATA && (packet[0] & TIOCPKT_FLUSHREAD) != 0 && m_open > 0) {
            m_purged = true;
        }
    }
    if (m_open > 0 && !m_ready) {
        if (m_purged) {
            m_ready = true;
        } else if (!m_locked && Clock::now() - m_openedAt >= kPlainOpenGrace) {
            // One that holds the lock purges before it reads: it is waited for.
            m_locked = m_line.Held();
            m_ready = !m_locked;
        }
    }
}

unsigned Receivers::TakeClosings() {
    const unsigned n = m_closings;
    m_closings = 0;
    return n;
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

    // Whether the source has nothing to send: an empty file (its first byte is read for it).
    bool Empty() {
        if (m_fd < 0 || m_held) {
            return false;
        }
        std::uint8_t first = 0;
        m_held = Read(&first, 1) == 1;
        m_first = first;
        return !m_held;
    }

    // Fills up to n bytes; fewer only at the end of a file.
    std::size_t Fill(std::uint8_t* out, std::size_t n) {
        if (m_fd < 0) {
            m_board.Fill(out, n);
            return n;
        }
        if (n > 0 && m_held) {
            m_held = false;
            out[0] = m_first;
            return 1 + Read(out + 1, n - 1);
        }
        return Read(out, n);
    }

private:
    std::size_t Read(std::uint8_t* out, std::size_t n) {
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

    BoardModel m_board;
    int m_fd = -1;
    std::string m_path;
    bool m_held = false; // the first byte, read by Empty
    std::uint8_t m_first = 0;
};

// A line of standard input, read without blocking, starts the run.
class Go {
public:
    explicit Go(bool wait) : m_done(!wait) {}
    bool Done() {
        if (m_done) {
            return true;
        }
        pollfd p{0, POLLIN, 0};
        if (::poll(&p, 1, 0) != 1) {
            return false;
        }
        char buf[256];
        const ssize_t n = ::read(0, buf, sizeof buf);
        // The end of input starts it too, as it did for a line read with getline.
        m_done = n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN) ||
                 (n > 0 && std::memchr(buf, '\n', static_cast<std::size_t>(n)) != nullptr);
        return m_done;
    }

private:
    bool m_done;
};

// Which of the stream's bytes are due: the rate's share of the time since the start.
class Pacer {
public:
    Pacer(double rate, bool flood) : m_rate(rate), m_flood(flood) {}
    void Start(std::uint64_t at) {
        m_start = Clock::now();
        m_base = at;
    }
    // How many bytes beyond `at` are due now, at most `most`.
    std::size_t Due(std::uint64_t at, std::size_t most) const {
        if (m_flood) {
            return most;
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - m_start).count();
        const auto due = static_cast<std::uint64_t>(std::floor(elapsed * m_rate));
        const std::uint64_t done = at - m_base;
        return static_cast<std::size_t>(std::min<std::uint64_t>(due > done ? due - done : 0, most));
    }

private:
    double m_rate;
    bool m_flood;
    Clock::time_point m_start{};
    std::uint64_t m_base = 0;
};

// Puts bytes on the line; returns how many went. At the line's pace it never waits: a line that
// cannot take them loses the rest (counted). A flood waits for room while `waiting` says so.
// `waiting` is asked before every write, so that not a byte more goes once the receiver has
// closed the port: the next receiver gets its board from its first byte.
std::size_t Put(PtyLine& line, const Receivers& receivers, const std::uint8_t* bytes, std::size_t n,
                bool flood, const std::function<bool()>& waiting, StreamTotals& t) {
    std::size_t done = 0;
    while (done < n && waiting()) {
        std::size_t put = 0;
        const int reason = platform::WriteAll(line.Master(), bytes + done, n - done, &put, 0);
        done += put;
        if (reason == 0) {
            break;
        }
        if (!flood) {
            t.lost += n - done;
            break;
        }
        // Room in the line, or an open or close of the device.
        pollfd fds[2] = {{line.Master(), POLLOUT, 0}, {receivers.Fd(), POLLIN, 0}};
        if (::poll(fds, 2, 50) < 0 || (reason != EAGAIN && reason != EINTR)) {
            std::this_thread::sleep_for(50ms);
        }
    }
    t.sent += done;
    return done;
}

// What the line still holds was sent but never taken: lost while a receiver has the port open,
// sent to nobody once it has closed it.
void Settle(PtyLine& line, bool lost, StreamTotals& t) {
    const auto left = std::min<std::uint64_t>(line.Drain(), t.sent);
    t.sent -= left;
    if (lost) {
        t.lost += left;
    }
}

// A receiver that closed the port took nothing more: the line is emptied for the next one, who
// may open it again.
void Closed(PtyLine& line, StreamTotals& t) {
    Settle(line, false, t);
    line.AllowOpeners();
}

// Lets the receiver take what is still in the line before the end: until the queue has stayed
// empty a while, the receiver closes the port, or the time is up (the time after a stop, once
// one comes). Then what is left is settled.
void Linger(PtyLine& line, Receivers& receivers, Clock::time_point until,
            const std::atomic<bool>& stop, StreamTotals& t) {
    auto emptySince = Clock::now();
    bool stopped = false;
    while (receivers.Open() && receivers.TakeClosings() == 0) {
        const auto now = Clock::now();
        if (stop.load() && !stopped) {
            stopped = true;
            until = std::min(until, now + kStopLinger);
        }
        if (line.Unread() > 0) {
            emptySince = now;
        } else if (now - emptySince >= kQuiet) {
            break;
        }
        if (now >= until) {
            break;
        }
        receivers.Update(10ms);
    }
    Settle(line, receivers.Open(), t);
    if (!receivers.Open()) {
        line.AllowOpeners();
    }
}

class Progress {
public:
    explicit Progress(const std::function<void(const StreamTotals&)>& report) : m_report(report) {}
    void Tell(const StreamTotals& t, bool now = false) {
        if (m_report && (now || Clock::now() >= m_next)) {
            m_report(t);
            m_next = Clock::now() + 500ms;
        }
    }

private:
    const std::function<void(const StreamTotals&)>& m_report;
    Clock::time_point m_next = Clock::now();
};

StreamTotals Run(PtyLine& line, Receivers& receivers, const StreamOptions& o,
                 const std::atomic<bool>& stop, Progress& progress) {
    Source source(o);
    StreamTotals t;
    std::vector<std::uint8_t> buf(65536);
    std::size_t from = 0, to = 0; // taken from the source and not yet on the line (a flood's)
    // The count is of bytes that went out: what the line loses does not count towards it.
    const std::uint64_t limit = o.bytes.value_or(UINT64_MAX);
    std::uint64_t produced = 0;
    Go go(o.waitForEnter);
    Pacer pacer(o.rate, o.flood);
    // Nothing to send: no receiver is waited for.
    bool started = false, ended = limit == 0 || source.Empty();
    const auto waiting = [&] {
        receivers.Update(0ms);
        return !stop.load() && receivers.Open() && receivers.Ready();
    };
    while (!stop.load() && !(ended && from == to)) {
        receivers.Update(started && !o.flood ? 2ms : (started ? 0ms : 10ms));
        if (receivers.TakeClosings() > 0) {
            Closed(line, t);
        }
        const bool ready = go.Done() && receivers.Ready();
        if (!started) {
            if (!ready) {
                continue;
            }
            started = true;
            pacer.Start(produced);
        }
        if (from == to) {
            if (ended || produced - t.lost >= limit) {
                break;
            }
            if (o.flood && !ready) {
                receivers.Update(10ms);
                continue;
            }
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(
                pacer.Due(produced, buf.size()), limit - (produced - t.lost)));
            if (want == 0) {
                continue;
            }
            const std::size_t n = source.Fill(buf.data(), want);
            ended = n < want;
            produced += n;
            from = 0;
            to = ready ? n : 0; // with no receiver ready they go to nobody
        }
        if (from < to) {
            if (o.flood && !ready) {
                receivers.Update(10ms);
                continue;
            }
            const std::size_t done =
                Put(line, receivers, buf.data() + from, to - from, o.flood, waiting, t);
            from = o.flood ? from + done : to;
        }
        progress.Tell(t);
    }
    const auto until = stop.load() ? Clock::now() + kStopLinger
                       : o.flood   ? Clock::time_point::max()
                                   : Clock::now() + kPaceLinger;
    Linger(line, receivers, until, stop, t);
    return t;
}

StreamTotals PlayBoards(PtyLine& line, Receivers& receivers, const StreamOptions& o,
                        const std::atomic<bool>& stop, Progress& progress,
                        const std::function<void(std::size_t, const StreamTotals&)>& boardEnded) {
    StreamTotals all;
    std::vector<std::uint8_t> buf(65536);
    Go go(o.waitForEnter);
    for (std::size_t k = 0; k < o.boards.size() && !stop.load(); ++k) {
        const BoardRun& board = o.boards[k];
        StreamTotals t;
        // It starts with the next opening that is ready.
        while (!stop.load() && !(go.Done() && receivers.Ready())) {
            receivers.Update(10ms);
            if (receivers.TakeClosings() > 0) {
                Closed(line, t);
            }
        }
        if (stop.load()) {
            break;
        }
        const std::uint64_t opening = receivers.Opening();
        const auto gone = [&] {
            return receivers.TakeClosings() > 0 || receivers.Opening() != opening;
        };
        bool closed = false;
        const auto waiting = [&] {
            receivers.Update(0ms);
            closed = closed || gone();
            return !closed && !stop.load();
        };
        Pacer pacer(o.rate, o.flood);
        pacer.Start(0);
        std::uint64_t at = 0; // samples of this board that went out, its idling ones too
        while (!stop.load() && !closed) {
            receivers.Update(o.flood ? 0ms : 2ms);
            if (gone()) {
                closed = true;
                break;
            }
            const std::size_t size = board.bytes.size();
            std::size_t want = pacer.Due(at, buf.size());
            if (!board.idles) {
                want = static_cast<std::size_t>(
                    std::min<std::uint64_t>(want, at < size ? size - at : 0));
            }
            if (want == 0) {
                if (!board.idles && at >= size) {
                    receivers.Update(10ms); // silent, the line open
                }
                progress.Tell({all.sent + t.sent, all.lost + t.lost});
                continue;
            }
            for (std::size_t i = 0; i < want; ++i) {
                const std::uint64_t s = at + i;
                buf[i] = s < size ? board.bytes[s] : board.bytes.back();
            }
            const std::size_t done = Put(line, receivers, buf.data(), want, o.flood, waiting, t);
            at += o.flood ? done : want;
            progress.Tell({all.sent + t.sent, all.lost + t.lost});
        }
        if (closed) {
            Closed(line, t);
        } else {
            Linger(line, receivers, Clock::now() + kStopLinger, stop, t);
        }
        all.sent += t.sent;
        all.lost += t.lost;
        if (boardEnded) {
            boardEnded(k, t);
        }
    }
    return all;
}

} // namespace

StreamTotals Stream(PtyLine& line, Receivers& receivers, const StreamOptions& o,
                    const std::atomic<bool>& stop,
                    const std::function<void(const StreamTotals&)>& progress,
                    const std::function<void(std::size_t, const StreamTotals&)>& boardEnded) {
    Progress tell(progress);
    const StreamTotals t = o.boards.empty()
                               ? Run(line, receivers, o, stop, tell)
                               : PlayBoards(line, receivers, o, stop, tell, boardEnded);
    tell.Tell(t, true);
    return t;
}

} // namespace simulator
