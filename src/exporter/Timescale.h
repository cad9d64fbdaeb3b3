#pragma once

#include <cstdint>
#include <string>

namespace exporter {

// The units a VCD timescale can name: 1, 10 or 100 of s, ms, us, ns, ps or fs, that is
// 10^exponent seconds for an exponent from 2 down to -15.
inline constexpr int kCoarsestExponent = 2;
inline constexpr int kFinestExponent = -15;
// The fastest sample rate the exports take.
inline constexpr double kMaxRate = 1e11;

// A timescale for a sample rate: the unit, and the time of each sample in that unit, rounded to
// the nearest. When a sample lasts a whole number of units every time is exact; otherwise each
// time lies within half a unit of the sample's own time.
struct Timescale {
    int exponent = 0;          // the unit is 10^exponent seconds
    std::string text;          // "10 us", as $timescale writes it
    long double perSample = 1; // units a sample
    bool exact = true;
    // Time of sample i: (i * fixed + 2^63) >> 64, perSample in 64.64 fixed point, so that a
    // whole perSample multiplies exactly and the rest rounds without floating point.
    unsigned __int128 fixed = static_cast<unsigned __int128>(1) << 64;

    std::uint64_t TimeOf(std::uint64_t sample) const {
        if (exact) {
            return sample * static_cast<std::uint64_t>(fixed >> 64);
        }
        const unsigned __int128 half = static_cast<unsigned __int128>(1) << 63;
        return static_cast<std::uint64_t>((sample * fixed + half) >> 64);
    }
};

// The unit of a --timescale text ("10us", "10 us", "1 ns"); false for anything else.
bool ParseTimescale(const std::string& text, int* exponent);

// The timescale of unit 10^exponent s at a rate. False for a rate outside (0, kMaxRate] or an
// exponent outside the units above.
bool TimescaleAt(double rate, int exponent, Timescale* scale);

// The default timescale: the coarsest unit under which every sample keeps a time of its own, so
// that a reader that takes the unit as its sample period (sigrok does) gets at least one and
// fewer than ten of its samples for each of ours. A power-of-ten rate gets its own period, and
// every time is exact. False for a rate outside (0, kMaxRate].
bool TimescaleFor(double rate, Timescale* scale);

// Why count samples cannot be written under the timescale, or empty when they can: a unit
// coarser than a sample would give two samples one time, and the last time must stay within the
// signed 64 bits that VCD readers keep times in.
std::string TimescaleProblem(const Timescale& scale, std::uint64_t count);

} // namespace exporter
