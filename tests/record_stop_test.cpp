// What the line still holds when record stops (a signal, the end of --duration) is part of the
// run. To make "still holds" certain, the recording's output is a FIFO that is full at the
// start: record takes the first bytes and blocks writing them, the next bytes wait in the line,
// and only then does the stop come.
#include "support/RecordRun.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace testsupport;

namespace {

// The FIFO record writes its capture into (-o -): opened for reading by the test, and filled
// with filler bytes up to its capacity before record starts.
class FullFifo {
public:
    explicit FullFifo(const std::string& path) : m_path(path) {
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
        m_read = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
        const int fill = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        const std::string filler(65536, 'f');
        for (ssize_t n; (n = ::write(fill, filler.data(), filler.size())) > 0;) {
            m_filler += static_cast<std::size_t>(n);
        }
        ::close(fill);
    }
    ~FullFifo() { ::close(m_read); }
    // Everything written into it until every writer has closed it; false when that takes more
    // than a few seconds.
    bool ReadToEnd(std::string* got) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        char buf[65536];
        for (;;) {
            pollfd p{m_read, POLLIN, 0};
            if (std::chrono::steady_clock::now() > end || ::poll(&p, 1, 1000) < 0) {
                return false;
            }
            const ssize_t n = ::read(m_read, buf, sizeof buf);
            if (n > 0) {
                got->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 && (p.revents & POLLHUP) != 0) {
                return true;
            }
        }
    }
    std::size_t Filler() const { return m_filler; }

private:
    std::string m_path;
    int m_read = -1;
    std::size_t m_filler = 0;
};

// Whether the process sleeps in a write to a full pipe.
bool BlockedWritingAPipe(pid_t pid) {
    const std::string wchan = ReadAll("/proc/" + std::to_string(pid) + "/wchan");
    const std::string name = "pipe_write"; // anon_pipe_write in newer kernels
    return wchan.size() >= name.size() &&
           wchan.compare(wchan.size() - name.size(), name.size(), name) == 0;
}

} // namespace

TEST(RecordStopSlow, TheBytesTheLineHoldsAtTheStopAreRecorded) {
    struct Case {
        const char* name;
        std::vector<std::string> limit;
        int signal; // 0: the end of --duration stops the run
        const char* says;
    } cases[] = {
        {"SIGINT", {}, SIGINT, "stopped: Interrupt"},
        {"SIGTERM", {}, SIGTERM, "stopped: Terminated"},
        {"--duration", {"--duration", "1"}, 0, "stopped: 1 seconds passed"},
    };
    // A test started in the background may have these ignored, and record keeps what it was given
    // ignored (as under nohup): its run gets them as a terminal would give them.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Pty line;
        FullFifo fifo(dir.File("out.fifo"));
        // Opened before record takes the port, only to see what waits in the line (a master's
        // bytes reach the line a moment after the write returns).
        const int watch = ::open(line.SlavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(watch, 0) << std::strerror(errno);
        std::vector<std::string> args{"--device", line.SlavePath(), "-o", "-"};
        args.insert(args.end(), c.limit.begin(), c.limit.end());
        Recorder rec(dir, args, dir.File("out.fifo"));
        ASSERT_TRUE(rec.Started()) << rec.child.Output();
        const auto started = std::chrono::steady_clock::now();
        const std::string first = Board(11, 100);
        const std::string held = Board(12, 2000);
        line.Write(first);
        ASSERT_TRUE(
            WaitFor([&] { return BlockedWritingAPipe(rec.child.Pid()); }, std::chrono::seconds(5)))
            << "record does not block writing the full FIFO: " << rec.child.Output();
        line.Write(held); // waits in the line: record is still writing the first bytes
        int waiting = 0;
        EXPECT_TRUE(
            WaitFor([&] { return ::ioctl(watch, FIONREAD, &waiting) == 0 && waiting == 2000; },
                    std::chrono::seconds(5)))
            << "the line holds " << waiting << " bytes";
        if (c.signal != 0) {
            rec.child.Signal(c.signal);
        } else {
            // The run's end passes while record waits for room.
            std::this_thread::sleep_until(started + std::chrono::milliseconds(1300));
        }
        std::string got;
        ASSERT_TRUE(fifo.ReadToEnd(&got))
            << "got " << got.size() << ", record waits in "
            << ReadAll("/proc/" + std::to_string(rec.child.Pid()) + "/wchan") << ": "
            << rec.child.Output();
        EXPECT_EQ(Exit(rec.child, std::chrono::seconds(10)), 0) << rec.child.Output();
        ::close(watch);
        ASSERT_GE(got.size(), fifo.Filler());
        EXPECT_EQ(got.size() - fifo.Filler(), first.size() + held.size()) << rec.child.Output();
        EXPECT_TRUE(got.substr(fifo.Filler()) == first + held);
        EXPECT_NE(rec.child.Output().find(c.says), std::string::npos) << rec.child.Output();
        EXPECT_NE(rec.child.Output().find("recorded 2100 bytes"), std::string::npos)
            << rec.child.Output();
    }
}
