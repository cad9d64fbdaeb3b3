#include "files/CheckedStream.h"

#include "platform/Handle.h"

#include <cerrno>
#include <fcntl.h>

namespace files {

namespace {

// How much is sent to the disk at a time.
constexpr off_t kWriteBehind = 1 << 20;

} // namespace

ssize_t CheckedStream::WriteCookie(void* cookie, const char* data, std::size_t size) {
    auto* s = static_cast<CheckedStream*>(cookie);
    std::size_t done = 0;
    if (const int reason = platform::WriteAll(s->m_fd, data, size, &done); reason != 0) {
        if (s->m_error == 0) {
            s->m_error = reason;
        }
    }
    s->m_written += static_cast<off_t>(done);
    if (s->m_writeBehind && s->m_written - s->m_sent >= kWriteBehind) {
        s->WriteBehind();
    }
    return static_cast<ssize_t>(done); // short on failure: the stream marks its error
}

void CheckedStream::WriteBehind() {
    // The new bytes start on their way to the disk, and the piece sent before them is waited
    // for, so at most two pieces are ever in flight. This is only a head start: the owner's
    // sync still decides, and reports what failed (a file system without it says EINVAL, and
    // is left to that sync).
    const off_t from = m_sent;
    if (::sync_file_range(m_fd, from, m_written - from, SYNC_FILE_RANGE_WRITE) != 0) {
        m_writeBehind = false;
        return;
    }
    if (from > 0) {
        const off_t before = from > kWriteBehind ? from - kWriteBehind : 0;
        ::sync_file_range(m_fd, before, from - before,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                              SYNC_FILE_RANGE_WAIT_AFTER);
    }
    m_sent = m_written;
}

CheckedStream::CheckedStream(int fd, bool writeBehind) : m_fd(fd), m_writeBehind(writeBehind) {
    cookie_io_functions_t io{nullptr, WriteCookie, nullptr, nullptr};
    m_stream = ::fopencookie(this, "w", io);
}

CheckedStream::~CheckedStream() {
    if (m_stream != nullptr) {
        std::fclose(m_stream);
    }
}

int CheckedStream::Flush() {
    if (m_stream == nullptr) {
        return EBADF;
    }
    const bool flushed = std::fflush(m_stream) == 0 && !std::ferror(m_stream);
    return m_error != 0 ? m_error : flushed ? 0 : EIO;
}

int CheckedStream::Close() {
    const int reason = Flush();
    if (m_stream != nullptr) {
        std::fclose(m_stream);
        m_stream = nullptr;
    }
    return reason;
}

} // namespace files
