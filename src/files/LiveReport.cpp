/*
 * Buffers a report between the code that writes it and a descriptor whose reader may stall. The
 * stdio stream flushes into Queue, which appends to a string under the mutex; a second thread
 * swaps that string out and writes it with the mutex free. Both sides share one Shared block,
 * whose condition variable signals fresh bytes, finished writes, errors and closing. Finish closes
 * the stream, lets the thread drain the string, then joins or detaches it.
 */
#include "files/LiveReport.h"

#include "platform/Handle.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace files {

namespace {

// A pipe's capacity: the most one write hands a reader.
constexpr std::size_t kProgressPiece = 64 << 10;

} // namespace

// What the writer and the thread share; the thread keeps it alive if it is still blocked on a
// reader that never reads when the report is given up.
struct LiveReport::Shared {
    int fd;
    std::size_t bound;
    std::mutex mutex;
    std::condition_variable changed;
    // The bound counts only what waits here, not the piece the thread already took: with a bound
    // of 4 MiB, up to 8 MiB can be held at once.
    std::string pending;
    bool writing = false;
    bool closing = false;
    bool overflowed = false;
    int error = 0;
    std::chrono::steady_clock::time_point progress = std::chrono::steady_clock::now();
    std::thread thread;

    void Run() {
        std::string piece;
        for (;;) {
            {
                std::unique_lock lock(mutex);
                writing = false;
                changed.notify_all();
                // Waiting bytes win over closing, so the thread leaves only once the queue is
                // drained or a write has failed.
                changed.wait(lock, [&] { return !pending.empty() || closing || error != 0; });
                if (pending.empty() || error != 0) {
                    return;
                }
                piece.swap(pending);
                pending.clear();
                writing = true;
            }
            // In pieces, so that the reader's progress shows between them.
            for (std::size_t done = 0; done < piece.size();) {
                std::size_t put = 0;
                const int reason = platform::WriteAll(
                    fd, piece.data() + done, std::min(kProgressPiece, piece.size() - done), &put);
                std::lock_guard lock(mutex);
                if (reason != 0) {
                    error = reason;
                    writing = false;
                    changed.notify_all();
                    return;
                }
                done += put;
                progress = std::chrono::steady_clock::now();
            }
            piece.clear();
        }
    }
};

namespace {

// Reports the full size even for bytes it drops, as a short count would mark the stream as failed.
// A block that would pass the bound is dropped whole: with a bound of 1048576 and 1046528 waiting,
// 2048 more fit, 4096 more end the report.
ssize_t Queue(void* cookie, const char* data, std::size_t size) {
    auto* s = static_cast<LiveReport::Shared*>(cookie);
    std::lock_guard lock(s->mutex);
    if (s->overflowed || s->error != 0) {
        return static_cast<ssize_t>(size); // the report has ended: dropped
    }
    if (s->pending.size() + size > s->bound) {
        s->overflowed = true;
        return static_cast<ssize_t>(size);
    }
    s->pending.append(data, size);
    s->changed.notify_all();
    return static_cast<ssize_t>(size);
}

} // namespace

LiveReport::LiveReport(int fd, std::size_t bound) : m_shared(std::make_shared<Shared>()) {
    m_shared->fd = fd;
    m_shared->bound = bound;
    // The thread holds its own reference, so Shared outlives this object if Finish detaches it.
    m_shared->thread = std::thread([s = m_shared] { s->Run(); });
    cookie_io_functions_t io{};
    io.write = Queue;
    m_stream = ::fopencookie(m_shared.get(), "w", io);
}

LiveReport::~LiveReport() {
    if (!m_finished) {
        std::string why;
        Finish(std::chrono::milliseconds(0), &why);
    }
}

bool LiveReport::Overflowed() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->overflowed;
}

bool LiveReport::Finish(std::chrono::milliseconds stall, std::string* why) {
    m_finished = true;
    if (m_stream != nullptr) {
        // Closing flushes the last bytes through Queue, which locks the mutex: it must come before
        // the lock below, and before closing is set, or the thread could leave without them.
        std::fclose(m_stream);
        m_stream = nullptr;
    }
    Shared& s = *m_shared;
    std::unique_lock lock(s.mutex);
    s.closing = true;
    s.changed.notify_all();
    for (;;) {
        // An empty queue is not enough: the thread empties it before it starts to write.
        if (s.error != 0 || (s.pending.empty() && !s.writing)) {
            break;
        }
        if (std::chrono::steady_clock::now() - s.progress >= stall) {
            *why = "its reader took nothing for " +
                   std::to_string(static_cast<long long>(stall.count() / 1000)) +
                   " s; the rest of the report is dropped";
            lock.unlock();
            s.thread.detach(); // blocked on a reader that does not read; ends with the process
            return false;
        }
        s.changed.wait_for(lock, std::chrono::milliseconds(50));
    }
    lock.unlock();
    s.thread.join();
    if (s.error != 0) {
        *why = std::strerror(s.error);
        return false;
    }
    if (s.overflowed) {
        *why = "its reader fell " + std::to_string(s.bound >> 20) +
               " MiB behind, so the report ended there";
        return false;
    }
    return true;
}

} // namespace files
