#pragma once

#include "formats/ResultsFormat.h"

#include <functional>
#include <memory>
#include <string>

namespace formats {

using TextSink = std::function<void(const std::string&)>;

// The figures in one format, handed to the sink in large pieces as well-formed UTF-8 (names
// and reasons may hold any bytes): Summary, Retested..., BeginNotJudged, NotJudged..., End.
class FiguresReport {
public:
    FiguresReport(const ResultsFormat& format, TextSink sink, const FiguresOf& of);
    void Summary(const results::Summary& summary);
    void Retested(const results::AttemptLine& attempt);
    void BeginNotJudged();
    void NotJudged(const results::AttemptLine& attempt);
    void End();

private:
    void Pass();

    std::unique_ptr<FiguresWriter> m_writer;
    TextSink m_sink;
    std::string m_text;
};

// One board's history in one format, each piece handed to the sink as well-formed UTF-8 as it
// is written: the header at once, then Attempt..., End.
class HistoryReport {
public:
    HistoryReport(const ResultsFormat& format, TextSink sink, const std::string& serial,
                  const std::string& database);
    void Attempt(const results::AttemptLine& attempt);
    void End();

private:
    void Pass();

    std::unique_ptr<HistoryWriter> m_writer;
    TextSink m_sink;
    std::string m_text;
};

} // namespace formats
