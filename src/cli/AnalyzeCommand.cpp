/*
 * Streams a capture through the analyzer's scan and writes either a report of its blocks or one
 * summary record to standard output. Analyze settles every option first, so a usage error ends the
 * command before the capture is opened. It then reads the input piece by piece into one Scanner,
 * whose sink is a Both that passes each block on to the report writer or to the summary counter.
 * The end of the input and a failed read both stop the loop, so the reader is asked which it was
 * before the output is completed. From the opening on, the exit code comes from the CommandFiles
 * object.
 */
#include "cli/Cli.h"
#include "cli/Commands.h"

#include "analyzer/Analyzer.h"
#include "board/Board.h"
#include "cmdline/CommandFiles.h"
#include "cmdline/Formats.h"
#include "cmdline/Options.h"
#include "files/CaptureReader.h"
#include "files/OutputPath.h"
#include "files/ReplacingOutput.h"
#include "files/StandardStreams.h"
#include "formats/BlockFormat.h"
#include "formats/BlockReport.h"
#include "formats/Fields.h"

#include <string>
#include <vector>

namespace cli {

namespace {

// The most one read takes, 65,536 bytes, so the memory for samples does not grow with the capture.
constexpr std::size_t kPiece = 1 << 16;

// Hands each block to both the report and the summary.
class Both : public analyzer::BlockSink {
public:
    // Either pointer may be null, and that sink is then left out. Neither is owned, so both sinks
    // must outlive the scan.
    Both(analyzer::BlockSink* a, analyzer::BlockSink* b) : m_a(a), m_b(b) {}
    void Add(const analyzer::Block& block) override {
        if (m_a != nullptr)
            m_a->Add(block);
        if (m_b != nullptr)
            m_b->Add(block);
    }

private:
    analyzer::BlockSink* m_a;
    analyzer::BlockSink* m_b;
};

} // namespace

// The field list, the format names and the sensor names in the help are taken from the tables the
// program works with, so a change there reaches the help without an edit here.
cmdline::Definition AnalyzeDefinition() {
    // The sensor lines' fields run from the first line's to the last's.
    const std::string first = board::kSensors.front().name;
    // front and back stand for the whole range in the help, so the order of kSensors shows in the
    // text.
    const std::string last = board::kSensors.back().name;
    const std::string rateHelp =
        "samples a second, for seconds (default " + board::LinePaceText() + ", the line's pace)";
    return {
        .name = "analyze",
        .synopsis = "[OPTIONS] CAPTURE",
        .description =
            "Writes the analyzer's report of a capture to standard output, the whole capture of "
            "any\n"
            "size read in pieces (- reads standard input): the lines of the window's "
            "\"Анализатор\"\n"
            "report, or one CSV row or JSON object a block with the fields\n"
            "  " +
            formats::BlockFields() +
            "\n"
            "(seconds: index / sample rate; steps: net steps since the previous block; position:\n"
            "their running sum; " +
            first + " to " + last +
            ": that line's bit in the block's sample;\n"
            "changed: the lines whose change caused the block, joined by + in CSV; initial_state: "
            "1\n"
            "when the block shows the printer's initial state). --summary writes one record "
            "instead.",
        .options =
            {{"format", 0, "NAME", cmdline::FormatChoices(formats::BlockFormats(), "text")},
             {"summary", 0, nullptr,
              "one record for the whole capture: samples, seconds, blocks, steps_forward,\n"
              "                          steps_backward, net_steps and per sensor line the blocks "
              "its\n"
              "                          change caused (" +
                  first + "_changes ... " + last +
                  "_changes) and\n"
                  "                          its state in the last sample, 0 or 1 (" +
                  first + "_final ...\n                          " + last + "_final)"},
             {"sample-rate", 0, "RATE", rateHelp.c_str()},
             {"window-bound", 0, nullptr,
              "only the first 16,777,215 bytes, as the window loads them: the report\n"
              "                          \"Анализатор\" shows for the same file"},
             {"encoding", 0, "NAME", "text in utf8 (default) or cp1251, the journal's code page"}},
        .inputs = cmdline::Inputs::OneCapture,
        .exits = {{kOk, "the report was written"},
                  {kIoError, "the capture could not be read, or the report written"},
                  {kUsage, "bad options"}},
        .examples = "  printer-bench-cli analyze 8.dat\n"
                    "  printer-bench-cli analyze --format csv soak.dat > soak.csv\n"
                    "  printer-bench-cli analyze --summary --format json - < 8.dat\n",
    };
}

// Returns the exit code. Messages and notes go to err, which keeps out clean for the report.
int Analyze(const cmdline::Options& options, std::FILE* out, std::FILE* err) {
    const std::string enc = options.Value("encoding", "utf8");
    // The match is exact and in lower case; utf-8 is taken as a second spelling of utf8.
    if (enc != "utf8" && enc != "utf-8" && enc != "cp1251") {
        return options.Usage(err, "--encoding takes utf8 or cp1251");
    }
    // Without --format the table's first entry is used, while the help calls text the default, so
    // text has to stay first for the two to agree.
    const formats::BlockFormat* format = formats::BlockFormats().front();
    // The lookup runs only when the option is given, and its null result for an unknown name leads
    // to the usage error.
    if (options.Has("format") &&
        (format = formats::BlockFormatNamed(options.Value("format"))) == nullptr) {
        return options.Usage(err, "--format takes " + cmdline::FormatNames(formats::BlockFormats()));
    }
    // The rate turns sample indexes into seconds and does not affect which blocks are found: index
    // 20,000 at a rate of 10,000 is 2 seconds.
    double rate = board::kLinePace;
    if (options.Has("sample-rate") &&
        (!cmdline::ParsePositiveNumber(options.Value("sample-rate"), &rate) || rate > 1e12)) {
        return options.Usage(err, "--sample-rate takes samples a second above 0");
    }
    const bool bound = options.Has("window-bound");
    cmdline::CommandFiles io(options, out, err);
    io.Output("", "-");
    // With --window-bound the reader stops at the load limit; otherwise it runs to the end of the
    // input. Check is reached only after a successful opening, and io holds the status of
    // whichever failed.
    if (!io.OpenCapture(options.Capture(),
                        bound ? board::kLoadMax : files::CaptureReader::kNoLimit) ||
        !io.Check()) {
        return io.Status();
    }
    files::CaptureReader& reader = io.Reader();
    const bool summary = options.Has("summary");
    formats::ReportWriter report(out, *format, rate, enc == "cp1251");
    formats::SummaryCounter counter;
    // Exactly one of the two pointers is set. With --summary the report writer gets no blocks and
    // is not finished below.
    Both sink(summary ? nullptr : &report, summary ? &counter : nullptr);
    analyzer::Scanner scan(sink);
    // Pieces that stay in the core's own cache between the read's copy and the scan.
    files::ReadBuffer piece(kPiece);
    // A read may return less than a full piece, so only its first n bytes are fed. With full
    // reads, 150,000 bytes arrive as 65,536, 65,536 and 18,928. The same Scanner takes them all,
    // so its counts run on across the pieces.
    for (std::size_t n; (n = reader.Read(piece.data(), piece.size())) > 0;) {
        scan.Feed(piece.Span().first(n));
    }
    // Asked before the summary is formatted or the report finished, so a partly read capture does
    // not end as a complete result.
    if (reader.Failed()) {
        return io.Fail(reader.Error());
    }
    if (bound && reader.Longer()) {
        options.Note(err, reader.LongerNote());
    }
    bool written = false;
    // The summary needs the scan's final totals, so it can be formatted only after the last piece.
    if (summary) {
        const std::string text = counter.Format(*format, scan, rate);
        // fwrite may only fill the stream's buffer, so the flush is needed to bring out a failure
        // such as a full disk.
        written =
            std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
    } else {
        written = report.Finish();
    }
    // A failed write is reported with its reason once standard output is closed.
    return io.Commit(written);
}

} // namespace cli
