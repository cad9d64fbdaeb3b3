#pragma once

#include "analyzer/Analyzer.h"
#include "panes/LineStore.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace analyzer {

// The report as a pane keeps it: one small record a block, its lines rendered when painted.
class ReportRun : public panes::LineRun, public BlockSink {
public:
    void Add(const Block& block) override;
    std::size_t LineCount() const override { return m_lineCount; }
    std::string Line(std::size_t i) const override;
    std::uint64_t TextSize(std::size_t from, std::size_t to) const override;

private:
    // The block that holds line i, and the first line of that block.
    std::size_t BlockOf(std::size_t i, std::uint64_t* firstLine) const;

#pragma pack(push, 1)
    struct Packed {
        std::uint32_t index;
        std::int32_t stepDifference;
        std::uint8_t sample;
        std::uint8_t marks;
    };
#pragma pack(pop)
    static constexpr std::size_t kStride = 256; // blocks between two remembered line numbers

    std::deque<Packed> m_blocks;
    std::vector<std::uint64_t> m_firstLine; // first line of blocks 0, kStride, 2*kStride, ...
    std::uint64_t m_lineCount = 0;
};

} // namespace analyzer
