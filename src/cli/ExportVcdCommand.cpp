/*
 * Writes a capture as a VCD dump and, with --gtkw, a GTKWave save file that points to it.
 * ExportVcd settles the rate, the timescale and the names first, then needs the sample count,
 * which a file gives at once and other input gives only after being loaded whole. One callable
 * hides that difference from the writer. The dump is committed before WriteSaveFile runs, because
 * the path put into the save file is looked up on the disk.
 */
#include "cli/Cli.h"
#include "cli/Commands.h"
#include "cli/CaptureSupport.h"

#include "exporter/Export.h"
#include "files/CaptureReader.h"
#include "files/ReplacingOutput.h"

#include <cstdlib>

namespace cli {

cmdline::Spec ExportVcdSpec() {
    return {
        .name = "export-vcd",
        .synopsis = "[OPTIONS] CAPTURE",
        .description =
            "Writes a capture as a Value Change Dump, for waveform viewers and sigrok: the eight\n"
            "lines as one-bit wires step, dir, bit2, bit3, paper, feed, carriage, sensor_power.\n"
            "\n"
            "The default timescale is the coarsest unit (1, 10 or 100 of s, ms, us, ns, ps, fs)\n"
            "under which every sample keeps a time of its own: sigrok, which takes the unit as\n"
            "its sample period, reads at most 10 samples for each one. Each change's time is\n"
            "rounded to the nearest unit, so it lies within half a unit of its sample's time;\n"
            "at the line's pace (95.5 us a sample, unit 10 us) within 5 us. When a sample is a\n"
            "whole number of units (a power-of-ten rate gets its own period) every time is "
            "exact.\n"
            "A unit longer than a sample, or so short that the last time passes 64 bits, is\n"
            "refused.",
        .options = {{"output", 'o', "OUT.vcd",
                     "the file to write, - for standard output (the default)"},
                    {"sample-rate", 0, "HZ", SampleRateHelp()},
                    {"timescale", 0, "UNIT",
                     "the time unit, for example 1ns or 10us (default: above)"},
                    {"gtkw", 0, "FILE",
                     "also write a GTKWave save file: the lines in the window's order"}},
        .inputs = cmdline::Inputs::OneCapture,
        .examples =
            "  printer-bench-cli export-vcd 8.dat -o 8.vcd --gtkw 8.gtkw\n"
            "  gtkwave 8.vcd 8.gtkw\n"
            "  printer-bench-cli export-vcd 8.dat --sample-rate 10000 -o - | gzip > 8.vcd.gz\n"
            "  printer-bench-cli export-vcd - --timescale 1ns < 8.dat > 8.vcd\n",
    };
}

namespace {

// The GTKWave save file beside a dump written to output (empty: standard output), naming it by
// its full path so that it opens from anywhere.
int WriteSaveFile(const cmdline::Options& options, const std::string& gtkw,
                  const std::string& output, const exporter::Timescale& scale, std::FILE* err) {
    // Stays empty for a dump on standard output, and also when the path cannot be resolved; the
    // save file then names no dump.
    std::string dumpfile;
    if (!output.empty()) {
        // realpath needs the file to exist, so the dump must already be in its place. Given a null
        // buffer it allocates the result, which is freed here once copied.
        if (char* full = ::realpath(output.c_str(), nullptr)) {
            dumpfile = full;
            std::free(full);
        }
    }
    // An output of its own, apart from the dump's: if it fails, the command reports an error but
    // the dump already committed stays.
    files::ReplacingOutput save;
    if (!save.Create(gtkw)) {
        return options.Fail(err, save.Error());
    }
    exporter::WriteGtkwSave(save.Stream(), dumpfile, scale);
    return save.Commit() ? kOk : options.Fail(err, save.Error());
}

} // namespace

int ExportVcd(const cmdline::Options& options, std::FILE* out, std::FILE* err) {
    double rate = 0;
    files::CaptureReader reader;
    if (const auto code = PrepareExport(options, err, 0, &rate, reader)) {
        return *code;
    }
    exporter::Timescale scale;
    // The default unit for this rate, which stands unless --timescale replaces it below.
    exporter::TimescaleFor(rate, &scale);
    if (options.Has("timescale")) {
        int exponent = 0;
        // The text is parsed into an exponent first and then tried against the rate, so a
        // well-formed unit that does not suit the rate is refused here too.
        if (!exporter::ParseTimescale(options.Value("timescale"), &exponent) ||
            !exporter::TimescaleAt(rate, exponent, &scale)) {
            return options.Usage(err, "--timescale takes 1, 10 or 100 and one of s, ms, us, ns, "
                                      "ps, fs, for example 10us");
        }
    }
    // "-" is standard output, as no -o is.
    const std::string output = options.Value("output") == "-" ? "" : options.Value("output");
    const std::string gtkw = options.Value("gtkw");
    // Both output names are held against the input before anything is created or the samples are
    // read.
    if (const auto code = RefuseOwnInput(options, reader, output, out, err)) {
        return *code;
    }
    if (!gtkw.empty()) {
        if (const auto code = RefuseOwnInput(options, reader, gtkw, out, err)) {
            return *code;
        }
    }
    // A file is streamed as the dump is written; anything else (a pipe) is read whole first, for
    // the sample count the header gives.
    std::uint64_t count = 0;
    // A reader that knows its length in advance is streamed; one that does not has to be loaded to
    // be counted.
    const bool streamed = reader.Expected().has_value();
    // Filled only for input that is loaded. It lives outside the branch because the source below
    // hands out its samples during the writing.
    std::optional<files::LoadedCapture> loaded;
    if (streamed) {
        count = *reader.Expected();
        if (reader.Longer()) {
            options.Note(err, reader.LongerNote());
        }
    } else {
        if (const auto code = LoadWhole(options, reader, loaded.emplace(), err)) {
            return *code;
        }
        count = loaded->Length();
    }
    // Needs the final count, so it comes after the loading, and it comes before Create, so a
    // refused timescale leaves no file begun.
    if (const std::string problem = exporter::TimescaleProblem(scale, count); !problem.empty()) {
        return options.Usage(err, "cannot write this capture exactly enough: " + problem);
    }
    files::ReplacingOutput file;
    if (!output.empty() && !file.Create(output)) {
        return options.Fail(err, file.Error());
    }
    bool given = false;
    // Gives the writer pieces until an empty one marks the end. The reader does this by itself; a
    // loaded capture is handed over whole on the first call and given makes the next call return
    // nothing. Without that flag the same samples would come again and again. It captures by
    // reference, so it must not outlive this function.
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
    // An empty output name means standard output, for which file was not created and has no stream
    // to use.
    const bool written =
        exporter::WriteVcd(source, count, rate, scale, output.empty() ? out : file.Stream(),
                           ProgressBar(err, "export-vcd", static_cast<std::uint32_t>(count)));
    // Stands before the commit, so that a dump cut short by a read error does not replace an
    // earlier file.
    if (reader.Failed()) {
        return options.Fail(err, reader.Error()); // a file output is left as it was
    }
    if (!output.empty() && !file.Commit()) {
        return options.Fail(err, file.Error());
    }
    if (!written) {
        return kIoError; // standard output's failure is reported on the way out
    }
    // Comes last, when the dump has its final name and can be found by realpath.
    return gtkw.empty() ? kOk : WriteSaveFile(options, gtkw, output, scale, err);
}

} // namespace cli
