#include "files/HeldFile.h"

#include "files/Sha256.h"

#include "platform/File.h"
#include "platform/Handle.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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
        // Redirected into a file, it is synced as the run goes like a named one.
        struct stat st {};
        m_syncing = ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode);
        m_lastSync = std::chrono::steady_clock::now();
        return true;
    }
    m_name = path;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 &&
        (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
        return OpenStream(path, reason);
    }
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
    m_regular = true;
    m_syncing = true;
    m_lastSync = std::chrono::steady_clock::now();
    return true;
}

bool HeldFile::OpenStream(const std::string& path, std::string* reason) {
    // Never waits for a FIFO's reader: without one the open fails at once.
    m_fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0) {
        *reason = errno == ENXIO ? std::string("no program reads from it") : std::strerror(errno);
        return false;
    }
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
    m_own = true;
    return true;
}

bool HeldFile::StillNamed() const {
    if (!m_regular) {
        return true;
    }
    struct stat named {};
    struct stat held {};
    return ::stat(m_name.c_str(), &named) == 0 && ::fstat(m_fd, &held) == 0 &&
           named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

bool HeldFile::Write(const std::uint8_t* p, std::size_t n) {
    std::size_t put = 0;
    m_error = platform::WriteAll(m_fd, p, n, &put);
    m_written += put;
    if (m_hash) {
        m_hash->Feed({p, put}); // what the file holds, a write that failed part way included
    }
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
    // A power cut loses at most the last couple of seconds.
    if (m_syncing && std::chrono::steady_clock::now() - m_lastSync >= kSyncEvery) {
        if (::fdatasync(m_fd) != 0) {
            m_error = errno;
            return false;
        }
        m_lastSync = std::chrono::steady_clock::now();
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

void HeldFile::HashAsWritten() {
    m_hash = std::make_unique<Sha256>();
}

std::string HeldFile::Sha256Hex() {
    return m_hash ? m_hash->Hex() : std::string();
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
