#pragma once

#include "board/Board.h"
#include "exporter/Timescale.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace exporter {

// The files the exports write, one row a kind: its name, the extensions of its files (lower
// case, without the dot; unused ones nullptr), what it is in the helps' words, and the programs
// the top-level help says read it (nullptr for a file that goes with another). export-vcd,
// export-sr, their helps and the commands' list take them from here.
struct ExportFormat {
    const char* name;
    const char* extensions[3];
    const char* what;
    const char* readers;
};

inline constexpr ExportFormat kVcdDump = {"vcd", {"vcd"}, "Value Change Dump", "GTKWave, sigrok"};
inline constexpr ExportFormat kSigrokSession = {"sr", {"sr"}, "sigrok session file", "PulseView"};
inline constexpr ExportFormat kGtkwaveSave = {"gtkw", {"gtkw"}, "GTKWave save file", nullptr};

// The exports' formats, in the order the commands come.
inline constexpr const ExportFormat* kExportFormats[] = {&kVcdDump, &kSigrokSession,
                                                         &kGtkwaveSave};

// "write a capture as a Value Change Dump (GTKWave, sigrok)": the commands' list's line.
inline std::string ExportSummary(const ExportFormat& format) {
    return std::string("write a capture as a ") + format.what + " (" + format.readers + ")";
}

// "OUT.vcd": an output's name in a help.
inline std::string OutputName(const ExportFormat& format) {
    return std::string("OUT.") + format.extensions[0];
}

// Called now and then with the fraction done, for a progress display.
using Progress = std::function<void(double fraction)>;

// Writes a Value Change Dump: a $timescale, the eight lines as one-bit wires, their initial
// values under $dumpvars, then only changes, and a final timestamp one sample after the last so
// that the last state has a length. False when a write failed, or when the timescale cannot
// hold the capture (TimescaleProblem). Without a timescale, the default one for the rate.
bool WriteVcd(std::span<const std::uint8_t> samples, const Rate& rate, const Timescale& scale,
              std::FILE* out, const Progress& progress = {});
bool WriteVcd(std::span<const std::uint8_t> samples, const Rate& rate, std::FILE* out,
              const Progress& progress = {});

// Hands the samples in order, a piece at a time; an empty piece ends them.
using SampleSource = std::function<std::span<const std::uint8_t>()>;
// The samples as one piece.
SampleSource OnePiece(std::span<const std::uint8_t> samples);
// The same, streamed: count samples taken from source as the output is written. Also false when
// the source ends early; the output then stops where the samples did, without the final
// timestamp that gives the last state its length. Without a count (a stream of unknown
// length) every sample up to the source's end is taken, and the header says "streamed" where
// it gives the count; false when the samples outgrow the timescale's 64-bit times.
bool WriteVcd(const SampleSource& source, std::optional<std::uint64_t> count, const Rate& rate,
              const Timescale& scale, std::FILE* out, const Progress& progress = {});

// The lines from top to bottom as the window draws them: sensor power first, step last.
inline constexpr int kWindowOrder[8] = {7, 6, 5, 4, 3, 2, 1, 0};

// Writes a GTKWave save file for a VCD of WriteVcd: the eight wires from top to bottom in the
// window's order, the view at the capture's start, about three pixels a sample as the window
// draws them. dumpfile, when not empty, names the VCD for "gtkwave FILE.gtkw" alone. False when
// a write failed.
bool WriteGtkwSave(std::FILE* out, const std::string& dumpfile, const Timescale& scale);

// The sample rate as sigrok writes it in a session's metadata ("10 kHz"); whole hertz.
std::string SigrokRate(std::uint64_t hertz);

// The bytes of each logic entry of a sigrok session, as sigrok splits its own sessions.
inline constexpr std::uint64_t kSigrokChunk = 4 << 20;

// Writes a sigrok session file to the stream: a zip of "version", "metadata" (the rate, the
// eight channel names, unit size 1) and the logic data, byte for byte the samples, in entries
// "logic-1-1", "logic-1-2", ... of kSigrokChunk bytes. The archive is written front to back as
// the samples come, so memory stays small for a capture of any size and the stream may be a
// pipe. The rate is rounded to whole hertz, as sigrok keeps it. False with a message when a
// write failed (the stream then holds its reason) or the source ended before count samples.
bool WriteSigrokSession(std::span<const std::uint8_t> samples, double rate, std::FILE* out,
                        std::string* error, const Progress& progress = {});
bool WriteSigrokSession(const SampleSource& source, std::optional<std::uint64_t> count,
                        double rate, std::FILE* out, std::string* error,
                        const Progress& progress = {});

} // namespace exporter
