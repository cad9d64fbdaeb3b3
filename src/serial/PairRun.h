#pragma once

#include "panes/LineStore.h"

#include <cstdint>
#include <deque>
#include <span>

namespace serial {

// The recording's listing of received bytes, two to a line ("7  200"), kept as the two bytes.
class PairRun : public panes::LineRun {
public:
    // Two bytes a line; an odd last byte is not listed.
    void Append(std::span<const std::uint8_t> bytes);
    std::size_t LineCount() const override { return m_pairs.size(); }
    std::string Line(std::size_t i) const override;
    std::uint64_t TextSize(std::size_t from, std::size_t to) const override;

private:
    std::deque<std::uint16_t> m_pairs; // first byte in the low half
};

std::string PairLine(std::uint8_t first, std::uint8_t second);

} // namespace serial
