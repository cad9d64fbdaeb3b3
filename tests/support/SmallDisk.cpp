/*
 * Mounts a size-limited tmpfs so that a test can meet a genuinely full disk. A failed mount is
 * reported through m_why, while FillLeaving() throws. FillLeaving() and Free() work on the same
 * filler file, and the destructor unmounts only what the constructor mounted.
 */
#include "support/SmallDisk.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

SmallDisk::SmallDisk(const std::string& folder, std::uint64_t bytes) : m_folder(folder) {
    if (::geteuid() != 0) {
        m_why = "mounting a small tmpfs needs root; run the test as root to see a full disk";
        return;
    }
    ::mkdir(m_folder.c_str(), 0755);
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", m_folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        m_why = std::string("mounting a small tmpfs failed: ") + std::strerror(errno);
        return;
    }
    m_mounted = true;
}

SmallDisk::~SmallDisk() {
    if (m_mounted) {
        // Detached: a file still open on it (a recording's) does not keep it mounted.
        ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    ::rmdir(m_folder.c_str());
}

void SmallDisk::FillLeaving(std::uint64_t room) {
    const std::string filler = File("filler");
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw std::runtime_error("cannot create the filler: " + std::string(std::strerror(errno)));
    }
    // Up to the last byte, then back by the room wanted.
    static const char block[4096] = {};
    std::uint64_t written = 0;
    // The last write may be short, so the bytes really taken are summed; the loop ends when a
    // write fails for lack of space.
    for (ssize_t n; (n = ::write(fd, block, sizeof block)) > 0;) {
        written += static_cast<std::uint64_t>(n);
    }
    // With 1048576 written and 8192 wanted, 1040384 stay. Wanting more than was written empties
    // the filler instead of wrapping below zero.
    const std::uint64_t keep = written > room ? written - room : 0;
    if (::ftruncate(fd, static_cast<off_t>(keep)) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot shorten the filler");
    }
    ::close(fd);
}

void SmallDisk::Free() {
    ::unlink(File("filler").c_str());
}

} // namespace testsupport
