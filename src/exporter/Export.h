#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>

namespace exporter {

// The eight lines of a sample byte, bit 0 first, as the exported files name them.
inline constexpr const char* kLineNames[8] = {"step",  "dir",  "bit2",     "bit3",
                                              "paper", "feed", "carriage", "sensor_power"};

// Called now and then with the fraction done, for a progress display.
using Progress = std::function<void(double fraction)>;

// The VCD timescale for a sample rate, and the time of sample i in its units. A power-of-ten
// rate makes each sample one unit of a timescale of its period, so every time is exact; any
// other rate counts in nanoseconds (picoseconds above 100 MHz), rounded to the nearest.
struct Timescale {
    std::string text;      // "100 us", "1 ns"
    long double perSample; // units a sample
    bool exact;
    std::uint64_t TimeOf(std::uint64_t sample) const;
};
// False for a rate outside what the formats hold (above 0, at most 100 GHz).
bool TimescaleFor(double rate, Timescale* scale);

// Whether a VCD of count samples in this timescale has times that strictly increase and fit
// the signed 64-bit integers that VCD readers hold them in (GTKWave, sigrok), its final
// timestamp included; *most gets the most samples that do.
bool VcdTimesFit(const Timescale& scale, std::uint64_t count, std::uint64_t* most = nullptr);

// Hands the samples in order, a piece at a time; an empty piece ends them.
using SampleSource = std::function<std::span<const std::uint8_t>()>;

// Writes a Value Change Dump: a $timescale, the eight lines as one-bit wires, their initial
// values under $dumpvars, then only changes, and a final timestamp one sample after the last so
// that the last state has a length. False when a write failed, or when the times of count
// samples at this rate do not fit (then nothing is written).
bool WriteVcd(const std::uint8_t* samples, std::uint32_t count, double rate, std::FILE* out,
              const Progress& progress = {});
// The same, streamed: count samples taken from source as the output is written. Also false when
// the source ends early; the output then stops where the samples did, without the final
// timestamp that gives the last state its length.
bool WriteVcd(const SampleSource& source, std::uint64_t count, double rate, std::FILE* out,
              const Progress& progress = {});

// The sample rate as sigrok writes it in a session's metadata ("10 kHz"); whole hertz.
std::string SigrokRate(std::uint64_t hertz);

// Writes a sigrok session file to the stream: a zip of "version", "metadata" (the rate, the
// eight channel names, unit size 1) and the logic data, byte for byte the samples. The rate is
// rounded to whole hertz, as sigrok keeps it. False with a message when the archive cannot be
// made or a write failed (the stream then holds its reason).
bool WriteSigrokSession(std::FILE* out, const std::uint8_t* samples, std::uint32_t count,
                        double rate, std::string* error, const Progress& progress = {});

} // namespace exporter
