#include "platform/File.h"

#include "platform/LastError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

class FileObject : public HandleObject {
public:
    explicit FileObject(int fd) : m_fd(fd) {}
    ~FileObject() override { ::close(m_fd); }

    bool Read(void* buffer, std::uint32_t count, std::uint32_t* done, int* error) override {
        auto* p = static_cast<unsigned char*>(buffer);
        std::uint32_t got = 0;
        while (got < count) {
            ssize_t n = ::read(m_fd, p + got, count - got);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                *done = got;
                *error = errno;
                return false;
            }
            if (n == 0) {
                break;
            }
            got += static_cast<std::uint32_t>(n);
        }
        *done = got;
        return true;
    }

    int Fd() const override { return m_fd; }

private:
    int m_fd;
};

Handle Fail(int error) {
    SetLastError(static_cast<std::uint32_t>(error));
    return kInvalidHandle;
}

} // namespace

int OpenHeld(const std::string& path, Access access, Disposition disposition, int* error) {
    const int mode = access == Access::Read ? O_RDONLY : O_WRONLY;
    const int common = mode | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    bool existed = false;
    int fd = -1;
    if (disposition == Disposition::CreateAlways) {
        // Never O_TRUNC here: the file is emptied only once the lock is ours.
        fd = ::open(path.c_str(), common | O_CREAT | O_EXCL, 0666);
        if (fd < 0 && errno == EEXIST) {
            existed = true;
            fd = ::open(path.c_str(), common);
        }
    } else {
        fd = ::open(path.c_str(), common);
    }
    auto fail = [&](int e) {
        if (fd >= 0) {
            ::close(fd);
        }
        *error = e;
        return -1;
    };
    if (fd < 0) {
        return fail(errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return fail(errno);
    }
    if (S_ISDIR(st.st_mode)) {
        // A folder is no file to read or write, as the system this layer stands in for says.
        return fail(EISDIR);
    }
    // Only a regular file is held: a lock on a device or a FIFO would hold it machine-wide
    // (two programs writing to /dev/null are no conflict).
    if (S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return fail(errno == EWOULDBLOCK ? EBUSY : errno);
    }
    if (disposition == Disposition::CreateAlways && S_ISREG(st.st_mode) &&
        ::ftruncate(fd, 0) != 0) {
        return fail(errno);
    }
    // Opened non-blocking so that a FIFO or a device could not hang the open; reads and writes
    // from here on are ordinary blocking ones.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    *error = existed ? EEXIST : 0;
    return fd;
}

Handle CreateFile(const std::string& path, Access access, Disposition disposition) {
    int error = 0;
    const int fd = OpenHeld(path, access, disposition, &error);
    if (fd < 0) {
        return Fail(error);
    }
    Handle h = RegisterHandle(std::make_shared<FileObject>(fd));
    SetLastError(static_cast<std::uint32_t>(error));
    return h;
}

std::uint64_t GetFileSize(Handle handle) {
    auto object = LookUpHandle(handle);
    if (!object) {
        SetLastError(EBADF);
        return kInvalidFileSize;
    }
    struct stat st {};
    if (::fstat(object->Fd(), &st) != 0) {
        SetLastError(static_cast<std::uint32_t>(errno));
        return kInvalidFileSize;
    }
    SetLastError(0);
    return static_cast<std::uint64_t>(st.st_size);
}

} // namespace platform
