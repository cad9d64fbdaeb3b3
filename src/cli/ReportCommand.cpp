#include "cli/Cli.h"
#include "cli/Commands.h"
#include "cli/ReportFormats.h"

#include "board/Board.h"
#include "check/Checker.h"
#include "cmdline/Options.h"
#include "files/CaptureReader.h"
#include "files/OutputPath.h"
#include "files/ReplacingOutput.h"
#include "files/StandardStreams.h"
#include "report/Page.h"

#include <ctime>
#include <memory>
#include <vector>

namespace cli {

namespace {

constexpr std::size_t kPiece = 1 << 16;

// "2026-12-31 14:05:09 +0100": when the page was made, in local time with its offset.
std::string Now() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
    return text;
}

// The check's verdict as the page shows it: PASS or FAIL, its line, and each failure with its
// place.
report::Verdict PageVerdict(const check::Verdict& v, const std::string& profile) {
    report::Verdict page;
    page.profile = profile;
    page.pass = v.Passed();
    page.line = check::VerdictLine(v);
    for (const check::Result& r : v.results) {
        if (r.status == check::Status::Fail) {
            page.failures.push_back({r.name + ": " + r.Message(), r.index});
        }
    }
    return page;
}

} // namespace

cmdline::Definition ReportDefinition() {
    return {
        .name = "report",
        .synopsis = "[OPTIONS] CAPTURE -o OUT.html",
        .description =
            "Writes a run report of a capture (- reads standard input): one HTML page that opens\n"
            "in any browser with no network and no other file. It shows the capture's name, size\n"
            "and length in time; an overview of the whole run with the analyzer's blocks marked\n"
            "(a click shows the events from there); the motor's step rate over time with its net\n"
            "position; the table of events (the fields of analyze --format csv), a page at a time\n"
            "and filtered by the line that changed; and the numbers of analyze --summary. With\n"
            "--profile, the verdict of check against that profile in large letters at the top, "
            "and\n"
            "each failed check with its place. The capture of any size is read once, in pieces.",
        .options = {{"output", 'o', "OUT.html", "the page to write, - for standard output"},
                    {"profile", 0, "P",
                     "check the capture against the profile P (as check --profile)"}},
        .inputs = cmdline::Inputs::OneCapture,
        .exits = {{kOk, "the report was written"},
                  {kIoError, "the capture could not be read, or the page written"},
                  {kUsage, "bad options, or a profile refused"}},
        .exitNote = "  (a FAIL is shown in the page, not in the status: check gives it)\n",
        .examples = "  printer-bench-cli report 8.dat -o 8.html\n"
                    "  printer-bench-cli report 8.dat --profile board.toml -o 8.html\n"
                    "  printer-bench-cli report - -o soak.html < soak.dat\n",
    };
}

int Report(const cmdline::Options& options, std::FILE* out, std::FILE* err) {
    if (!options.Has("output") || options.Value("output").empty()) {
        return options.Usage(err, "takes -o OUT.html, the page to write");
    }
    const std::string output = options.Value("output") == "-" ? "" : options.Value("output");
    if (output.empty() && files::IsTerminal(out)) {
        return options.Usage(err, "-o - would write the page onto the terminal; redirect "
                                  "standard output, or name a file");
    }
    const std::string& path = options.Capture();
    std::vector<files::NamedInput> inputs{{"capture", path}};
    if (options.Has("profile")) {
        inputs.push_back({"profile", options.Value("profile")});
    }
    if (const std::string problem = files::OutputsProblem({{"-o", options.Value("output")}},
                                                          inputs, files::StreamDescriptor(out));
        !problem.empty()) {
        return options.Usage(err, problem);
    }
    // A refused profile ends the command before anything is read or written.
    std::unique_ptr<check::Checker> checker;
    if (options.Has("profile")) {
        const check::LoadedProfile loaded = check::LoadProfile(options.Value("profile"));
        if (!loaded.profile) {
            std::fprintf(err, "printer-bench-cli report: %s\n", loaded.error.Text().c_str());
            return kUsage;
        }
        checker = std::make_unique<check::Checker>(*loaded.profile);
    }
    files::CaptureReader reader;
    if (!reader.Open(path)) {
        return options.Fail(err, reader.Error());
    }
    files::ReplacingOutput file;
    if (!output.empty() && !file.Create(output)) {
        return options.Fail(err, file.Error());
    }
    std::FILE* page = output.empty() ? out : file.Stream();
    const double rate = board::kLinePace;
    report::Header header;
    header.name = path == "-" ? "стандартный ввод" : path;
    header.version = cmdline::VersionLine().substr(0, cmdline::VersionLine().size() - 1);
    header.made = Now();
    SummaryCounter summary;
    report::PageWriter writer(page, header, rate, reader.Expected(), &summary);
    // Pieces that stay in the core's own cache between the read's copy and the scans.
    std::vector<std::uint8_t> buffer(kPiece);
    for (std::size_t n; (n = reader.Read(buffer.data(), buffer.size())) > 0;) {
        const auto piece = std::span(buffer).first(n);
        writer.Feed(piece);
        if (checker) {
            checker->Feed(piece);
        }
    }
    if (reader.Failed()) {
        // The page is not committed: the target stays as it was.
        return options.Fail(err, reader.Error());
    }
    std::vector<report::Field> fields;
    for (auto& [name, value] : summary.Fields(writer.Scan(), rate)) {
        fields.push_back({name, value});
    }
    std::optional<report::Verdict> verdict;
    if (checker) {
        verdict = PageVerdict(checker->Finish(), options.Value("profile"));
    }
    const bool written = writer.Finish(fields, verdict ? &*verdict : nullptr);
    if (!output.empty() && !file.Commit()) {
        return options.Fail(err, file.Error());
    }
    // A failed write to standard output is reported with its reason once it is closed.
    return written ? kOk : kIoError;
}

} // namespace cli
