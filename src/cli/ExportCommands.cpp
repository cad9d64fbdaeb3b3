#include "cli/Capture.h"
#include "cli/Cli.h"
#include "cli/Commands.h"
#include "cli/Options.h"

#include "board/Board.h"
#include "exporter/Export.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace cli {

namespace {

const std::string kRateHelp =
    "samples a second (default " + board::LinePaceText() + ", the line's pace)";

// A progress bar on stderr for long work, when stderr is a terminal. It ends at 100 % with a
// new line once, however often the writer reports the end.
exporter::Progress ProgressBar(std::FILE* err, const char* command, std::uint32_t samples) {
    if (!IsTerminal(err) || samples < (1u << 22)) {
        return {};
    }
    auto finished = std::make_shared<bool>(false);
    return [err, command, finished](double f) {
        if (*finished) {
            return;
        }
        f = std::clamp(f, 0.0, 1.0);
        const int width = 40;
        const int done = static_cast<int>(f * width);
        std::fprintf(err, "\r%s [%.*s%*s] %3d%%", command, done,
                     "########################################", width - done, "",
                     static_cast<int>(f * 100));
        if (f >= 1.0) {
            std::fputc('\n', err);
            *finished = true;
        }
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
        "Writes a capture as a Value Change Dump, for waveform viewers and sigrok: the eight\n"
        "lines as one-bit wires step, dir, bit2, bit3, paper, feed, carriage, sensor_power.\n"
        "\n"
        "The default timescale is the coarsest unit (1, 10 or 100 of s, ms, us, ns, ps, fs)\n"
        "under which every sample keeps a time of its own: sigrok, which takes the unit as\n"
        "its sample period, reads at most 10 samples for each one. Each change's time is\n"
        "rounded to the nearest unit, so it lies within half a unit of its sample's time;\n"
        "at the line's pace (95.5 us a sample, unit 10 us) within 5 us. When a sample is a\n"
        "whole number of units (a power-of-ten rate gets its own period) every time is exact.\n"
        "A unit longer than a sample, or so short that the last time passes 64 bits, is\n"
        "refused.",
        {{"output", 'o', "OUT.vcd", "the file to write (default: standard output)"},
         {"sample-rate", 0, "HZ", kRateHelp.c_str()},
         {"timescale", 0, "UNIT", "the time unit, for example 1ns or 10us (default: above)"},
         {"gtkw", 0, "FILE", "also write a GTKWave save file: the lines in the window's order"}});
    double rate = 0;
    Capture capture;
    if (const int code = Prepare(options, args, out, err, 0, &rate, capture); code != kGoOn) {
        return code;
    }
    exporter::Timescale scale;
    exporter::TimescaleFor(rate, &scale);
    if (options.Has("timescale")) {
        int exponent = 0;
        if (!exporter::ParseTimescale(options.Value("timescale"), &exponent) ||
            !exporter::TimescaleAt(rate, exponent, &scale)) {
            return options.Usage(err, "--timescale takes 1, 10 or 100 and one of s, ms, us, ns, "
                                      "ps, fs, for example 10us");
        }
    }
    if (const std::string problem = exporter::TimescaleProblem(scale, capture.Length());
        !problem.empty()) {
        return options.Usage(err, "cannot write this capture exactly enough: " + problem);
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
    bool ok = exporter::WriteVcd(capture.Data(), capture.Length(), rate, scale, file,
                                 ProgressBar(err, "export-vcd", capture.Length()));
    if (file != out) {
        ok = std::fclose(file) == 0 && ok;
    }
    if (!ok) {
        std::fprintf(err, "printer-bench-cli export-vcd: cannot write %s\n",
                     options.Has("output") ? options.Value("output").c_str() : "standard output");
        return kIoError;
    }
    if (options.Has("gtkw")) {
        // The save file names the VCD by its full path, so that it opens from anywhere.
        std::string dumpfile;
        if (options.Has("output")) {
            if (char* full = ::realpath(options.Value("output").c_str(), nullptr)) {
                dumpfile = full;
                std::free(full);
            }
        }
        const std::string path = options.Value("gtkw");
        std::FILE* save = std::fopen(path.c_str(), "wb");
        const bool saved = save != nullptr && exporter::WriteGtkwSave(save, dumpfile, scale);
        if (save == nullptr || std::fclose(save) != 0 || !saved) {
            std::fprintf(err, "printer-bench-cli export-vcd: cannot write %s: %s\n", path.c_str(),
                         std::strerror(errno));
            return kIoError;
        }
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
