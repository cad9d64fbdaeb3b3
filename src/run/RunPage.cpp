/*
 * Builds the HTML-independent parts of a capture's run report and passes them to the page writer:
 * the header, the verdict as shown, and the summary fields. Samples are fed first; Finish then
 * draws the fields from the counter and the writer's scan, so it belongs after the last piece.
 */
#include "run/RunPage.h"

#include "board/Board.h"
#include "cmdline/ExitCodes.h"

#include <ctime>
#include <vector>

namespace run {

namespace {

// "2026-12-31 14:05:09 +0100": when the page was made, in local time with its offset.
std::string Now() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
    return text;
}

report::Header PageHeader(const std::string& name) {
    report::Header header;
    header.name = name;
    header.version = cmdline::VersionLine().substr(0, cmdline::VersionLine().size() - 1);
    header.made = Now();
    return header;
}

} // namespace

report::ShownVerdict PageVerdict(const check::Verdict& v, const std::string& profile) {
    report::ShownVerdict page;
    page.profile = profile;
    // A verdict that neither passed nor failed is shown as NotJudged, so an unjudged board does
    // not look like a failed one.
    page.word = v.Passed()   ? report::ShownVerdict::Word::Pass
                : v.Failed() ? report::ShownVerdict::Word::Fail
                             : report::ShownVerdict::Word::NotJudged;
    page.line = check::VerdictLine(v);
    for (const check::Result& r : v.results) {
        if (r.status == check::Status::Fail) {
            page.failures.push_back({r.name + ": " + r.Message(), r.index});
        }
    }
    return page;
}

// The writer is given m_summary's address, so the header must keep m_summary declared before
// m_writer: it is then built first and destroyed last.
RunPage::RunPage(std::FILE* out, const std::string& name, std::optional<std::uint64_t> length)
    : m_writer(out, PageHeader(name), board::kLinePace, length, &m_summary) {}

bool RunPage::Finish(const report::ShownVerdict* verdict) {
    std::vector<report::Field> fields;
    for (auto& [name, value] : m_summary.Fields(m_writer.Scan(), board::kLinePace)) {
        fields.push_back({name, value});
    }
    return m_writer.Finish(fields, verdict);
}

} // namespace run
