/*
 * Computes SHA-256 through nettle, over bytes fed in pieces or over a whole file. FileSha256 reads
 * the file a piece at a time into a Sha256 and turns the digest into text at the end, so memory
 * use does not grow with the file.
 */
#include "files/Sha256.h"

#include <nettle/sha2.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace files {

struct Sha256::State {
    sha256_ctx ctx{};
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {
    sha256_init(&m_state->ctx);
}

Sha256::~Sha256() = default;

void Sha256::Feed(std::span<const std::uint8_t> bytes) {
    sha256_update(&m_state->ctx, bytes.size(), bytes.data());
}

std::string Sha256::Hex() {
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    // Writing the digest also resets nettle's context, so the next Feed starts a new hash.
    sha256_digest(&m_state->ctx, sizeof digest, digest);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * sizeof digest);
    for (const std::uint8_t b : digest) {
        // High half first: the byte 0xA7 becomes "a7".
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

bool FileSha256(const std::string& path, std::string* hex, std::uint64_t* bytes,
                std::string* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    Sha256 hash;
    std::vector<std::uint8_t> piece(1 << 20);
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, piece.data(), piece.size());
        // A signal that interrupts the read is no failure: the same read is tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            *error = "cannot read " + path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) {
            break;
        }
        // A read may return less than the buffer holds; bytes past n are left from an earlier
        // piece and must stay out of the hash.
        hash.Feed(std::span(piece).first(static_cast<std::size_t>(n)));
        total += static_cast<std::uint64_t>(n);
    }
    ::close(fd);
    *hex = hash.Hex();
    *bytes = total;
    return true;
}

} // namespace files
