#pragma once

#include "board/Board.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace analyzer {

// Which sensor lines' changes caused a block: one bit a sensor line, in the report's order.
enum Mark : std::uint8_t {
    kPaperChanged = 1,
    kFeedChanged = 2,
    kCarriageChanged = 4,
    kPowerChanged = 8,
};

// One block of the report: written for a sample whose sensor lines changed (and for the first
// sample examined), with the net steps counted since the previous block.
struct Block {
    std::uint64_t index = 0;
    std::int64_t stepDifference = 0;
    std::uint8_t sample = 0;
    std::uint8_t marks = 0;
    bool operator==(const Block&) const = default;
};

class BlockSink {
public:
    virtual ~BlockSink() = default;
    virtual void Add(const Block& block) = 0;
};

// A sink that wants the report as text lines.
class LineSink : public BlockSink {
public:
    void Add(const Block& block) override;
    virtual void Line(std::string_view utf8) = 0;
};

// The scan state of one run; made afresh for every run. The step position is the rises counted
// forward less those counted backward; 64 bits wide, so a capture of any length keeps its sums.
struct ScanState {
    std::uint64_t index = 1;
    std::uint8_t sample = 0;
    std::uint8_t lastSensors = 0; // the sensor lines of the last sample examined
    std::uint8_t reportDue = 1;
    std::uint8_t lastNibble = 0;
    std::uint64_t stepsForward = 0;
    std::uint64_t stepsBackward = 0;
    std::int64_t reportedPosition = 0;

    std::int64_t StepPosition() const {
        return static_cast<std::int64_t>(stepsForward - stepsBackward);
    }
};

// One forward pass over a capture that comes in pieces of any size: the blocks of a capture fed
// in pieces are those of the whole capture fed at once. Sample 0 only seeds the sensor lines.
class Scanner {
public:
    explicit Scanner(BlockSink& sink) : m_sink(sink) {}
    void Feed(std::span<const std::uint8_t> samples);

    std::uint64_t Samples() const { return m_samples; }
    // Every rise of the step line so far, also those after the last block.
    std::uint64_t StepsForward() const { return m_state.stepsForward; }
    std::uint64_t StepsBackward() const { return m_state.stepsBackward; }
    // The sensor lines as the last sample fed shows them (0 before any sample).
    std::uint8_t FinalSensors() const { return m_state.lastSensors; }

private:
    BlockSink& m_sink;
    ScanState m_state;
    std::uint64_t m_samples = 0;
};

// One forward pass over the samples, handing each block to the sink in order; fewer than two
// samples give no block.
void AnalyzeCapture(std::span<const std::uint8_t> capture, BlockSink& sink);

// A block has 9 lines, or 10 when the sample shows the printer's initial state.
inline int BlockLineCount(std::uint8_t sample) {
    return board::IsInitialState(sample) ? 10 : 9;
}
// Line n (0-based) of a block, UTF-8.
std::string BlockLine(const Block& block, int n);
// The bytes of lines from..to (inclusive) of a block, without line ends: what BlockLine gives,
// counted without making the text.
std::size_t BlockLinesSize(const Block& block, int from, int to);
// Appends every line of the block to out, each ended by the separator.
void AppendBlockLines(const Block& block, std::string& out, char separator = '\n');

} // namespace analyzer
