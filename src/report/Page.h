#pragma once

#include "analyzer/Analyzer.h"
#include "report/Columns.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The run report: one HTML page of a whole capture, its styles, its script and its pictures
// inside, made in one pass over the samples.
namespace report {

// A summary field, as analyze --summary names it.
struct Field {
    std::string name;
    std::string value;
};

// A failed rule of a check: what it says, and the sample it points at when it has one.
struct Failure {
    std::string text;
    std::optional<std::uint64_t> sample;
};

// What a check of the run against a profile found, as the page shows it (the page's own
// words for a check::Verdict, made by whoever ran the check).
struct ShownVerdict {
    // The verdict's word as the page shows it: PASS (green), FAIL (red) or NOT JUDGED (amber).
    enum class Word { Pass, Fail, NotJudged } word = Word::Fail;
    std::string profile;
    std::string line; // the verdict in a line: "FAIL: 2 of 12 checks failed", with the reason
    std::vector<Failure> failures;
};

struct Header {
    std::string name;    // the capture as the user named it
    std::string version; // the program's
    std::string made;    // when the page was made, local time
};

// Writes the page to out while the capture streams through: the analyzer's blocks go out as
// they come (memory stays at the columns and one piece of text), the rest once it ends.
//
//     PageWriter page(file.Stream(), header, rate, reader.Expected(), &summary);
//     for (each piece) page.Feed(piece);
//     page.Finish(fields, nullptr);
class PageWriter : public analyzer::BlockSink {
public:
    // The blocks go on to also, when given. length: the capture's when known up front.
    PageWriter(std::FILE* out, const Header& header, double rate,
               std::optional<std::uint64_t> length, analyzer::BlockSink* also);

    // The next samples, in order from sample 0.
    void Feed(std::span<const std::uint8_t> samples);
    const analyzer::Scanner& Scan() const { return m_scan; }

    // Writes the rest of the page and flushes; false when a write to out failed.
    bool Finish(const std::vector<Field>& summary, const ShownVerdict* verdict);

    void Add(const analyzer::Block& block) override;

private:
    void Put(std::string_view text);
    // Hands the text kept so far to out.
    void WriteKept();

    std::FILE* m_out;
    Header m_header;
    double m_rate;
    analyzer::BlockSink* m_also;
    analyzer::Scanner m_scan;
    RunColumns m_columns;
    std::uint64_t m_lastIndex = 0;
    std::uint64_t m_blocks = 0;
    bool m_failed = false;
    std::string m_text;
};

} // namespace report
