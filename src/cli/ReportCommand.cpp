#include "cli/Cli.h"
#include "cli/Commands.h"
#include "cli/ReportFormats.h"

#include "board/Board.h"
#include "cmdline/Options.h"
#include "files/CaptureReader.h"
#include "files/ReplacingOutput.h"
#include "files/StandardStreams.h"
#include "report/Page.h"

#include <ctime>
#include <vector>

namespace cli {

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

} // namespace

int Report(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    cmdline::Options options(
        "report", "[OPTIONS] CAPTURE -o OUT.html",
        "Writes a run report of a capture (- reads standard input): one HTML page that opens\n"
        "in any browser with no network and no other file. It shows the capture's name, size\n"
        "and length in time; an overview of the whole run with the analyzer's blocks marked\n"
        "(a click shows the events from there); the motor's step rate over time with its net\n"
        "position; the table of events (the fields of analyze --format csv), a page at a time\n"
        "and filtered by the line that changed; and the numbers of analyze --summary. The\n"
        "capture of any size is read once, in pieces.",
        {{"output", 'o', "OUT.html", "the page to write, - for standard output"}});
    options.AddSection("EXIT STATUS", "  0  the report was written\n"
                                      "  1  the capture could not be read, or the page written\n"
                                      "  2  bad options\n");
    options.AddSection("EXAMPLES", "  printer-bench-cli report 8.dat -o 8.html\n"
                                   "  printer-bench-cli report - -o soak.html < soak.dat\n");
    int code = 0;
    if (!options.Parse(args, out, err, &code)) {
        return code;
    }
    if (options.Positional().size() != 1) {
        return options.Usage(err, "takes one capture file, or - for standard input");
    }
    if (!options.Has("output") || options.Value("output").empty()) {
        return options.Usage(err, "takes -o OUT.html, the page to write");
    }
    const std::string output = options.Value("output") == "-" ? "" : options.Value("output");
    if (output.empty() && files::IsTerminal(out)) {
        return options.Usage(err, "-o - would write the page onto the terminal; redirect "
                                  "standard output, or name a file");
    }
    const std::string path = options.Positional().front();
    files::CaptureReader reader;
    if (!reader.Open(path, err, "report")) {
        return kIoError;
    }
    if (output.empty() ? reader.SameFileAs(files::StreamDescriptor(out)) : reader.SameFileAs(output)) {
        return options.Usage(err, (output.empty() ? std::string("standard output") : output) +
                                      " is the capture being read; name another output");
    }
    files::ReplacingOutput file;
    if (!output.empty() && !file.Create(output, err, "report")) {
        return kIoError;
    }
    std::FILE* page = output.empty() ? out : file.Stream();
    const double rate = board::kLinePace;
    report::Header header;
    header.name = path == "-" ? "стандартный ввод" : path;
    header.version = cmdline::VersionLine().substr(0, cmdline::VersionLine().size() - 1);
    header.made = Now();
    SummaryCounter summary;
    report::PageWriter writer(page, header, rate, reader.Expected(), &summary);
    for (auto piece = reader.Next(); !piece.empty(); piece = reader.Next()) {
        writer.Feed(piece);
    }
    if (reader.Failed()) {
        // The page is not committed: the target stays as it was.
        return kIoError;
    }
    std::vector<report::Field> fields;
    for (auto& [name, value] : summary.Fields(writer.Scan(), rate)) {
        fields.push_back({name, value});
    }
    const bool written = writer.Finish(fields, nullptr);
    if (!output.empty()) {
        return file.Commit() && written ? kOk : kIoError;
    }
    // A failed write to standard output is reported with its reason once it is closed.
    return written ? kOk : kIoError;
}

} // namespace cli
