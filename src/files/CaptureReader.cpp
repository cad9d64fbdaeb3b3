#include "files/CaptureReader.h"

#include "board/Board.h"
#include "files/Sha256.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace files {

struct CaptureReader::Hasher {
    enum : std::uint32_t { kIdle, kBusy, kQuit };
    Hasher() : thread([this] { Run(); }) {}
    ~Hasher() {
        Idle();
        state.store(kQuit);
        state.notify_one();
        thread.join();
    }
    void Run() {
        for (;;) {
            state.wait(kIdle);
            if (state.load() == kQuit) {
                return;
            }
            hash.Feed(job);
            state.store(kIdle);
            state.notify_one();
        }
    }
    // Waits until the bytes handed over last are hashed.
    void Idle() {
        for (std::uint32_t s; (s = state.load()) == kBusy;) {
            state.wait(s);
        }
    }
    void Hand(std::span<const std::uint8_t> bytes) {
        Idle();
        if (bytes.empty()) {
            return;
        }
        job = bytes;
        state.store(kBusy);
        state.notify_one();
    }
    Sha256 hash;
    std::span<const std::uint8_t> job;
    std::atomic<std::uint32_t> state{kIdle};
    std::thread thread; // last: it starts once the rest is made
};

CaptureReader::CaptureReader() = default;

CaptureReader::~CaptureReader() {
    if (m_ownFd && m_fd >= 0) {
        ::close(m_fd);
    }
}

bool CaptureReader::Open(const std::string& path, std::uint64_t limit) {
    m_path = path;
    m_limit = limit;
    const bool stdinput = path == "-";
    // A FIFO is opened as cat opens it: the open waits for a writer, so a writer that comes late
    // still gives the whole stream. Anything else never blocks here (a device without carrier);
    // the reads below block again.
    struct stat named {};
    const bool fifo = !stdinput && ::stat(path.c_str(), &named) == 0 && S_ISFIFO(named.st_mode);
    do {
        m_fd = stdinput ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (fifo ? 0 : O_NONBLOCK));
    } while (m_fd < 0 && errno == EINTR);
    m_ownFd = !stdinput && m_fd >= 0;
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        Fail(std::strerror(m_fd >= 0 && S_ISDIR(st.st_mode) ? EISDIR : errno));
        return false;
    }
    if (m_ownFd) {
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
    }
    if (S_ISREG(st.st_mode)) {
        const auto size = static_cast<std::uint64_t>(st.st_size);
        m_expected = std::min(size, limit);
        m_longer = size > limit;
        ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    return true;
}

void CaptureReader::Fail(const std::string& reason) {
    m_error =
        "cannot read " + (m_path == "-" ? std::string("standard input") : m_path) + ": " + reason;
    m_failed = true;
}

std::size_t CaptureReader::Take(std::uint8_t* into, std::size_t size) {
    if (!m_hash) {
        return TakeUnhashed(into, size);
    }
    // A buffer being hashed is not read into; another one is, while the hash goes on.
    if (const auto job = m_hash->job;
        job.data() < into + size && into < job.data() + job.size()) {
        m_hash->Idle();
    }
    const std::size_t got = TakeUnhashed(into, size);
    m_hash->Hand({into, got});
    return got;
}

void CaptureReader::HashAsRead() {
    m_hash = std::make_unique<Hasher>();
}

std::string CaptureReader::Sha256Hex() {
    if (!m_hash) {
        return {};
    }
    m_hash->Idle();
    return m_hash->hash.Hex();
}

std::size_t CaptureReader::TakeUnhashed(std::uint8_t* into, std::size_t size) {
    if (m_failed || m_ended || m_fd < 0) {
        return 0;
    }
    const std::uint64_t end = m_expected ? *m_expected : m_limit;
    std::size_t got = 0;
    while (got < size && m_done < end) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(size - got, end - m_done));
        const ssize_t n = ::read(m_fd, into + got, want);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            Fail(std::strerror(errno));
            return got; // what came before the failure is still the capture's
        }
        if (n == 0) {
            if (m_expected) {
                // The file was this long when opened: someone truncated it meanwhile.
                Fail("it ended after " + std::to_string(m_done) + " of its " +
                     std::to_string(*m_expected) + " bytes (it shrank while being read)");
                return got;
            }
            m_ended = true;
            break;
        }
        got += static_cast<std::size_t>(n);
        m_done += static_cast<std::uint64_t>(n);
    }
    if (m_done == end && !m_ended) {
        m_ended = true;
        if (!m_expected && m_limit != kNoLimit) {
            // A stream says whether it goes on only by giving one more byte.
            std::uint8_t more = 0;
            ssize_t n = 0;
            do {
                n = ::read(m_fd, &more, 1);
            } while (n < 0 && errno == EINTR);
            m_longer = n == 1;
        }
    }
    return got;
}

std::span<const std::uint8_t> CaptureReader::Next() {
    if (!m_chunk) {
        m_chunk.emplace(kChunk);
    }
    const std::size_t n = Take(m_chunk->data(), m_chunk->size());
    return {m_chunk->data(), n};
}

std::size_t CaptureReader::Read(std::uint8_t* into, std::size_t size) {
    return Take(into, size);
}

std::uint64_t CaptureReader::Skip(std::uint64_t count) {
    if (m_expected && !m_failed && !m_ended && !m_hash) {
        // A regular file moves on without reading what it passes.
        const std::uint64_t n = std::min(count, *m_expected - m_done);
        if (::lseek(m_fd, static_cast<off_t>(n), SEEK_CUR) < 0) {
            Fail(std::strerror(errno));
            return 0;
        }
        m_done += n;
        return n;
    }
    std::uint64_t skipped = 0;
    std::vector<std::uint8_t> scratch(
        static_cast<std::size_t>(std::min<std::uint64_t>(count, kChunk)));
    while (skipped < count) {
        const std::size_t n = Take(scratch.data(), static_cast<std::size_t>(std::min<std::uint64_t>(
                                                       count - skipped, scratch.size())));
        if (n == 0) {
            break;
        }
        skipped += n;
    }
    if (m_hash) {
        m_hash->Idle(); // before the scratch goes
    }
    return skipped;
}

std::string CaptureReader::LongerNote() const {
    const std::string limit = std::to_string(m_limit);
    return (m_path == "-" ? std::string("standard input") : m_path) + " is longer than " + limit +
           " bytes; only the first " + limit + " are taken, as the window takes them";
}

} // namespace files
