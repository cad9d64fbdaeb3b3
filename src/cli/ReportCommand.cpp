/*
 * Builds an HTML report from a capture in one pass. The order of the steps matters: the paths are
 * checked together, the profile is loaded, and then the capture is opened and the output created.
 * Each piece read goes to the page writer and, with a profile, to the checker as well, so the
 * capture is never held whole here. The checker's verdict is taken once the last piece is in and
 * given to the page as it is finished; the commit comes last.
 */
#include "cli/Cli.h"
#include "cli/Commands.h"
#include "run/RunPage.h"

#include "check/Checker.h"
#include "cmdline/CommandFiles.h"
#include "cmdline/Options.h"
#include "files/CaptureReader.h"
#include "files/OutputPath.h"
#include "files/ReplacingOutput.h"
#include "files/StandardStreams.h"

#include <memory>
#include <vector>

namespace cli {

namespace {

// Pieces that stay in the core's own cache between the read's copy and the scans.
constexpr std::size_t kPiece = 1 << 16;

} // namespace

// The exit list holds no status for a failed check: Report returns the outcome of writing the
// page, and the verdict is seen in the page alone.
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
                  {kUsage, "bad options, a profile refused, or a page that would land on the\n"
                           "capture or the profile"}},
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
    cmdline::CommandFiles io(options, out, err);
    io.Output("-o", options.Value("output"));
    io.Input("capture", path);
    if (options.Has("profile")) {
        io.Input("profile", options.Value("profile"));
    }
    // The output and the inputs have to be registered before Check, which is what lets it compare
    // the page's target with the capture and the profile.
    if (!io.Check()) {
        return io.Status();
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
    // The || stops at a capture that cannot be opened, so Create is not reached and no output is
    // started for it.
    if (!io.OpenCapture(path) || !io.Create()) {
        return io.Status();
    }
    files::CaptureReader& reader = io.Reader();
    run::RunPage writer(io.Stream(0), path == "-" ? "стандартный ввод" : path, reader.Expected());
    // Pieces that stay in the core's own cache between the read's copy and the scans.
    files::ReadBuffer buffer(kPiece);
    // Read may fill just part of the buffer, so the first n bytes alone are passed on. With full
    // reads, 150000 bytes arrive as 65536, 65536 and 18928.
    for (std::size_t n; (n = reader.Read(buffer.data(), buffer.size())) > 0;) {
        const auto piece = buffer.Span().first(n);
        writer.Feed(piece);
        if (checker) {
            checker->Feed(piece);
        }
    }
    // The loop ends on a 0 from Read both at the end of the capture and on an error; Failed tells
    // them apart.
    if (reader.Failed()) {
        // The page is not committed: the target stays as it was.
        return io.Fail(reader.Error());
    }
    std::optional<report::ShownVerdict> verdict;
    if (checker) {
        verdict = run::PageVerdict(checker->Finish(), options.Value("profile"));
    }
    // Without a profile the page gets a null pointer in place of a verdict.
    const bool written = writer.Finish(verdict ? &*verdict : nullptr);
    // A failed write to standard output is reported with its reason once it is closed.
    return io.Commit(written);
}

} // namespace cli
