#include "cli/Capture.h"
#include "cli/Cli.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "cli/Output.h"

#include "analyzer/Analyzer.h"
#include "platform/Cp1251.h"

#include <string>
#include <vector>

namespace cli {

namespace {

// Writes the report in large pieces, in the chosen code page.
class PrintSink : public analyzer::BlockSink {
public:
    PrintSink(std::FILE* out, bool cp1251) : m_out(out), m_cp1251(cp1251) {
        m_text.reserve(kPiece + 1024);
    }
    ~PrintSink() override = default;
    void Add(const analyzer::Block& block) override {
        analyzer::AppendBlockLines(block, m_text);
        if (m_text.size() >= kPiece) {
            Flush();
        }
    }
    // True when everything reached the stream.
    bool Finish() {
        Flush();
        return !m_failed && std::fflush(m_out) == 0;
    }

private:
    static constexpr std::size_t kPiece = 1 << 20;
    void Flush() {
        const std::string bytes = m_cp1251 ? platform::Utf8ToCp1251(m_text) : std::string();
        const std::string& put = m_cp1251 ? bytes : m_text;
        if (!put.empty() && std::fwrite(put.data(), 1, put.size(), m_out) != put.size()) {
            m_failed = true;
        }
        m_text.clear();
    }
    std::FILE* m_out;
    bool m_cp1251;
    bool m_failed = false;
    std::string m_text;
};

} // namespace

int Analyze(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    Options options(
        "analyze", "[OPTIONS] CAPTURE",
        "Writes the analyzer's report of a capture to standard output, one line each:\n"
        "the report the window's \"Анализатор\" shows for the same first 16,777,215 bytes.",
        {{"encoding", 0, "NAME", "utf8 (default) or cp1251, the journal's code page"}});
    options.AddSection("EXAMPLES",
                       "  printer-bench-cli analyze 8.dat\n"
                       "  printer-bench-cli analyze 8.dat --encoding cp1251 > report.txt\n"
                       "  printer-bench-cli analyze - < 8.dat\n");
    int code = 0;
    if (!options.Parse(args, out, err, &code)) {
        return code;
    }
    if (options.Positional().size() != 1) {
        return options.Usage(err, "takes one capture file");
    }
    const std::string enc = options.Has("encoding") ? options.Value("encoding") : "utf8";
    if (enc != "utf8" && enc != "utf-8" && enc != "cp1251") {
        return options.Usage(err, "--encoding takes utf8 or cp1251");
    }
    Capture capture;
    if (!capture.Open(options.Positional().front(), err, "analyze")) {
        return kIoError;
    }
    if (capture.Reader().SameFileAs(StreamDescriptor(out))) {
        return options.Usage(err, "standard output is the capture being read; name another output");
    }
    PrintSink sink(out, enc == "cp1251");
    analyzer::AnalyzeCapture(std::span(capture.Data(), capture.Length()), sink);
    // A failed write is reported with its reason once standard output is closed.
    return sink.Finish() ? kOk : kIoError;
}

} // namespace cli
