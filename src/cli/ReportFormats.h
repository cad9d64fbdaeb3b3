#pragma once

#include "analyzer/Analyzer.h"
#include "cmdline/Formats.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace cli {

// The report as scripts take it: the window's lines, or one CSV row or JSON object a block.
enum class ReportFormat { Text, Csv, Json };

// The report's formats, by name and extension.
inline constexpr cmdline::Format<ReportFormat> kReportFormats[] = {
    {"text", {"txt"}, ReportFormat::Text},
    {"csv", {"csv"}, ReportFormat::Csv},
    {"json", {"json", "jsonl"}, ReportFormat::Json},
};

// "text", "csv" or "json".
bool ParseReportFormat(const std::string& name, ReportFormat* format);

// The CSV header: the fields of a block, in their order.
inline constexpr const char* kBlockFields =
    "index,seconds,steps,position,paper,feed,carriage,sensor_power,changed,initial_state";

// Writes each block as it comes, in large pieces, and counts them for the summary. Text is
// UTF-8, or Windows-1251 when asked; CSV and JSON are ASCII.
class ReportWriter : public analyzer::BlockSink {
public:
    ReportWriter(std::FILE* out, ReportFormat format, double sampleRate, bool cp1251 = false);
    void Add(const analyzer::Block& block) override;
    // Hands what is kept to the stream and flushes it, so a reader sees every block so far.
    void Flush();
    // Flushes; false when a write to the stream failed.
    bool Finish();

private:
    void Keep();

    std::FILE* m_out;
    ReportFormat m_format;
    double m_sampleRate;
    bool m_cp1251;
    bool m_headerDue;
    bool m_failed = false;
    std::int64_t m_position = 0;
    std::string m_text;
};

// One record for a whole capture: its length, its blocks and every rise of the step line.
class SummaryCounter : public analyzer::BlockSink {
public:
    void Add(const analyzer::Block& block) override;
    // The summary as text lines ("samples: 11"), one CSV header and row, or one JSON object.
    std::string Format(ReportFormat format, const analyzer::Scanner& scan, double sampleRate) const;
    // The summary's fields in their order, each with its value as text.
    std::vector<std::pair<std::string, std::string>> Fields(const analyzer::Scanner& scan,
                                                            double sampleRate) const;

private:
    std::uint64_t m_blocks = 0;
    std::uint64_t m_changes[4] = {}; // blocks each sensor line's change caused, report order
};

} // namespace cli
