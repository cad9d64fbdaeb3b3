#include "platform/SerialPort.h"

#include "platform/LastError.h"
#include "platform/SerialDevice.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <memory>
#include <mutex>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <regex>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <system_error>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

// The receive queue's bound: the capture buffer's size. When it is full the reader stops
// reading and the bytes wait in the device.
constexpr std::size_t kQueueCapacity = std::size_t{1} << 24;
// After a read of fewer bytes than kGatherBelow the reader lets the device gather what comes
// for kGather before it reads again, or until the queue is read (a tick): at the line's pace
// about 105 bytes, well within what a terminal device holds (4 KiB and more), and well within
// a tick, so that the bytes of a tick are never held back past the next one.
constexpr std::chrono::milliseconds kGather{10};
constexpr std::size_t kGatherBelow = 2048;

class SerialObject : public HandleObject {
public:
    // Sets up the reader of the open device fd and takes fd over; on failure fd stays the
    // caller's and error says why.
    static std::shared_ptr<SerialObject> Start(int fd, int* error) {
        int wake[2] = {-1, -1};
        if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
            *error = errno;
            return nullptr;
        }
        std::shared_ptr<SerialObject> object;
        try {
            object.reset(new SerialObject(fd, wake));
            object->m_reader = std::thread([raw = object.get()] { raw->ReaderLoop(); });
        } catch (const std::system_error& e) {
            *error = e.code().value();
        } catch (const std::bad_alloc&) {
            *error = ENOMEM;
        }
        if (object == nullptr || !object->m_reader.joinable()) {
            if (object != nullptr) {
                object->m_fd = -1; // the caller closes it
            } else {
                ::close(wake[0]);
                ::close(wake[1]);
            }
            return nullptr;
        }
        return object;
    }

    ~SerialObject() override {
        StopReader();
        if (m_fd >= 0) {
            // The exclusive open ends with the port's close, as a real port's does with its
            // last close; a device held open by another program too (the simulated board)
            // would otherwise stay closed to every later opener.
            ::ioctl(m_fd, TIOCNXCL);
            ::close(m_fd);
        }
        ::close(m_wake[0]);
        ::close(m_wake[1]);
    }

    bool Read(void* buffer, std::uint32_t count, std::uint32_t* done, int*) override {
        auto* out = static_cast<unsigned char*>(buffer);
        std::uint32_t got = 0;
        {
            std::lock_guard lock(m_mutex);
            while (got < count && m_waiting > 0) {
                const std::size_t take =
                    std::min<std::size_t>({m_waiting, count - got, kQueueCapacity - m_head});
                std::memcpy(out + got, m_ring.get() + m_head, take);
                got += static_cast<std::uint32_t>(take);
                m_head = (m_head + take) % kQueueCapacity;
                m_waiting -= take;
            }
            if (m_waiting == 0) {
                m_head = 0; // an empty queue starts again at the front: few pages in use
            }
            if (got > 0) {
                ++m_takes;
            }
        }
        if (got > 0) {
            m_space.notify_one();
        }
        *done = got;
        return true;
    }

    int Fd() const override { return m_fd; }

    std::size_t Waiting() {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }

    // Why the device stopped delivering (a failed read, a hang-up), once what it delivered
    // before has been taken; 0 while it delivers or nothing is known against it.
    int Failure() {
        std::lock_guard lock(m_mutex);
        return m_waiting == 0 ? m_failure : 0;
    }

    // Ends the reader; what it queued stays readable.
    void StopReader() {
        if (!m_reader.joinable()) {
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_space.notify_all();
        char c = 0;
        [[maybe_unused]] ssize_t n = ::write(m_wake[1], &c, 1);
        m_reader.join();
    }

    bool Purge(int* error) {
        // Under the reader's lock, so that no byte read from the device before the purge can be
        // queued after it.
        bool ok = true;
        {
            std::lock_guard lock(m_mutex);
            m_head = 0;
            m_waiting = 0;
            if (::tcflush(m_fd, TCIOFLUSH) != 0) {
                *error = errno;
                ok = false;
            }
        }
        m_space.notify_one();
        return ok;
    }

private:
    SerialObject(int fd, const int wake[2])
        : m_fd(fd), m_wake{wake[0], wake[1]}, m_ring(new unsigned char[kQueueCapacity]) {}

    void ReaderLoop() {
        ::pthread_setname_np(::pthread_self(), "serial reader");
        bool idle = false; // the device reported hang-up or an error: back off instead of spinning
        for (;;) {
            {
                // A full queue: the bytes wait in the device until a read makes room.
                std::unique_lock lock(m_mutex);
                m_space.wait(lock, [this] { return m_stop || m_waiting < kQueueCapacity; });
                if (m_stop) {
                    return;
                }
            }
            // Read only what the device says it holds: a raw terminal's read of nothing returns
            // 0, which is also how it tells a hang-up.
            pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            int r = ::poll(idle ? fds + 1 : fds, idle ? 1 : 2, idle ? 20 : -1);
            if (r < 0) {
                if (errno != EINTR) {
                    idle = true;
                }
                continue;
            }
            if (idle) {
                idle = false;
                continue;
            }
            if (fds[0].revents == 0) {
                continue;
            }
            ssize_t n = 0;
            std::size_t room = 0;
            {
                std::lock_guard lock(m_mutex);
                if (m_stop) {
                    return;
                }
                // Straight into the free part of the ring that follows the queued bytes.
                const std::size_t tail = (m_head + m_waiting) % kQueueCapacity;
                room = std::min(kQueueCapacity - m_waiting, kQueueCapacity - tail);
                n = ::read(m_fd, m_ring.get() + tail, room);
                if (n > 0) {
                    m_waiting += static_cast<std::size_t>(n);
                    m_failure = 0;
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    // End of file on a terminal is its hang-up: the other side of the line is
                    // gone.
                    m_failure = n == 0 ? EIO : errno;
                    idle = true;
                }
            }
            if (n <= 0) {
                continue;
            }
            // A line at its pace brings a few bytes at a time: let them gather in the device
            // for a while instead of waking for each few, then take them all with one read; a
            // read of the queue (the tick) ends the wait at once, so what arrives between two
            // ticks is queued by the second. A device that delivers faster (a flood, a
            // backlog), or a read that stopped at the ring's end, is read on at once.
            const auto got = static_cast<std::size_t>(n);
            if (got < kGatherBelow && got < room) {
                std::unique_lock lock(m_mutex);
                const std::uint64_t takes = m_takes;
                m_space.wait_for(lock, kGather, [&] { return m_stop || m_takes != takes; });
            }
        }
    }

    int m_fd;
    int m_wake[2];
    std::mutex m_mutex;
    std::condition_variable m_space; // the queue has room again, or the reader is to stop
    bool m_stop = false;
    // The queue: m_waiting bytes from m_head on, wrapping at the end. Pages are touched only
    // as the queue first grows into them.
    std::unique_ptr<unsigned char[]> m_ring;
    std::size_t m_head = 0;
    std::size_t m_waiting = 0;
    std::uint64_t m_takes = 0; // reads that took bytes from the queue: they end a gathering
    int m_failure = 0; // the device's last failure, until it delivers again
    std::thread m_reader;
};

