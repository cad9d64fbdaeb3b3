/*
 * Writes a capture as a VCD dump, with a GTKWave save file if wanted, or as a sigrok session. Both
 * commands share Prepare, which settles the sample rate and opens the capture, and then pull the
 * samples through Pieces, so the reader is used up in one pass while the output is written.
 * CommandFiles owns the reader and the outputs, and its calls have a fixed order: Output for each
 * name, Check, Create, the writing, then Commit. An error before Create leaves no output made, and
 * one before Commit leaves the targets as they were.
 */
#include "cli/Cli.h"
#include "cli/Commands.h"

#include "board/Board.h"
#include "cmdline/CommandFiles.h"
#include "cmdline/Options.h"
#include "exporter/Export.h"
#include "files/CaptureReader.h"
#include "files/OutputPath.h"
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

// The outputs' names in the helps: "OUT.vcd", "OUT.sr".
const std::string kVcdOutput = exporter::OutputName(exporter::kVcdDump);
// The definitions take these strings through c_str(), so they live at namespace scope, where the
// pointers stay good for the whole run.
const std::string kSessionOutput = exporter::OutputName(exporter::kSigrokSession);

const std::string kRateHelp =
    "samples a second (default " + board::LinePaceText() + ", the line's pace)";

// A progress bar on stderr for long work, when stderr is a terminal. It ends at 100 % with a
// new line once, however often the writer reports the end.
exporter::Progress ProgressBar(std::FILE* err, const char* command,
                               std::optional<std::uint64_t> samples) {
    // An empty Progress means no bar. That is the case when stderr is not a terminal, for a
    // stream, whose length is unknown, and for captures below 4,194,304 samples.
    if (!files::IsTerminal(err) || !samples || *samples < (1u << 22)) {
        return {};
    }
    // Shared, so that copies of the callable agree on whether the bar has ended; a flag held by
    // value would be separate in each copy.
    auto finished = std::make_shared<bool>(false);
    return [err, command, finished](double f) {
        if (*finished) {
            return;
        }
        // Keeps done between 0 and 40. Outside that range the padding width or the precision given
        // to fprintf could turn negative, which means something else there.
        f = std::clamp(f, 0.0, 1.0);
        const int width = 40;
        const int done = static_cast<int>(f * width);
        // The carriage return draws the bar over the previous one. At f = 0.5, done is 20: the
        // precision prints 20 of the 40 marks, and the empty string padded to 20 fills up the
        // rest.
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

// Negative, so that it cannot be taken for kOk, which would end the command as a success.
constexpr int kGoOn = -1;

const char* const kWindowBoundHelp =
    "only the first 16,777,215 bytes, as the window loads them (a note says\n"
    "                          when the capture holds more)";

// What both exports do first: the sample rate (at least
// minRate), and the capture opened for reading, whole unless --window-bound. Returns kGoOn, or
// the exit code to end with.
int Prepare(const cmdline::Options& options, std::FILE* err, double minRate, exporter::Rate* rate,
            cmdline::CommandFiles& io) {
    *rate = exporter::Rate(board::kBaud, board::kBitsPerByte);
    // Only tells whether a timescale exists for the rate; the value is dropped, and ExportVcd
    // works out its own.
    exporter::Timescale scale;
    // The tests run from left to right: the text must parse into *rate before a timescale is
    // sought for it and its value is held against minRate. Without the option the line's own pace
    // stands and none of this runs.
    if (options.Has("sample-rate") &&
        (!exporter::ParseRate(options.Value("sample-rate"), rate) ||
         !exporter::TimescaleFor(*rate, &scale) || rate->Value() < minRate)) {
        return options.Usage(err, "--sample-rate takes samples a second, at least " +
                                      std::string(minRate > 0 ? "1" : "above 0") +
                                      " and at most 1e11");
    }
    // The limit is set when the capture is opened, so both exports see a bounded capture as simply
    // ending there; Longer() then tells that there was more.
    if (!io.OpenCapture(options.Capture(), options.Has("window-bound")
                                                  ? board::kLoadMax
                                                  : files::CaptureReader::kNoLimit)) {
        return io.Status();
    }
    return kGoOn;
}

// The pieces of the capture as the reader gives them.
exporter::SampleSource Pieces(files::CaptureReader& reader) {
    // Holds the reader by reference, so the CommandFiles that owns it must outlive the writing.
    // Each call moves the reader on, which means that the samples can be gone through once.
    return [&reader] { return reader.Next(); };
}

// The wires' names as the board's table gives them, the help's line broken before the last.
std::string WireNames() {
    std::string names;
    for (const board::Line& line : board::kLines) {
        // The last line is found by its address, which works because the loop takes references
        // into the table; a copy would not match.
        const bool last = &line == std::end(board::kLines) - 1;
        // The separator goes before the name: nothing for the first, a comma and a line break for
        // the last, a comma and a space for the others. Names a, b and c give "a, b," and then c
        // on a new line.
        names += std::string(names.empty() ? "" : last ? ",\n" : ", ") + line.name;
    }
    return names;
}

} // namespace

// The wire names come from the board's table through WireNames, so the help follows that table.
// The default in the options' help, standard output, is the "-" that ExportVcd puts in when -o is
// missing.
cmdline::Definition ExportVcdDefinition() {
    return {
        .name = "export-vcd",
        .synopsis = "[OPTIONS] CAPTURE",
        .description =
            std::string("Writes a capture of any size as a ") + exporter::kVcdDump.what +
            ", for waveform viewers and sigrok:\n"
            "the eight lines as one-bit wires " +
            WireNames() +
            ". The capture is read in pieces as the dump is written, so memory stays\n"
            "small however long it is; a stream (- or a pipe) is read to its end, and its header\n"
            "says \"streamed\" where a file's gives the sample count.\n"
            "\n"
            "The default timescale is the coarsest unit (1, 10 or 100 of s, ms, us, ns, ps, fs)\n"
            "under which every sample keeps a time of its own: sigrok, which takes the unit as\n"
            "its sample period, reads at most 10 samples for each one. Each change's time is\n"
            "the sample's own time, computed exactly from the rate, rounded to the nearest unit:\n"
            "at the line's pace (95.5 us a sample, unit 10 us) within 5 us, never drifting. When\n"
            "a sample is a whole number of units (a power-of-ten rate gets its own period) every\n"
            "time is exact. A unit longer than a sample, or so short that the last time passes\n"
            "64 bits, is refused. --gtkw opens GTKWave on about 250 samples at its window size.",
        .options =
            {{"output", 'o', kVcdOutput.c_str(),
              "the file to write, - for standard output (the default)"},
             {"sample-rate", 0, "HZ", kRateHelp.c_str()},
             {"timescale", 0, "UNIT", "the time unit, for example 1ns or 10us (default: above)"},
             {"gtkw", 0, "FILE",
              std::string("also write a ") + exporter::kGtkwaveSave.what +
                  ": the lines in the window's order"},
             {"window-bound", 0, nullptr, kWindowBoundHelp}},
        .inputs = cmdline::Inputs::OneCapture,
        .examples =
            "  printer-bench-cli export-vcd 8.dat -o 8.vcd --gtkw 8.gtkw\n"
            "  gtkwave 8.vcd 8.gtkw\n"
            "  printer-bench-cli export-vcd 8.dat --sample-rate 10000 -o - | gzip > 8.vcd.gz\n"
            "  printer-bench-cli export-vcd - --timescale 1ns < 8.dat > 8.vcd\n",
    };
}

int ExportVcd(const cmdline::Options& options, std::FILE* out, std::FILE* err) {
    exporter::Rate rate;
    cmdline::CommandFiles io(options, out, err);
    // Any rate above 0 will do for a VCD, hence a minimum of 0; a value of kGoOn or an exit code
    // is all that comes back, and the rate and the open reader are left in rate and io.
    if (const int code = Prepare(options, err, 0, &rate, io); code != kGoOn) {
        return code;
    }
    files::CaptureReader& reader = io.Reader();
    exporter::Timescale scale;
    // The default unit for the rate. For a rate given by option Prepare has already had this call
    // succeed, so the result is not asked for again.
    exporter::TimescaleFor(rate, &scale);
    // A given unit replaces the default in two steps: its text becomes an exponent, then
    // TimescaleAt decides whether that unit can serve this rate. Both failures get the same
    // message.
    if (options.Has("timescale")) {
        int exponent = 0;
        if (!exporter::ParseTimescale(options.Value("timescale"), &exponent) ||
            !exporter::TimescaleAt(rate, exponent, &scale)) {
            return options.Usage(err, "--timescale takes 1, 10 or 100 and one of s, ms, us, ns, "
                                      "ps, fs, for example 10us");
        }
    }
    const std::string output = options.Value("output", "-");
    const bool toStdout = output == "-";
    const bool withSave = options.Has("gtkw");
    const std::string gtkw = options.Value("gtkw");
    if (withSave && gtkw == "-") {
        return options.Usage(err, "--gtkw takes a file name: standard output is for the VCD");
    }
    // Output returns the number under which Stream later gives the file. Without --gtkw, save is
    // just a filler 0 and is not used.
    const std::size_t dump = io.Output("-o", output);
    const std::size_t save = withSave ? io.Output("--gtkw", gtkw) : 0;
    if (!io.Check()) {
        return io.Status();
    }
    const std::optional<std::uint64_t> count = reader.Expected();
    // With a known count the last sample's time is tested now, before a file is made. A stream has
    // no count yet, so for it the same question is put after the writing has stopped.
    if (count) {
        if (const std::string problem = exporter::TimescaleProblem(scale, *count);
            !problem.empty()) {
            return options.Usage(err, "cannot write this capture exactly enough: " + problem);
        }
    }
    if (reader.Longer()) {
        options.Note(err, reader.LongerNote()); // only with --window-bound
    }
    // Both files are made before anything is written, and take their targets' places together.
    if (!io.Create()) {
        return io.Status();
    }
    const bool written = exporter::WriteVcd(Pieces(reader), count, rate, scale, io.Stream(dump),
                                            ProgressBar(err, "export-vcd", count));
    // Asked before the writer's own result, because a read error also ends the supply of pieces;
    // going on to the commit could put a cut dump in the target's place.
    if (reader.Failed()) {
        return io.Fail(reader.Error()); // the files are left as they were
    }
    // For a stream that could not be written, the samples read so far plus one are put to the
    // timescale test, to tell a time that no longer fits from a failed write. If the test finds
    // nothing, the case goes on to Commit as a write failure.
    if (!written && !count) {
        if (const std::string problem = exporter::TimescaleProblem(scale, reader.Done() + 1);
            !problem.empty()) {
            return io.Fail("cannot write this capture exactly enough: " + problem);
        }
    }
    // A dump on standard output has no path to name, so the save file is given an empty one.
    if (withSave) {
        // The save file names the VCD by its full path, so that it opens from anywhere.
        exporter::WriteGtkwSave(io.Stream(save), toStdout ? "" : files::FullPath(output), scale);
    }
    // Passes the writer's result on, so a dump that failed is not put in place, nor is the save
    // file beside it.
    return io.Commit(written);
}

cmdline::Definition ExportSrDefinition() {
    return {
        .name = "export-sr",
        .synopsis = "[OPTIONS] CAPTURE",
        .description =
            std::string("Writes a capture of any size as a ") + exporter::kSigrokSession.what +
            " (." + exporter::kSigrokSession.extensions[0] + "), for PulseView and\n"
            "sigrok-cli: the samples byte for byte, in logic chunks of 4 MiB as sigrok's own\n"
            "sessions hold them, with the eight channel names and the sample rate (whole hertz,\n"
            "as sigrok keeps it). The capture is read in pieces as the archive is written, so\n"
            "memory stays small however long it is; a stream is read to its end.",
        .options = {{"output", 'o', kSessionOutput.c_str(),
                     std::string("the file to write, - for standard output (default: CAPTURE "
                                 "with .") +
                         exporter::kSigrokSession.extensions[0] + ")"},
                    {"sample-rate", 0, "HZ", kRateHelp.c_str()},
                    {"window-bound", 0, nullptr, kWindowBoundHelp}},
        .inputs = cmdline::Inputs::OneCapture,
        .examples = "  printer-bench-cli export-sr 8.dat\n"
                    "  pulseview 8.sr\n"
                    "  printer-bench-cli export-sr - -o run.sr < 8.dat\n",
    };
}

// Follows the same steps as ExportVcd, but has to find a name for the output first, since a
// session goes to a file beside the capture unless -o says otherwise.
int ExportSr(const cmdline::Options& options, std::FILE* out, std::FILE* err) {
    exporter::Rate rate;
    cmdline::CommandFiles io(options, out, err);
    // sigrok keeps whole hertz: at least 1.
    if (const int code = Prepare(options, err, 0.5, &rate, io); code != kGoOn) {
        return code;
    }
    files::CaptureReader& reader = io.Reader();
    const std::string& input = options.Capture();
    std::string output = options.Value("output");
    // The default name is made from the capture's name, which standard input does not have, so -o
    // is required there.
    if (!options.Has("output") && input == "-") {
        return options.Usage(err, "a capture from standard input has no name to give the "
                                  "session: name it with -o (- for standard output)");
    }
    if (!options.Has("output")) {
        // CAPTURE with the session's extension in place of its own.
        const auto slash = input.rfind('/');
        // A dot counts as the start of an extension only after the last slash. "8.dat" becomes
        // "8.sr", while "runs.d/8" has its dot in the directory and becomes "runs.d/8.sr".
        const auto dot = input.rfind('.');
        output = (dot != std::string::npos && (slash == std::string::npos || dot > slash)
                      ? input.substr(0, dot)
                      : input) +
                 "." + exporter::kSigrokSession.extensions[0];
    }
    const bool toStdout = output == "-";
    // An archive is binary, so it is refused on a terminal, though a pipe or a redirection is
    // fine. No output has been made at this point.
    if (toStdout && files::IsTerminal(out)) {
        return options.Usage(err, "-o - would write a zip archive onto the terminal; redirect "
                                  "standard output, or name a file");
    }
    const std::size_t session = io.Output("-o", output);
    if (!io.Check()) {
        return io.Status();
    }
    if (reader.Longer()) {
        options.Note(err, reader.LongerNote()); // only with --window-bound
    }
    if (!io.Create()) {
        return io.Status();
    }
    std::string error;
    // Expected() is empty for a stream: the writer then works without a sample count, and
    // ProgressBar gives no bar.
    const bool written = exporter::WriteSigrokSession(
        Pieces(reader), reader.Expected(), rate.Value(), io.Stream(session), &error,
        ProgressBar(err, "export-sr", reader.Expected()));
    if (reader.Failed()) {
        return io.Fail(reader.Error()); // the file is left as it was
    }
    // Catches a failure that is not the file's own write error, for which the writer left its
    // reason in error. Other failures go on to Commit with written false.
    if (!written && !toStdout && !io.WriteFailed(session)) {
        return io.Fail("cannot write " + output + ": " + error);
    }
    // A failed write is reported with the system's reason by the commit; standard output's on
    // the way out.
    return io.Commit(written);
}

} // namespace cli
