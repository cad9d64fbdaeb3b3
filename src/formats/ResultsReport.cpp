/*
 * Drives a format's writer and passes its text to the sink. Each call lets the writer append to
 * m_text, then Pass decides whether to hand it on: the figures gather it into large pieces, the
 * history goes out after every call. End must be called, as it writes the closing text and sends
 * what is left.
 */
#include "formats/ResultsReport.h"

#include "text/Utf8.h"

namespace formats {

namespace {

// In bytes: 65535 still wait, 65536 go out.
constexpr std::size_t kFlushAt = 1 << 16;

// Hands the text on, well-formed, and empties it.
void Hand(const TextSink& sink, std::string& text) {
    if (!text.empty()) {
        sink(text::Valid(text));
        text.clear();
    }
}

} // namespace

FiguresReport::FiguresReport(const ResultsFormat& format, TextSink sink, const FiguresOf& of)
    : m_writer(format.figures(of)), m_sink(std::move(sink)) {}

// Runs after a whole writer call, so a piece ends between calls and may be larger than kFlushAt.
void FiguresReport::Pass() {
    if (m_text.size() >= kFlushAt) {
        Hand(m_sink, m_text);
    }
}

void FiguresReport::Summary(const results::Summary& summary) {
    m_writer->Summary(summary, m_text);
    Pass();
}

void FiguresReport::Retested(const results::AttemptLine& attempt) {
    m_writer->Retested(attempt, m_text);
    Pass();
}

void FiguresReport::BeginNotJudged() {
    m_writer->BeginNotJudged(m_text);
    Pass();
}

void FiguresReport::NotJudged(const results::AttemptLine& attempt) {
    m_writer->NotJudged(attempt, m_text);
    Pass();
}

void FiguresReport::End() {
    m_writer->End(m_text);
    // Goes round Pass, since the rest is usually below the limit and would stay behind.
    Hand(m_sink, m_text);
}

// The format must have a history maker; kPageResults has nullptr there and cannot be used here.
HistoryReport::HistoryReport(const ResultsFormat& format, TextSink sink, const std::string& serial,
                             const std::string& database)
    : m_writer(format.history()), m_sink(std::move(sink)) {
    m_writer->Begin(serial, database, m_text);
    Pass();
}

void HistoryReport::Pass() {
    Hand(m_sink, m_text);
}

void HistoryReport::Attempt(const results::AttemptLine& attempt) {
    m_writer->Attempt(attempt, m_text);
    Pass();
}

void HistoryReport::End() {
    m_writer->End(m_text);
    Pass();
}

} // namespace formats
