/*
 * Writes a zip archive front to back without seeking: each entry goes out as a local header,
 * deflated data and a descriptor with the checksum and sizes, known only by then. For each entry
 * the calls run Begin, Write as often as needed, End; Finish then writes the central directory
 * from the records gathered in m_entries. The running offset m_at supplies the positions in those
 * records, and the first error sticks, so later calls fail too.
 */
#include "exporter/Zip.h"

#include <zlib.h>

namespace exporter {

namespace {

constexpr std::uint32_t kLocal = 0x04034b50;
constexpr std::uint32_t kDescriptor = 0x08074b50;
constexpr std::uint32_t kCentral = 0x02014b50;
constexpr std::uint32_t kEnd64 = 0x06064b50;
constexpr std::uint32_t kLocator64 = 0x07064b50;
constexpr std::uint32_t kEnd = 0x06054b50;
constexpr std::uint16_t kSizesAfter = 0x0008; // general purpose flag 3: the data descriptor
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kNeeds = 20;   // deflate
constexpr std::uint16_t kNeeds64 = 45; // zip64
constexpr std::uint16_t kMadeOnUnix = (3 << 8) | kNeeds64;
constexpr std::uint16_t kDate = (0 << 9) | (1 << 5) | 1; // 1 January 1980, 00:00
constexpr std::uint32_t kMax32 = 0xFFFFFFFF;
constexpr std::uint16_t kMax16 = 0xFFFF;
constexpr std::size_t kPackedPiece = 1 << 16;

// Little-endian fields, as zip stores them.
class Fields {
public:
    Fields& U16(std::uint16_t v) { return Bytes(v, 2); }
    Fields& U32(std::uint32_t v) { return Bytes(v, 4); }
    Fields& U64(std::uint64_t v) { return Bytes(v, 8); }
    Fields& Text(const std::string& s) {
        m_bytes.insert(m_bytes.end(), s.begin(), s.end());
        return *this;
    }
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

private:
    // Lowest byte first: 0x04034b50 is stored as 50 4b 03 04.
    Fields& Bytes(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) {
            m_bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
        return *this;
    }
    std::vector<std::uint8_t> m_bytes;
};

z_stream* Z(void* z) {
    return static_cast<z_stream*>(z);
}

} // namespace

ZipStream::ZipStream(std::FILE* out) : m_out(out), m_packed(kPackedPiece) {}

ZipStream::~ZipStream() {
    if (m_z != nullptr) {
        deflateEnd(Z(m_z));
        delete Z(m_z);
    }
}

// Keeps the first reason only, so a guard that trips because of an earlier failure does not
// replace the real cause.
bool ZipStream::Fail(const std::string& why) {
    if (m_error.empty()) {
        m_error = why;
    }
    return false;
}

bool ZipStream::Put(const void* data, std::size_t size) {
    if (!m_error.empty()) {
        return false;
    }
    if (size != 0 && std::fwrite(data, 1, size, m_out) != size) {
        return Fail("a write failed");
    }
    m_at += size;
    return true;
}

bool ZipStream::Begin(const std::string& name) {
    if (!m_error.empty() || m_open) {
        return Fail("an entry was begun inside another");
    }
    // Recorded before the header is written, while m_at is still the header's own offset, which
    // the directory must give.
    m_entries.push_back({name, m_at, 0, 0, 0});
    Fields f;
    f.U32(kLocal).U16(m_at >= kMax32 ? kNeeds64 : kNeeds).U16(kSizesAfter).U16(kDeflated).U16(0).U16(kDate);
    f.U32(0).U32(0).U32(0); // checksum and sizes follow the data
    f.U16(static_cast<std::uint16_t>(name.size())).U16(0).Text(name);
    if (!Put(f.Bytes().data(), f.Bytes().size())) {
        return false;
    }
    if (m_z == nullptr) {
        m_z = new z_stream{};
        // Negative window bits give raw deflate, as a zip entry needs it, without zlib's header
        // and trailer; level 1 favours speed. Later entries reuse this stream through
        // deflateReset.
        if (deflateInit2(Z(m_z), 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            delete Z(m_z);
            m_z = nullptr;
            return Fail("the compressor cannot start");
        }
    } else if (deflateReset(Z(m_z)) != Z_OK) {
        return Fail("the compressor cannot start");
    }
    m_open = true;
    return true;
}

// Runs deflate until the pending input is used up, or with Z_FINISH until the stream ends, writing
// m_packed out after each round.
bool ZipStream::Deflate(int flush) {
    z_stream* z = Z(m_z);
    for (;;) {
        z->next_out = m_packed.data();
        z->avail_out = static_cast<uInt>(m_packed.size());
        const int r = deflate(z, flush);
        if (r == Z_STREAM_ERROR) {
            return Fail("the compressor failed");
        }
        const std::size_t n = m_packed.size() - z->avail_out;
        m_entries.back().packed += n;
        if (!Put(m_packed.data(), n)) {
            return false;
        }
        // Room left in the buffer means deflate had no more to give; a full buffer may leave
        // output waiting, so it goes round again. If nothing was waiting, that round adds 0 bytes
        // and ends.
        if (flush == Z_FINISH ? r == Z_STREAM_END : z->avail_out != 0) {
            return true;
        }
    }
}

bool ZipStream::Write(std::span<const std::uint8_t> bytes) {
    if (!m_error.empty() || !m_open) {
        return Fail("a write outside an entry");
    }
    Entry& e = m_entries.back();
    e.size += bytes.size();
    // Refusing here keeps the size within its 32-bit field and the cast to uInt below lossless.
    if (e.size >= kMax32) {
        return Fail("an entry of 4 GiB or more");
    }
    e.crc = static_cast<std::uint32_t>(crc32_z(e.crc, bytes.data(), bytes.size()));
    z_stream* z = Z(m_z);
    z->next_in = const_cast<Bytef*>(bytes.data());
    z->avail_in = static_cast<uInt>(bytes.size());
    return Deflate(Z_NO_FLUSH);
}

bool ZipStream::End() {
    if (!m_error.empty() || !m_open) {
        return Fail("an entry ended twice");
    }
    // No new input: Z_FINISH drives out what deflate still holds.
    Z(m_z)->avail_in = 0;
    if (!Deflate(Z_FINISH)) {
        return false;
    }
    m_open = false;
    const Entry& e = m_entries.back();
    Fields f;
    f.U32(kDescriptor).U32(e.crc).U32(static_cast<std::uint32_t>(e.packed));
    f.U32(static_cast<std::uint32_t>(e.size));
    return Put(f.Bytes().data(), f.Bytes().size());
}

bool ZipStream::Finish() {
    if (!m_error.empty() || m_open) {
        return Fail("the archive ended inside an entry");
    }
    const std::uint64_t start = m_at;
    for (const Entry& e : m_entries) {
        // 0xFFFFFFFF in the 32-bit offset field sends readers to the zip64 extra field, so an
        // offset of that value or more goes there. Its 12 bytes are a 2-byte tag, a 2-byte length
        // and the 8-byte offset.
        const bool far = e.offset >= kMax32;
        Fields f;
        f.U32(kCentral).U16(kMadeOnUnix).U16(far ? kNeeds64 : kNeeds).U16(kSizesAfter);
        f.U16(kDeflated).U16(0).U16(kDate).U32(e.crc);
        f.U32(static_cast<std::uint32_t>(e.packed)).U32(static_cast<std::uint32_t>(e.size));
        f.U16(static_cast<std::uint16_t>(e.name.size())).U16(far ? 12 : 0).U16(0).U16(0).U16(0);
        // The upper half of the external attributes holds the Unix mode: a regular file,
        // rw-r--r--.
        f.U32(0100644u << 16).U32(far ? kMax32 : static_cast<std::uint32_t>(e.offset));
        f.Text(e.name);
        if (far) {
            f.U16(0x0001).U16(8).U64(e.offset); // zip64: the offset alone
        }
        if (!Put(f.Bytes().data(), f.Bytes().size())) {
            return false;
        }
    }
    const std::uint64_t size = m_at - start;
    const std::uint64_t count = m_entries.size();
    const bool wide = start >= kMax32 || size >= kMax32 || count >= kMax16;
    Fields f;
    if (wide) {
        const std::uint64_t end64 = m_at;
        // 44 is the length of what follows this field: 2 + 2 + 4 + 4 + 4 * 8 bytes.
        f.U32(kEnd64).U64(44).U16(kMadeOnUnix).U16(kNeeds64).U32(0).U32(0);
        f.U64(count).U64(count).U64(size).U64(start);
        f.U32(kLocator64).U32(0).U64(end64).U32(1);
    }
    // Once one value is too wide, all of these fields take their maximum, and readers find the
    // real ones in the zip64 record above.
    const auto narrow16 = [&](std::uint64_t v) {
        return static_cast<std::uint16_t>(wide ? kMax16 : v);
    };
    const auto narrow32 = [&](std::uint64_t v) {
        return static_cast<std::uint32_t>(wide ? kMax32 : v);
    };
    f.U32(kEnd).U16(0).U16(0).U16(narrow16(count)).U16(narrow16(count));
    f.U32(narrow32(size)).U32(narrow32(start)).U16(0);
    if (!Put(f.Bytes().data(), f.Bytes().size())) {
        return false;
    }
    // Buffered bytes can still fail to reach the file, so success is reported only after the
    // flush.
    return std::fflush(m_out) == 0 || Fail("a write failed");
}

} // namespace exporter
