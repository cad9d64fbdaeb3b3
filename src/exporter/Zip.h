#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace exporter {

// A zip archive written front to back onto a stream that cannot seek (a pipe too): each entry
// deflated as its bytes come, its sizes and checksum after it in a data descriptor, and the
// central directory at the end, in zip64 form once the archive passes 4 GiB or 65,535 entries.
// An entry itself stays below 4 GiB.
class ZipStream {
public:
    explicit ZipStream(std::FILE* out);
    ~ZipStream();
    ZipStream(const ZipStream&) = delete;
    ZipStream& operator=(const ZipStream&) = delete;

    // Each false once anything failed; Error() says what.
    bool Begin(const std::string& name);
    bool Write(std::span<const std::uint8_t> bytes);
    bool End();
    // Writes the central directory and flushes the stream.
    bool Finish();
    const std::string& Error() const { return m_error; }

private:
    struct Entry {
        std::string name;
        std::uint64_t offset;
        std::uint32_t crc;
        std::uint64_t packed;
        std::uint64_t size;
    };
    bool Put(const void* data, std::size_t size);
    bool Deflate(int flush);
    bool Fail(const std::string& why);

    std::FILE* m_out;
    std::uint64_t m_at = 0; // bytes written so far
    std::vector<Entry> m_entries;
    bool m_open = false;
    void* m_z = nullptr; // the deflate stream of the open entry
    std::vector<std::uint8_t> m_packed;
    std::string m_error;
};

} // namespace exporter
