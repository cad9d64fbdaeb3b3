/*
 * Reads a capture file into the shared AppState.CaptureBuffer, stopping at viewer::kLoadLimit
 * bytes, and passes back the count.
 */
#include "cli/Commands.h"

#include "app/AppState.h"
#include "viewer/Load.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace cli {

bool ReadCapture(const std::string& path, std::uint32_t* length, std::FILE* err,
                 const char* command) {
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; it is cleared below so
    // that the reads do wait for data.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    auto fail = [&] {
        // errno is used before close, which could change it.
        std::fprintf(err, "printer-bench-cli %s: cannot read %s: %s\n", command, path.c_str(),
                     std::strerror(errno));
        if (fd >= 0) ::close(fd);
        return false;
    };
    if (fd < 0) {
        return fail();
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::uint32_t got = 0;
    while (got < viewer::kLoadLimit) {
        const ssize_t n = ::read(fd, AppState.CaptureBuffer + got, viewer::kLoadLimit - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail();
        if (n == 0) break;
        got += static_cast<std::uint32_t>(n);
    }
    char more = 0;
    // One more byte is asked for to tell a file of exactly kLoadLimit bytes, where read returns 0,
    // from a longer one.
    if (got == viewer::kLoadLimit && ::read(fd, &more, 1) == 1) {
        std::fprintf(err,
                     "printer-bench-cli %s: note: %s is longer than %u bytes; only the first %u "
                     "are taken, as the window takes them\n",
                     command, path.c_str(), viewer::kLoadLimit, viewer::kLoadLimit);
    }
    ::close(fd);
    *length = got;
    return true;
}

} // namespace cli
