#include "cli/Cli.h"
#include "cli/Commands.h"

#include "board/Board.h"
#include "cmdline/Options.h"
#include "exporter/Export.h"
#include "files/CaptureReader.h"
#include "files/ReplacingOutput.h"
#include "files/StandardStreams.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace cli {

namespace {

const std::string kRateHelp =
    "samples a second (default " + board::LinePaceText() + ", the line's pace)";

// A progress bar on stderr for long work, when stderr is a terminal. It ends at 100 % with a
// new line once, however often the writer reports the end.
exporter::Progress ProgressBar(std::FILE* err, const char* command, std::uint32_t samples) {
    if (!files::IsTerminal(err) || samples < (1u << 22)) {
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
// minRate), and the capture opened for reading. Returns kGoOn, or the exit code to end with.
int Prepare(cmdline::Options& options, const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
            double minRate, double* rate, files::CaptureReader& reader) {
    int code = 0;
    if (!options.Parse(args, out, err, &code)) {
        return code;
    }
    if (options.Positional().size() != 1) {
        return options.Usage(err, "takes one capture file");
    }
    *rate = board::kLinePace;
    exporter::Timescale scale;
    if (options.Has("sample-rate") && (!cmdline::ParsePositiveNumber(options.Value("sample-rate"), rate) ||
                                       !exporter::TimescaleFor(*rate, &scale) || *rate < minRate)) {
        return options.Usage(err, "--sample-rate takes samples a second, at least " +
                                      std::string(minRate > 0 ? "1" : "above 0") +
                                      " and at most 1e11");
    }
    if (!reader.Open(options.Positional().front(), err, options.Command().c_str(),
                     board::kLoadMax)) {
        return kIoError;
    }
    return kGoOn;
}

// An output that is the capture itself would destroy it: refused before anything is written.
// An empty name is standard output. Returns kGoOn, or the usage exit code.
int RefuseOwnInput(const cmdline::Options& options, const files::CaptureReader& reader, const std::string& output,
                   std::FILE* out, std::FILE* err) {
    if (output.empty() ? reader.SameFileAs(files::StreamDescriptor(out)) : reader.SameFileAs(output)) {
        return options.Usage(err, (output.empty() ? std::string("standard output") : output) +
                                      " is the capture being read; name another output");
    }
    return kGoOn;
}

} // namespace

int ExportVcd(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    cmdline::Options options(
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
        {{"output", 'o', "OUT.vcd", "the file to write, - for standard output (the default)"},
         {"sample-rate", 0, "HZ", kRateHelp.c_str()},
         {"timescale", 0, "UNIT", "the time unit, for example 1ns or 10us (default: above)"},
         {"gtkw", 0, "FILE", "also write a GTKWave save file: the lines in the window's order"}});
    options.AddSection(
        "EXAMPLES",
        "  printer-bench-cli export-vcd 8.dat -o 8.vcd --gtkw 8.gtkw\n"
        "  gtkwave 8.vcd 8.gtkw\n"
        "  printer-bench-cli export-vcd 8.dat --sample-rate 10000 -o - | gzip > 8.vcd.gz\n"
        "  printer-bench-cli export-vcd - --timescale 1ns < 8.dat > 8.vcd\n");
    double rate = 0;
    files::CaptureReader reader;
    if (const int code = Prepare(options, args, out, err, 0, &rate, reader); code != kGoOn) {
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
    // "-" is standard output, as no -o is.
    const std::string output = options.Value("output") == "-" ? "" : options.Value("output");
    const std::string gtkw = options.Value("gtkw");
    if (const int code = RefuseOwnInput(options, reader, output, out, err); code != kGoOn) {
        return code;
    }
    if (!gtkw.empty()) {
        if (const int code = RefuseOwnInput(options, reader, gtkw, out, err); code != kGoOn) {
            return code;
        }
    }
    // A file is streamed as the dump is written; anything else (a pipe) is read whole first, for
    // the sample count the header gives.
    std::uint64_t count = 0;
    const bool streamed = reader.Expected().has_value();
    std::optional<files::LoadedCapture> loaded;
    if (streamed) {
        count = *reader.Expected();
        if (reader.Longer()) {
            reader.NoteLonger();
        }
    } else {
        if (!loaded.emplace().Load(reader)) {
            return kIoError;
        }
        count = loaded->Length();
    }
    if (const std::string problem = exporter::TimescaleProblem(scale, count); !problem.empty()) {
        return options.Usage(err, "cannot write this capture exactly enough: " + problem);
    }
    files::ReplacingOutput file;
    if (!output.empty() && !file.Create(output, err, "export-vcd")) {
        return kIoError;
    }
    bool given = false;
    const exporter::SampleSource source = [&]() -> std::span<const std::uint8_t> {
        if (streamed) {
            return reader.Next();
        }
        if (given) {
            return {};
        }
        given = true;
        return loaded->Samples();
    };
    const bool written =
        exporter::WriteVcd(source, count, rate, scale, output.empty() ? out : file.Stream(),
                           ProgressBar(err, "export-vcd", static_cast<std::uint32_t>(count)));
    if (reader.Failed()) {
        return kIoError; // the reader said why; a file output is left as it was
    }
    if (!output.empty() ? !file.Commit() || !written : !written) {
        return kIoError; // standard output's failure is reported on the way out
    }
    if (!gtkw.empty()) {
        // The save file names the VCD by its full path, so that it opens from anywhere.
        std::string dumpfile;
        if (!output.empty()) {
            if (char* full = ::realpath(output.c_str(), nullptr)) {
                dumpfile = full;
                std::free(full);
            }
        }
        files::ReplacingOutput save;
        if (!save.Create(gtkw, err, "export-vcd")) {
            return kIoError;
        }
        exporter::WriteGtkwSave(save.Stream(), dumpfile, scale);
        if (!save.Commit()) {
            return kIoError;
        }
    }
    return kOk;
}

int ExportSr(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    cmdline::Options options(
        "export-sr", "[OPTIONS] CAPTURE",
        "Writes a capture as a sigrok session file (.sr), for PulseView and sigrok-cli:\n"
        "the samples byte for byte, with the eight channel names and the sample rate\n"
        "(whole hertz, as sigrok keeps it).",
        {{"output", 'o', "OUT.sr",
          "the file to write, - for standard output (default: CAPTURE with .sr)"},
         {"sample-rate", 0, "HZ", kRateHelp.c_str()}});
    options.AddSection("EXAMPLES", "  printer-bench-cli export-sr 8.dat\n"
                                   "  pulseview 8.sr\n"
                                   "  printer-bench-cli export-sr - -o run.sr < 8.dat\n");
    double rate = 0;
    files::CaptureReader reader;
    // sigrok keeps whole hertz: at least 1.
    if (const int code = Prepare(options, args, out, err, 0.5, &rate, reader); code != kGoOn) {
        return code;
    }
    const std::string input = options.Positional().front();
    std::string output = options.Value("output");
    if (output.empty() && input == "-") {
        return options.Usage(err, "a capture from standard input has no name to give the "
                                  "session: name it with -o (- for standard output)");
    }
    if (output.empty()) {
        const auto slash = input.rfind('/');
        const auto dot = input.rfind('.');
        output = (dot != std::string::npos && (slash == std::string::npos || dot > slash)
                      ? input.substr(0, dot)
                      : input) +
                 ".sr";
    }
    const bool toStdout = output == "-";
    if (toStdout && files::IsTerminal(out)) {
        return options.Usage(err, "-o - would write a zip archive onto the terminal; redirect "
                                  "standard output, or name a file");
    }
    if (const int code = RefuseOwnInput(options, reader, toStdout ? "" : output, out, err);
        code != kGoOn) {
        return code;
    }
    files::LoadedCapture capture;
    if (!capture.Load(reader)) {
        return kIoError;
    }
    const std::uint32_t length = capture.Length();
    std::string error;
    if (toStdout) {
        // Standard output's failure is reported on the way out.
        if (!exporter::WriteSigrokSession(capture.Samples(), rate,
                                          out, &error, ProgressBar(err, "export-sr", length)) &&
            !error.empty()) {
            std::fprintf(err, "printer-bench-cli export-sr: cannot write standard output: %s\n",
                         error.c_str());
            return kIoError;
        }
        return kOk;
    }
    files::ReplacingOutput file;
    if (!file.Create(output, err, "export-sr")) {
        return kIoError;
    }
    if (!exporter::WriteSigrokSession(capture.Samples(), rate,
                                      file.Stream(), &error,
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
