#include "files/HeldFile.h"

#include "platform/File.h"
#include "platform/Handle.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace files {

HeldFile::~HeldFile() {
    if (m_fd >= 0 && m_own) {
        ::close(m_fd);
    }
}

bool HeldFile::Open(const std::string& path, std::string* reason) {
    if (path == "-") {
        m_fd = STDOUT_FILENO;
        m_name = "standard output";
        return true;
    }
    m_name = path;
    int error = 0;
    m_fd = platform::OpenHeld(path, platform::Access::Write, platform::Disposition::CreateAlways,
                              &error);
    if (m_fd < 0) {
        *reason = std::strerror(error);
        if (error == EBUSY) {
            *reason += " (held by another program)";
        }
        return false;
    }
    m_own = true;
    return true;
}

bool HeldFile::Write(const std::uint8_t* p, std::size_t n) {
    std::size_t put = 0;
    m_error = platform::WriteAll(m_fd, p, n, &put);
    m_written += put;
    if (m_error != 0) {
        return false;
    }
    // Hands each written stretch to the disk in the background as the run goes, so the sync at
    // the end waits only for the last one, and a long run never piles up dirty pages.
    if (m_written - m_handedOver >= kWriteBehind) {
        ::sync_file_range(m_fd, static_cast<off64_t>(m_handedOver),
                          static_cast<off64_t>(m_written - m_handedOver), SYNC_FILE_RANGE_WRITE);
        m_handedOver = m_written;
    }
    return true;
}

bool HeldFile::Sync() {
    if (::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS) {
        m_error = errno;
        return false;
    }
    return true;
}

bool HeldFile::Close() {
    if (!m_own) {
        return true;
    }
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) {
        m_error = errno;
        return false;
    }
    return true;
}

} // namespace files
