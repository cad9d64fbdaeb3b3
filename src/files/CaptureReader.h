#pragma once

#include "files/Sha256.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>


namespace files {

// A capture read from its start with plain reads in bounded chunks: a named file, or "-" for
// standard input. Memory stays at one chunk whatever the capture's size (4 GiB and more too),
// and a capture that shrinks or fails to read part-way ends the reading with a message, never
// with a signal.
//
//     CaptureReader reader;
//     if (!reader.Open(path)) return options.Fail(err, reader.Error());
//     for (auto chunk = reader.Next(); !chunk.empty(); chunk = reader.Next()) { ... }
//     if (reader.Failed()) return options.Fail(err, reader.Error());
//
// A regular file is read up to the size it had when opened (bounded by the limit): a file
// that grows meanwhile gives that many bytes, one that shrinks fails. Standard input, pipes and
// devices are read up to their end or the limit; a FIFO waits for its writer, as cat does, and
// is read until the writer closes it.
// Memory to read a capture's pieces into. The kernel's copy from the page cache runs several
// times slower into a buffer that starts on a page, as the pages it copies from do (its loads
// and stores meet at the same offsets), so the bytes here start a cache line into a page.
class ReadBuffer {
public:
    explicit ReadBuffer(std::size_t size) : m_bytes(size + kSkew), m_size(size) {}
    std::uint8_t* data() { return m_bytes.data() + kSkew; }
    std::size_t size() const { return m_size; }
    std::span<std::uint8_t> Span() { return {data(), m_size}; }

private:
    static constexpr std::size_t kSkew = 64;
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_size;
};

class CaptureReader {
public:
    static constexpr std::size_t kChunk = 1 << 20;
    static constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

    CaptureReader();
    ~CaptureReader();
    CaptureReader(const CaptureReader&) = delete;
    CaptureReader& operator=(const CaptureReader&) = delete;

    // Opens path to read at most limit bytes. False, with "cannot read PATH: reason" as the
    // Error, when it cannot be opened (a folder is refused as a file).
    bool Open(const std::string& path, std::uint64_t limit = kNoLimit);

    // The next bytes in order, at most kChunk, valid until the next call; empty at the end and
    // after a failure. The call that meets a failure still gives the bytes read before it.
    std::span<const std::uint8_t> Next();
    // Reads the next bytes into the caller's buffer: at most size, fewer only at the end or at a
    // failure; 0 at the end and after a failure.
    std::size_t Read(std::uint8_t* into, std::size_t size);
    // Passes over the next count bytes (a regular file without reading them); how many there
    // were, fewer only at the end or at a failure.
    std::uint64_t Skip(std::uint64_t count);

    // A read failed or the file ended before its size at opening.
    bool Failed() const { return m_failed; }
    // Why the open or a read failed: "cannot read PATH: reason" ("standard input" for "-").
    const std::string& Error() const { return m_error; }
    // Bytes delivered so far.
    std::uint64_t Done() const { return m_done; }
    // How many bytes the reading delivers when nothing fails: known up front for a regular file.
    std::optional<std::uint64_t> Expected() const { return m_expected; }
    // Whether the input held more than the limit: known at opening for a regular file, else
    // once the end is reached. LongerNote says so, as the window's load limit explains it.
    bool Longer() const { return m_longer; }
    std::string LongerNote() const;
    // From here on every byte delivered also goes into a SHA-256, so the capture is named by its
    // hash as it streams, never read twice: called before the first read. The hash runs on a
    // thread of its own over the bytes just delivered while the caller works on them; a read
    // into the same buffer waits for it, a read into another one goes on meanwhile (so a caller
    // with two buffers in turn reads, checks and hashes at once). A buffer given to Read stays
    // until the read after next, Sha256Hex or the reader's end. Skip then reads what it passes.
    void HashAsRead();
    // The SHA-256 of the bytes delivered, 64 lower-case hexadecimal digits, once they are all
    // read; empty without HashAsRead.
    std::string Sha256Hex();
    const std::string& Path() const { return m_path; }

private:
    std::size_t Take(std::uint8_t* into, std::size_t size);
    std::size_t TakeUnhashed(std::uint8_t* into, std::size_t size);
    void Fail(const std::string& reason);

    int m_fd = -1;
    bool m_ownFd = false;
    std::string m_path;
    std::string m_error;
    std::uint64_t m_limit = 0;
    std::uint64_t m_done = 0;
    std::optional<std::uint64_t> m_expected;
    bool m_failed = false;
    bool m_ended = false;
    bool m_longer = false;
    std::optional<ReadBuffer> m_chunk;
    // The hash beside the reading: the bytes last delivered, hashed while the caller has them.
    struct Hasher;
    std::unique_ptr<Hasher> m_hash;
};

} // namespace files
