#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace cli {

// A capture file as the commands read it: its first 16,777,215 bytes, as a load takes them.
// A regular file is mapped (no copy, no fresh pages to clear); anything else is read into the
// program's buffer.
class Capture {
public:
    Capture() = default;
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // False, with a message on err, when the file cannot be read; a note on err for a file
    // longer than the load limit.
    bool Open(const std::string& path, std::FILE* err, const char* command);

    const std::uint8_t* Data() const { return m_data; }
    std::uint32_t Length() const { return m_length; }

private:
    const std::uint8_t* m_data = nullptr;
    std::uint32_t m_length = 0;
    void* m_map = nullptr;
    std::size_t m_mapLength = 0;
};

} // namespace cli
