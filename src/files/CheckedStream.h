#pragma once

#include <cstddef>
#include <cstdio>
#include <sys/types.h>

namespace files {

// A buffered stream over a descriptor that keeps the reason of its first failed write, so a
// writer may check as it goes or leave it to the end. The descriptor stays its owner's.
class CheckedStream {
public:
    // nullptr from Stream() when no stream could be made. With writeBehind (a regular file that
    // is synced at its end) the bytes are sent on to the disk as they come, a MiB at a time,
    // so that the final sync waits on little and the dirty pages stay few.
    explicit CheckedStream(int fd, bool writeBehind = false);
    ~CheckedStream();
    CheckedStream(const CheckedStream&) = delete;
    CheckedStream& operator=(const CheckedStream&) = delete;

    std::FILE* Stream() const { return m_stream; }
    // The first failed write's reason, 0 while none failed.
    int Error() const { return m_error; }
    // Flushes; the reason of the first failure, or 0 when every byte so far was written.
    int Flush();
    // Flushes and closes the stream (not the descriptor); the reason as Flush gives it.
    int Close();

private:
    static ssize_t WriteCookie(void* cookie, const char* data, std::size_t size);
    void WriteBehind();

    int m_fd;
    bool m_writeBehind;
    off_t m_written = 0; // bytes written so far
    off_t m_sent = 0;    // of which the disk has been asked to take these
    int m_error = 0;
    std::FILE* m_stream = nullptr;
};

} // namespace files
