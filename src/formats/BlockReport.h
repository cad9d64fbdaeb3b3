#pragma once

#include "analyzer/Analyzer.h"
#include "board/Board.h"
#include "formats/BlockFormat.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace formats {

// Writes each block as it comes in its format, in large pieces, onto a stream. Text is UTF-8,
// or Windows-1251 when asked for a format of words; CSV and JSON are ASCII.
class ReportWriter : public analyzer::BlockSink {
public:
    ReportWriter(std::FILE* out, const BlockFormat& format, double sampleRate, bool cp1251 = false);
    void Add(const analyzer::Block& block) override;
    // Hands what is kept to the stream and flushes it, so a reader sees every block so far.
    void Flush();
    // Flushes; false when a write to the stream failed.
    bool Finish();

private:
    void WritePending();

    std::FILE* m_out;
    std::unique_ptr<BlockWriter> m_writer;
    double m_sampleRate;
    bool m_cp1251;
    bool m_failed = false;
    std::int64_t m_position = 0;
    std::string m_text;
};

// One record for a whole capture: its length, its blocks and every rise of the step line.
class SummaryCounter : public analyzer::BlockSink {
public:
    void Add(const analyzer::Block& block) override;
    // The summary in a format: text lines ("samples: 11"), one CSV header and row, or one JSON
    // object.
    std::string Format(const BlockFormat& format, const analyzer::Scanner& scan,
                       double sampleRate) const;
    // The summary's fields in their order, each with its value as text.
    SummaryFields Fields(const analyzer::Scanner& scan, double sampleRate) const;

private:
    std::uint64_t m_blocks = 0;
    std::uint64_t m_changes[board::kSensors.size()] = {}; // blocks each sensor line's change caused, report order
};

} // namespace formats
