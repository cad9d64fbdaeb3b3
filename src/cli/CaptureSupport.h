#pragma once

#include "cmdline/Formats.h"
#include "cmdline/Options.h"
#include "exporter/Export.h"
#include "files/CaptureReader.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace cli {

// What the exports write, by name and extension.
enum class ExportFormat { Vcd, SigrokSession, GtkwaveSave };
inline constexpr cmdline::Format<ExportFormat> kExportFormats[] = {
    {"vcd", {"vcd"}, ExportFormat::Vcd},
    {"sr", {"sr"}, ExportFormat::SigrokSession},
    {"gtkw", {"gtkw"}, ExportFormat::GtkwaveSave},
};

// "samples a second (default 10472.7, the line's pace)".
std::string SampleRateHelp();

// A progress bar on stderr for long work, when stderr is a terminal. It ends at 100 % with a
// new line once, however often the writer reports the end.
exporter::Progress ProgressBar(std::FILE* err, const char* command, std::uint32_t samples);

// What both exports do first: the sample rate (at least minRate, at most 1e11) and the capture
// opened for reading at the load limit. The exit code to end with, or nothing to go on.
std::optional<int> PrepareExport(const cmdline::Options& options, std::FILE* err, double minRate,
                                 double* rate, files::CaptureReader& reader);

// An output that is the capture itself would destroy it: refused before anything is written.
// An empty name is standard output. The usage exit code, or nothing to go on.
std::optional<int> RefuseOwnInput(const cmdline::Options& options,
                                  const files::CaptureReader& reader, const std::string& output,
                                  std::FILE* out, std::FILE* err);

// Loads the rest of the reader, with the note for an input longer than a load; the exit code
// of a failed read, or nothing to go on.
std::optional<int> LoadWhole(const cmdline::Options& options, files::CaptureReader& reader,
                             files::LoadedCapture& capture, std::FILE* err);

} // namespace cli
