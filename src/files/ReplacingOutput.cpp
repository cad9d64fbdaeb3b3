#include "files/ReplacingOutput.h"

#include "files/OutputPath.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

namespace {

// The temporary file of the output being written, for the signal handler: a Ctrl+C leaves
// nothing behind.
char g_tempPath[4096];

void RemoveTempAndDie(int signal) {
    if (g_tempPath[0] != '\0') {
        ::unlink(g_tempPath);
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void CleanUpOnSignals() {
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
            struct sigaction sa {};
            sa.sa_handler = RemoveTempAndDie;
            sigemptyset(&sa.sa_mask);
            ::sigaction(s, &sa, nullptr);
        }
    }
}

// A hidden name beside target (".NAME" and suffix, the name cut at 200 bytes), or empty when it
// would not fit the signal handler's copy.
std::string HiddenBeside(const std::string& target, const std::string& suffix) {
    std::string temp = FolderOf(target) + "/." + NameOf(target).substr(0, 200) + suffix;
    return temp.size() < sizeof g_tempPath ? temp : std::string();
}

} // namespace

ReplacingOutput::~ReplacingOutput() {
    if (!m_done) {
        Remove();
    }
}

void ReplacingOutput::Remove() {
    m_stream.reset();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.empty()) {
        ::unlink(m_temp.c_str());
        g_tempPath[0] = '\0';
        m_temp.clear();
    }
}

bool ReplacingOutput::Fail(int error, const std::string& why) {
    m_error = "cannot write " + m_path + ": " + std::strerror(error) +
              (why.empty() ? "" : " (" + why + ")");
    Remove();
    m_done = true;
    return false;
}

bool ReplacingOutput::Create(const std::string& path) {
    m_path = path;
    if (path.empty()) {
        return Fail(ENOENT);
    }
    const OutputPath where = ResolveOutput(path);
    if (where.error != 0) {
        return Fail(where.error, where.why);
    }
    m_target = where.target;
    if (where.exists && S_ISDIR(where.mode)) {
        return Fail(EISDIR);
    }
    if (where.exists && !where.regular) {
        // A device or a FIFO takes the bytes as they come; there is nothing to rename over.
        m_fd = ::open(m_target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (m_fd < 0) {
            return Fail(errno);
        }
    } else {
        // The permissions a plain create would give, or those of the file replaced, without its
        // set-user-ID, set-group-ID and sticky bits: a replacement is a new file of this user.
        mode_t mode = 0;
        if (where.exists) {
            mode = where.mode & 0777;
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        // A file without a name until it is complete, where the file system allows it: nothing
        // is left of it however the process ends, SIGKILL too.
        m_fd = ::open(FolderOf(m_target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            std::string temp = HiddenBeside(m_target, ".XXXXXX");
            if (temp.empty()) {
                return Fail(ENAMETOOLONG);
            }
            CleanUpOnSignals();
            m_fd = ::mkostemp(temp.data(), O_CLOEXEC);
            if (m_fd < 0) {
                return Fail(errno);
            }
            m_temp = temp;
            std::memcpy(g_tempPath, temp.c_str(), temp.size() + 1);
        } else {
            m_unnamed = true;
        }
        if (::fchmod(m_fd, mode) != 0) {
            return Fail(errno);
        }
    }
    // A file that replaces its target is synced before it does: written behind as it goes.
    m_stream = std::make_unique<CheckedStream>(m_fd, m_unnamed || !m_temp.empty());
    if (m_stream->Stream() == nullptr) {
        return Fail(errno);
    }
    return true;
}

bool ReplacingOutput::WriteFailed() const {
    return m_stream != nullptr && (std::ferror(m_stream->Stream()) || m_stream->Error() != 0);
}

bool ReplacingOutput::Finish() {
    if (m_done || m_finished || m_stream == nullptr) {
        return false;
    }
    if (const int written = m_stream->Close(); written != 0) {
        return Fail(written);
    }
    m_stream.reset();
    // Devices and FIFOs cannot be synced; a regular file must be on disk before it replaces the
    // target.
    const bool replacing = m_unnamed || !m_temp.empty();
    if (::fsync(m_fd) != 0 && (replacing || (errno != EINVAL && errno != EROFS))) {
        return Fail(errno);
    }
    m_finished = true;
    return true;
}

bool ReplacingOutput::LinkUnnamed() {
    // A hidden name beside the target, then the rename over it: a link cannot replace a file.
    std::random_device random;
    const std::string proc = "/proc/self/fd/" + std::to_string(m_fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = HiddenBeside(m_target, "." + std::to_string(random() % 1000000));
        if (temp.empty()) {
            errno = ENAMETOOLONG;
            return false;
        }
        std::memcpy(g_tempPath, temp.c_str(), temp.size() + 1);
        CleanUpOnSignals();
        if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
            ::linkat(m_fd, "", AT_FDCWD, temp.c_str(), AT_EMPTY_PATH) == 0) {
            m_temp = temp;
            return true;
        }
        g_tempPath[0] = '\0';
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

bool ReplacingOutput::Publish() {
    if (m_done || !m_finished) {
        return false;
    }
    if (m_unnamed && !LinkUnnamed()) {
        return Fail(errno);
    }
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) {
        return Fail(errno);
    }
    if (!m_temp.empty()) {
        if (::rename(m_temp.c_str(), m_target.c_str()) != 0) {
            return Fail(errno);
        }
        m_temp.clear();
        g_tempPath[0] = '\0';
        // The rename itself reaches the disk with the folder.
        const int dir = ::open(FolderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    m_done = true;
    return true;
}

bool ReplacingOutput::Commit() {
    return Finish() && Publish();
}

} // namespace files
