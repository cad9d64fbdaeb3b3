#include "files/CheckedStream.h"

#include "platform/Handle.h"

#include <cerrno>

namespace files {

ssize_t CheckedStream::WriteCookie(void* cookie, const char* data, std::size_t size) {
    auto* s = static_cast<CheckedStream*>(cookie);
    std::size_t done = 0;
    if (const int reason = platform::WriteAll(s->m_fd, data, size, &done); reason != 0) {
        if (s->m_error == 0) {
            s->m_error = reason;
        }
    }
    return static_cast<ssize_t>(done); // short on failure: the stream marks its error
}

CheckedStream::CheckedStream(int fd) : m_fd(fd) {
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
