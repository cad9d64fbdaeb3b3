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

// A sample rate as an exact ratio, num / den samples a second, so that every time derived from
// it is integer arithmetic. A double becomes the decimal it prints as ("10472.727272727272").
struct Rate {
    unsigned __int128 num = 1;
    unsigned __int128 den = 1;
    Rate() = default;
    Rate(unsigned __int128 n, unsigned __int128 d) : num(n), den(d) {}
    Rate(double rate); // NOLINT: every double rate of the callers means this
    double Value() const { return static_cast<double>(num) / static_cast<double>(den); }
};

// A decimal rate as it is typed: "10000", "1e6", "0.5", "10472.7" (an exponent, if any, is
// positive, as the rate options have always taken it). Digits past the 18th
// significant one are dropped. False for anything else, and for 0.
bool ParseRate(const std::string& text, Rate* rate);

// A timescale for a sample rate: the unit, and the time of each sample in that unit, rounded to
// the nearest (a half up). A sample lasts whole + rem / den units exactly; when rem is 0 every
// time is exact, otherwise each lies within half a unit of the sample's own time, and the
// times never drift, however many samples come before.
// floor(exponent / 3): the unit of a timescale of 10^exponent seconds in thousands (0 for s,
// -2 for us); the rest of the exponent is the 1, 10 or 100 before the unit.
inline int UnitThousands(int exponent) {
    return exponent >= 0 ? exponent / 3 : -((-exponent + 2) / 3);
}

struct Timescale {
    int exponent = 0;          // the unit is 10^exponent seconds
    std::string text;          // "10 us", as $timescale writes it
    long double perSample = 1; // units a sample, for display and zoom
    bool exact = true;
    std::uint64_t whole = 1; // at most 2^63: a longer sample fits no VCD anyway
    std::uint64_t rem = 0;
    std::uint64_t den = 1;

    // The time of sample i, computed in 128 bits.
    unsigned __int128 WideTimeOf(std::uint64_t sample) const {
        const unsigned __int128 part = static_cast<unsigned __int128>(sample) * rem;
        const std::uint64_t r = static_cast<std::uint64_t>(part % den);
        return static_cast<unsigned __int128>(sample) * whole + part / den + (r >= den - r ? 1 : 0);
    }
    std::uint64_t TimeOf(std::uint64_t sample) const {
        return static_cast<std::uint64_t>(WideTimeOf(sample));
    }
};

// The times of samples as Timescale::TimeOf gives them, for an export's many: without its
// division of 128 bits while the sample times the fraction fits 64, by a multiplication with the
// divisor's reciprocal, short by at most two, then made exact. The scale outlives it.
class SampleTimes {
public:
    explicit SampleTimes(const Timescale& scale)
        : m_scale(scale), m_inverse(scale.den > 0 ? UINT64_MAX / scale.den : 0) {}
    std::uint64_t Of(std::uint64_t sample) const {
        const std::uint64_t den = m_scale.den;
        std::uint64_t part = 0;
        if (den == 0 || __builtin_mul_overflow(sample, m_scale.rem, &part)) {
            return m_scale.TimeOf(sample);
        }
        auto q = static_cast<std::uint64_t>((static_cast<unsigned __int128>(part) * m_inverse) >>
                                            64);
        std::uint64_t r = part - q * den;
        while (r >= den) {
            r -= den;
            ++q;
        }
        return sample * m_scale.whole + q + (r >= den - r ? 1 : 0);
    }

private:
    const Timescale& m_scale;
    std::uint64_t m_inverse;
};

// The unit of a --timescale text ("10us", "10 us", "1 ns"); false for anything else.
bool ParseTimescale(const std::string& text, int* exponent);

// The timescale of unit 10^exponent s at a rate. False for a rate outside (0, kMaxRate] or an
// exponent outside the units above.
bool TimescaleAt(const Rate& rate, int exponent, Timescale* scale);

// The default timescale: the coarsest unit under which every sample keeps a time of its own, so
// that a reader that takes the unit as its sample period (sigrok does) gets at least one and
// fewer than ten of its samples for each of ours. A power-of-ten rate gets its own period, and
// every time is exact. False for a rate outside (0, kMaxRate].
bool TimescaleFor(const Rate& rate, Timescale* scale);

// Why count samples cannot be written under the timescale, or empty when they can: a unit
// coarser than a sample would give two samples one time, and the last time must stay within the
// signed 64 bits that VCD readers keep times in.
std::string TimescaleProblem(const Timescale& scale, std::uint64_t count);

} // namespace exporter
