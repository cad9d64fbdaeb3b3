/*
 * Turns analyzer blocks into text, CSV or JSON lines and counts them for a summary. ReportWriter
 * gathers its output in m_text, and Add hands it to Keep once it reaches kPiece, so Finish is
 * needed to write the rest and to learn whether a write failed. SummaryCounter keeps counts of its
 * own and takes the totals from the scanner when Fields is called. Both go through kSensors, which
 * fixes the order of the sensor columns.
 */
#include "cli/ReportFormats.h"

#include "platform/Cp1251.h"

#include <charconv>
#include <vector>

namespace cli {

namespace {

constexpr std::size_t kPiece = 1 << 20;

// The sensor lines in the report's order, with the mark their change sets on a block.
struct SensorField {
    std::uint8_t mask;
    analyzer::Mark mark;
    const char* name;
};
// SummaryCounter indexes m_changes by position in this table, so its loops to 4 and the table's
// length have to agree.
constexpr SensorField kSensors[] = {
    {board::kPaper, analyzer::kPaperChanged, board::kLines[4].name},
    {board::kFeed, analyzer::kFeedChanged, board::kLines[5].name},
    {board::kCarriage, analyzer::kCarriageChanged, board::kLines[6].name},
    {board::kSensorPower, analyzer::kPowerChanged, board::kLines[7].name},
};

template <typename T> void AppendNumber(std::string& out, T value) {
    // Room for a 64-bit integer, at most 20 characters with its sign. to_chars adds no terminator,
    // so the end comes from r.ptr.
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, r.ptr);
}

// Seconds to the microsecond: a sample at the line's pace lasts 95.5 of them.
void AppendSeconds(std::string& out, std::uint64_t index, double sampleRate) {
    char digits[48];
    const auto r =
        std::to_chars(digits, digits + sizeof digits, static_cast<double>(index) / sampleRate,
                      std::chars_format::fixed, 6);
    out.append(digits, r.ptr);
}

} // namespace

// An unknown name returns false and leaves *format as it was.
bool ParseReportFormat(const std::string& name, ReportFormat* format) {
    const auto* f = cmdline::FormatNamed(kReportFormats, name);
    if (f != nullptr) {
        *format = f->writer;
    }
    return f != nullptr;
}

ReportWriter::ReportWriter(std::FILE* out, ReportFormat format, double sampleRate, bool cp1251)
    : m_out(out), m_format(format), m_sampleRate(sampleRate),
      m_cp1251(cp1251 && format == ReportFormat::Text), m_headerDue(format == ReportFormat::Csv) {
    // Add tests the size after appending a whole block, so the text can run past kPiece; the extra
    // 4096 leaves room for that.
    m_text.reserve(kPiece + 4096);
}

void ReportWriter::Add(const analyzer::Block& b) {
    if (m_format == ReportFormat::Text) {
        analyzer::AppendBlockLines(b, m_text);
    } else {
        if (m_headerDue) {
            m_text += kBlockFields;
            m_text += '\n';
            m_headerDue = false;
        }
        // The position includes the block's own steps: differences of 5 and then -2 give positions
        // 5 and 3.
        m_position += b.stepDifference;
        const bool json = m_format == ReportFormat::Json;
        // Opens a field: JSON gets a brace or comma and the quoted name, CSV just the separating
        // comma. The calls below have to follow the column order of kBlockFields, since CSV values
        // carry no names.
        auto field = [&](const char* name, bool first = false) {
            if (json) {
                m_text += first ? "{\"" : ",\"";
                m_text += name;
                m_text += "\":";
            } else if (!first) {
                m_text += ',';
            }
        };
        field("index", true);
        AppendNumber(m_text, b.index);
        field("seconds");
        AppendSeconds(m_text, b.index, m_sampleRate);
        field("steps");
        AppendNumber(m_text, b.stepDifference);
        field("position");
        AppendNumber(m_text, m_position);
        for (const auto& s : kSensors) {
            field(s.name);
            m_text += (b.sample & s.mask) ? '1' : '0';
        }
        field("changed");
        m_text += json ? "[" : "";
        bool first = true;
        for (const auto& s : kSensors) {
            if (b.marks & s.mark) {
                // Two changed lines A and B come out as A+B within one CSV column and as ["A","B"]
                // in JSON; with none changed, as an empty column and [].
                m_text += first ? "" : json ? "," : "+";
                m_text += json ? "\"" : "";
                m_text += s.name;
                m_text += json ? "\"" : "";
                first = false;
            }
        }
        m_text += json ? "]" : "";
        field("initial_state");
        m_text += board::IsInitialState(b.sample) ? '1' : '0';
        m_text += json ? "}\n" : "\n";
    }
    if (m_text.size() >= kPiece) {
        Keep();
    }
}

