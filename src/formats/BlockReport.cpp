/*
 * Turns the analyzer's blocks into a report or a one-record summary. ReportWriter has the format's
 * writer append each block to a pending text, which goes to the stream once it reaches a piece, or
 * on Flush or Finish. SummaryCounter only counts blocks, and takes lengths and step totals from
 * the scanner when the fields are asked for.
 */
#include "formats/BlockReport.h"

#include "formats/Fields.h"
#include "platform/Cp1251.h"

namespace formats {

namespace {

constexpr std::size_t kPiece = 1 << 20;

} // namespace

ReportWriter::ReportWriter(std::FILE* out, const BlockFormat& format, double sampleRate,
                           bool cp1251)
    : m_out(out), m_writer(format.make()), m_sampleRate(sampleRate),
      m_cp1251(cp1251 && format.words) {
    // The room beyond a piece is for the block that crosses the limit, since the size is checked
    // only after a block is added.
    m_text.reserve(kPiece + 4096);
    m_writer->Begin(m_text);
}

void ReportWriter::Add(const analyzer::Block& b) {
    // Added before the row is made, so the position includes this block: differences of 3 and then
    // -1 give 3 and 2.
    m_position += b.stepDifference;
    m_writer->Add({b, m_position, m_sampleRate}, m_text);
    if (m_text.size() >= kPiece) {
        WritePending();
    }
}

void ReportWriter::WritePending() {
    // The text holds whole blocks here, so no UTF-8 character is split between two conversions.
    const std::string converted = m_cp1251 ? platform::Utf8ToCp1251(m_text) : std::string();
    const std::string& put = m_cp1251 ? converted : m_text;
    // A failure is kept while the text is dropped and later pieces are still tried; Finish reports
    // it at the end.
    if (!put.empty() && std::fwrite(put.data(), 1, put.size(), m_out) != put.size()) {
        m_failed = true;
    }
    m_text.clear();
}

void ReportWriter::Flush() {
    WritePending();
    if (std::fflush(m_out) != 0) {
        m_failed = true;
    }
}

bool ReportWriter::Finish() {
    Flush();
    return !m_failed;
}

void SummaryCounter::Add(const analyzer::Block& b) {
    ++m_blocks;
    for (std::size_t i = 0; i < board::kSensors.size(); ++i) {
        // A block that marks two sensors counts once for each, so these counts may add up to more
        // than the blocks.
        m_changes[i] += (b.marks & analyzer::MarkOf(board::kSensors[i])) != 0;
    }
}

SummaryFields SummaryCounter::Fields(const analyzer::Scanner& scan, double sampleRate) const {
    SummaryFields fields;
    auto number = [](auto v) {
        std::string s;
        AppendNumber(s, v);
        return s;
    };
    std::string seconds;
    AppendSeconds(seconds, scan.Samples(), sampleRate);
    fields.emplace_back("samples", number(scan.Samples()));
    fields.emplace_back("seconds", seconds);
    fields.emplace_back("blocks", number(m_blocks));
    fields.emplace_back("steps_forward", number(scan.StepsForward()));
    fields.emplace_back("steps_backward", number(scan.StepsBackward()));
    // Signed, as a carriage may end behind its start: 3 steps forward and 5 backward give -2.
    fields.emplace_back(
        "net_steps", number(static_cast<std::int64_t>(scan.StepsForward() - scan.StepsBackward())));
    for (std::size_t i = 0; i < board::kSensors.size(); ++i) {
        fields.emplace_back(std::string(board::kSensors[i].name) + "_changes",
                            number(m_changes[i]));
    }
    // Where each line ended: a carriage stuck away from its parking shows here, not in a count.
    for (const board::Line& sensor : board::kSensors) {
        fields.emplace_back(std::string(sensor.name) + "_final",
                            (scan.FinalSensors() & sensor.mask) ? "1" : "0");
    }
    return fields;
}

std::string SummaryCounter::Format(const BlockFormat& format, const analyzer::Scanner& scan,
                                   double sampleRate) const {
    std::string out;
    // Begin is not called on this new writer, so Finish must write any header itself.
    format.make()->Finish(Fields(scan, sampleRate), out);
    return out;
}

} // namespace formats
