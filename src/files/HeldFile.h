#pragma once

#include "files/Sha256.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace files {

// The output a recording writes in place: the named file, held without sharing as the window
// holds "8.dat" (opened the window's way), or standard output for "-". It is not renamed at the
// end: it is the recording so far, readable while the run goes on and whole up to the last byte
// written whatever ends the run, and on the disk up to a couple of seconds before the end. A
// device or a FIFO named as the output is written as it is: not held (two runs may both write
// to /dev/null), not emptied, not synced.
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
    // Writes every byte; false, the reason kept for Error, when a write failed. A file is
    // synced once a sync is kSyncEvery old.
    bool Write(const std::uint8_t* p, std::size_t n);
    // The bytes the output took, those of a write that failed part way included: what the file
    // holds.
    std::uint64_t Written() const { return m_written; }
    // Whether the path still names the file being written (not deleted, moved or replaced);
    // always true for standard output, a device or a FIFO.
    bool StillNamed() const;
    // Flushed to the disk; a pipe or terminal needs no sync.
    bool Sync();
    bool Close();
    // From the next write on, every byte the output takes also goes into a SHA-256, so the
    // recording is named by its hash without being read again.
    void HashAsWritten();
    // The SHA-256 of the bytes written, 64 lower-case hexadecimal digits; empty without
    // HashAsWritten.
    std::string Sha256Hex();
    // "standard output", or the path.
    const std::string& Name() const { return m_name; }
    // The reason of the failure, errno-style.
    int Error() const { return m_error; }

private:
    // Hands each written stretch of this size to the disk in the background.
    static constexpr std::uint64_t kWriteBehind = 8u << 20;
    static constexpr std::chrono::seconds kSyncEvery{2};
    bool OpenStream(const std::string& path, std::string* reason);
    int m_fd = -1;
    bool m_own = false;
    bool m_regular = false; // a named file of the disk's: held, emptied, its name checked
    bool m_syncing = false; // a file of the disk's (also standard output redirected to one)
    std::chrono::steady_clock::time_point m_lastSync;
    int m_error = 0;
    std::uint64_t m_written = 0;
    std::uint64_t m_handedOver = 0;
    std::string m_name;
    std::unique_ptr<Sha256> m_hash;
};

} // namespace files
