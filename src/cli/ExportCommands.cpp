#include "cli/Capture.h"
#include "cli/Cli.h"
#include "cli/Commands.h"
#include "cli/Options.h"

#include "board/Board.h"
#include "exporter/Export.h"

#include <cerrno>
#include <cstring>

namespace cli {

namespace {

const std::string kRateHelp =
    "samples a second (default " + board::LinePaceText() + ", the line's pace)";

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
// minRate), and the capture opened. Returns kGoOn, or the exit code to end with.
int Prepare(Options& options, const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
            double minRate, double* rate, Capture& capture) {
    int code = 0;
    if (!options.Parse(args, out, err, &code)) {
        return code;
    }
    if (options.Positional().size() != 1) {
        return options.Usage(err, "takes one capture file");
    }
    *rate = board::kLinePace;
    exporter::Timescale scale;
    if (options.Has("sample-rate") && (!ParsePositiveNumber(options.Value("sample-rate"), rate) ||
                                       !exporter::TimescaleFor(*rate, &scale) || *rate < minRate)) {
        return options.Usage(err, "--sample-rate takes samples a second, at least " +
                                      std::string(minRate > 0 ? "1" : "above 0") +
                                      " and at most 1e11");
    }
    if (!capture.Open(options.Positional().front(), err, options.Command().c_str())) {
        return kIoError;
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
         {"sample-rate", 0, "HZ", kRateHelp.c_str()}});
    double rate = 0;
    Capture capture;
    if (const int code = Prepare(options, args, out, err, 0, &rate, capture); code != kGoOn) {
        return code;
    }
    std::FILE* file = out;
    if (options.Has("output")) {
        file = std::fopen(options.Value("output").c_str(), "wb");
        if (file == nullptr) {
            std::fprintf(err, "printer-bench-cli export-vcd: cannot write %s: %s\n",
                         options.Value("output").c_str(), std::strerror(errno));
            return kIoError;
        }
    }
    bool ok = exporter::WriteVcd(capture.Data(), capture.Length(), rate, file,
                                 ProgressBar(err, "export-vcd", capture.Length()));
    if (file != out) {
        ok = std::fclose(file) == 0 && ok;
    }
    if (!ok) {
        std::fprintf(err, "printer-bench-cli export-vcd: cannot write %s\n",
                     options.Has("output") ? options.Value("output").c_str() : "standard output");
        return kIoError;
    }
    return kOk;
}

int ExportSr(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    Options options(
        "export-sr", "[OPTIONS] CAPTURE",
        "Writes a capture as a sigrok session file (.sr), for PulseView and sigrok-cli:\n"
        "the samples byte for byte, with the eight channel names and the sample rate\n"
        "(whole hertz, as sigrok keeps it).",
        {{"output", 'o', "OUT.sr", "the file to write (default: CAPTURE with .sr)"},
         {"sample-rate", 0, "HZ", kRateHelp.c_str()}});
    double rate = 0;
    Capture capture;
    // sigrok keeps whole hertz: at least 1.
    if (const int code = Prepare(options, args, out, err, 0.5, &rate, capture); code != kGoOn) {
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
    std::string error;
    if (!exporter::WriteSigrokSession(output, capture.Data(), capture.Length(), rate, &error,
                                      ProgressBar(err, "export-sr", capture.Length()))) {
        std::fprintf(err, "printer-bench-cli export-sr: cannot write %s: %s\n", output.c_str(),
                     error.c_str());
        return kIoError;
    }
    return kOk;
}

} // namespace cli
