#include "analyzer/ReportRun.h"

#include <algorithm>

namespace analyzer {

void ReportRun::Add(const Block& b) {
    if (m_blocks.size() % kStride == 0) {
        m_firstLine.push_back(m_lineCount);
    }
    // The window's captures hold at most 16,777,215 samples: index and steps fit 32 bits.
    m_blocks.push_back(Packed{static_cast<std::uint32_t>(b.index),
                              static_cast<std::int32_t>(b.stepDifference), b.sample, b.marks});
    m_lineCount += static_cast<std::uint64_t>(BlockLineCount(b.sample));
}

std::string ReportRun::Line(std::size_t i) const {
    auto it = std::upper_bound(m_firstLine.begin(), m_firstLine.end(), i);
    std::size_t k = static_cast<std::size_t>(it - m_firstLine.begin() - 1) * kStride;
    std::uint64_t line = m_firstLine[k / kStride];
    for (;; ++k) {
        const Packed& p = m_blocks[k];
        const int lines = BlockLineCount(p.sample);
        if (i < line + static_cast<std::uint64_t>(lines)) {
            Block b{p.index, p.stepDifference, p.sample, p.marks};
            return BlockLine(b, static_cast<int>(i - line));
        }
        line += static_cast<std::uint64_t>(lines);
    }
}

} // namespace analyzer
