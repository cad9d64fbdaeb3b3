#pragma once

#include "analyzer/Analyzer.h"
#include "analyzer/Columns.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace report {

// The columns of the overview and the step-rate chart, as many as render --overview draws.
inline constexpr int kColumns = 1476;

// One column of the run: its lines, the motor's steps in it and the analyzer's blocks.
struct Column {
    std::uint64_t first = 0; // its first sample
    analyzer::Levels levels;
    std::uint64_t forward = 0;  // rises of the step line in it, counting forward
    std::uint64_t backward = 0; // and backward
    // The fewest samples from a rise in it back to the rise before (0: no such pair): the
    // fastest step of the column.
    std::uint64_t shortestStep = 0;
    std::int64_t position = 0; // net steps at its end
    std::uint64_t blocks = 0;
};

// A capture of any size in at most `columns` columns, one pass with the columns as its only
// memory. With the length known up front the columns are those of the overview of the same
// width; a capture of unknown length (a pipe) gets columns of 2^k samples, two folded into one
// whenever they run out. columns: at least 2. The steps are the analyzer's: the columns are the
// step sink of the scan over the same samples, each piece fed here before the scan takes it.
//
//     RunColumns run(kColumns, length);
//     analyzer::Scanner scan(blocks, &run); // blocks call run.MarkBlock
//     for (each piece) { run.Feed(piece); scan.Feed(piece); }
class RunColumns : public analyzer::StepSink {
public:
    RunColumns(int columns, std::optional<std::uint64_t> length);

    // The samples in order, from sample 0.
    void Feed(std::span<const std::uint8_t> samples);
    // A block of the analyzer at a sample already fed.
    void MarkBlock(std::uint64_t index);
    // The scan's steps, at samples already fed.
    void Steps(std::span<const analyzer::StepSpan> spans) override;

    std::uint64_t Samples() const { return m_samples; }
    const std::vector<Column>& Columns() const { return m_columns; }

private:
    std::uint64_t EndOf(std::size_t c) const;
    void Open();
    void Fold();
    // The rises of one column, all in the span from base.
    void TakeRises(Column& column, std::uint64_t base, std::uint64_t rises, std::uint64_t backward);
    // The column's fastest step against the rises of one span, and the last rise.
    void TakeShortest(Column& column, std::uint64_t base, std::uint64_t rises);

    int m_limit;
    std::optional<std::uint64_t> m_length;
    int m_count = 0;         // columns a known length is split into
    std::uint64_t m_width = 1; // samples a column, unknown length
    std::vector<Column> m_columns;
    std::uint64_t m_samples = 0;
    std::uint8_t m_last = 0;       // the last sample fed
    bool m_rose = false;           // a rise of the step line seen
    std::uint64_t m_lastRise = 0;
    std::int64_t m_position = 0;
    std::size_t m_markCursor = 0;
    // The column the last steps went to: those before it are complete, those after it hold no
    // step yet and stand at the position so far.
    std::size_t m_stepCursor = 0;
};

} // namespace report
