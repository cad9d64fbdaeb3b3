#pragma once

#include "analyzer/Spans.h"
#include "board/Board.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace analyzer {

// Which sensor lines' changes caused a block: one bit a sensor line, in the report's order,
// each its line's bit moved down past the motor's half.
inline constexpr std::uint8_t MarkOf(const board::Line& line) {
    return static_cast<std::uint8_t>(line.mask >> board::kFirstSensor);
}
enum Mark : std::uint8_t {
    kPaperChanged = board::kPaper >> board::kFirstSensor,
    kFeedChanged = board::kFeed >> board::kFirstSensor,
    kCarriageChanged = board::kCarriage >> board::kFirstSensor,
    kPowerChanged = board::kSensorPower >> board::kFirstSensor,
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

// Told every rise of the step line, in spans: a span's steps come after the blocks of its
// samples (and perhaps after those of the spans that follow it), and before the Feed that
// brought its samples returns.
class StepSink {
public:
    virtual ~StepSink() = default;
    virtual void Steps(std::span<const StepSpan> spans) = 0;
};

// One forward pass over a capture that comes in pieces of any size: the blocks of a capture fed
// in pieces are those of the whole capture fed at once. Sample 0 only seeds the sensor lines;
// the step line counts as low before sample 1. Quiet spans (no sensor line changes) cost a few
// vector instructions each (see Spans.h). The step position is the rises counted forward less
// those counted backward; 64 bits wide, so a capture of any length keeps its sums.
class Scanner {
public:
    // The steps also go to steps, when given.
    explicit Scanner(BlockSink& sink, StepSink* steps = nullptr) : m_sink(sink), m_steps(steps) {}
    void Feed(std::span<const std::uint8_t> samples);

    std::uint64_t Samples() const { return m_samples; }
    // Every rise of the step line so far, also those after the last block.
    std::uint64_t StepsForward() const { return m_forward; }
    std::uint64_t StepsBackward() const { return m_backward; }
    // The sensor lines as the last sample fed shows them (0 before any sample).
    std::uint8_t FinalSensors() const { return m_before & board::kSensorLines; }

private:
    void Span(std::uint64_t base, const std::uint8_t* p, const SpanMasks& m,
              std::uint8_t before);
    void Blocks(std::uint64_t base, const std::uint8_t* p, const SpanMasks& m,
                std::uint8_t before);
    void Keep(std::uint64_t base, const SpanMasks& m);
    void Flush();

    BlockSink& m_sink;
    StepSink* m_steps;
    std::uint64_t m_samples = 0;
    std::uint64_t m_forward = 0;
    std::uint64_t m_backward = 0;
    std::int64_t m_reported = 0; // the step position at the last block
    bool m_due = true;           // the first sample examined gives a block
    // The sample before the next one fed, as the scan sees it: after sample 0 only its sensor
    // lines, the step line low.
    std::uint8_t m_before = 0;
    std::size_t m_pending = 0;
    std::array<StepSpan, 64> m_spans;
};

// One forward pass over the samples, handing each block to the sink in order; fewer than two
// samples give no block.
void AnalyzeCapture(std::span<const std::uint8_t> capture, BlockSink& sink);

// A block has 5 lines and one a sensor line (9), and one more when the sample shows the
// printer's initial state.
inline int BlockLineCount(std::uint8_t sample) {
    constexpr int kLines = 5 + static_cast<int>(board::kSensors.size());
    return board::IsInitialState(sample) ? kLines + 1 : kLines;
}
// Line n (0-based) of a block, UTF-8.
std::string BlockLine(const Block& block, int n);
// The bytes of lines from..to (inclusive) of a block, without line ends: what BlockLine gives,
// counted without making the text.
std::size_t BlockLinesSize(const Block& block, int from, int to);
// Appends every line of the block to out, each ended by the separator.
void AppendBlockLines(const Block& block, std::string& out, char separator = '\n');

} // namespace analyzer
