// The serial port link on real pseudo-terminals named through PRINTER_BENCH_COM1.
#include "app/AppState.h"
#include "journal/Journal.h"
#include "platform/LastError.h"
#include "platform/SerialPort.h"
#include "serial/PortLink.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace testsupport;

namespace {

class PortTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAppState();
        ::setenv("PRINTER_BENCH_COM1", m_pty.SlavePath().c_str(), 1);
        JournalOpen();
    }
    void TearDown() override {
        ResetAppState();
        ::unsetenv("PRINTER_BENCH_COM1");
    }
    std::vector<std::string> JournalTexts() const {
        return testsupport::JournalTexts(m_dir.File("Tovrel.log"));
    }
    // Everything waiting at the port, taken as a tick takes it.
    std::string Drain() {
        std::string got;
        platform::ComStat st;
        while (platform::ClearCommError(AppState.portHandle, nullptr, &st) && st.cbInQue > 0) {
            std::string chunk(st.cbInQue, '\0');
            std::uint32_t n = 0;
            platform::ReadFile(AppState.portHandle, chunk.data(), st.cbInQue, &n);
            got.append(chunk, 0, n);
        }
        return got;
    }
    std::string WaitForBytes(std::size_t n) {
        std::string got;
        WaitFor([&] {
            got += Drain();
            return got.size() >= n;
        });
        return got;
    }
    TempDir m_dir;
    Pty m_pty;
};

bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.rfind(prefix, 0) == 0;
}

} // namespace

TEST_F(PortTest, OpenPortSetsARawLineAt115200EightNoneTwo) {
    OpenPort("COM1", 115200);
    termios t{};
    ASSERT_EQ(tcgetattr(m_pty.Master(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), B115200);
    EXPECT_EQ(cfgetispeed(&t), B115200);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(t.c_cflag & PARENB);
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_FALSE(t.c_cflag & CRTSCTS);
    for (tcflag_t flag : {ICANON, ECHO, ISIG, IEXTEN}) {
        EXPECT_FALSE(t.c_lflag & flag) << flag;
    }
    for (tcflag_t flag : {IXON, IXOFF, ICRNL, INLCR, IGNCR, ISTRIP}) {
        EXPECT_FALSE(t.c_iflag & flag) << flag;
    }
    EXPECT_FALSE(t.c_oflag & OPOST);
}

TEST_F(PortTest, JournalLinesOfAnOpenInOrder) {
    OpenPort("COM1", 115200);
    const auto texts = JournalTexts();
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], "Открытие файла последовательного порта");
    // A pseudo-terminal has no DTR or RTS line: that part of the settings fails, and says so.
    EXPECT_TRUE(StartsWith(texts[1], "Параметры порта заменены"));
    EXPECT_EQ(texts[2], "115200");
    EXPECT_EQ(texts[3], "0");
}

TEST_F(PortTest, EveryByteArrivesUnchangedAndInOrder) {
    OpenPort("COM1", 115200);
    const std::string bytes("\x00\x03\x0A\x0D\x11\x13\x1A\x7F\xFF\x0D\x0A\x04\x1C", 13);
    m_pty.Write(bytes);
    EXPECT_EQ(WaitForBytes(bytes.size()), bytes);
}

TEST_F(PortTest, AllByteValuesSurvive) {
    OpenPort("COM1", 115200);
    std::string bytes;
    for (int round = 0; round < 4; ++round) {
        for (int v = 0; v < 256; ++v) {
            bytes += static_cast<char>(v);
        }
    }
    m_pty.Write(bytes);
    EXPECT_EQ(WaitForBytes(bytes.size()), bytes);
}

TEST_F(PortTest, SecondOpenerFailsWhileTheProgramHoldsThePort) {
    OpenPort("COM1", 115200);
    EXPECT_EQ(platform::OpenSerialPort("COM1"), platform::kInvalidHandle);
    EXPECT_EQ(platform::GetLastError(), static_cast<std::uint32_t>(EBUSY));
}

TEST_F(PortTest, NoDeviceGivesTheSameFourLinesTheFirstWithTheFailure) {
    ::setenv("PRINTER_BENCH_COM1", (m_dir.Path() + "/no-such-tty").c_str(), 1);
    OpenPort("COM1", 115200);
    EXPECT_EQ(AppState.portHandle, platform::kInvalidHandle);
    const auto texts = JournalTexts();
    ASSERT_EQ(texts.size(), 4u);
    const std::string enoent = platform::ErrorText(ENOENT);
    EXPECT_EQ(texts[0],
              "Открытие файла последовательного порта err:" + enoent.substr(0, enoent.size() - 1));
    EXPECT_TRUE(StartsWith(texts[1], "Параметры порта заменены"));
    EXPECT_EQ(texts[2], "115200");
    EXPECT_EQ(texts[3], "0");
    // Every later port operation does nothing.
    platform::ComStat st;
    st.cbInQue = 5;
    EXPECT_FALSE(platform::ClearCommError(AppState.portHandle, nullptr, &st));
    EXPECT_EQ(st.cbInQue, 0u);
}

