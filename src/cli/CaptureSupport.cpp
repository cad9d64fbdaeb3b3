/*
 * Holds the steps the exports share, from checking the rate to loading the samples. PrepareExport
 * opens the reader that RefuseOwnInput and LoadWhole then work on, and RefuseOwnInput has to run
 * before the output is opened for writing.
 */
#include "cli/CaptureSupport.h"

#include "board/Board.h"
#include "files/StandardStreams.h"

#include <algorithm>
#include <memory>

namespace cli {

std::string SampleRateHelp() {
    return "samples a second (default " + board::LinePaceText() + ", the line's pace)";
}

// Below 4,194,304 samples, or when err is no terminal, the result is an empty Progress. The
// returned function keeps err and command as pointers, so both must outlive it.
exporter::Progress ProgressBar(std::FILE* err, const char* command, std::uint32_t samples) {
    if (!files::IsTerminal(err) || samples < (1u << 22)) {
        return {};
    }
    // Shared, so that copies of the function agree on whether the closing new line was written.
    auto finished = std::make_shared<bool>(false);
    return [err, command, finished](double f) {
        if (*finished) {
            return;
        }
        f = std::clamp(f, 0.0, 1.0);
        const int width = 40;
        // At f = 0.5, done is 20: 20 marks, 20 blanks and 50%. The clamp above keeps both widths
        // from going negative.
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

std::optional<int> PrepareExport(const cmdline::Options& options, std::FILE* err, double minRate,
                                 double* rate, files::CaptureReader& reader) {
    *rate = board::kLinePace;
    exporter::Timescale scale;
    // TimescaleFor sees only a rate that parsed. The default rate skips these tests.
    if (options.Has("sample-rate") &&
        (!cmdline::ParsePositiveNumber(options.Value("sample-rate"), rate) ||
         !exporter::TimescaleFor(*rate, &scale) || *rate < minRate)) {
        // The message names 1 for any minRate above 0, so it fits callers that pass 0 or 1.
        return options.Usage(err, "--sample-rate takes samples a second, at least " +
                                      std::string(minRate > 0 ? "1" : "above 0") +
                                      " and at most 1e11");
    }
    if (!reader.Open(options.Capture(), board::kLoadMax)) {
        return options.Fail(err, reader.Error());
    }
    return std::nullopt;
}

std::optional<int> RefuseOwnInput(const cmdline::Options& options,
                                  const files::CaptureReader& reader, const std::string& output,
                                  std::FILE* out, std::FILE* err) {
    // Standard output has no name to compare, so its descriptor is used, which also catches a
    // shell redirection onto the capture.
    if (output.empty() ? reader.SameFileAs(files::StreamDescriptor(out))
                       : reader.SameFileAs(output)) {
        return options.Usage(err, (output.empty() ? std::string("standard output") : output) +
                                      " is the capture being read; name another output");
    }
    return std::nullopt;
}

std::optional<int> LoadWhole(const cmdline::Options& options, files::CaptureReader& reader,
                             files::LoadedCapture& capture, std::FILE* err) {
    if (!capture.Load(reader)) {
        return options.Fail(err, reader.Error());
    }
    if (reader.Longer()) {
        options.Note(err, reader.LongerNote());
    }
    return std::nullopt;
}

} // namespace cli
