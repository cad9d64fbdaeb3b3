#include "files/ReplacingOutput.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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

std::string Folder(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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

bool ReplacingOutput::Fail(int error) {
    m_error = "cannot write " + m_path + ": " + std::strerror(error);
    Remove();
    m_done = true;
    return false;
}

bool ReplacingOutput::Create(const std::string& path) {
    m_path = path;
    m_target = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            m_target = real;
            std::free(real);
        }
    }
    const bool exists = ::stat(m_target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        return Fail(EISDIR);
    }
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a FIFO takes the bytes as they come; there is nothing to rename over.
        m_fd = ::open(m_target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (m_fd < 0) {
            return Fail(errno);
        }
    } else {
        std::string temp = Folder(m_target) + "/." + BaseName(m_target).substr(0, 200) + ".XXXXXX";
        if (temp.size() >= sizeof g_tempPath) {
            return Fail(ENAMETOOLONG);
        }
        m_fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (m_fd < 0) {
            return Fail(errno);
        }
        m_temp = temp;
        std::memcpy(g_tempPath, temp.c_str(), temp.size() + 1);
        CleanUpOnSignals();
        // The permissions a plain create would give, or those of the file replaced.
        mode_t mode = 0;
        if (exists) {
            mode = st.st_mode & 07777;
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        if (::fchmod(m_fd, mode) != 0) {
            return Fail(errno);
        }
    }
    m_stream = std::make_unique<CheckedStream>(m_fd);
    if (m_stream->Stream() == nullptr) {
        return Fail(errno);
    }
    return true;
}

bool ReplacingOutput::WriteFailed() const {
    return m_stream != nullptr && (std::ferror(m_stream->Stream()) || m_stream->Error() != 0);
}

bool ReplacingOutput::Commit() {
    if (m_done || m_stream == nullptr) {
        return false;
    }
    if (const int written = m_stream->Close(); written != 0) {
        return Fail(written);
    }
    m_stream.reset();
    // Devices and FIFOs cannot be synced; a regular file must be on disk before it replaces the
    // target.
    if (::fsync(m_fd) != 0 && (!m_temp.empty() || (errno != EINVAL && errno != EROFS))) {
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
        const int dir = ::open(Folder(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    m_done = true;
    return true;
}

bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string* error) {
    ReplacingOutput file;
    if (file.Create(path)) {
        std::fwrite(bytes.data(), 1, bytes.size(), file.Stream());
        if (file.Commit()) {
            return true;
        }
    }
    *error = file.Error();
    return false;
}

} // namespace files
