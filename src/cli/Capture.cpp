/*
 * Gives the commands a read-only view of at most the first kLoadMax bytes of an input. A regular
 * file is mapped, and the view lasts as long as the Capture. Other inputs are read into
 * AppState.CaptureBuffer, which all Capture objects share, so opening another such input replaces
 * the bytes seen through the first.
 */
#include "cli/Capture.h"

#include "app/AppState.h"
#include "board/Board.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

Capture::~Capture() {
    if (m_map != nullptr) {
        ::munmap(m_map, m_mapLength);
    }
}

bool Capture::Open(const std::string& path, std::FILE* err, const char* command) {
    // O_NONBLOCK keeps the opening of a FIFO without a writer from waiting; it is cleared again
    // before the reads.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // Reads errno, so it must be called before anything else can change it.
    auto fail = [&] {
        std::fprintf(err, "printer-bench-cli %s: cannot read %s: %s\n", command, path.c_str(),
                     std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return false;
    };
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        return fail();
    }
    // Opening a directory for reading succeeds, so the error is set by hand.
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return fail();
    }
    bool longer = false;
    if (S_ISREG(st.st_mode)) {
        const auto size = static_cast<std::uint64_t>(st.st_size);
        m_length = size > board::kLoadMax ? board::kLoadMax : static_cast<std::uint32_t>(size);
        longer = size > board::kLoadMax;
        // mmap refuses a length of 0, so an empty file succeeds with null data.
        if (m_length > 0) {
            m_map = ::mmap(nullptr, m_length, PROT_READ, MAP_PRIVATE, fd, 0);
            // MAP_FAILED is not null; the reset keeps the destructor from unmapping it.
            if (m_map == MAP_FAILED) {
                m_map = nullptr;
                return fail();
            }
            m_mapLength = m_length;
            m_data = static_cast<const std::uint8_t*>(m_map);
        }
    } else {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        std::uint32_t got = 0;
        while (got < board::kLoadMax) {
            const ssize_t n = ::read(fd, AppState.CaptureBuffer + got, board::kLoadMax - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return fail();
            if (n == 0)
                break;
            got += static_cast<std::uint32_t>(n);
        }
        // One byte past a full buffer tells a longer input from one of exactly kLoadMax bytes.
        char more = 0;
        longer = got == board::kLoadMax && ::read(fd, &more, 1) == 1;
        m_length = got;
        m_data = AppState.CaptureBuffer;
    }
    ::close(fd);
    if (longer) {
        std::fprintf(err,
                     "printer-bench-cli %s: note: %s is longer than %u bytes; only the first %u "
                     "are taken, as the window takes them\n",
                     command, path.c_str(), board::kLoadMax, board::kLoadMax);
    }
    return true;
}

} // namespace cli
