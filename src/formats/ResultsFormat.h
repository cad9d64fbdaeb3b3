#pragma once

#include "results/Figures.h"

#include <memory>
#include <span>
#include <string>

namespace formats {

// The line's figures and one board's history as people and scripts take them, one module a
// format (TextResults.cpp, CsvResults.cpp, JsonResults.cpp, and the page, PageResults.cpp): its name, the extensions that ask
// for it, and its two writers. The table (ResultsFormats()) is all that results, its help and
// its checking of --format read; the completion reads the help.

// What the figures are of, and for the page when it was made, by what, and where its links go.
struct FiguresOf {
    std::string database; // as messages name it, without a password
    results::Filter filter;
    std::string made;    // the time it is written
    std::string version; // the program's version line, without its newline
    std::string runs;    // the runs folder relative to the page's folder ("" when it is that one)
};

// The figures, then the re-tested boards' attempts and the boards not judged as they come:
// Summary, Retested..., BeginNotJudged, NotJudged..., End. Each call appends to text, which the
// caller hands on.
class FiguresWriter {
public:
    virtual ~FiguresWriter() = default;
    virtual void Summary(const results::Summary& summary, std::string& text) = 0;
    // The attempts of one re-tested board come one after another, in order.
    virtual void Retested(const results::AttemptLine& attempt, std::string& text) = 0;
    virtual void BeginNotJudged(std::string& text) = 0;
    virtual void NotJudged(const results::AttemptLine& attempt, std::string& text) = 0;
    virtual void End(std::string& text) { (void)text; }
};

// One board's history: Begin, Attempt... (every attempt, its outcome, reason, failed checks
// and folder), End.
class HistoryWriter {
public:
    virtual ~HistoryWriter() = default;
    virtual void Begin(const std::string& serial, const std::string& database,
                       std::string& text) = 0;
    virtual void Attempt(const results::AttemptLine& attempt, std::string& text) = 0;
    virtual void End(std::string& text) { (void)text; }
};

struct ResultsFormat {
    const char* name;
    const char* extensions[3]; // lower case, without the dot; unused ones nullptr
    const char* note;          // the help's words after the name, in parentheses; or nullptr
    std::unique_ptr<FiguresWriter> (*figures)(const FiguresOf& of);
    std::unique_ptr<HistoryWriter> (*history)(); // nullptr: it writes no board's history
};

// A row's makers of a format's writers.
template <class Writer> std::unique_ptr<FiguresWriter> MakeFigures(const FiguresOf& of) {
    return std::make_unique<Writer>(of);
}
template <class Writer> std::unique_ptr<HistoryWriter> MakeHistory() {
    return std::make_unique<Writer>();
}

// The formats, in the order the help names them; the first is the default.
std::span<const ResultsFormat* const> ResultsFormats();

// The format of that name, or nullptr.
const ResultsFormat* ResultsFormatNamed(const std::string& name);

// The page of the figures (PageResults.cpp), which results --html writes beside them; none of
// --format's choices.
extern const ResultsFormat kPageResults;

// "all attempts", or the selection's conditions in words.
std::string SelectionText(const results::Filter& filter);

// A real number as the outputs give it: at most six significant digits.
std::string Real(double value);

} // namespace formats
