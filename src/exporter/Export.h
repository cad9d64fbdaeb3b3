#pragma once

#include "board/Board.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace exporter {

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

// Writes a Value Change Dump: a $timescale, the eight lines as one-bit wires, their initial
// values under $dumpvars, then only changes, and a final timestamp one sample after the last so
// that the last state has a length. False when a write failed.
bool WriteVcd(const std::uint8_t* samples, std::uint32_t count, double rate, std::FILE* out,
              const Progress& progress = {});

// The sample rate as sigrok writes it in a session's metadata ("10 kHz"); whole hertz.
std::string SigrokRate(std::uint64_t hertz);

// Writes a sigrok session file: a zip of "version", "metadata" (the rate, the eight channel
// names, unit size 1) and the logic data, byte for byte the samples. The rate is rounded to
// whole hertz, as sigrok keeps it. False with a message when the file cannot be written.
bool WriteSigrokSession(const std::string& path, const std::uint8_t* samples, std::uint32_t count,
                        double rate, std::string* error, const Progress& progress = {});

} // namespace exporter
