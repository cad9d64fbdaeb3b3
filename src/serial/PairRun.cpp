/*
 * Stores received bytes as packed 16-bit pairs and makes a line's text only when it is asked for.
 */
#include "serial/PairRun.h"

namespace serial {

std::string PairLine(std::uint8_t first, std::uint8_t second) {
    return std::to_string(first) + "  " + std::to_string(second);
}

// Bytes 7 and 200 are stored as 0xC807. Pairing starts afresh with each call, so an odd last byte
// is not joined to the next call's first.
void PairRun::Append(std::span<const std::uint8_t> bytes) {
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        m_pairs.push_back(static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8)));
    }
}

// Both ends are included, and line ends are not counted: "7  200" adds 1 + 2 + 3 = 6.
std::uint64_t PairRun::TextSize(std::size_t from, std::size_t to) const {
    // A line is the first byte's digits, two blanks and the second's.
    auto digits = [](unsigned v) { return v >= 100 ? 3u : v >= 10 ? 2u : 1u; };
    std::uint64_t size = 0;
    for (std::size_t i = from; i <= to; ++i) {
        const std::uint16_t v = m_pairs[i];
        size += digits(v & 0xffu) + 2 + digits(v >> 8u);
    }
    return size;
}

std::string PairRun::Line(std::size_t i) const {
    const std::uint16_t v = m_pairs[i];
    return PairLine(static_cast<std::uint8_t>(v & 0xff), static_cast<std::uint8_t>(v >> 8));
}

} // namespace serial
