/*
 * Keeps a report as packed records of its blocks and works out line texts and sizes on demand. Add
 * remembers the first line number of one block in 256; BlockOf starts from the nearest of these
 * and walks on, and both Line and TextSize rest on it.
 */
#include "analyzer/ReportRun.h"

#include <algorithm>

namespace analyzer {

void ReportRun::Add(const Block& b) {
    // Taken before the block's own lines are counted, so entry j is the first line of block 256 *
    // j.
    if (m_blocks.size() % kStride == 0) {
        m_firstLine.push_back(m_lineCount);
    }
    // The window's captures hold at most 16,777,215 samples: index and steps fit 32 bits.
    m_blocks.push_back(Packed{static_cast<std::uint32_t>(b.index),
                              static_cast<std::int32_t>(b.stepDifference), b.sample, b.marks});
    m_lineCount += static_cast<std::uint64_t>(BlockLineCount(b.sample));
}

std::size_t ReportRun::BlockOf(std::size_t i, std::uint64_t* firstLine) const {
    // The entry before the first one past i starts the stretch that holds i. The walk below has no
    // end test, so i must be less than LineCount().
    auto it = std::upper_bound(m_firstLine.begin(), m_firstLine.end(), i);
    std::size_t k = static_cast<std::size_t>(it - m_firstLine.begin() - 1) * kStride;
    std::uint64_t line = m_firstLine[k / kStride];
    for (;; ++k) {
        const auto lines = static_cast<std::uint64_t>(BlockLineCount(m_blocks[k].sample));
        if (i < line + lines) {
            *firstLine = line;
            return k;
        }
        line += lines;
    }
}

std::string ReportRun::Line(std::size_t i) const {
    std::uint64_t line = 0;
    const Packed& p = m_blocks[BlockOf(i, &line)];
    return BlockLine(Block{p.index, p.stepDifference, p.sample, p.marks},
                     static_cast<int>(i - line));
}

std::uint64_t ReportRun::TextSize(std::size_t from, std::size_t to) const {
    std::uint64_t line = 0;
    std::uint64_t size = 0;
    for (std::size_t k = BlockOf(from, &line); line <= to; ++k) {
        const Packed& p = m_blocks[k];
        const int lines = BlockLineCount(p.sample);
        // The part of this block's lines that lies in from..to.
        const int first = from > line ? static_cast<int>(from - line) : 0;
        const int last = static_cast<int>(std::min<std::uint64_t>(to - line, lines - 1));
        size += BlockLinesSize(Block{p.index, p.stepDifference, p.sample, p.marks}, first, last);
        line += static_cast<std::uint64_t>(lines);
    }
    return size;
}

} // namespace analyzer