std::shared_ptr<SerialObject> LookUpSerial(Handle port, int* error) {
    auto object = LookUpHandle(port);
    if (!object) {
        *error = EBADF;
        return nullptr;
    }
    auto serial = std::dynamic_pointer_cast<SerialObject>(object);
    if (!serial) {
        *error = ENOTTY;
    }
    return serial;
}

} // namespace

std::shared_ptr<HandleObject> LookUpSerialPort(Handle port, int* error) {
    return LookUpSerial(port, error);
}

std::string SerialDevicePath(const std::string& name) {
    static const std::regex com("^COM([1-9][0-9]{0,2})$");
    std::smatch m;
    if (!std::regex_match(name, m, com)) {
        return name;
    }
    std::string var = "PRINTER_BENCH_" + name;
    if (const char* env = std::getenv(var.c_str()); env != nullptr && *env != '\0') {
        return env;
    }
    return "/dev/ttyS" + std::to_string(std::stoi(m[1].str()) - 1);
}

Handle OpenSerialPort(const std::string& name) {
    const std::string path = SerialDevicePath(name);
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        SetLastError(static_cast<std::uint32_t>(errno));
        return kInvalidHandle;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        SetLastError(static_cast<std::uint32_t>(error));
        return kInvalidHandle;
    }
    // Keeps openers that do not take the lock (other programs) out too, where the device allows.
    ::ioctl(fd, TIOCEXCL);
    // Without its reader the port would receive nothing, and without the reader's wake-up
    // pipe it could never be closed: then the open fails.
    int error = 0;
    auto serial = SerialObject::Start(fd, &error);
    if (!serial) {
        ::close(fd);
        SetLastError(static_cast<std::uint32_t>(error));
        return kInvalidHandle;
    }
    Handle h = RegisterHandle(std::move(serial));
    SetLastError(0);
    return h;
}

bool SetupComm(Handle port, std::uint32_t, std::uint32_t) {
    int error = 0;
    auto serial = LookUpSerial(port, &error);
    return Done(serial != nullptr, error);
}

bool PurgeComm(Handle port, std::uint32_t) {
    int error = 0;
    auto serial = LookUpSerial(port, &error);
    if (!serial) {
        return Done(false, error);
    }
    bool ok = serial->Purge(&error);
    return Done(ok, error);
}

bool ClearCommError(Handle port, std::uint32_t* errors, ComStat* status) {
    if (errors != nullptr) {
        *errors = 0;
    }
    int error = 0;
    auto serial = LookUpSerial(port, &error);
    if (!serial) {
        if (status != nullptr) {
            status->cbInQue = 0;
        }
        return Done(false, error);
    }
    if (status != nullptr) {
        std::size_t waiting = serial->Waiting();
        status->cbInQue = waiting > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(waiting);
    }
    // A device that failed or hung up fails the call once nothing it delivered waits any more,
    // as a port whose adapter was pulled does.
    const int failure = serial->Failure();
    if (failure != 0 && status != nullptr) {
        status->cbInQue = 0;
    }
    return Done(failure == 0, failure);
}

int TakeOverSerialReading(Handle port) {
    int error = 0;
    auto serial = LookUpSerial(port, &error);
    if (!serial) {
        Done(false, error);
        return -1;
    }
    serial->StopReader();
    Done(true, 0);
    return serial->Fd();
}

bool GetLineErrorCounts(Handle port, LineErrorCounts* counts) {
    int error = 0;
    auto serial = LookUpSerial(port, &error);
    if (!serial) {
        return Done(false, error);
    }
    serial_icounter_struct c{};
    if (::ioctl(serial->Fd(), TIOCGICOUNT, &c) != 0) {
        return Done(false, errno);
    }
    counts->framing = static_cast<std::uint64_t>(c.frame);
    counts->parity = static_cast<std::uint64_t>(c.parity);
    counts->overrun =
        static_cast<std::uint64_t>(c.overrun) + static_cast<std::uint64_t>(c.buf_overrun);
    counts->breaks = static_cast<std::uint64_t>(c.brk);
    return Done(true, 0);
}

} // namespace platform
