#include "files/StandardStreams.h"

#include "files/CheckedStream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace files {

namespace {

// Standard output's stream, for the program's whole run.
CheckedStream* g_stdout = nullptr;

} // namespace

void GuardStandardDescriptors() {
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
    if (g_stdout == nullptr) {
        g_stdout = new CheckedStream(STDOUT_FILENO); // lives as long as the program
    }
    std::FILE* f = g_stdout->Stream();
    if (f == nullptr) {
        return stdout;
    }
    if (::isatty(STDOUT_FILENO) == 1) {
        std::setvbuf(f, nullptr, _IOLBF, BUFSIZ);
    }
    return f;
}

std::string FinishStandardOutput(std::FILE* out) {
    int reason = 0;
    if (g_stdout != nullptr && out == g_stdout->Stream()) {
        reason = g_stdout->Flush(); // the reason of its first failed write
    } else if (std::fflush(out) != 0 || std::ferror(out)) {
        reason = errno != 0 ? errno : EIO;
    }
    if (reason == 0) {
        return {};
    }
    return std::string("cannot write standard output: ") + std::strerror(reason);
}

int StreamDescriptor(std::FILE* f) {
    return g_stdout != nullptr && f == g_stdout->Stream() ? STDOUT_FILENO : ::fileno(f);
}

bool IsTerminal(std::FILE* f) {
    // The checked standard output has no descriptor of its own to ask.
    return ::isatty(StreamDescriptor(f)) == 1;
}

} // namespace files
