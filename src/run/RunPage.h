#pragma once

#include "formats/BlockReport.h"

#include "check/Verdict.h"
#include "report/Page.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

namespace run {

// A check's verdict as the run report shows it: PASS or FAIL, its line, and each failure with
// its place.
report::ShownVerdict PageVerdict(const check::Verdict& verdict, const std::string& profile);

// The run report of one capture, as report writes it and the station writes each attempt's:
// the capture's name, the program's version and when the page was made at the top, the
// analyzer's summary at the end, the verdict when there is one.
//
//     RunPage page(file.Stream(), name, reader.Expected());
//     for (each piece) page.Feed(piece);
//     page.Finish(&verdict);
class RunPage {
public:
    RunPage(std::FILE* out, const std::string& name, std::optional<std::uint64_t> length);
    void Feed(std::span<const std::uint8_t> samples) { m_writer.Feed(samples); }
    // Writes the rest; false when a write to out failed.
    bool Finish(const report::ShownVerdict* verdict);

private:
    formats::SummaryCounter m_summary;
    report::PageWriter m_writer;
};

} // namespace run
