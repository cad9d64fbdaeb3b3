#pragma once

#include "cmdline/Formats.h"
#include "results/Figures.h"

#include <functional>
#include <string>

namespace formats {

// The line's figures as people and scripts take them.
enum class ResultsFormat { Text, Csv, Json };

inline constexpr cmdline::Format<ResultsFormat> kResultsFormats[] = {
    {"text", {"txt"}, ResultsFormat::Text},
    {"csv", {"csv"}, ResultsFormat::Csv},
    {"json", {"json"}, ResultsFormat::Json},
};

bool ParseResultsFormat(const std::string& name, ResultsFormat* format);

// "all attempts", or the selection's conditions in words.
std::string SelectionText(const results::Filter& filter);

using TextSink = std::function<void(const std::string&)>;

// The figures, then the re-tested boards' attempts and the boards not judged as they come:
// Summary, Retested..., BeginNotJudged, NotJudged..., End. Text in sections; CSV one row a
// figure (view,key,measure,value); JSON one object.
class FiguresWriter {
public:
    FiguresWriter(ResultsFormat format, TextSink sink, std::string database,
                  const results::Filter& filter);
    void Summary(const results::Summary& summary);
    void Retested(const results::AttemptLine& attempt);
    void BeginNotJudged();
    void NotJudged(const results::AttemptLine& attempt);
    void End();

private:
    void Put(const std::string& text);
    void Flush();

    ResultsFormat m_format;
    TextSink m_sink;
    std::string m_database;
    results::Filter m_filter;
    std::string m_text;
    std::string m_serial; // the re-tested board whose attempts are being written
    bool m_first = true;  // no item of the current list written yet
    std::int64_t m_boards = 0;
};

// One board's history: every attempt, its outcome, reason, failed checks and folder.
class HistoryWriter {
public:
    HistoryWriter(ResultsFormat format, TextSink sink, std::string serial, std::string database);
    void Attempt(const results::AttemptLine& attempt);
    void End();

private:
    ResultsFormat m_format;
    TextSink m_sink;
    std::string m_serial;
    std::string m_database;
    bool m_first = true;
};

// A real number as the outputs give it: at most six significant digits.
std::string Real(double value);

} // namespace formats
