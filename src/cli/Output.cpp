/*
 * Carries command output to descriptors through stdio streams whose cookie, a Sink, remembers why
 * the first write failed. OutputFile puts such a stream over a temporary file or a device: Create
 * picks the target and opens it, the caller writes to Stream, and Commit checks, syncs, closes and
 * renames, while Fail and the destructor clean up through Remove. Standard output gets the same
 * kind of stream, kept in g_stdout and g_stdoutSink so that the final check can name the reason.
 * g_tempPath shares the temporary file's name with the signal handler.
 */
#include "cli/Output.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

// A stream over a descriptor that keeps the first failed write's reason.
struct OutputSink {
    int fd;
    int error;
};

namespace {

using Sink = OutputSink;

ssize_t SinkWrite(void* cookie, const char* data, std::size_t size) {
    auto* s = static_cast<Sink*>(cookie);
    std::size_t done = 0;
    while (done < size) {
        // write may take fewer bytes than asked: if it takes 1000 of 4096, the next round offers
        // the 3096 from offset 1000.
        const ssize_t n = ::write(s->fd, data + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of 0 bytes counts as EIO, or the loop might never end. Only the first reason is
        // kept.
        if (n <= 0) {
            if (s->error == 0) {
                s->error = n < 0 ? errno : EIO;
            }
            return static_cast<ssize_t>(done); // short: the stream marks its error
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

int SinkClose(void* cookie) {
    delete static_cast<Sink*>(cookie); // the descriptor is closed by its owner
    return 0;
}

std::FILE* OpenSink(int fd, Sink** sink) {
    *sink = new Sink{fd, 0};
    // Once the stream exists it owns the Sink, and fclose frees it through SinkClose; only on
    // failure is it deleted here.
    std::FILE* f = ::fopencookie(*sink, "w", {nullptr, SinkWrite, nullptr, SinkClose});
    if (f == nullptr) {
        delete *sink;
        *sink = nullptr;
    }
    return f;
}

// The temporary file of the output being written, for the signal handler: a Ctrl+C leaves
// nothing behind.
char g_tempPath[4096];

// Raises the signal again under its default action, so the parent sees a process killed by it
// rather than an ordinary exit.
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
        // Replaces the default action only: a signal ignored at start, as under nohup, stays
        // ignored, and another handler is kept.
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

Sink* g_stdoutSink = nullptr;
std::FILE* g_stdout = nullptr;

} // namespace

OutputFile::~OutputFile() {
    if (!m_done) {
        Remove();
    }
}

void OutputFile::Remove() {
    // fclose comes first because it may still flush buffered bytes through m_fd, which the Sink
    // does not close. It also frees the Sink, so m_sink must not be used once m_stream is null.
    if (m_stream != nullptr) {
        std::fclose(m_stream);
        m_stream = nullptr;
    }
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

bool OutputFile::Fail(int error) {
    std::fprintf(m_err, "printer-bench-cli %s: cannot write %s: %s\n", m_command.c_str(),
                 m_path.c_str(), std::strerror(error));
    Remove();
    m_done = true;
    return false;
}

bool OutputFile::Create(const std::string& path, std::FILE* err, const char* command) {
    m_path = path;
    m_target = path;
    m_err = err;
    m_command = command;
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
        // The same folder keeps the rename within one file system. Cutting the name to 200 bytes
        // gives at most 1 + 200 + 7 = 208, below the usual limit of 255.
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
            // umask can only be read by setting it, so it is put back at once. With a mask of 022
            // a new file gets 0666 & ~022 = 0644, where mkostemp gave 0600.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        if (::fchmod(m_fd, mode) != 0) {
            return Fail(errno);
        }
    }
    Sink* sink = nullptr;
    m_stream = OpenSink(m_fd, &sink);
    if (m_stream == nullptr) {
        return Fail(errno);
    }
    m_sink = sink;
    return true;
}

bool OutputFile::WriteFailed() const {
    return m_stream != nullptr && (std::ferror(m_stream) || m_sink->error != 0);
}

bool OutputFile::Commit() {
    if (m_done || m_stream == nullptr) {
        return false;
    }
    const bool flushed = std::fflush(m_stream) == 0 && !std::ferror(m_stream);
    // Read before the fclose below frees the Sink; EIO serves when the stream failed without a
    // recorded reason.
    const int written = m_sink->error != 0 ? m_sink->error : flushed ? 0 : EIO;
    if (written != 0) {
        return Fail(written);
    }
    std::fclose(m_stream);
    m_stream = nullptr;
    m_sink = nullptr;
    // Devices and FIFOs cannot be synced; a regular file must be on disk before it replaces the
    // target.
    if (::fsync(m_fd) != 0 && (!m_temp.empty() || (errno != EINVAL && errno != EROFS))) {
        return Fail(errno);
    }
    const int fd = m_fd;
    // Given up before close, so that Fail's Remove cannot close the same number a second time.
    m_fd = -1;
    if (::close(fd) != 0) {
        return Fail(errno);
    }
    if (!m_temp.empty()) {
        if (::rename(m_temp.c_str(), m_target.c_str()) != 0) {
            return Fail(errno);
        }
        // The temporary name no longer exists, so neither Remove nor the signal handler may unlink
        // it.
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

bool WriteWholeFile(const std::string& path, std::string_view bytes, std::FILE* err,
                    const char* command) {
    OutputFile file;
    if (!file.Create(path, err, command)) {
        return false;
    }
    // The count is not checked here: a short write marks the stream, and Commit reports it.
    std::fwrite(bytes.data(), 1, bytes.size(), file.Stream());
    return file.Commit();
}

void GuardStandardDescriptors() {
    // Going upwards, open normally returns fd itself, the lowest free number; dup2 covers the
    // other case.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            // Opened the wrong way round for its use: a read of 0, a write of 1 or 2 fails.
            const int spare = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
            if (spare >= 0 && spare != fd) {
                ::dup2(spare, fd);
                ::close(spare);
            }
        }
    }
}

std::FILE* CheckedStandardOutput() {
    if (std::FILE* f = OpenSink(1, &g_stdoutSink)) {
        // Lets the two functions below recognise this stream. When OpenSink fails it stays null,
        // and plain stdout is handled through errno and fileno.
        g_stdout = f;
        if (::isatty(1) == 1) {
            std::setvbuf(f, nullptr, _IOLBF, BUFSIZ);
        }
        return f;
    }
    return stdout;
}

bool FinishStandardOutput(std::FILE* out, std::FILE* err) {
    // ferror catches an earlier failed write even when this last flush succeeds.
    const bool flushed = std::fflush(out) == 0 && !std::ferror(out);
    if (flushed) {
        return true;
    }
    const int reason = out == g_stdout && g_stdoutSink->error != 0 ? g_stdoutSink->error
                       : errno != 0                                ? errno
                                                                   : EIO;
    std::fprintf(err, "printer-bench-cli: cannot write standard output: %s\n",
                 std::strerror(reason));
    return false;
}

int StreamDescriptor(std::FILE* f) {
    // A fopencookie stream has no descriptor of its own for fileno to return, so 1 is given for
    // it.
    return f == g_stdout ? 1 : ::fileno(f);
}

} // namespace cli
