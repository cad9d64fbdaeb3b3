#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace files {

// SHA-256 of bytes fed in pieces of any size (nettle's), as 64 lower-case hexadecimal digits:
// what a record of a run names its capture and its profile by.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void Feed(std::span<const std::uint8_t> bytes);
    // The digest of everything fed; the hash starts again empty.
    std::string Hex();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The SHA-256 of a whole file read in bounded pieces, and its size; false with the reason
// ("cannot read PATH: reason") when it cannot be read.
bool FileSha256(const std::string& path, std::string* hex, std::uint64_t* bytes,
                std::string* error);

} // namespace files
