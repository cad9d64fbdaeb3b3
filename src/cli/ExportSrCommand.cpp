/*
 * Writes a capture as a sigrok session, with the whole capture loaded into memory before the
 * output is created. ExportSr goes through a chain of steps that each return an optional exit
 * code: empty means go on, a value ends the command. The name of the output comes from -o or,
 * through SessionName, from the capture. A file is written through ReplacingOutput and takes its
 * place only at Commit, while standard output is written directly and has no commit.
 */
#include "cli/Cli.h"
#include "cli/Commands.h"
#include "cli/CaptureSupport.h"

#include "exporter/Export.h"
#include "files/CaptureReader.h"
#include "files/ReplacingOutput.h"
#include "files/StandardStreams.h"

namespace cli {

cmdline::Spec ExportSrSpec() {
    return {
        .name = "export-sr",
        .synopsis = "[OPTIONS] CAPTURE",
        .description =
            "Writes a capture as a sigrok session file (.sr), for PulseView and sigrok-cli:\n"
            "the samples byte for byte, with the eight channel names and the sample rate\n"
            "(whole hertz, as sigrok keeps it).",
        .options = {{"output", 'o', "OUT.sr",
                     "the file to write, - for standard output (default: CAPTURE with .sr)"},
                    {"sample-rate", 0, "HZ", SampleRateHelp()}},
        .inputs = cmdline::Inputs::OneCapture,
        .examples = "  printer-bench-cli export-sr 8.dat\n"
                    "  pulseview 8.sr\n"
                    "  printer-bench-cli export-sr - -o run.sr < 8.dat\n",
    };
}

namespace {

// CAPTURE with the session's extension (.sr) in place of its own.
std::string SessionName(const std::string& input) {
    // The dot must come after the last slash to count as an extension's: "8.dat" loses ".dat",
    // while "runs.d/8" is kept whole and gets the new extension added.
    const auto slash = input.rfind('/');
    const auto dot = input.rfind('.');
    // The pointer is used as it comes, so kExportFormats must keep an entry named "sr" with at
    // least one extension.
    const auto* session = cmdline::FormatNamed(kExportFormats, "sr");
    return (dot != std::string::npos && (slash == std::string::npos || dot > slash)
                ? input.substr(0, dot)
                : input) +
           "." + session->extensions[0];
}

} // namespace

int ExportSr(const cmdline::Options& options, std::FILE* out, std::FILE* err) {
    double rate = 0;
    files::CaptureReader reader;
    // sigrok keeps whole hertz: at least 1.
    if (const auto code = PrepareExport(options, err, 0.5, &rate, reader)) {
        return *code;
    }
    const std::string& input = options.Capture();
    std::string output = options.Value("output");
    // Tests the value and not the option's presence, so an empty -o gets the default name as well.
    if (output.empty() && input == "-") {
        return options.Usage(err, "a capture from standard input has no name to give the "
                                  "session: name it with -o (- for standard output)");
    }
    if (output.empty()) {
        output = SessionName(input);
    }
    const bool toStdout = output == "-";
    if (toStdout && files::IsTerminal(out)) {
        return options.Usage(err, "-o - would write a zip archive onto the terminal; redirect "
                                  "standard output, or name a file");
    }
    // Standard output is passed as an empty name. The call stands before Create, so a refusal
    // leaves the output alone.
    if (const auto code = RefuseOwnInput(options, reader, toStdout ? "" : output, out, err)) {
        return *code;
    }
    files::LoadedCapture capture;
    // Loading comes before Create too: a capture that cannot be loaded ends the command with no
    // output begun.
    if (const auto code = LoadWhole(options, reader, capture, err)) {
        return *code;
    }
    files::ReplacingOutput file;
    // For standard output the test stops at its first half, so file stays unused and its Stream
    // and Commit are not called below.
    if (!toStdout && !file.Create(output)) {
        return options.Fail(err, file.Error());
    }
    std::FILE* to = toStdout ? out : file.Stream();
    std::string error;
    // The writer gets all samples in one call, so the length for the progress bar is known even
    // when the capture came from a pipe.
    if (!exporter::WriteSigrokSession(capture.Samples(), rate, to, &error,
                                      ProgressBar(err, "export-sr", capture.Length()))) {
        // A failed write is reported once with the system's reason: by the commit, or on the way
        // out for standard output. Anything else here, and a file is left as it was.
        if (toStdout ? files::StreamFailed(out) : file.WriteFailed()) {
            return toStdout || file.Commit() ? kIoError : options.Fail(err, file.Error());
        }
        return options.Fail(err, "cannot write " +
                                     (toStdout ? std::string("standard output") : output) + ": " +
                                     error);
    }
    // Standard output has nothing to commit and ends with kOk; a file counts as written only once
    // Commit succeeds.
    return toStdout || file.Commit() ? kOk : options.Fail(err, file.Error());
}

} // namespace cli