TEST_F(PortTest, SecondOpenPortClosesTheFirstAndSaysSoFirst) {
    for (bool firstFailed : {false, true}) {
        ResetAppState();
        JournalOpen();
        ::setenv("PRINTER_BENCH_COM1", firstFailed ? "/nonexistent/tty" : m_pty.SlavePath().c_str(),
                 1);
        OpenPort("COM1", 115200);
        ::setenv("PRINTER_BENCH_COM1", m_pty.SlavePath().c_str(), 1);
        OpenPort("COM1", 115200);
        // The first port was released, so the second open got the device.
        EXPECT_GT(AppState.portHandle, 0) << "firstFailed=" << firstFailed;
        const auto texts = JournalTexts();
        ASSERT_EQ(texts.size(), 9u);
        // Closing what a failed open left fails too, and the line says so.
        EXPECT_EQ(texts[4] == "закрытие дескриптора порта", !firstFailed) << texts[4];
        EXPECT_TRUE(StartsWith(texts[4], "закрытие дескриптора порта"));
        EXPECT_EQ(texts[5], "Открытие файла последовательного порта");
    }
}

TEST_F(PortTest, PurgeDiscardsEverythingReceivedSoFar) {
    OpenPort("COM1", 115200);
    m_pty.Write(std::string(5000, 'a'));
    WaitFor([&] {
        platform::ComStat st;
        platform::ClearCommError(AppState.portHandle, nullptr, &st);
        return st.cbInQue == 5000;
    });
    platform::PurgeComm(AppState.portHandle, platform::kPurgeAll);
    m_pty.Write("after");
    EXPECT_EQ(WaitForBytes(5), "after");
}

TEST_F(PortTest, PurgeAfterAPartlyReadArrivalGivesTheNextBytesWhole) {
    OpenPort("COM1", 115200);
    auto waiting = [&](std::uint32_t n) {
        return WaitFor([&] {
            platform::ComStat st;
            platform::ClearCommError(AppState.portHandle, nullptr, &st);
            return st.cbInQue == n;
        });
    };
    m_pty.Write("0123456789");
    ASSERT_TRUE(waiting(10));
    char got[16] = {};
    std::uint32_t n = 0;
    ASSERT_TRUE(platform::ReadFile(AppState.portHandle, got, 2, &n)); // a tick took part of it
    platform::PurgeComm(AppState.portHandle, platform::kPurgeAll);
    m_pty.Write("after");
    ASSERT_TRUE(waiting(5));
    ASSERT_TRUE(platform::ReadFile(AppState.portHandle, got, 5, &n));
    EXPECT_EQ(std::string(got, n), "after");
}

TEST_F(PortTest, BytesArrivingWhileTheHandlerThreadIsBusyAllWait) {
    OpenPort("COM1", 115200);
    std::string sent(1 << 20, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i) {
        sent[i] = static_cast<char>((i * 131 + i / 256) & 0xff);
    }
    std::thread writer([&] { m_pty.Write(sent); });
    // The window's thread is blocked for five seconds; the line goes on meanwhile.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    writer.join();
    platform::ComStat st;
    ASSERT_TRUE(platform::ClearCommError(AppState.portHandle, nullptr, &st));
    EXPECT_EQ(st.cbInQue, sent.size());
    EXPECT_EQ(Drain(), sent);
}

TEST_F(PortTest, FloodIntoAPortNobodyReadsStopsAtSixteenMebibytesAndTheWriterWaits) {
    constexpr std::size_t kQueue = 16777216;
    constexpr std::size_t kFlood = 64u << 20;
    const std::size_t before = ResidentBytes();
    OpenPort("COM1", 115200);
    std::string chunk(65536, '\0');
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        chunk[i] = static_cast<char>(i * 7);
    }
    std::size_t written = 0;
    platform::ComStat st;
    while (written < kFlood) {
        const ssize_t n =
            ::write(m_pty.Master(), chunk.data(), std::min(chunk.size(), kFlood - written));
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        ASSERT_EQ(errno, EAGAIN);
        // The line is full. Once the port's queue is full too, no room comes back.
        pollfd p{m_pty.Master(), POLLOUT, 0};
        if (::poll(&p, 1, 2000) == 0 &&
            platform::ClearCommError(AppState.portHandle, nullptr, &st) && st.cbInQue == kQueue) {
            break;
        }
    }
    EXPECT_LT(written, kQueue + (1u << 20)) << "the writer did not wait";
    ASSERT_TRUE(platform::ClearCommError(AppState.portHandle, nullptr, &st));
    EXPECT_EQ(st.cbInQue, kQueue);
    EXPECT_LE(ResidentBytes(), before + kQueue + (4u << 20));
    // What waits is what was sent first, in order.
    std::string head(65536, '\0');
    std::uint32_t got = 0;
    platform::ReadFile(AppState.portHandle, head.data(), 65536, &got);
    EXPECT_EQ(got, 65536u);
    EXPECT_TRUE(head == chunk);

    // A recording's start purges; it then takes exactly what is sent after it, more than the
    // line and the queue's free room hold at once.
    platform::PurgeComm(AppState.portHandle, platform::kPurgeAll);
    std::string sent(3u << 20, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i) {
        sent[i] = static_cast<char>((i * 131 + i / 256) & 0xff);
    }
    std::thread writer([&] { m_pty.Write(sent); });
    const std::string recorded = WaitForBytes(sent.size());
    writer.join();
    EXPECT_EQ(recorded.size(), sent.size());
    EXPECT_TRUE(recorded == sent);
}

