#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct stat;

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
// devices are read up to their end or the limit.
class CaptureReader {
public:
    static constexpr std::size_t kChunk = 1 << 20;
    static constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

    CaptureReader() = default;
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
    // Whether the open file at descriptor fd (an output about to be written, standard output)
    // is the very file being read: same device and inode, whatever name reached it.
    bool SameFileAs(int fd) const;
    // Whether path names the file being read (false when it does not exist).
    bool SameFileAs(const std::string& path) const;
    const std::string& Path() const { return m_path; }

private:
    // The file it reads, by device and inode.
    bool Is(const struct stat& st) const;
    std::size_t Take(std::uint8_t* into, std::size_t size);
    void Fail(const std::string& reason);

    int m_fd = -1;
    bool m_ownFd = false;
    std::string m_path;
    std::string m_error;
    std::uint64_t m_limit = 0;
    std::uint64_t m_done = 0;
    std::optional<std::uint64_t> m_expected;
    std::uint64_t m_device = 0;
    std::uint64_t m_inode = 0;
    bool m_failed = false;
    bool m_ended = false;
    bool m_longer = false;
    std::vector<std::uint8_t> m_chunk;
};

// A whole capture as the window loads it: its first 16,777,215 bytes, for the commands that
// need every sample at once. The samples sit at the start of a buffer of the window's size whose
// rest is zeros, as the window's buffer is behind a capture it loaded.
class LoadedCapture {
public:
    LoadedCapture();
    // False when the file cannot be opened or read whole: the reason is Reader().Error(). A
    // file longer than the load limit gives its first bytes: Reader().Longer() tells.
    bool Open(const std::string& path);
    // Reads the rest of an opened reader (open it with the load limit); false when a read
    // failed (the reason is the reader's Error).
    bool Load(CaptureReader& reader);

    const std::uint8_t* Data() const { return m_buffer.get(); }
    std::uint32_t Length() const { return m_length; }
    std::span<const std::uint8_t> Samples() const { return {Data(), m_length}; }
    // The whole buffer: the samples, then zeros.
    std::span<const std::uint8_t> Buffer() const;
    // The reader that read it, for SameFileAs.
    const CaptureReader& Reader() const { return m_reader; }

private:
    struct Free {
        void operator()(std::uint8_t* p) const;
    };
    CaptureReader m_reader;
    // Zeroed pages from the system: untouched ones cost no memory.
    std::unique_ptr<std::uint8_t, Free> m_buffer;
    std::uint32_t m_length = 0;
};

} // namespace files
