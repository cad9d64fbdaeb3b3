#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace files {

// The output a recording writes in place: the named file, held without sharing as the window
// holds "8.dat" (opened the window's way), or standard output for "-". It is not renamed at the
// end: it is the recording so far, readable while the run goes on and whole up to the last byte
// written whatever ends the run.
class HeldFile {
public:
    HeldFile() = default;
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // Opens and empties path (after taking it, so a file another program records into keeps its
    // bytes). False with the reason: the system's text, and "(held by another program)" when
    // another open holds it.
    bool Open(const std::string& path, std::string* reason);
    // Writes every byte; false, the reason kept for Error, when a write failed.
    bool Write(const std::uint8_t* p, std::size_t n);
    // Flushed to the disk; a pipe or terminal needs no sync.
    bool Sync();
    bool Close();
    // "standard output", or the path.
    const std::string& Name() const { return m_name; }
    // The reason of the failure, errno-style.
    int Error() const { return m_error; }

private:
    // Hands each written stretch of this size to the disk in the background.
    static constexpr std::uint64_t kWriteBehind = 8u << 20;
    int m_fd = -1;
    bool m_own = false;
    int m_error = 0;
    std::uint64_t m_written = 0;
    std::uint64_t m_handedOver = 0;
    std::string m_name;
};

} // namespace files