// The queue is a ring: once it has wrapped, the bytes still come out whole and in the order
// they arrived, and a full queue never takes a byte over one not yet read.
TEST_F(PortTest, AQueueThatWrapsHandsOverEveryByteInOrder) {
    constexpr std::size_t kQueue = 16777216;
    constexpr std::size_t kTake = (5u << 20) + 3; // never a divisor of the ring
    constexpr std::size_t kSent = kQueue + 3 * kTake + 12345;
    OpenPort("COM1", 115200);
    std::string sent(kSent, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i) {
        sent[i] = static_cast<char>((i * 131 + i / 65521) & 0xff);
    }
    std::atomic<bool> written{false};
    std::thread writer([&] {
        m_pty.Write(sent);
        written = true;
    });
    std::string got;
    platform::ComStat st;
    bool filled = true;
    for (int round = 0; round < 3 && filled; ++round) {
        // The queue full: the reader waits for room with the rest in the line and the writer.
        filled = WaitFor(
            [&] {
                return platform::ClearCommError(AppState.portHandle, nullptr, &st) &&
                       st.cbInQue == kQueue;
            },
            std::chrono::seconds(5));
        EXPECT_TRUE(filled) << "round " << round << ": the queue did not fill, it holds "
                            << st.cbInQue;
        std::string chunk(kTake, '\0');
        std::uint32_t n = 0;
        EXPECT_TRUE(platform::ReadFile(AppState.portHandle, chunk.data(), kTake, &n));
        got.append(chunk, 0, n);
    }
    // Whatever happened above, everything is taken, so that the writer ends.
    EXPECT_TRUE(WaitFor([&] {
        got += Drain();
        return written && got.size() >= kSent;
    })) << "got "
        << got.size() << " of " << kSent << " bytes";
    got += Drain();
    writer.join();
    ASSERT_EQ(got.size(), kSent);
    const auto wrong = std::mismatch(got.begin(), got.end(), sent.begin()).first;
    EXPECT_TRUE(wrong == got.end()) << "the first wrong byte is byte " << (wrong - got.begin());
}

TEST_F(PortTest, WithoutADescriptorForItsReaderTheOpenFailsWithTheReason) {
    // What a journal line needs (the text conversion, the time zone, the error texts) is set up
    // before the limit.
    JournalWrite("до");
    const std::string reason = platform::ErrorText(EMFILE);
    // In a child, whose descriptor limit leaves room for the device but not for the reader's
    // wake-up pipe.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int lowest = ::dup(0);
        ::close(lowest);
        rlimit limit{static_cast<rlim_t>(lowest + 1), static_cast<rlim_t>(lowest + 1)};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            ::_exit(10);
        }
        OpenPort("COM1", 115200);
        if (AppState.portHandle != platform::kInvalidHandle) {
            ::_exit(11);
        }
        // The device was let go: its descriptor is free again.
        const int again = ::dup(0);
        ::_exit(again == lowest ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const auto texts = JournalTexts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[1],
              "Открытие файла последовательного порта err:" + reason.substr(0, reason.size() - 1));
}

struct FlagCase {
    std::uint32_t reported;
    std::uint32_t expected;
};

TEST(LineSettings, ClearExactlyTheDtrAndRtsBitsAndSetTheLine) {
    const FlagCase cases[] = {
        {0x00000000u, 0x00000000u}, {0xFFFFFFFFu, 0xFFFFCFCFu},          {0x00001011u, 0x00000001u},
        {0x00002020u, 0x00000000u}, {0x00004341u, 0x00004341u & ~0x30u},
    };
    for (const auto& c : cases) {
        platform::Dcb d;
        d.flags = c.reported;
        serial::ApplyLineSettings(d, 115200);
        EXPECT_EQ(d.flags, c.expected) << std::hex << c.reported;
        EXPECT_EQ(d.BaudRate, 115200u);
        EXPECT_EQ(d.ByteSize, 8);
        EXPECT_EQ(d.Parity, 0);
        EXPECT_EQ(d.StopBits, platform::kTwoStopBits);
    }
}

TEST(SerialDevicePath, ComNamesMapThroughTheEnvironment) {
    ::unsetenv("PRINTER_BENCH_COM3");
    EXPECT_EQ(platform::SerialDevicePath("COM3"), "/dev/ttyS2");
    ::setenv("PRINTER_BENCH_COM3", "/dev/ttyUSB0", 1);
    EXPECT_EQ(platform::SerialDevicePath("COM3"), "/dev/ttyUSB0");
    ::unsetenv("PRINTER_BENCH_COM3");
    EXPECT_EQ(platform::SerialDevicePath("COM1"), "/dev/ttyS0");
    EXPECT_EQ(platform::SerialDevicePath("/dev/ttyACM0"), "/dev/ttyACM0");
}
