#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace files {

// A live report's way to its reader, which may be slow or stop reading: what is written waits
// in memory, up to a bound, and a thread of its own hands it to the descriptor. The writer
// never waits on the reader; past the bound the report ends (Overflowed) and the writer goes
// on without it.
class LiveReport {
public:
    LiveReport(int fd, std::size_t bound);
    ~LiveReport();
    LiveReport(const LiveReport&) = delete;
    LiveReport& operator=(const LiveReport&) = delete;

    // The stream to write the report to; its writes never block.
    std::FILE* Stream() const { return m_stream; }
    // The reader fell more than the bound behind: nothing more is taken.
    bool Overflowed() const;
    // Flushes the stream and waits while the reader takes what waits, giving up once it has
    // taken nothing for `stall`. True when the whole report reached the descriptor; else *why
    // says what happened.
    bool Finish(std::chrono::milliseconds stall, std::string* why);

    struct Shared; // with the thread that writes

private:
    std::shared_ptr<Shared> m_shared;
    std::FILE* m_stream = nullptr;
    bool m_finished = false;
};

} // namespace files
