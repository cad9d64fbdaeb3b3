#include "cli/Capture.h"
#include "cli/Cli.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "cli/Output.h"

#include "app/AppState.h"
#include "exporter/Export.h"
#include "serial/PortLink.h"
#include "viewer/Load.h"

#include <cerrno>
#include <cstring>

namespace cli {

namespace {

constexpr const char* kRateHelp = "samples a second (default 10472.7, the line's pace)";

// A progress bar on stderr for long work, when stderr is a terminal.
exporter::Progress ProgressBar(std::FILE* err, const char* command, std::uint32_t samples) {
    if (!IsTerminal(err) || samples < (1u << 22)) {
        return {};
    }
    return [err, command](double f) {
        const int width = 40;
        const int done = static_cast<int>(f * width);
        std::fprintf(err, "\r%s [%.*s%*s] %3d%%", command, done,
                     "########################################", width - done, "",
                     static_cast<int>(f * 100));
        if (f >= 1.0)
            std::fputc('\n', err);
        std::fflush(err);
    };
}

constexpr int kGoOn = -1;

// What both exports do first: the options, one capture file, the sample rate (at least
// minRate), and the capture opened for reading. Returns kGoOn, or the exit code to end with.
int Prepare(Options& options, const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
            double minRate, double* rate, CaptureReader& reader) {
    int code = 0;
    if (!options.Parse(args, out, err, &code)) {
        return code;
    }
    if (options.Positional().size() != 1) {
        return options.Usage(err, "takes one capture file");
    }
    *rate = serial::kLineRate;
    exporter::Timescale scale;
    if (options.Has("sample-rate") && (!ParsePositiveNumber(options.Value("sample-rate"), rate) ||
                                       !exporter::TimescaleFor(*rate, &scale) || *rate < minRate)) {
        return options.Usage(err, "--sample-rate takes samples a second, at least " +
                                      std::string(minRate > 0 ? "1" : "above 0") +
                                      " and at most 1e11");
    }
    if (!reader.Open(options.Positional().front(), err, options.Command().c_str(),
                     viewer::kLoadLimit)) {
        return kIoError;
    }
    return kGoOn;
}

// An output that is the capture itself would destroy it: refused before anything is written.
// Returns kGoOn, or the usage exit code.
int RefuseOwnInput(const Options& options, const CaptureReader& reader, const std::string& output,
                   std::FILE* out, std::FILE* err) {
    if (output.empty() ? reader.SameFileAs(StreamDescriptor(out)) : reader.SameFileAs(output)) {
        return options.Usage(err, (output.empty() ? std::string("standard output") : output) +
                                      " is the capture being read; name another output");
    }
    return kGoOn;
}

} // namespace

int ExportVcd(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    Options options(
        "export-vcd", "[OPTIONS] CAPTURE",
        "Writes a capture as a Value Change Dump, for waveform viewers: the eight lines\n"
        "as one-bit wires step, dir, bit2, bit3, paper, feed, carriage, sensor_power.\n"
        "A power-of-ten sample rate gives exact sample times.",
        {{"output", 'o', "OUT.vcd", "the file to write (default: standard output)"},
         {"sample-rate", 0, "HZ", kRateHelp}});
    double rate = 0;
    CaptureReader reader;
    if (const int code = Prepare(options, args, out, err, 0, &rate, reader); code != kGoOn) {
        return code;
    }
    const std::string output = options.Value("output");
    if (const int code = RefuseOwnInput(options, reader, output, out, err); code != kGoOn) {
        return code;
    }
    // A file is streamed as the dump is written; anything else (a pipe) is read whole first, for
    // the sample count the header gives.
    std::uint64_t count = 0;
    bool buffered = false;
    if (reader.Expected()) {
        count = *reader.Expected();
        if (reader.Longer()) {
            reader.NoteLonger();
        }
    } else {
        std::uint32_t length = 0;
        if (!LoadIntoBuffer(reader, &length)) {
            return kIoError;
        }
        count = length;
        buffered = true;
    }
    exporter::Timescale scale;
    exporter::TimescaleFor(rate, &scale);
    if (std::uint64_t most = 0; !exporter::VcdTimesFit(scale, count, &most)) {
        char rateText[32];
        std::snprintf(rateText, sizeof rateText, "%.10g", rate);
        return options.Usage(err, std::string("at ") + rateText +
                                      " samples a second the times of " + std::to_string(count) +
                                      " samples overflow a VCD (it holds " + std::to_string(most) +
                                      " at this rate); give a higher --sample-rate");
    }
    OutputFile file;
    if (!output.empty() && !file.Create(output, err, "export-vcd")) {
        return kIoError;
    }
    bool given = false;
    const exporter::SampleSource source = [&]() -> std::span<const std::uint8_t> {
        if (!buffered) {
            return reader.Next();
        }
        if (given) {
            return {};
        }
        given = true;
        return {AppState.CaptureBuffer, static_cast<std::size_t>(count)};
    };
    const bool written =
        exporter::WriteVcd(source, count, rate, output.empty() ? out : file.Stream(),
                           ProgressBar(err, "export-vcd", static_cast<std::uint32_t>(count)));
    if (reader.Failed()) {
        return kIoError; // the reader said why; a file output is left as it was
    }
    if (!output.empty()) {
        return file.Commit() && written ? kOk : kIoError;
    }
    return written ? kOk : kIoError; // standard output's failure is reported on the way out
}

int ExportSr(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    Options options(
        "export-sr", "[OPTIONS] CAPTURE",
        "Writes a capture as a sigrok session file (.sr), for PulseView and sigrok-cli:\n"
        "the samples byte for byte, with the eight channel names and the sample rate\n"
        "(whole hertz, as sigrok keeps it).",
        {{"output", 'o', "OUT.sr", "the file to write (default: CAPTURE with .sr)"},
         {"sample-rate", 0, "HZ", kRateHelp}});
    double rate = 0;
    CaptureReader reader;
    // sigrok keeps whole hertz: at least 1.
    if (const int code = Prepare(options, args, out, err, 0.5, &rate, reader); code != kGoOn) {
        return code;
    }
    const std::string input = options.Positional().front();
    std::string output = options.Value("output");
    if (output.empty()) {
        const auto slash = input.rfind('/');
        const auto dot = input.rfind('.');
        output = (dot != std::string::npos && (slash == std::string::npos || dot > slash)
                      ? input.substr(0, dot)
                      : input) +
                 ".sr";
    }
    if (const int code = RefuseOwnInput(options, reader, output, out, err); code != kGoOn) {
        return code;
    }
    std::uint32_t length = 0;
    if (!LoadIntoBuffer(reader, &length)) {
        return kIoError;
    }
    OutputFile file;
    if (!file.Create(output, err, "export-sr")) {
        return kIoError;
    }
    std::string error;
    if (!exporter::WriteSigrokSession(file.Stream(), AppState.CaptureBuffer, length, rate, &error,
                                      ProgressBar(err, "export-sr", length))) {
        // A failed write is reported with the system's reason by the commit; anything else here,
        // and the target is left as it was.
        if (!file.WriteFailed()) {
            std::fprintf(err, "printer-bench-cli export-sr: cannot write %s: %s\n", output.c_str(),
                         error.c_str());
            return kIoError;
        }
        file.Commit();
        return kIoError;
    }
    return file.Commit() ? kOk : kIoError;
}

} // namespace cli