// Writes out the gathered text and empties it. A failure is remembered in m_failed and the text is
// dropped all the same, so the buffer does not grow while the stream is failing.
void ReportWriter::Keep() {
    if (m_headerDue) {
        // A CSV report without blocks still names its fields.
        m_text.insert(0, std::string(kBlockFields) + "\n");
        m_headerDue = false;
    }
    const std::string converted = m_cp1251 ? platform::Utf8ToCp1251(m_text) : std::string();
    const std::string& put = m_cp1251 ? converted : m_text;
    if (!put.empty() && std::fwrite(put.data(), 1, put.size(), m_out) != put.size()) {
        m_failed = true;
    }
    // Cleared last, because put may refer to m_text itself.
    m_text.clear();
}

void ReportWriter::Flush() {
    Keep();
    // Bytes that fwrite accepted may still sit in the stream's buffer, so a full disk can first
    // show here.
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
    for (std::size_t i = 0; i < 4; ++i) {
        // Adds 1 or 0 for each line, so a block that changes two lines counts in both.
        m_changes[i] += (b.marks & kSensors[i].mark) != 0;
    }
}

std::vector<std::pair<std::string, std::string>>
SummaryCounter::Fields(const analyzer::Scanner& scan, double sampleRate) const {
    std::vector<std::pair<std::string, std::string>> fields;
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
    // The signed type lets the net count go below zero: 3 steps forward and 5 backward give -2.
    fields.emplace_back(
        "net_steps", number(static_cast<std::int64_t>(scan.StepsForward() - scan.StepsBackward())));
    for (std::size_t i = 0; i < 4; ++i) {
        fields.emplace_back(std::string(kSensors[i].name) + "_changes", number(m_changes[i]));
    }
    // Where each line ended: a carriage stuck away from its parking shows here, not in a count.
    for (const auto& sensor : kSensors) {
        fields.emplace_back(std::string(sensor.name) + "_final",
                            (scan.FinalSensors() & sensor.mask) ? "1" : "0");
    }
    return fields;
}

std::string SummaryCounter::Format(ReportFormat format, const analyzer::Scanner& scan,
                                   double sampleRate) const {
    const auto fields = Fields(scan, sampleRate);
    std::string out;
    switch (format) {
    case ReportFormat::Text:
        for (const auto& f : fields) {
            out += f.first + ": " + f.second + "\n";
        }
        break;
    case ReportFormat::Csv:
        for (std::size_t i = 0; i < fields.size(); ++i) {
            out += (i ? "," : "") + fields[i].first;
        }
        out += "\n";
        for (std::size_t i = 0; i < fields.size(); ++i) {
            out += (i ? "," : "") + fields[i].second;
        }
        out += "\n";
        break;
    case ReportFormat::Json:
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // Each value is already the text of a number, so JSON takes it without quotes.
            out += (i ? ",\"" : "{\"") + fields[i].first + "\":" + fields[i].second;
        }
        out += "}\n";
        break;
    }
    return out;
}

} // namespace cli
